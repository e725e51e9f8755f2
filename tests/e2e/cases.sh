# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # top, dir, system_dlls, ...: variables of tests/e2e/run, which sources this
# The case-file scenarios (sourced by tests/e2e/run). Each scenario is one file GROUP/NAME.case
# under tests/e2e (the scenario GROUP_NAME); the groups:
#   registry/  monitor devices seeded into the prefix's registry, beside Wine's one default monitor
#   wmi/       the exe's whole WMI road on Wine's real COM runtime and oleaut32, answered by the
#              stand-in WMI provider (tests/wmi_provider/README.md) in place of Wine's own
#   xdisplay/  monitors that Wine builds itself from the RandR outputs of an X server (Xorg's dummy
#              driver), with the EDIDs the case gives them, beside any seeded devices
#
# Lines, read in order (blank lines and lines starting with # are skipped). Words are separated by
# blanks; in device lines "..." makes one word of what it holds, blanks included (no escapes).
#   include NAME                    the lines of NAME (beside the case file), for what cases share
#   data NAME FILE [SKIP [COUNT]]   bytes SKIP.. of FILE (COUNT of them, default all) as @NAME
#   join NAME @A @B ...             the concatenation of earlier data files as @NAME
#   zeros NAME COUNT                COUNT zero bytes as @NAME
#   hex NAME HH...                  the bytes HH... (hex pairs) as @NAME
#   device ID INSTANCE [options]    a monitor device DISPLAY\ID\INSTANCE seeded into the registry:
#       --edid FILE                 its "EDID" value (none without it)
#       --override NAME FILE        a value NAME under "EDID_OVERRIDE" with the bytes of FILE
#       --override-text NAME TEXT   a string value NAME under "EDID_OVERRIDE"
#       --driver KEY                its driver-key property
#       --no-interface              no monitor interface entry: the device cannot be opened
#       --unlinked                  its monitor interface entry is not linked (the registry's way
#                                   to say the monitor is not connected now)
#   output NAME WxH+X+Y FILE|none   an output of the X server with that mode and position, and the
#                                   bytes of FILE as its "EDID" property (none: no property).
#                                   Outputs with the same mode and position mirror each other; the
#                                   ones not named are off. With any output line, the run gets an
#                                   X server of its own, and Wine a new server session on it.
#   wmi LINE                        a line of the WMI provider's scenario file; with any, the
#                                   stand-in provider answers for WMI in this run
#   vendor LINE                     a line of the vendor stand-ins' scenario file: with adl.* lines
#                                   the AMD stand-in, with nv.* lines the NVIDIA one is in the
#                                   prefix's system folder for the run, and must be released once
#   system NAME FILE                FILE in the prefix's system folder as NAME for the run
#   station hidden                  the exe runs on a window station nobody sees (run_exe's
#                                   unattended), as a service or an unattended task runs
#   abandoned adl|nv                that vendor stand-in faults or hangs (its scenario's fault,
#                                   hang or late lines): the exe must abandon it, never release it
#                                   (it writes no report), and end through TerminateProcess with
#                                   exit code 0; without the line the exe never calls it
#   within SECONDS                  the run must end within SECONDS of wall time
#   expect NAME [FILE]              the next record of the dump: NAME and the bytes of FILE (none:
#                                   an empty EDID)
#   expect-default-monitor          the next record is Wine's own monitor with no EDID
#   box TEXT | box none             the one message box the run must show, or none (default: the
#                                   box that Wine's own WMI provider leads to)
#   first-call TEXT                 the exe's first call of the kernel32 functions in case_relay
#                                   is TEXT, e.g. KERNEL32.SetErrorMode(00000003)
#   calls STEP COUNT                the WMI provider must have counted COUNT calls of STEP
#   note TEXT                       the WMI provider must have noted TEXT (README: what it notes)
#   run                             runs the exe on what the lines above declared and checks it;
#                                   the lines after it declare a second run, in the same working
#                                   directory, on a registry that has lost the devices seeded
#                                   before (the end of the file runs the last one)
# FILE is a name in tests/data/edids, @NAME, or a path; a word ending in =FILE (edid=0256-....bin)
# is resolved the same way.
#
# Every run must exit 0 with edid-dump.txt equal to the expected records, byte for byte, and
# nothing else in its working directory, with nothing in Wine's crash output (no unhandled
# exception, no debugger started); every dumped EDID of whole blocks is read back through
# edid-decode; the exe's message boxes are read from Wine's relay log. With the WMI provider, the
# run also checks, from the relay and +variant log, that the interfaces, the exe's BSTRs and every
# BSTR and SAFEARRAY it received were released in reverse order of acquisition, all before its one
# CoUninitialize, and that the provider reports no breach and was unloaded.

