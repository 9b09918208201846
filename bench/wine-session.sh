# shellcheck shell=bash
# Sourced by scripts/bench and the zip's install test: a throwaway Wine
# session of our own, headless: a fresh prefix under /tmp and an Xvfb on a
# display number that Xvfb picks itself. Everything it starts is stopped by
# wine_session_stop, by process id and by this prefix's own wineserver.
#
#   wine_session_start   sets WINEPREFIX, DISPLAY, WINE_SESSION_DIR
#   wine_session_stop

wine_session_start() {
  WINE_SESSION_DIR=$(mktemp -d /tmp/saver-wine.XXXXXX)
  export WINEPREFIX=$WINE_SESSION_DIR/prefix WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and installing takes long.
  export WINEDLLOVERRIDES="mscoree,mshtml="

  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 \
    3>"$WINE_SESSION_DIR/display" >"$WINE_SESSION_DIR/xvfb.log" 2>&1 &
  WINE_SESSION_XVFB=$!
  local tries=0
  until [ -s "$WINE_SESSION_DIR/display" ]; do
    if ! kill -0 "$WINE_SESSION_XVFB" 2>/dev/null || [ $tries -ge 100 ]; then
      echo "wine-session: Xvfb did not start:" >&2
      cat "$WINE_SESSION_DIR/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  DISPLAY=:$(head -n1 "$WINE_SESSION_DIR/display")
  export DISPLAY

  if ! wineboot -i >"$WINE_SESSION_DIR/wineboot.log" 2>&1; then
    echo "wine-session: wineboot failed:" >&2
    cat "$WINE_SESSION_DIR/wineboot.log" >&2
    return 1
  fi
  # Without a window manager, Wine's X11 driver waits about 2 s for one each
  # time a window hides; unmanaged windows do not wait.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
}

wine_session_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
  fi
  if [ -n "${WINE_SESSION_XVFB:-}" ]; then
    kill "$WINE_SESSION_XVFB" 2>/dev/null || true
    wait "$WINE_SESSION_XVFB" 2>/dev/null || true
  fi
  if [ -n "${WINE_SESSION_DIR:-}" ]; then
    rm -rf "$WINE_SESSION_DIR"
  fi
}
