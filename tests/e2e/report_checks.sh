# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # top, dir, edids, ...: variables of tests/e2e/run, which sources this
# edid-report.exe and collect.cmd under Wine (sourced by tests/e2e/run): the 32-bit console exe
# reads a dump that edid-dump.exe wrote under Wine, and its table, CSV and JSON equal the host
# build's on the same file byte for byte; it expands wildcards and folders itself, Unicode names
# included; its .bin files hold the EDIDs; its exit codes; and collect.cmd under Wine's cmd copies
# the dump as <computer name>.txt into a folder standing in for the share, keeping the exit code,
# from and into folders with awkward names, with a %TEMP% in the system folder, eight at once,
# and keeping the older dump when a copy fails midway.
#
# edid-report.exe's -o FILE gives the bytes of its standard output, by a Unicode name too, and
# leaves an older FILE as it was when it cannot be written; started with a console of its own (as
# from Explorer) it waits for a key, and never when started from cmd or with its input redirected.
#
# The fleets of tests/report/fleets.txt compared with --since give the same JSON and exit code as
# on the host.
#
# EDID_REPORT_EXE names another Windows exe, EDID_REPORT_HOST another host build.

report_exe="${EDID_REPORT_EXE:-$top/build/win32/report/edid-report.exe}"
report_host="${EDID_REPORT_HOST:-$top/build/host/report/edid-report}"
console_launcher="${EDID_DUMP_CONSOLE_LAUNCHER:-$top/build/win32/tests/launcher/console_launcher.exe}"
report_scenarios=(report_packaging report_reads_wine_dump report_output_file report_console
  report_collect report_since)

# report_run OUT ARGS...: edid-report.exe under Wine in the scenario's cwd, stdout into OUT and
# stderr into OUT.err; sets status.
report_run() {
  local out="$1"
  shift
  status=0
  (cd "$dir/cwd" && timeout 60 wine "$dir/bin/edid-report.exe" "$@" </dev/null >"$out" \
    2>"$out.err") || status=$?
}

scenario_report_packaging() {
  scenario_begin report-packaging
  # No device: the import only takes out the devices that the scenario before seeded.
  seed_registry
  [ -f "$report_exe" ] || { problem "$report_exe is missing"; scenario_end; }
  local headers="$dir/headers" dll
  i686-w64-mingw32-objdump -f -p "$report_exe" >"$headers"
  grep -q 'file format pei-i386' "$headers" || problem "not a 32-bit x86 PE image"
  grep -Eq '^Subsystem[[:space:]]+00000003' "$headers" || problem "not console subsystem"
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | shell32.dll | user32.dll) ;;
      *) problem "imports $dll: only kernel32, msvcrt, shell32 and user32 are expected" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' "$headers")
  # Static, and loads nothing by a bare name: every module of a run is a system one, even with a
  # DLL beside the exe under the name of the runtime DLL that a dynamic build would need.
  cp "$report_exe" "$dir/bin/edid-report.exe"
  [ -f "$planted_dll" ] && cp "$planted_dll" "$dir/bin/libgcc_s_dw2-1.dll"
  (cd "$dir/cwd" && WINEDEBUG=+loaddll timeout 60 wine "$dir/bin/edid-report.exe" --version \
    </dev/null >"$dir/version.out" 2>"$dir/loaddll.log") || problem "--version failed"
  grep -q '^edid-report [0-9]' "$dir/version.out" || problem "--version printed $(head -c 100 "$dir/version.out")"
  local module
  while read -r module; do
    case "${module,,}" in
      *'\\edid-report.exe' | 'c:\\windows\\system32\\'*) ;;
      *) problem "loaded $module" ;;
    esac
  done < <(sed -n 's/.*:loaddll:.* Loaded L"\([^"]*\)".*/\1/p' "$dir/loaddll.log")
  grep -q 'Loaded L".*kernel32.dll' "$dir/loaddll.log" || problem "no module list in the +loaddll log"
  scenario_end
}