case_groups=(registry wmi xdisplay)
wmi_provider_dll="${EDID_DUMP_WMI_PROVIDER:-$top/build/win32/tests/wmi_provider/edid_wmi_provider.dll}"
wmi_locator_key='HKEY_CLASSES_ROOT\CLSID\{4590F811-1D3A-11D0-891F-00AA004B2E24}\InprocServer32'
# What the relay log shows of every run: the boxes, and the kernel32 calls that come before any
# library is loaded; with the WMI provider, the COM calls as well.
case_relay='user32.MessageBoxW;kernel32.SetErrorMode;kernel32.SetDefaultDllDirectories;kernel32.LoadLibraryW;kernel32.TerminateProcess'
wmi_relay="$case_relay;combase.*;ole32.*;oleaut32.*"

# The scenario names, one per case file, group by group.
case_scenarios=()
for case_group in "${case_groups[@]}"; do
  for case_file in "$top/tests/e2e/$case_group"/*.case; do
    [ -f "$case_file" ] || continue
    case_name="${case_group}_$(basename "$case_file" .case)"
    case_scenarios+=("$case_name")
    eval "scenario_$case_name() { run_case \"$case_file\"; }"
  done
done
unset case_group case_file case_name

# case_file_word WORD: WORD as a file: @NAME is the scenario's data file NAME, a bare name ending
# in .bin one of the EDID files; anything else stays as it is.
case_file_word() {
  case "$1" in
    @*) printf '%s' "$dir/data/${1#@}" ;;
    */*) printf '%s' "$1" ;;
    *.bin) printf '%s' "$edids/$1" ;;
    *) printf '%s' "$1" ;;
  esac
}

