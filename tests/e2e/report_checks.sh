# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # top, dir, edids, ...: variables of tests/e2e/run, which sources this
# edid-report.exe and collect.cmd under Wine (sourced by tests/e2e/run): the 32-bit console exe
# reads a dump that edid-dump.exe wrote under Wine, and its table, CSV and JSON equal the host
# build's on the same file byte for byte; it expands wildcards and folders itself, Unicode names
# included; its .bin files hold the EDIDs; its exit codes; and collect.cmd under Wine's cmd copies
# the dump as <computer name>.txt into a folder standing in for the share, keeping the exit code;
# its workbooks (--xlsx) hold the same cells as the host build's, under a Unicode name too.
#
# EDID_REPORT_EXE names another Windows exe, EDID_REPORT_HOST another host build.

report_exe="${EDID_REPORT_EXE:-$top/build/win32/report/edid-report.exe}"
report_host="${EDID_REPORT_HOST:-$top/build/host/report/edid-report}"
report_scenarios=(report_packaging report_reads_wine_dump report_workbook report_collect)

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
      kernel32.dll | msvcrt.dll | shell32.dll) ;;
      *) problem "imports $dll: only kernel32, msvcrt and shell32 are expected" ;;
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
  grep -q "^edid-dump.txt  DISPLAY.DEL41F4.5&2A&0&UID1 .* DEL41F4  DELL S2421HS .* 1920x1080@60.000" \
    "$dir/wine.table" || problem "the table lacks the S2421HS row"
  grep -q 'DEFAULT_MONITOR.*(no EDID)' "$dir/wine.table" || problem "the table lacks Wine's monitor"
  grep -q '"manufacturer":"DEL","productCode":16772' "$dir/wine.json" ||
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
  [ "$(grep -c '^dumps\\PC-Grüße.txt,ok,,DISPLAY' "$dir/wild.csv")" -eq 3 ] ||
    problem "wildcard: the Unicode-named file's three rows are missing"
  [ "$(grep -c '^dumps\\pc2.TXT,ok,' "$dir/wild.csv")" -eq 3 ] || problem "wildcard: pc2.TXT missing"
  grep -q '^dumps\\bad.txt,malformed,line 1: ' "$dir/wild.csv" || problem "wildcard: bad.txt not shown"
  ! grep -q 'notes.log' "$dir/wild.csv" || problem "wildcard: a .log file was read"
  grep -q "^edid-report: dumps\\\\bad.txt: line 1: " "$dir/wild.csv.err" ||
    problem "wildcard: no message naming bad.txt and its line"
  report_run "$dir/none.csv" --csv 'dumps\*.dat'
  [ "$status" -eq 1 ] || problem "a pattern matching nothing: exit code $status, expected 1"
  report_run "$dir/bad-option.out" --xml edid-dump.txt
  [ "$status" -eq 2 ] || problem "an unknown option: exit code $status, expected 2"
  scenario_end
}

# workbook_cells XLSX OUT: the workbook's cells as the independent reader gives them, one row a
# line (tests/report/workbook_reader.py, Debian's openpyxl).
workbook_cells() {
  /usr/bin/python3 "$top/tests/report/workbook_reader.py" cells "$1" >"$2" 2>"$2.err" ||
    problem "$(basename "$1") does not read back: $(tail -n 1 "$2.err")"
}

