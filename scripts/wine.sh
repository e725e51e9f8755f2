# shellcheck shell=bash
# Shared by scripts/dump and tests/e2e/run (sourced, not run): a Wine prefix of the project's own
# and a wine server kept alive for it. Every Wine command of ours runs with this environment.

# wine_use_prefix DIR: points every later Wine command at the 32-bit prefix DIR, headless.
wine_use_prefix() {
  export WINEPREFIX="$1"
  export WINEARCH=win32
  # Empty overrides disable Mono and Gecko: no download prompts, no install dialogs.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG=-all
  # No display: a message box then returns at once instead of waiting for a click.
  unset DISPLAY WAYLAND_DISPLAY
}

# wine_boot: makes the prefix unless a finished one is there, then leaves a persistent server up.
wine_boot() {
  local ready="$WINEPREFIX/.edid-dump-ready"
  if [ ! -f "$ready" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i </dev/null >/dev/null 2>&1
    # The server that booted the prefix makes every later process's first user32 or COM call
    # wait 10 s for RpcSs; a fresh server does not.
    wine_stop
    touch "$ready"
  fi
  # Debian's wrapper starts servers that quit with their last client; -p keeps this one up so
  # that each run does not pay for a server start and its shutdown.
  wineserver -p
}

# wine_stop: ends the server of this prefix only, and waits until it is gone.
wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
