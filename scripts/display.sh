# Sourced: gives the caller a display for windows. Without DISPLAY, starts an Xvfb of its own on a
# display number that Xvfb picks itself (-displayfd), so it never takes another one's display.
# Sets DISPLAY, and QB_XVFB_PID when it started one (stop it with qb_stop_xvfb).
QB_XVFB_PID=
qb_start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
  QB_XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  if [ ! -s "$display_file" ]; then
    rm -f "$display_file"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
}
qb_stop_xvfb() {
  if [ -n "$QB_XVFB_PID" ]; then
    kill "$QB_XVFB_PID" 2>/dev/null || true
    wait "$QB_XVFB_PID" 2>/dev/null || true
    QB_XVFB_PID=
  fi
}