scenario_report_workbook() {
  scenario_begin report-workbook
  [ -x "$report_host" ] || { problem "$report_host is missing: build build/host first"; scenario_end; }
  cp "$report_exe" "$dir/bin/edid-report.exe"
  # The workbook tests' fleet: real EDIDs, serial texts a spreadsheet would turn into numbers, a
  # message dump and a malformed one (exit code 1 for both builds).
  /usr/bin/python3 "$top/tests/report/workbook_reader.py" fleet "$dir/cwd" "$top/tests/data"
  local dumps=(real.txt PC-0042.txt message.txt broken.txt)
  (cd "$dir/cwd" && "$report_host" --xlsx -o "$dir/host.xlsx" "${dumps[@]}" 2>"$dir/host.err") ||
    [ $? -eq 1 ] || problem "the host build failed: $(head -c 300 "$dir/host.err")"
  workbook_cells "$dir/host.xlsx" "$dir/host.cells"
  grep -q '^\["Monitors", \["s", "real.txt"\]' "$dir/host.cells" || problem "the host's workbook lacks its rows"

  # A plain name, which libxlsxwriter writes itself, and a Unicode one, which it cannot open: the
  # workbook is made in the temporary folder and moved there. Then with the temporary folder
  # itself under a Unicode name: reached by its short (8.3) name. Wine sets TMP from its registry,
  # so that run goes through a batch file (in cmd's code page, 437) that sets it.
  local temp="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Temp" unicode_temp="$dir/Tëmp Grüße"
  mkdir -p "$unicode_temp"
  local output label
  for label in plain unicode unicode-temp; do
    status=0
    case "$label" in
      plain | unicode)
        output="plain.xlsx"
        [ "$label" = plain ] || output="Bücher – Grüße ✓.xlsx"
        (cd "$dir/cwd" && timeout 60 wine "$dir/bin/edid-report.exe" --xlsx -o "$output" \
          "${dumps[@]}" </dev/null >"$dir/$label.out" 2>"$dir/$label.err") || status=$?
        ;;
      unicode-temp)
        output="Grüße.xlsx"
        printf 'set "TMP=%s"\r\nset "TEMP=%s"\r\n"%s" --xlsx -o "%s" %s 2>"%s"\r\nexit %%ERRORLEVEL%%\r\n' \
          "$(winepath -w "$unicode_temp")" "$(winepath -w "$unicode_temp")" \
          "$(winepath -w "$dir/bin/edid-report.exe")" "$output" "${dumps[*]}" \
          "$(winepath -w "$dir/$label.err")" | iconv -f UTF-8 -t CP437 >"$dir/unicode-temp.cmd"
        (cd "$dir/cwd" && WINEDEBUG=trace+file timeout 60 wine cmd /c "$(winepath -w "$dir/unicode-temp.cmd")" \
          </dev/null >"$dir/$label.out" 2>"$dir/$label.trace") || status=$?
        # The workbook was made in the Unicode temporary folder, by its short name.
        grep -aq 'CreateFileW L"[^"]*~[^"\\]*\\\\edid-report-[0-9]*\.tmp"' "$dir/$label.trace" ||
          problem "$label: the workbook was not made in the temporary folder by its short name"
        : >"$dir/$label.out"
        ;;
    esac
    [ "$status" -eq 1 ] || problem "$label: exit code $status, expected 1 (one malformed dump)"
    grep -q "^edid-report: broken.txt: line 11: " "$dir/$label.err" ||
      problem "$label: no message naming the malformed dump"
    [ ! -s "$dir/$label.out" ] || problem "$label: wrote to standard output"
    if [ ! -f "$dir/cwd/$output" ]; then
      problem "$label: no $output"
      continue
    fi
    workbook_cells "$dir/cwd/$output" "$dir/$label.cells"
    cmp -s "$dir/host.cells" "$dir/$label.cells" ||
      problem "$label: the cells differ from the host build's ($(diff "$dir/host.cells" "$dir/$label.cells" | head -c 300))"
    ! ls "$temp" "$unicode_temp" 2>/dev/null | grep -q 'edid-report' || problem "$label: a temporary file was left"
  done
  [ -z "$(cd "$dir/cwd" && ls | grep -v -e '\.txt$' -e '\.xlsx$')" ] ||
    problem "files left beside the workbooks: $(ls "$dir/cwd" | tr '\n' ' ')"

  # No -o: refused (a redirection would mangle the bytes). A folder that is not there: a message
  # naming the file, exit code 1, nothing written.
  report_run "$dir/no-output.out" --xlsx real.txt
  [ "$status" -eq 2 ] || problem "--xlsx without -o: exit code $status, expected 2"
  grep -q -- '-o FILE' "$dir/no-output.out.err" || problem "--xlsx without -o: no message"
  report_run "$dir/missing.out" --xlsx -o 'missing\Grüße.xlsx' real.txt
  [ "$status" -eq 1 ] || problem "-o into a missing folder: exit code $status, expected 1"
  grep -q 'missing.Grüße.xlsx' "$dir/missing.out.err" || problem "-o into a missing folder: no message naming the file"
  ! ls "$temp" 2>/dev/null | grep -q 'edid-report' || problem "a failed run left a temporary file"
  scenario_end
}

# collect_run OUT ARGS...: collect.cmd (CR LF, as the release ships it) under Wine's cmd; sets
# status.
collect_run() {
  local out="$1"
  shift
  status=0
  timeout 60 wine cmd /c "$(winepath -w "$dir/bin/collect.cmd")" "$@" </dev/null >"$out" \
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
  collect_run "$dir/collect.out" "$(winepath -w "$share")\\"
  [ "$status" -eq 0 ] || problem "exit code $status, expected 0 ($(grep -v fixme "$dir/collect.out.err" | head -3))"
  if ! cmp -s "$share/$computer.txt" "$expected"; then
    problem "$computer.txt is not the expected dump"
  fi
  [ "$(ls "$share")" = "$computer.txt" ] || problem "the folder holds $(ls "$share" | tr '\n' ' ')"
  local temp="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Temp"
  ! ls "$temp" 2>/dev/null | grep -q '^edid-dump-' || problem "a temporary folder was left"

  # The copy fails: the folder is not there.
  collect_run "$dir/missing.out" "$(winepath -w "$share")\\missing"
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
    collect_run "$dir/failing-$code.out" "$(winepath -w "$share")"
    [ "$status" -eq "$code" ] || problem "edid-dump.exe exiting $code: collect.cmd exited $status"
    [ -z "$(ls "$share")" ] || problem "edid-dump.exe exiting $code: something was copied"
  done
  scenario_end
}
