#!/usr/bin/env bash
# Runs RODAR on a virtual X display with a notification area, and takes screenshots.
#
#   scripts/xvfb-run-rodar.sh [-b BUILD_DIR] [-s SIMULATION_FOLDER] [-o OUT_DIR] [-t SECONDS]
#                             [-c SETTINGS_FILE] [-k] [-- STEP...]
#
# Starts Xvfb on the first free display, trayer (an XEmbed notification area at the bottom
# right), and RODAR from a private copy of BUILD_DIR/bin (so its settings file and device files
# start fresh and the build folder stays clean), with RODAR_SIMULATION set when a simulation
# folder is given. After SECONDS (default 5) it saves the whole screen as OUT_DIR/start.png and
# the notification area as OUT_DIR/tray.png. Then each STEP runs in order:
#
#   wait:N          sleep N seconds
#   shot:NAME       screenshots OUT_DIR/NAME.png and OUT_DIR/NAME-tray.png
#   second-start    starts RODAR again (it must end at once, exit code 0)
#   close           runs "RODAR -KP" and checks that the running copy has ended; with
#                   RODAR_CLOSE_SCOPE=session (set here) it closes only this run's copy
#   run:COMMAND     runs a shell command (with DISPLAY, RODAR_DIR and RODAR_PID set)
#
# -c puts SETTINGS_FILE into the program folder copy as its Keldor.ini before RODAR starts.
# -k keeps the program folder copy (its path is printed). Everything started here is ended on
# exit. Exit code 0 when every step succeeded.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/asan
SIMULATION=""
OUT=$ROOT/build/xvfb-shots
WAIT=5
KEEP=0
SETTINGS=""
while getopts "b:s:o:t:c:k" opt; do
  case $opt in
    b) BUILD=$(cd "$OPTARG" && pwd) ;;
    s) SIMULATION=$(cd "$OPTARG" && pwd) ;;
    o) OUT=$OPTARG ;;
    t) WAIT=$OPTARG ;;
    c) SETTINGS=$(cd "$(dirname "$OPTARG")" && pwd)/$(basename "$OPTARG") ;;
    k) KEEP=1 ;;
    *) sed -n '2,24p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

for tool in Xvfb trayer import xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)"; exit 2; }
done
[ -x "$BUILD/bin/RODAR" ] || { echo "no $BUILD/bin/RODAR: build the RODAR target first"; exit 2; }

WORK=$(mktemp -d /tmp/rodar-xvfb-XXXXXX)
chmod 700 "$WORK"
PIDS=()
cleanup() {
  local pid
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$KEEP" = 1 ]; then echo "program folder kept: $WORK/program"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

source "$ROOT/scripts/lib/xvfb.sh"
XVFB_PID=""
start_xvfb "$WORK/xvfb.log" || { [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null; exit 2; }
PIDS+=("$XVFB_PID")

trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
  --transparent false --tint 0x4a5866 --expand true >"$WORK/trayer.log" 2>&1 &
PIDS+=($!)
TRAYER_WINDOW=""
# A loaded machine may take a while to start it; without it there is no notification area.
for _ in $(seq 400); do
  TRAYER_WINDOW=$(xdotool search --name '^panel$' 2>/dev/null | head -n 1 || true)
  [ -n "$TRAYER_WINDOW" ] && break
  sleep 0.05
done
[ -n "$TRAYER_WINDOW" ] || { echo "trayer did not show its panel within 20 s"; cat "$WORK/trayer.log"; exit 2; }

# A private copy of the program folder, and a private session folder.
mkdir -p "$WORK/program" "$WORK/runtime" "$WORK/config"
chmod 700 "$WORK/runtime"
cp -a "$BUILD/bin/." "$WORK/program/"
if [ -n "$SETTINGS" ]; then cp "$SETTINGS" "$WORK/program/Keldor.ini"; fi
export RODAR_DIR=$WORK/program
export XDG_RUNTIME_DIR=$WORK/runtime
# -KP here closes only the copy of this private session, and no -KP of another session closes it.
export RODAR_CLOSE_SCOPE=session
export XDG_CONFIG_HOME=$WORK/config
# A sanitizer build reports what the desktop libraries keep until the process ends.
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp
unset QT_QPA_PLATFORM
if [ -n "$SIMULATION" ]; then export RODAR_SIMULATION=$SIMULATION; else unset RODAR_SIMULATION; fi

"$RODAR_DIR/RODAR" >"$OUT/rodar.log" 2>&1 &
RODAR_PID=$!
export RODAR_PID
PIDS+=("$RODAR_PID")

shot() {
  local name=$1
  import -window root "$OUT/$name.png"
  if [ -n "$TRAYER_WINDOW" ]; then
    import -window "$TRAYER_WINDOW" "$OUT/$name-tray.png" 2>/dev/null || true
  fi
  echo "screenshot $OUT/$name.png"
}

running() { kill -0 "$RODAR_PID" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$RODAR_PID/status" 2>/dev/null; }

sleep "$WAIT"
running || { echo "RODAR ended early:"; cat "$OUT/rodar.log"; exit 1; }
import -window root "$OUT/start.png"
if [ -n "$TRAYER_WINDOW" ]; then import -window "$TRAYER_WINDOW" "$OUT/tray.png"; fi
echo "screenshot $OUT/start.png"

status=0
for step in "$@"; do
  case $step in
    wait:*) sleep "${step#wait:}" ;;
    shot:*) shot "${step#shot:}" ;;
    second-start)
      start=$(date +%s%N)
      if "$RODAR_DIR/RODAR" >>"$OUT/rodar.log" 2>&1; then
        echo "second start ended after $((($(date +%s%N) - start) / 1000000)) ms"
      else
        echo "second start failed"; status=1
      fi
      running || { echo "the first copy ended"; status=1; } ;;
    close)
      "$RODAR_DIR/RODAR" -KP
      for _ in $(seq 100); do running || break; sleep 0.1; done
      if running; then echo "RODAR still runs after -KP"; status=1; else echo "RODAR closed by -KP"; fi ;;
    run:*) bash -c "${step#run:}" || status=1 ;;
    *) echo "unknown step $step"; status=2 ;;
  esac
done
exit $status
