@echo off
setlocal EnableExtensions DisableDelayedExpansion
rem collect.cmd FOLDER
rem Runs edid-dump.exe (from this script's folder) in a temporary folder of its own, waits for it,
rem and copies its edid-dump.txt into FOLDER as <computer name>.txt. For login scripts, scheduled
rem tasks and management agents; FOLDER is usually a share, e.g. \\server\edid-dumps.
rem Exit codes:
rem   0  the dump was copied
rem   1  edid-dump.exe could not write its file (nothing copied; its own code 1)
rem   2  no FOLDER given, edid-dump.exe not beside this script, or no temporary folder
rem   3  edid-dump.exe succeeded but the copy into FOLDER failed
rem   any other code is edid-dump.exe's own (nothing copied)
rem
rem Any folder name works, "C:\Program Files (x86)\IT & Co\100%!^,;" too: delayed expansion is
rem off here whatever the registry says (so ! is a letter); every path is quoted wherever it is
rem used or echoed (so & ^ , ; are letters); and no %variable% holding a path stands inside a
rem ( ) block, since cmd expands it before it parses the block and a ")" in it would end the block.
rem So the steps below go by labels and goto, never by blocks.

if "%~1"=="" goto usage
set "dest=%~1"
if "%dest:~-1%"=="\" set "dest=%dest:~0,-1%"
set "exe=%~dp0edid-dump.exe"
if not exist "%exe%" goto no_exe

set "root=%TEMP%"
if not defined root set "root=%SystemRoot%\Temp"
if "%root:~-1%"=="\" set "root=%root:~0,-1%"
call :outside_system_folder

rem A folder of this run's own: edid-dump.exe writes edid-dump.txt into its working directory.
rem cmd seeds %RANDOM% from the clock in seconds, so runs started together draw the same values:
rem the name is only a guess. md, which fails when the folder exists, makes it this run's own on
rem Windows. Where md is not atomic (measured under Wine: two runs both made one folder), a lock
rem file held open inside it for the whole run, and a mark left by the run that holds it first,
rem do it instead: a second run that took the same name cannot open the lock, or finds the mark,
rem and tries the next name. So the k-th of runs that collide succeeds at its k-th try.
set tries=0
:make_work
set /a tries+=1
if %tries% gtr 100 goto no_work
set "run=%RANDOM%%RANDOM%%RANDOM%"
set "work=%root%\edid-dump-%run%"
rem Each step's result is tested on a line of its own: Wine's cmd takes "a >nul || b" as failed.
md "%work%" 2>nul
if errorlevel 1 goto make_work
set "claimed="
set "result=2"
rem The redirection is parsed once, before call expands its line again: the path is safe there.
call :in_work 9>"%work%\lock"
if not defined claimed goto make_work
rmdir /s /q "%work%"
exit /b %result%

rem The run in its folder, with the lock held; sets result to the exit code.
:in_work
if exist "%work%\used" goto :eof
type nul >"%work%\used"
set "claimed=1"
rem A batch file waits for every program it starts, a GUI-subsystem one too.
pushd "%work%"
if errorlevel 1 goto no_work
"%exe%"
set "code=%ERRORLEVEL%"
popd
if not "%code%"=="0" goto dump_failed

rem The copy arrives under a name of this run's own, made of the work folder's (unique among the
rem runs that share this temporary folder) and the account's (runs of other accounts, such as two
rem users' logon scripts on one Remote Desktop host, use other temporary folders), and not ending
rem in .txt, so that no reader of FOLDER takes a half-copied file for a dump; it is renamed when
rem whole.
set "part=%dest%\%COMPUTERNAME%.%USERNAME%.%run%.tmp"
copy /b /y "%work%\edid-dump.txt" "%part%" >nul 2>&1
if errorlevel 1 goto copy_failed
rem Runs of one machine at once replace the same file, and a replace that meets another one is
rem refused for that moment (measured under Wine: "Access denied"): it is tried again, a second
rem apart (ping is the pause that works with no console input).
set moves=0
:replace
set /a moves+=1
move /y "%part%" "%dest%\%COMPUTERNAME%.txt" >nul 2>&1
if not errorlevel 1 goto copied
if %moves% geq 5 goto copy_failed
ping -n 2 127.0.0.1 >nul 2>&1
goto replace

:copied
set "result=0"
goto :eof

:usage
echo usage: collect.cmd FOLDER 1>&2
exit /b 2

:no_exe
echo collect.cmd: "%exe%" is missing 1>&2
exit /b 2

:no_work
echo collect.cmd: cannot make a temporary folder in "%root%" 1>&2
exit /b 2

rem The two ends of :in_work that fail (its folder is removed after it).
:dump_failed
echo collect.cmd: edid-dump.exe exited with %code%; nothing copied 1>&2
set "result=%code%"
goto :eof

:copy_failed
echo collect.cmd: cannot copy edid-dump.txt to "%dest%\%COMPUTERNAME%.txt" 1>&2
del "%part%" >nul 2>&1
set "result=3"
goto :eof

:outside_system_folder
rem Some launchers give SYSTEM a %TEMP% in System32\config\systemprofile. On a 64-bit Windows the
rem 32-bit edid-dump.exe's writes into System32 are redirected to SysWOW64, where this 64-bit cmd
rem made no folder, so the run would fail: such a %TEMP% is replaced by %SystemRoot%\Temp.
rem call expands the line twice: first %SystemRoot% into the pattern, then the pattern, which
rem removes everything up to and including the first "%SystemRoot%\" in rest.
set "rest=%root%\"
call set "rest=%%rest:*%SystemRoot%\=%%"
if /i not "%SystemRoot%\%rest%"=="%root%\" goto :eof
if /i "%rest:~0,9%"=="System32\" set "root=%SystemRoot%\Temp"
if /i "%rest:~0,9%"=="SysWOW64\" set "root=%SystemRoot%\Temp"
goto :eof