scenario_report_reads_wine_dump() {
  scenario_begin report-reads-wine-dump
  [ -x "$report_host" ] || { problem "$report_host is missing: build build/host first"; scenario_end; }
  local dell="$edids/0256-a1dd6637ff89.bin" p2719="$edids/0128-25a65a325132.bin"
  local id1='DISPLAY\DEL41F4\5&2a&0&UID1' id2='DISPLAY\DEL4184\5&2b&0&UID2'
  device DEL41F4 '5&2a&0&uid1' --edid "$dell"
  device DEL4184 '5&2b&0&uid2' --edid "$p2719"
  # Wine lists devices in name order.
  expect_default_monitor
  expect "${id2^^}" "$p2719"
  expect "${id1^^}" "$dell"
  seed_registry
  run_exe
  check_dump
  cp "$report_exe" "$dir/bin/edid-report.exe"

  # The same file, the same bytes out of both builds, in every format.
  local format label
  for format in table --csv --json; do
    label="${format#--}"
    local args=(edid-dump.txt)
    [ "$format" = table ] || args=("$format" edid-dump.txt)
    report_run "$dir/wine.$label" "${args[@]}"
    [ "$status" -eq 0 ] || problem "$label: exit code $status, expected 0 ($(head -c 300 "$dir/wine.$label.err"))"
    (cd "$dir/cwd" && "$report_host" "${args[@]}" >"$dir/host.$label" 2>"$dir/host.$label.err") ||
      problem "$label: the host build failed"
    cmp -s "$dir/wine.$label" "$dir/host.$label" ||
      problem "$label: the Windows build's output differs from the host build's"
  done
  grep -q "^edid-dump  DISPLAY.DEL41F4.5&2A&0&UID1 .* DEL41F4  Dell Inc\.  DELL S2421HS .* 1920x1080@60.000" \
    "$dir/wine.table" || problem "the table lacks the S2421HS row"
  grep -q 'DEFAULT_MONITOR.*(no EDID)' "$dir/wine.table" || problem "the table lacks Wine's monitor"
  grep -q '"manufacturer":"DEL","manufacturerName":"Dell Inc.","productCode":16772' "$dir/wine.json" ||
    problem "the JSON lacks the P2719H's identity"

  # .bin files: the EDIDs byte for byte; not replaced unless --force.
  report_run "$dir/bin.out" --bin bins edid-dump.txt
  [ "$status" -eq 0 ] || problem "--bin: exit code $status, expected 0"
  cmp -s "$dir/cwd/bins/edid-dump_DISPLAY_DEL41F4_5&2A&0&UID1.bin" "$dell" ||
    problem "--bin: the S2421HS's .bin is not its EDID"
  cmp -s "$dir/cwd/bins/edid-dump_DISPLAY_DEL4184_5&2B&0&UID2.bin" "$p2719" ||
    problem "--bin: the P2719H's .bin is not its EDID"
  report_run "$dir/bin2.out" --bin bins edid-dump.txt
  [ "$status" -eq 1 ] || problem "--bin again: exit code $status, expected 1"
  report_run "$dir/bin3.out" --bin bins --force edid-dump.txt
  [ "$status" -eq 0 ] || problem "--bin --force: exit code $status, expected 0"

  # Wildcards and folders, expanded by the program, with a Unicode file name and a faulty file.
  mkdir -p "$dir/cwd/dumps"
  cp "$dir/cwd/edid-dump.txt" "$dir/cwd/dumps/PC-Grüße.txt"
  cp "$dir/cwd/edid-dump.txt" "$dir/cwd/dumps/pc2.TXT"
  printf 'not a dump\r\n' >"$dir/cwd/dumps/bad.txt"
  printf 'ignored\r\n' >"$dir/cwd/dumps/notes.log"
  report_run "$dir/wild.csv" --csv 'dumps\*.txt'
  [ "$status" -eq 1 ] || problem "wildcard: exit code $status, expected 1 (one malformed file)"
  report_run "$dir/folder.csv" --csv dumps
  [ "$status" -eq 1 ] || problem "folder: exit code $status, expected 1 (one malformed file)"
  cmp -s "$dir/wild.csv" "$dir/folder.csv" || problem "a folder and its *.txt differ"
  [ "$(grep -c '^dumps\\PC-Grüße.txt,PC-Grüße,ok,,DISPLAY' "$dir/wild.csv")" -eq 3 ] ||
    problem "wildcard: the Unicode-named file's three rows are missing"
  [ "$(grep -c '^dumps\\pc2.TXT,pc2,ok,' "$dir/wild.csv")" -eq 3 ] || problem "wildcard: pc2.TXT missing"
  grep -q '^dumps\\bad.txt,bad,malformed,line 1: ' "$dir/wild.csv" || problem "wildcard: bad.txt not shown"
  ! grep -q 'notes.log' "$dir/wild.csv" || problem "wildcard: a .log file was read"
  grep -q "^edid-report: dumps\\\\bad.txt: line 1: " "$dir/wild.csv.err" ||
    problem "wildcard: no message naming bad.txt and its line"
  report_run "$dir/none.csv" --csv 'dumps\*.dat'
  [ "$status" -eq 1 ] || problem "a pattern matching nothing: exit code $status, expected 1"
  report_run "$dir/bad-option.out" --xml edid-dump.txt
  [ "$status" -eq 2 ] || problem "an unknown option: exit code $status, expected 2"
  scenario_end
}

