@echo off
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
rem The copy arrives under a .tmp name and is renamed when whole, so that a reader of FOLDER
rem never takes a half-copied file for a dump.
setlocal EnableExtensions
if "%~1"=="" (
  echo usage: collect.cmd FOLDER 1>&2
  exit /b 2
)
set "dest=%~1"
if "%dest:~-1%"=="\" set "dest=%dest:~0,-1%"
set "exe=%~dp0edid-dump.exe"
if not exist "%exe%" (
  echo collect.cmd: %exe% is missing 1>&2
  exit /b 2
)

rem A fresh folder: edid-dump.exe writes edid-dump.txt into its working directory.
set tries=0
:make_work
set /a tries+=1
set "work=%TEMP%\edid-dump-%RANDOM%%RANDOM%"
rem Each step's result is tested on a line of its own: Wine's cmd takes "a >nul || b" as failed.
mkdir "%work%" 2>nul
if not errorlevel 1 goto run
if %tries% lss 5 goto make_work
echo collect.cmd: cannot make a temporary folder in %TEMP% 1>&2
exit /b 2

:run
rem A batch file waits for every program it starts, a GUI-subsystem one too.
pushd "%work%"
"%exe%"
set code=%ERRORLEVEL%
popd
if not "%code%"=="0" (
  echo collect.cmd: edid-dump.exe exited with %code%; nothing copied 1>&2
  rmdir /s /q "%work%"
  exit /b %code%
)
copy /y "%work%\edid-dump.txt" "%dest%\%COMPUTERNAME%.tmp" >nul 2>&1
if errorlevel 1 goto copy_failed
move /y "%dest%\%COMPUTERNAME%.tmp" "%dest%\%COMPUTERNAME%.txt" >nul 2>&1
if errorlevel 1 goto copy_failed
rmdir /s /q "%work%"
exit /b 0

:copy_failed
echo collect.cmd: cannot copy edid-dump.txt to %dest%\%COMPUTERNAME%.txt 1>&2
del "%dest%\%COMPUTERNAME%.tmp" >nul 2>&1
rmdir /s /q "%work%"
exit /b 3
