# Sourced by the scripts that draw on a virtual X display.
#
# start_xvfb LOG: starts Xvfb (1024x768, 24 bits; XVFB_SCREEN=WxHxD sets another size) on the
# first free display number from 90 on, exports DISPLAY, sets XVFB_PID (the caller ends it) and
# returns once the server answers; on failure prints why (with the server's LOG) and returns 2.
# The tests that draw hold CTest's x_display lock, so two of them never pick a number together.
start_xvfb() {
  local log=$1 n number=""
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then number=$n; break; fi
  done
  [ -n "$number" ] || { echo "no free X display"; return 2; }
  export DISPLAY=":$number"
  Xvfb "$DISPLAY" -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 200); do
    kill -0 "$XVFB_PID" 2>/dev/null || break
    xwininfo -root >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "Xvfb did not start on $DISPLAY:"; cat "$log"
  return 2
}