# report_dump FILE COUNT: a dump of COUNT records of a real EDID, as edid-dump writes it.
report_dump() {
  local i
  for ((i = 1; i <= $2; i++)); do
    render_record "DISPLAY\\DEL41F4\\5&2A&0&UID$i" "$edids/0256-a1dd6637ff89.bin"
  done >"$1"
}

scenario_report_output_file() {
  scenario_begin report-output-file
  # No device: the import only takes out the devices that the scenario before seeded.
  seed_registry
  cp "$report_exe" "$dir/bin/edid-report.exe"
  report_dump "$dir/cwd/pc1.txt" 2
  local format label

  # The same bytes as standard output, over an older file, by a name that is not ASCII.
  for format in table --csv --json --bin; do
    label="${format#--}"
    local args=(pc1.txt)
    case "$format" in
      table) ;;
      --bin) args=(--bin bins --force pc1.txt) ;;
      *) args=("$format" pc1.txt) ;;
    esac
    report_run "$dir/stdout.$label" "${args[@]}"
    printf 'older\r\n' >"$dir/cwd/Bericht-Grüße.$label"
    report_run "$dir/silent.$label" -o "Bericht-Grüße.$label" "${args[@]}"
    [ "$status" -eq 0 ] || problem "-o $label: exit code $status ($(head -c 200 "$dir/silent.$label.err"))"
    [ -s "$dir/stdout.$label" ] || problem "$label: nothing on standard output"
    cmp -s "$dir/stdout.$label" "$dir/cwd/Bericht-Grüße.$label" ||
      problem "-o $label: the file differs from standard output"
    [ ! -s "$dir/silent.$label" ] || problem "-o $label: standard output was not silent"
  done
  [ -z "$(find "$dir/cwd" -maxdepth 1 -name '*.tmp')" ] || problem "a temporary file was left"

  # Cannot be written: the message names FILE, exit code 1, an older FILE kept, no temporary file.
  printf 'older\r\n' >"$dir/cwd/kept.json"
  mkdir -p "$dir/cwd/a folder"
  report_dump "$dir/cwd/many.txt" 40
  local case file limit reason
  while IFS='|' read -r case file limit reason; do
    (
      # A write beyond the size limit fails (EFBIG) instead of ending the process.
      trap '' XFSZ
      ulimit -f "$limit"
      report_run "$dir/failing.out" --json -o "$file" many.txt
      exit "$status"
    ) && status=0 || status=$?
    [ "$status" -eq 1 ] || problem "$case: exit code $status, expected 1"
    grep -qxF "edid-report: cannot write $file: $reason" "$dir/failing.out.err" ||
      problem "$case: message $(grep -v fixme "$dir/failing.out.err" | head -c 200)"
    [ ! -s "$dir/failing.out" ] || problem "$case: standard output was not silent"
    [ "$(cat "$dir/cwd/kept.json")" = $'older\r' ] || problem "$case: the older file was changed"
    [ -z "$(find "$dir/cwd" -name '*.tmp')" ] || problem "$case: a temporary file was left"
  done <<'CASES'
its folder is missing|missing\x.json|unlimited|No such file or directory
a folder is in its place|a folder|unlimited|Permission denied
a write fails midway|kept.json|16|Windows error 31
CASES
  scenario_end
}

