# Sourced by the scripts that draw on a virtual X display.
#
# start_xvfb LOG: starts Xvfb (1024x768, 24 bits) on a display number the server picks itself
# (-displayfd: free at the moment it binds, so two tests started together never share one),
# exports DISPLAY, sets XVFB_PID (the caller ends it) and returns once the server answers; on
# failure prints why (with the server's LOG) and returns 2.
start_xvfb() {
  local log=$1 numfile="$1.display" number
  : >"$numfile"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numfile" >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 200); do
    kill -0 "$XVFB_PID" 2>/dev/null || break
    number=$(head -n1 "$numfile")
    if [[ "$number" =~ ^[0-9]+$ ]]; then
      export DISPLAY=":$number"
      xwininfo -root >/dev/null 2>&1 && return 0
    fi
    sleep 0.05
  done
  echo "Xvfb did not start${DISPLAY:+ on $DISPLAY}:"; cat "$log"
  return 2
}