# case_resolve WORDS...: each word resolved by case_file_word, also the value of a KEY=VALUE
# word, into the array `resolved`.
case_resolve() {
  resolved=()
  local word
  for word in "$@"; do
    if [[ "$word" == *=* ]]; then
      resolved+=("${word%%=*}=$(case_file_word "${word#*=}")")
    else
      resolved+=("$(case_file_word "$word")")
    fi
  done
}

# case_split LINE: the words of LINE into the array `words` ("..." keeps blanks in one word).
case_split() {
  words=()
  local rest="$1"
  local word_re='^[[:space:]]*("[^"]*"|[^[:space:]"]+)(.*)$'
  while [[ "$rest" =~ $word_re ]]; do
    local word="${BASH_REMATCH[1]}"
    rest="${BASH_REMATCH[2]}"
    [[ "$word" == \"*\" ]] && word="${word:1:${#word}-2}"
    words+=("$word")
  done
  [[ "$rest" =~ ^[[:space:]]*$ ]] || problem "cannot split: $1"
}

# case_lines FILE: the lines of FILE, each "include NAME" replaced by the lines of NAME.
case_lines() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ "$line" == "include "* ]]; then
      cat "$(dirname "$1")/${line#include }"
    else
      printf '%s\n' "$line"
    fi
  done <"$1"
}

# The prefix's own registration of the WMI locator class, as a .reg file that puts it back; read
# from the prefix once per e2e run.
wmi_original_registration() {
  local saved="$work/wmi-original.reg"
  if [ ! -s "$saved" ]; then
    local query server threading
    query="$(wine reg query "$wmi_locator_key" </dev/null 2>/dev/null | tr -d '\r')"
    server="$(sed -n 's/^ *(Default) *REG_SZ *//p' <<<"$query")"
    threading="$(sed -n 's/^ *ThreadingModel *REG_SZ *//p' <<<"$query")"
    [ -n "$server" ] || { echo "e2e: no registration of the WMI locator class" >&2; return 1; }
    printf 'REGEDIT4\n\n[%s]\n@=%s\n"ThreadingModel"=%s\n' "$wmi_locator_key" \
      "$(reg_string "$server")" "$(reg_string "$threading")" >"$saved.new"
    mv "$saved.new" "$saved"
  fi
}

# case_restore: the prefix as the next scenario expects it: Wine's own WMI provider and the usual
# relay settings. After an X server, the server session still holds the monitors that Wine built
# from it: scenario_begin gives the next scenario a headless session (with Wine's one default
# monitor) unless that scenario makes a session on an X server of its own anyway.
case_restore() {
  if [ -s "$work/wmi-original.reg" ]; then
    wine reg import "$work/wmi-original.reg" </dev/null >/dev/null 2>&1 || true
  fi
  wine reg import "$work/settings.reg" </dev/null >/dev/null 2>&1 || true
  if [ -n "$case_used_x" ]; then
    xorg_stop
    touch "$server_on_x"
  fi
}

# case_reset_run: forgets what the last run declared (its devices are deleted by the next seed,
# which seed_reset starts).
case_reset_run() {
  : >"$expected"
  : >"$readbacks"
  : >"$dir/data/provider.txt"
  : >"$dir/data/vendor.txt"
  box=""
  first_call=""
  unattended=""
  calls=()
  notes=()
  outputs=()
  system_files=()
  abandoned=()
  within=""
}

# run_case FILE: runs the case in FILE (format above).
run_case() {
  local case_file="$1" group
  group="$(basename "$(dirname "$case_file")")"
  # A case whose first run is on an X server makes a server session of its own for it.
  keep_session=""
  if case_lines "$case_file" | sed '/^run$/q' | grep -q '^output '; then keep_session=1; fi
  scenario_begin "${group}_$(basename "$case_file" .case)"
  case_used_x=""
  trap case_restore EXIT

  local line kind runs=0 box first_call
  local -a words calls notes outputs system_files abandoned
  local within
  case_lines "$case_file" >"$dir/lines"
  echo run >>"$dir/lines"
  case_reset_run
  local declared=0
  while IFS= read -r line; do
    [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
    read -ra words <<<"$line"
    kind="${words[0]}"
    # The first line after a run starts the next one's seed, which deletes the last one's devices.
    if [ "$runs" -gt 0 ] && [ "$declared" -eq 0 ] && [ "$kind" != run ]; then seed_reset; fi
    case "$kind" in
      data)
        local source skip="${words[3]:-0}" count="${words[4]:-}"
        source="$(case_file_word "${words[2]}")"
        if [ -n "$count" ]; then
          tail -c +"$((skip + 1))" "$source" | head -c "$count" >"$dir/data/${words[1]}"
        else
          tail -c +"$((skip + 1))" "$source" >"$dir/data/${words[1]}"
        fi
        ;;
      join)
        case_resolve "${words[@]:2}"
        cat "${resolved[@]}" >"$dir/data/${words[1]}"
        ;;
      zeros) head -c "${words[2]}" /dev/zero >"$dir/data/${words[1]}" ;;
      hex)
        # shellcheck disable=SC2059  # the format is made of \xHH escapes only
        printf "$(printf '\\x%s' "${words[@]:2}")" >"$dir/data/${words[1]}"
        ;;
      device)
        case_split "$line"
        case_resolve "${words[@]:1}"
        device "${resolved[@]}"
        ;;
      output)
        case_resolve "${words[@]:1}"
        outputs+=("${resolved[*]}")
        ;;
      wmi)
        case_resolve "${words[@]:1}"
        printf '%s\n' "${resolved[*]}" >>"$dir/data/provider.txt"
        ;;
      vendor)
        case_resolve "${words[@]:1}"
        printf '%s\n' "${resolved[*]}" >>"$dir/data/vendor.txt"
        ;;
      expect)
        local file=/dev/null
        [ "${#words[@]}" -lt 3 ] || file="$(case_file_word "${words[2]}")"
        expect "${words[1]}" "$file"
        ;;
      expect-default-monitor) expect_default_monitor ;;
      system) system_files+=("$(case_file_word "${words[2]}"):${words[1]}") ;;
      station)
        [ "${words[1]:-}" = hidden ] || { problem "$(basename "$case_file"): station hidden only"; scenario_end; }
        unattended=1
        ;;
      first-call) first_call="${line#first-call }" ;;
      abandoned) abandoned+=("${words[1]}") ;;
      within) within="${words[1]}" ;;
      box) box="${line#box }" ;;
      calls) calls+=("${words[1]} ${words[2]}") ;;
      note) notes+=("${line#note }") ;;
      run)
        # The closing run added above runs only when lines came after the last one.
        if [ "$declared" -eq 1 ]; then
          runs=$((runs + 1))
          case_run "$runs"
          case_reset_run
          declared=0
        fi
        continue
        ;;
      *)
        problem "$(basename "$case_file"): unknown line: $line"
        scenario_end
        ;;
    esac
    declared=1
  done <"$dir/lines"
  [ "$runs" -gt 0 ] || problem "$(basename "$case_file") declares nothing to run"
  scenario_end
}