# Started with a console of its own, as Explorer starts it (tests/launcher/console_launcher.cpp
# plays the person): the table, then "Press any key to close.", and it ends on a key with its
# exit code. From cmd, on a console it shares, or with its input redirected, it never waits.
scenario_report_console() {
  scenario_begin report-console
  # No device: the import only takes out the devices that the scenario before seeded.
  seed_registry
  [ -n "$xvfb_display" ] || { problem "no Xvfb display"; scenario_end; }
  [ -f "$console_launcher" ] || { problem "$console_launcher is missing"; scenario_end; }
  cp "$report_exe" "$dir/bin/edid-report.exe"
  cp "$console_launcher" "$dir/bin/console_launcher.exe"
  report_dump "$dir/cwd/pc1.txt" 1
  local report
  report="$(winepath -w "$dir/bin/edid-report.exe")"
  # A console window needs the display driver, which a server session takes from its first
  # process (winepath too): a session of its own, as for the box.
  restart_server
  trap restart_server EXIT

  local case expect_code waits program args
  while IFS='|' read -r case expect_code waits program args; do
    status=0
    # shellcheck disable=SC2086  # the arguments are words
    (cd "$dir/cwd" && DISPLAY="$xvfb_display" timeout 60 wine "$dir/bin/console_launcher.exe" 20 \
      "${program/REPORT/$report}" ${args//REPORT/$report} </dev/null >"$dir/console.out" \
      2>"$dir/console.err") || status=$?
    tr -d '\r' <"$dir/console.out" >"$dir/console.txt"
    [ "$status" -eq "$expect_code" ] || problem "$case: exit code $status, expected $expect_code"
    if [ "$waits" = waits ]; then
      [ "$(head -n1 "$dir/console.txt")" = waiting ] || problem "$case: it did not wait"
      grep -qx 'Press any key to close.' "$dir/console.txt" || problem "$case: no prompt on its console"
      [ "$(tail -n1 "$dir/console.txt")" = "ended after a key" ] || problem "$case: a key did not end it"
    else
      # The launcher types a key whenever the screen stands still, so only the prompt tells.
      ! grep -q 'Press any key' "$dir/console.txt" || problem "$case: it asked for a key"
    fi
    cp "$dir/console.txt" "$dir/console-${case// /-}.txt"
  done <<'CASES'
a dump dropped on it|0|waits|REPORT|pc1.txt
a double-click, no file|2|waits|REPORT|
from cmd, sharing its console|0|no wait|C:\windows\system32\cmd.exe|/c REPORT pc1.txt
CASES
  grep -q '^pc1  *DISPLAY.DEL41F4.5&2A&0&UID1 .*DELL S2421HS' "$dir/console-a-dump-dropped-on-it.txt" ||
    problem "the console does not show the table"
  grep -q '^edid-report: no file given' "$dir/console-a-double-click,-no-file.txt" ||
    problem "the console does not show the help"
  grep -q '^Usage: edid-report' "$dir/console-a-double-click,-no-file.txt" ||
    problem "the console does not show the help"

  # Its input redirected or piped: no wait, whatever else holds.
  (cd "$dir/cwd" && DISPLAY="$xvfb_display" timeout 20 wine "$dir/bin/edid-report.exe" pc1.txt \
    </dev/null >"$dir/redirected.out" 2>&1) || problem "input redirected: exit code $?"
  (cd "$dir/cwd" && echo | DISPLAY="$xvfb_display" timeout 20 wine "$dir/bin/edid-report.exe" \
    pc1.txt >"$dir/piped.out" 2>&1) || problem "input piped: exit code $?"
  ! grep -q 'Press any key' "$dir/redirected.out" "$dir/piped.out" || problem "it asked for a key"
  scenario_end
}

# dos_path PATH: the Windows name of an absolute Unix path, as winepath -w gives it through Wine's
# Z: drive, without starting a Wine process for it.
dos_path() {
  local path="Z:$1"
  printf '%s\n' "${path//\//\\}"
}

# collect_call OUT FLAG CALLER_DIR SCRIPT FOLDER [TEMP]: collect.cmd at SCRIPT into FOLDER (both
# as written in the caller: Windows paths, or relative to CALLER_DIR), called from a batch file in
# CALLER_DIR that quotes both (the way to hand Wine's cmd such paths), run by cmd with FLAG (/v:on
# or /v:off) in CALLER_DIR, with TEMP set first when given; sets status.
collect_call() {
  local out="$1" flag="$2" caller_dir="$3" script="$4" folder="$5" temp="${6:-}"
  {
    printf '@echo off\r\n'
    [ -z "$temp" ] || printf 'set "TEMP=%s"\r\n' "$temp"
    printf '"%s" "%s"\r\n' "$script" "$folder"
  } >"$caller_dir/caller.cmd"
  status=0
  (cd "$caller_dir" && timeout 60 wine cmd "$flag" /c caller.cmd </dev/null >"$out" \
    2>"$out.err") || status=$?
}

# collect.cmd from and into folders whose names cmd could take apart, with delayed expansion off,
# and on (as the registry can switch it on for every cmd; Wine's cmd reads only /v:on). Wine's cmd
# expands a "!" again inside an expanded value, where Windows' does not: with /v:on no "!" can be
# handed to collect.cmd there, so those runs take the folder names through %~dp0 alone (the caller
# in the script's folder, the drop folder given as "..\drop"). Not "%": Wine's cmd drops a "%" from
# an expanded value, which Windows' cmd keeps.
collect_folders() {
  local computer="$1" name flag tree script folder gone drop
  # Each sign alone where it breaks scripts most, then all together (spaces, & ( ) ! ^ , ;).
  for name in 'Program Files (x86)' 'Tools & Co' 'bang!' 'all & (x86) !^,;'; do
    for flag in /v:off /v:on; do
      # Delayed expansion changes only what "!" and "^" mean.
      [ "$flag" = /v:off ] || [[ "$name" == *'!'* || "$name" == *'^'* ]] || continue
      tree="$dir/folders/$name"
      rm -rf "$dir/folders"
      mkdir -p "$tree/bin" "$tree/drop $name" "$tree/drop"
      cp "$dir/bin/collect.cmd" "$dir/bin/edid-dump.exe" "$tree/bin/"
      if [ "$flag" = /v:off ]; then
        script="$(dos_path "$tree/bin/collect.cmd")"
        folder="$(dos_path "$tree/drop $name")"
        gone="$(dos_path "$tree/gone $name")"
        drop="$tree/drop $name"
      else
        script=collect.cmd folder='..\drop' gone='..\gone' drop="$tree/drop"
      fi
      collect_call "$dir/folder.out" "$flag" "$tree/bin" "$script" "$folder"
      [ "$status" -eq 0 ] ||
        problem "folder '$name' $flag: exit code $status ($(grep -v fixme "$dir/folder.out.err" | head -c 200))"
      [ "$(ls "$drop")" = "$computer.txt" ] ||
        problem "folder '$name' $flag: the drop folder holds $(ls "$drop" | tr '\n' ' ')"
      # A copy that fails names the whole folder, quoted (an & would split it otherwise).
      [[ "$name" == *'&'* ]] || continue
      collect_call "$dir/folder-missing.out" "$flag" "$tree/bin" "$script" "$gone"
      [ "$status" -eq 3 ] || problem "into a missing '$name' $flag: exit code $status, expected 3"
      grep -qF "to \"$gone\\$computer.txt\"" "$dir/folder-missing.out.err" ||
        problem "into a missing '$name' $flag: message $(grep -v fixme "$dir/folder-missing.out.err" | head -c 200)"
    done
  done
}

# A %TEMP% in the system folder, as some launchers give SYSTEM, is replaced by %SystemRoot%\Temp;
# one merely named like it is kept.
collect_system_temp() {
  local computer="$1" temp want ran
  mkdir -p "$dir/system-temp"
  while IFS='|' read -r temp want; do
    collect_call "$dir/system-temp.out" /v:off "$dir" "$(dos_path "$dir/bin/collect.cmd")" \
      "$(dos_path "$dir/system-temp")" "$temp"
    [ "$status" -eq 0 ] || problem "TEMP=$temp: exit code $status"
    ran="$(sed 's/[0-9]*\r$//' "$dir/system-temp/$computer.txt")"
    [ "${ran,,}" = "${want,,}\\edid-dump-" ] || problem "TEMP=$temp: edid-dump.exe ran in $ran"
  done <<'CASES'
C:\windows\system32\config\systemprofile\AppData\Local\Temp|C:\windows\Temp
C:\WINDOWS\SysWOW64\config\systemprofile\AppData\Local\Temp|C:\windows\Temp
C:\windows\system32x\Temp|C:\windows\system32x\Temp
CASES
}

# Eight runs at once, as logon scripts of many users start together, with a dump large enough
# that their copies overlap: every one exits 0 and the dump arrives whole.
collect_concurrent() {
  local computer="$1" i script folder
  mkdir -p "$dir/concurrent"
  head -c 2000000 /dev/urandom | od -An -v -tx1 -w16 | tr a-f A-F >"$dir/big-dump.txt"
  script="$(dos_path "$dir/bin/collect.cmd")"
  folder="$(dos_path "$dir/concurrent")"
  export EDID_DUMP_SOURCE
  EDID_DUMP_SOURCE="$(dos_path "$dir/big-dump.txt")"
  for i in 1 2 3 4 5 6 7 8; do
    (
      code=0
      timeout 120 wine cmd /c "$script" "$folder" </dev/null >"$dir/concurrent-$i.out" \
        2>"$dir/concurrent-$i.err" || code=$?
      echo "$code" >"$dir/concurrent-$i.code"
    ) &
  done
  wait
  unset EDID_DUMP_SOURCE
  for i in 1 2 3 4 5 6 7 8; do
    [ "$(cat "$dir/concurrent-$i.code")" = 0 ] ||
      problem "concurrent run $i: exit code $(cat "$dir/concurrent-$i.code") ($(grep -v fixme "$dir/concurrent-$i.err" | head -c 200))"
  done
  cmp -s "$dir/big-dump.txt" "$dir/concurrent/$computer.txt" || problem "concurrent runs: the dump is not whole"
  [ "$(ls "$dir/concurrent")" = "$computer.txt" ] ||
    problem "concurrent runs: the folder holds $(ls "$dir/concurrent" | tr '\n' ' ')"
  [ -z "$(find "$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Temp" -maxdepth 1 -name 'edid-dump-*')" ] ||
    problem "concurrent runs: a temporary folder was left"
}

# A copy that fails midway (a file size limit stops it) leaves the machine's older dump as it was
# and no partial copy: the copy goes to a temporary name first.
collect_fails_midway() {
  local computer="$1"
  mkdir -p "$dir/midway"
  printf 'older dump\r\n' >"$dir/midway/$computer.txt"
  (
    export EDID_DUMP_SOURCE
    EDID_DUMP_SOURCE="$(dos_path "$dir/big-dump.txt")"
    trap '' XFSZ
    ulimit -f 256
    collect_run "$dir/midway.out" "$(dos_path "$dir/midway")"
    exit "$status"
  ) && status=0 || status=$?
  [ "$status" -eq 3 ] || problem "a copy failing midway: exit code $status, expected 3"
  [ "$(cat "$dir/midway/$computer.txt" 2>/dev/null)" = $'older dump\r' ] ||
    problem "a copy failing midway: the older dump was changed or lost"
  [ "$(ls "$dir/midway")" = "$computer.txt" ] ||
    problem "a copy failing midway: the folder holds $(ls "$dir/midway" | tr '\n' ' ')"
}

# collect_run OUT ARGS...: collect.cmd (CR LF, as the release ships it) under Wine's cmd; sets
# status.
collect_run() {
  local out="$1"
  shift
  status=0
  timeout 60 wine cmd /c "$(dos_path "$dir/bin/collect.cmd")" "$@" </dev/null >"$out" \
    2>"$out.err" || status=$?
}

scenario_report_collect() {
  scenario_begin report-collect
  local e="$edids/0256-d7ea591742d8.bin"
  device AOC246A '5&cd&0&uid11' --edid "$e"
  expect 'DISPLAY\AOC246A\5&CD&0&UID11' "$e"
  expect_default_monitor
  seed_registry
  sed 's/\r*$/\r/' "$top/report/collect.cmd" >"$dir/bin/collect.cmd"
  cp "$exe" "$dir/bin/edid-dump.exe"
  local computer share="$dir/share"
  computer="$(wine cmd /c 'echo %COMPUTERNAME%' </dev/null 2>/dev/null | tr -d '\r\n')"
  [ -n "$computer" ] || problem "no computer name from Wine's cmd"
  mkdir -p "$share"

  # A trailing backslash on the folder is taken as well.
  collect_run "$dir/collect.out" "$(dos_path "$share")\\"
  [ "$status" -eq 0 ] || problem "exit code $status, expected 0 ($(grep -v fixme "$dir/collect.out.err" | head -3))"
  if ! cmp -s "$share/$computer.txt" "$expected"; then
    cp "$share/$computer.txt" "$dir/collected.txt" 2>/dev/null || true
    problem "$computer.txt is not the expected dump (see $dir/collected.txt)"
  fi
  [ "$(ls "$share")" = "$computer.txt" ] || problem "the folder holds $(ls "$share" | tr '\n' ' ')"
  local temp="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Temp"
  ! ls "$temp" 2>/dev/null | grep -q '^edid-dump-' || problem "a temporary folder was left"

  # The copy fails: the folder is not there.
  collect_run "$dir/missing.out" "$(dos_path "$share")\\missing"
  [ "$status" -eq 3 ] || problem "into a missing folder: exit code $status, expected 3"
  grep -q 'cannot copy edid-dump.txt' "$dir/missing.out.err" || problem "no message for a failed copy"
  collect_run "$dir/usage.out"
  [ "$status" -eq 2 ] || problem "no folder given: exit code $status, expected 2"

  # edid-dump.exe fails (a stand-in that exits as it does when it cannot write its file, and one
  # with another code): its code is kept and nothing is copied.
  local code
  for code in 1 5; do
    printf 'int main(void) { return %s; }\n' "$code" |
      i686-w64-mingw32-gcc -x c - -mwindows -o "$dir/bin/edid-dump.exe"
    rm -f "$share"/*
    collect_run "$dir/failing-$code.out" "$(dos_path "$share")"
    [ "$status" -eq "$code" ] || problem "edid-dump.exe exiting $code: collect.cmd exited $status"
    [ -z "$(ls "$share")" ] || problem "edid-dump.exe exiting $code: something was copied"
  done

  # From here a stand-in edid-dump.exe gives the dump that EDID_DUMP_SOURCE names, by a hard link
  # (so that a limit on file sizes leaves it alone), or else its working directory.
  i686-w64-mingw32-gcc -x c - -mwindows -o "$dir/bin/edid-dump.exe" <<'EOF_C'
#include <stdio.h>
#include <windows.h>
int main(void) {
  char text[1024];
  DWORD n = GetEnvironmentVariableA("EDID_DUMP_SOURCE", text, sizeof text);
  if (n > 0 && n < sizeof text) return CreateHardLinkA("edid-dump.txt", text, NULL) ? 0 : 9;
  FILE* dump = fopen("edid-dump.txt", "wb");
  if (dump == NULL || !GetCurrentDirectoryA(sizeof text, text)) return 9;
  fprintf(dump, "%s\r\n", text);
  return fclose(dump) == 0 ? 0 : 9;
}
EOF_C
  collect_folders "$computer"
  collect_system_temp "$computer"
  collect_concurrent "$computer"
  collect_fails_midway "$computer"
  scenario_end
}

# Each fleet of tests/report/fleets.txt (written by the host's write_fleets), compared with
# --since: the Windows build's JSON and exit code equal the host build's. Only the separator in
# the dumps' file names differs ('\' on Windows), and is made '/' before comparing.
scenario_report_since() {
  scenario_begin report-since
  local writer="${EDID_REPORT_FLEETS:-$top/build/host/tests/write_fleets}"
  [ -x "$report_host" ] || { problem "$report_host is missing: build build/host first"; scenario_end; }
  [ -x "$writer" ] || { problem "$writer is missing: build build/host first"; scenario_end; }
  cp "$report_exe" "$dir/bin/edid-report.exe"
  "$writer" "$dir/fleets" || { problem "write_fleets failed"; scenario_end; }
  local fleet args wine_status host_status count=0
  for fleet in "$dir/fleets"/*/; do
    fleet="${fleet%/}"
    mapfile -t args <"$fleet/arguments"
    wine_status=0
    (cd "$fleet" && timeout 60 wine "$dir/bin/edid-report.exe" "${args[@]}" </dev/null \
      >"$fleet.wine" 2>"$fleet.wine.err") || wine_status=$?
    host_status=0
    (cd "$fleet" && "$report_host" "${args[@]}" >"$fleet.host" 2>"$fleet.host.err") ||
      host_status=$?
    sed -i 's/"file":"\([A-Za-z]*\)\\\\/"file":"\1\//g' "$fleet.wine"
    [ "$wine_status" -eq "$host_status" ] ||
      problem "${fleet##*/}: exit code $wine_status under Wine, $host_status on the host"
    cmp -s "$fleet.wine" "$fleet.host" ||
      problem "${fleet##*/}: the Windows build's JSON differs from the host build's"
    grep -q '^"changes": ' "$fleet.wine" || problem "${fleet##*/}: no changes in the JSON"
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || problem "no fleet written"
  scenario_end
}
