# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # top, dir, system_dlls, ...: variables of tests/e2e/run, which sources this
# The WMI scenarios (sourced by tests/e2e/run): the exe's whole WMI road on Wine's real COM runtime
# and oleaut32, answered by the stand-in WMI provider (tests/wmi_provider/README.md), which each
# scenario registers in the prefix for the WMI locator class in place of Wine's own and takes out
# again afterwards.
#
# Each scenario is one case file in tests/e2e/wmi/ (NAME.case gives the scenario wmi_NAME), run by
# wmi_case. Lines, in order:
#   data NAME FILE [SKIP [COUNT]]   bytes SKIP.. of FILE (COUNT of them, default all) as @NAME
#   join NAME @A @B ...             the concatenation of earlier data files as @NAME
#   device ID INSTANCE [options]    a monitor device, options as tests/e2e/run's device
#   wmi LINE                        a line of the provider's scenario file
#   vendor LINE                     a line of the vendor stand-ins' scenario; with any, the AMD
#                                   stand-in DLL is in the prefix's system folder for the run
#   system NAME FILE                FILE in the prefix's system folder as NAME for the run
#   station hidden                  the exe runs on a window station nobody sees (run_exe's
#                                   unattended), as a service or an unattended task runs
#   first-call TEXT                 the exe's first call of the kernel32 functions in wmi_relay
#                                   is TEXT, e.g. KERNEL32.SetErrorMode(00000001)
#   expect NAME [FILE] | expect-default-monitor
#                                   the next record of the dump
#   box TEXT | box none             the one message box the run must show, or none
#   calls STEP COUNT                the provider must have counted COUNT calls of STEP
#   note TEXT                       the provider must have noted TEXT (README: arguments it saw)
#   include NAME                    the lines of NAME (in tests/e2e/wmi), for what cases share
# FILE is a name in tests/data/edids or @NAME; a word ending in =FILE (edid=0256-....bin) is
# resolved the same way. Every run also checks, from Wine's relay and +variant log, that the
# interfaces, the exe's BSTRs and every BSTR and SAFEARRAY it received were released in reverse
# order of acquisition, all before its one CoUninitialize, and that the provider reports no
# breach and was unloaded.

wmi_cases="$top/tests/e2e/wmi"
wmi_provider_dll="${EDID_DUMP_WMI_PROVIDER:-$top/build/win32/tests/wmi_provider/edid_wmi_provider.dll}"
wmi_locator_key='HKEY_CLASSES_ROOT\CLSID\{4590F811-1D3A-11D0-891F-00AA004B2E24}\InprocServer32'
wmi_relay='user32.MessageBoxW;combase.*;ole32.*;oleaut32.*;kernel32.SetErrorMode;kernel32.SetDefaultDllDirectories;kernel32.LoadLibraryW'

# The scenario names, one per case file.
wmi_scenarios=()
for wmi_case_file in "$wmi_cases"/*.case; do
  wmi_case_name="$(basename "$wmi_case_file" .case)"
  wmi_scenarios+=("wmi_$wmi_case_name")
  eval "scenario_wmi_$wmi_case_name() { wmi_case \"$wmi_case_file\"; }"
done
unset wmi_case_file wmi_case_name

# wmi_file WORD: WORD as a file: @NAME is the scenario's data file NAME, a bare name one of the
# EDID files; anything else stays as it is.
wmi_file() {
  case "$1" in
    @*) printf '%s' "$dir/data/${1#@}" ;;
    */*) printf '%s' "$1" ;;
    *.bin) printf '%s' "$edids/$1" ;;
    *) printf '%s' "$1" ;;
  esac
}

# wmi_words WORDS...: each word resolved by wmi_file, also the value of a KEY=VALUE word, into
# the array `resolved`.
wmi_words() {
  resolved=()
  local word
  for word in "$@"; do
    if [[ "$word" == *=* ]]; then
      resolved+=("${word%%=*}=$(wmi_file "${word#*=}")")
    else
      resolved+=("$(wmi_file "$word")")
    fi
  done
}

# The prefix's own registration of the locator class, as a .reg file that puts it back; read from
# the prefix once per run.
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
  printf '%s' "$saved"
}

# wmi_restore: the prefix as the other scenarios expect it: Wine's own WMI provider and the usual
# relay settings.
wmi_restore() {
  wine reg import "$work/wmi-original.reg" </dev/null >/dev/null 2>&1 || true
  wine reg import "$work/settings.reg" </dev/null >/dev/null 2>&1 || true
}

# wmi_case_lines FILE: the lines of FILE, each "include NAME" replaced by the lines of NAME.
wmi_case_lines() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ "$line" == "include "* ]]; then
      cat "$wmi_cases/${line#include }"
    else
      printf '%s\n' "$line"
    fi
  done <"$1"
}