# case_run N: run N of the case: seeds the registry, sets up the X server, the WMI provider and
# the vendor stand-ins as declared, runs the exe and checks the dump and everything else declared.
case_run() {
  local label="" before="${#problems[@]}"
  [ "$1" -eq 1 ] || label="run $1: "
  local provider="$dir/data/provider.txt" vendor="$dir/data/vendor.txt"
  local report="$dir/provider-report.txt" vendor_report="$dir/vendor-report.txt"
  rm -f "$report" "$vendor_report"

  if [ -s "$provider" ]; then
    # The provider takes the locator class's place, and the relay log shows the COM calls.
    [ -n "$box" ] || { problem "a case with a WMI provider names its box (box TEXT or box none)"; return 0; }
    wmi_original_registration
    cp "$wmi_provider_dll" "$dir/bin/" 2>/dev/null || { problem "no provider DLL $wmi_provider_dll"; return 0; }
    local server
    server="Z:${dir//\//\\}\\bin\\$(basename "$wmi_provider_dll")"
    printf '[%s]\n@=%s\n"ThreadingModel"="Both"\n\n' "$wmi_locator_key" "$(reg_string "$server")" \
      >>"$seed"
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\n"RelayInclude"=%s\n\n' \
      "$(reg_string "$wmi_relay")" >>"$seed"
    scenario_env=("WINEDEBUG=+pid,+relay,+variant" "EDID_DUMP_WMI_SCENARIO=$provider"
      "EDID_DUMP_WMI_REPORT=$report")
  else
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\n"RelayInclude"=%s\n\n' \
      "$(reg_string "$case_relay")" >>"$seed"
    scenario_env=("WINEDEBUG=+pid,+relay")
  fi

  system_dlls=("${system_files[@]}")
  if grep -q '^adl\.' "$vendor"; then system_dlls+=("$vendor_dlls/atiadlxx.dll"); fi
  if grep -q '^nv\.' "$vendor"; then system_dlls+=("$vendor_dlls/nvapi.dll"); fi
  if [ -s "$vendor" ]; then
    scenario_env+=("EDID_DUMP_VENDOR_SCENARIO=$vendor" "EDID_DUMP_VENDOR_REPORT=$vendor_report")
  fi

  if [ "${#outputs[@]}" -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || skip "Xorg needs root"
    case_used_x=1
    # Wine builds its monitors from the X server's outputs when a new server session first meets
    # the display; the registry import is that first Wine command. The exe then runs headless in
    # the same session, which keeps the monitors, so that the WMI box returns at once.
    xorg_layout "${outputs[@]}" || { problem "the X server did not take the layout"; return 0; }
    wine_stop
    (
      export DISPLAY="$xorg_display"
      wineserver -p
      seed_registry
    )
  else
    if [ -n "$case_used_x" ]; then
      # An earlier run of this case was on X: back to a headless session.
      xorg_stop
      restart_server
      case_used_x=""
    fi
    seed_registry
  fi
  local started ended
  started="$(date +%s%N)"
  run_exe
  ended="$(date +%s%N)"
  check_dump
  check_no_crash "$dir/stderr"
  if [ -n "$within" ] && [ $((ended - started)) -gt $((within * 1000000000)) ]; then
    problem "the run took $(((ended - started) / 1000000)) ms, more than $within s"
  fi
  check_termination "$dir/stderr" "${#abandoned[@]}"

  relay_boxes "$dir/stderr" "$dir/boxes"
  if [ "$box" = none ]; then
    [ ! -s "$dir/boxes" ] || problem "a message box, expected none: $(cat "$dir/boxes")"
  else
    check_one_wmi_box "$dir/boxes" "${box:-$wmi_box_text}"
  fi
  if [ -n "$first_call" ]; then
    # Only calls from the exe are logged (RelayFromInclude): the first process to log one is it.
    local pid first
    pid="$(sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:Call KERNEL32\..*/\1/p' "$dir/stderr" | head -n1)"
    first="$(grep -m1 "^$pid:[0-9a-f]*:Call KERNEL32\." "$dir/stderr" | sed 's/^[0-9a-f]*:[0-9a-f]*:Call //; s/ ret=.*//')"
    [ "$first" = "$first_call" ] || problem "the first kernel32 call is ${first:-none}, expected $first_call"
  fi
  if [ -s "$provider" ]; then
    wmi_check_report "$report" "${calls[@]}"
    local note
    for note in "${notes[@]}"; do
      [ ! -f "$report" ] || grep -qxF -- "note $note" "$report" || problem "the provider did not note: $note"
    done
    wmi_check_releases "$dir/stderr"
  elif [ "${#calls[@]}" -gt 0 ] || [ "${#notes[@]}" -gt 0 ]; then
    problem "calls and note lines need a WMI provider (wmi lines)"
  fi
  if [ -s "$vendor" ]; then
    vendor_check_report "$vendor_report" "$vendor" "${abandoned[@]}"
  fi

  # Problems of a later run say which run they come from.
  local i
  for ((i = before; i < ${#problems[@]}; i++)); do problems[i]="$label${problems[i]}"; done
  return 0
}

# vendor_check_report REPORT SCENARIO [ABANDONED...]: the stand-ins were loaded from the system
# folder, saw no argument they would reject, and each library that the scenario uses was released
# once, but for the abandoned ones (adl, nv), which are never released and so write no report.
vendor_check_report() {
  local report="$1" scenario="$2" library used=()
  shift 2
  for library in adl nv; do
    grep -q "^$library\." "$scenario" || continue
    [[ " $* " == *" $library "* ]] || used+=("$library")
  done
  [ "${#used[@]}" -gt 0 ] || { [ ! -f "$report" ] || problem "an abandoned library was released"; return 0; }
  if [ ! -f "$report" ]; then
    problem "the vendor stand-ins wrote no report: were they loaded from the system folder?"
    return 0
  fi
  # The DLLs write text mode: CR LF.
  tr -d '\r' <"$report" >"$report.lf"
  if grep -q '^violation' "$report.lf"; then
    problem "the libraries saw: $(grep '^violation' "$report.lf" | tr '\n' ' ')"
  fi
  if [[ " ${used[*]} " == *" adl "* ]]; then
    grep -qx 'call ADL_Main_Control_Destroy 1' "$report.lf" || problem "ADL was not released once"
  elif grep -q '^call ADL_' "$report.lf"; then
    problem "the abandoned ADL was released"
  fi
  if [[ " ${used[*]} " == *" nv "* ]]; then
    grep -qx 'call NvAPI_Unload 1' "$report.lf" || problem "NVAPI was not unloaded once"
  elif grep -q '^call \(NvAPI_\|nvapi_\)' "$report.lf"; then
    problem "the abandoned NVAPI was released"
  fi
}

# check_no_crash LOG: nothing in Wine's crash output: no unhandled exception reported, no
# debugger started, no backtrace.
check_no_crash() {
  local crash
  crash="$(grep -a -m3 -E 'Unhandled (exception|page fault|illegal)|starting debugger|Backtrace:|err:seh' "$1" || true)"
  [ -z "$crash" ] || problem "Wine's crash output: $(tr '\n' ' ' <<<"$crash")"
}

# check_termination LOG ABANDONED: with an abandoned library (ABANDONED > 0) the exe ended through
# exactly one TerminateProcess of itself with exit code 0; without, it never called it.
check_termination() {
  local pid calls
  pid="$(sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:Call KERNEL32\..*/\1/p' "$1" | head -n1)"
  calls="$(grep -a -c "^$pid:[0-9a-f]*:Call KERNEL32\.TerminateProcess(" "$1" || true)"
  if [ "$2" -gt 0 ]; then
    [ "$calls" -eq 1 ] && grep -a -q "^$pid:[0-9a-f]*:Call KERNEL32\.TerminateProcess(ffffffff,00000000)" "$1" ||
      problem "$calls TerminateProcess calls, expected one of the exe itself with exit code 0"
  elif [ "$calls" -ne 0 ]; then
    problem "TerminateProcess called with no library abandoned"
  fi
}

# wmi_check_report REPORT ["STEP COUNT"...]: the provider was loaded, saw no breach, and counted
# the given calls.
wmi_check_report() {
  local report="$1"
  shift
  if [ ! -f "$report" ]; then
    problem "the WMI provider wrote no report: was it loaded?"
    return 0
  fi
  if grep -q '^breach' "$report"; then
    problem "the WMI provider saw: $(grep '^breach' "$report" | head -n5 | tr '\n' ' ')"
  fi
  local want step count seen
  for want in "$@"; do
    read -r step count <<<"$want"
    seen="$(sed -n "s/^call $step //p" "$report")"
    [ "${seen:-0}" -eq "$count" ] || problem "$step called ${seen:-0} times, expected $count"
  done
}

# wmi_check_releases LOG: from the exe's relay and +variant lines and the provider's own lines
# (which land in order among them), every resource the exe acquired on the WMI road - interfaces
# the provider handed out, BSTRs it made with SysAllocString, BSTRs and SAFEARRAYs it received in
# VARIANTs - was released in reverse order of acquisition, before exactly one CoUninitialize, after
# which COM unloaded the provider.
wmi_check_releases() {
  local log="$1" pid verdict
  pid="$(sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:Call combase\.CoInitializeEx(.*/\1/p' "$log" | head -n1)"
  [ -n "$pid" ] || { problem "no CoInitializeEx call in the relay log"; return 0; }
  verdict="$(awk -v pid="$pid" '
    function acquire(what) { held[++depth] = what }
    function release(what) {
      if (bad != "") return
      if (depth == 0) bad = what " released, but nothing was held"
      else if (held[depth] != what) bad = what " released while " held[depth] " was held after it"
      else depth--
    }
    function hexarg(text) { sub(/^[^(]*\(/, "", text); sub(/[ ,)].*$/, "", text); return tolower(text) }
    /^wmiprov: hold / { acquire($3); next }
    /^wmiprov: drop / { release($3); next }
    /^wmiprov: give array / { acquire("array " tolower($4)); next }
    /^wmiprov: give bstr/ { acquire("received BSTR"); next }
    /^wmiprov: unload refused/ { if (bad == "") bad = "COM could not unload the provider"; next }
    /^wmiprov: unload$/ { unloaded = 1; if (uninit == 0 && bad == "") bad = "unloaded before CoUninitialize"; next }
    index($0, pid ":") != 1 { next }
    /:Ret  oleaut32\.SysAllocString\(\) retval=/ {
      value = $0; sub(/.*retval=/, "", value); sub(/ .*/, "", value); acquire("BSTR " value); next
    }
    /:Call oleaut32\.SysFreeString\(/ { value = hexarg($0); if (value != "00000000") release("BSTR " value); next }
    /:trace:variant:SafeArrayDestroy \(/ { release("array " hexarg($0)); next }
    /:trace:variant:VariantClear \(.*\{VT_BSTR:/ { release("received BSTR"); next }
    /:Call combase\.CoUninitialize\(/ {
      uninit++
      if (depth > 0 && bad == "") bad = "still held at CoUninitialize: " held[depth]
    }
    END {
      if (bad == "" && uninit != 1) bad = uninit " CoUninitialize calls, expected 1"
      if (bad == "" && depth > 0) bad = "never released: " held[depth]
      if (bad == "" && !unloaded) bad = "COM never unloaded the provider"
      print bad
    }' "$log")"
  [ -z "$verdict" ] || problem "release order: $verdict"
}