# wmi_case FILE: runs the case in FILE (format above).
wmi_case() {
  local case_file="$1"
  scenario_begin "wmi_$(basename "$case_file" .case)"
  wmi_original_registration >/dev/null
  trap wmi_restore EXIT

  local scenario="$dir/data/provider.txt" vendor="$dir/data/vendor.txt" box="" line kind
  local -a words calls=() notes=() system_files=()
  local first_call=""
  : >"$scenario"
  : >"$vendor"
  while IFS= read -r line; do
    read -ra words <<<"$line"
    [ "${#words[@]}" -gt 0 ] || continue
    kind="${words[0]}"
    case "$kind" in
      '#'*) ;;
      data)
        local source skip="${words[3]:-0}" count="${words[4]:-}"
        source="$(wmi_file "${words[2]}")"
        if [ -n "$count" ]; then
          tail -c +"$((skip + 1))" "$source" | head -c "$count" >"$dir/data/${words[1]}"
        else
          tail -c +"$((skip + 1))" "$source" >"$dir/data/${words[1]}"
        fi
        ;;
      join)
        wmi_words "${words[@]:2}"
        cat "${resolved[@]}" >"$dir/data/${words[1]}"
        ;;
      device)
        wmi_words "${words[@]:1}"
        device "${resolved[@]}"
        ;;
      wmi)
        wmi_words "${words[@]:1}"
        printf '%s\n' "${resolved[*]}" >>"$scenario"
        ;;
      vendor)
        wmi_words "${words[@]:1}"
        printf '%s\n' "${resolved[*]}" >>"$vendor"
        ;;
      expect)
        local file=/dev/null
        [ "${#words[@]}" -lt 3 ] || file="$(wmi_file "${words[2]}")"
        render_record "${words[1]}" "$file" >>"$expected"
        # edid-decode reads back whole blocks only: arrays cut short or padded out are not EDIDs.
        if [ -s "$file" ] && is_edid_base "$file" && [ $(($(stat -c %s "$file") % 128)) -eq 0 ]; then
          printf '%s\t%s\n' "${words[1]}" "$file" >>"$readbacks"
        fi
        ;;
      expect-default-monitor) expect_default_monitor ;;
      system) system_files+=("$(wmi_file "${words[2]}"):${words[1]}") ;;
      station)
        [ "${words[1]:-}" = hidden ] || { problem "$(basename "$case_file"): station hidden only"; scenario_end; }
        unattended=1
        ;;
      first-call) first_call="${line#first-call }" ;;
      box) box="${line#box }" ;;
      calls) calls+=("${words[1]} ${words[2]}") ;;
      note) notes+=("${line#note }") ;;
      *)
        problem "$(basename "$case_file"): unknown line: $line"
        scenario_end
        ;;
    esac
  done < <(wmi_case_lines "$case_file")
  [ -n "$box" ] || { problem "$(basename "$case_file") names no box (box TEXT or box none)"; scenario_end; }

  # The provider takes the locator class's place, and the relay log shows the COM calls.
  local server
  cp "$wmi_provider_dll" "$dir/bin/" 2>/dev/null || { problem "no provider DLL $wmi_provider_dll"; scenario_end; }
  server="Z:${dir//\//\\}\\bin\\$(basename "$wmi_provider_dll")"
  {
    printf '[%s]\n@=%s\n"ThreadingModel"="Both"\n\n' "$wmi_locator_key" "$(reg_string "$server")"
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\n"RelayInclude"=%s\n\n' \
      "$(reg_string "$wmi_relay")"
  } >>"$seed"
  seed_registry

  local report="$dir/provider-report.txt" vendor_report="$dir/vendor-report.txt"
  scenario_env=("WINEDEBUG=+pid,+relay,+variant" "EDID_DUMP_WMI_SCENARIO=$scenario"
    "EDID_DUMP_WMI_REPORT=$report")
  system_dlls=("${system_files[@]}")
  if [ -s "$vendor" ]; then
    system_dlls+=("$vendor_dlls/atiadlxx.dll")
    scenario_env+=("EDID_DUMP_VENDOR_SCENARIO=$vendor" "EDID_DUMP_VENDOR_REPORT=$vendor_report")
  fi
  run_exe
  check_dump

  relay_boxes "$dir/stderr" "$dir/boxes"
  if [ "$box" = none ]; then
    [ ! -s "$dir/boxes" ] || problem "a message box, expected none: $(cat "$dir/boxes")"
  else
    check_one_wmi_box "$dir/boxes" "$box"
  fi
  if [ -n "$first_call" ]; then
    local pid first
    pid="$(sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:Call combase\.CoInitializeEx(.*/\1/p' "$dir/stderr" | head -n1)"
    first="$(grep -m1 "^$pid:[0-9a-f]*:Call KERNEL32\." "$dir/stderr" | sed 's/^[0-9a-f]*:[0-9a-f]*:Call //; s/ ret=.*//')"
    [ "$first" = "$first_call" ] || problem "the first kernel32 call is ${first:-none}, expected $first_call"
  fi
  wmi_check_report "$report" "${calls[@]}"
  local note
  for note in "${notes[@]}"; do
    [ ! -f "$report" ] || grep -qxF -- "note $note" "$report" || problem "the provider did not note: $note"
  done
  wmi_check_releases "$dir/stderr"
  if [ -s "$vendor" ]; then
    if [ ! -f "$vendor_report" ]; then
      problem "the AMD stand-in wrote no report: was it loaded from the system folder?"
    elif grep -q '^violation' "$vendor_report"; then
      problem "the AMD stand-in saw: $(grep '^violation' "$vendor_report" | tr -d '\r' | tr '\n' ' ')"
    fi
  fi
  scenario_end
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
