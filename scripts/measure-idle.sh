#!/usr/bin/env bash
# Idle cost of RODAR, in two cases: one drive in danger (the tray icon blinks every 250 ms) and
# every drive good (nothing should happen between updates). In each, 9 simulated drives and the
# default update interval; RODAR runs on a virtual display with a notification area, its main
# window open as on a first start; after it settles, its CPU time, wake-ups (context switches of
# all its threads) and resident memory are read from /proc over SECONDS (60).
#   scripts/measure-idle.sh [BUILD_DIR] [SECONDS]     (default build/release, 60)
# Goals: under 0.1 % CPU while a drive blinks, at most 1 wake-up a second when all are good.
# The load average is printed too: on a busy machine the figures come out higher.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/release}" && pwd)
SECONDS_TO_MEASURE=${2:-60}
WORK=$(mktemp -d /tmp/rodar-idle-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# blinking: the demo drives (the failing Maxtor is in danger) and copies of a good one.
# good: the demo drives without the Maxtor, and more copies of the good one.
make_drives() {
  local sim=$1 case=$2 n
  mkdir -p "$sim"
  cp -r "$ROOT/demo/." "$sim/"
  rm -rf "$sim/README.md" "$sim/.state"
  if [ "$case" = good ]; then rm -f "$sim"/Maxtor-*; fi
  while [ "$(ls "$sim" | grep -vc '\.medium$')" -lt 9 ]; do
    n=$(ls "$sim" | wc -l)
    cp "$ROOT/demo/Samsung-HD501LJ.blob" "$sim/Samsung-copy$n.blob"
  done
}

cat > "$WORK/measure.sh" <<'INNER'
set -eu
pid=$RODAR_PID; secs=$1; out=$2
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
# Per thread "tid switches": a thread that ends meanwhile (Qt's pool lets idle threads go) is
# left out rather than counted as negative; a new thread counts from 0.
switches() {
  for t in /proc/$pid/task/*; do
    awk -v tid="${t##*/}" '/ctxt_switches/ {n += $2} END {print tid, n}' "$t/status" 2>/dev/null || true
  done
}
sleep 15   # the first updates and the first refresh are done by then
t0=$(ticks); switches > "$out.s0"; w0=$(date +%s.%N)
sleep "$secs"
t1=$(ticks); switches > "$out.s1"; w1=$(date +%s.%N)
s=$(awk 'NR == FNR {before[$1] = $2; next} {n += $2 - ($1 in before ? before[$1] : 0)} END {print n + 0}' \
  "$out.s0" "$out.s1")
rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
threads=$(ls /proc/$pid/task | wc -l)
load=$(cut -d' ' -f1 /proc/loadavg)
awk -v t=$((t1 - t0)) -v hz=$hz -v s=$s -v w0=$w0 -v w1=$w1 -v rss=$rss -v th=$threads \
    -v load=$load 'BEGIN {
  wall = w1 - w0
  printf "CPU %.3f %% (%.3f s in %.1f s), wake-ups %.2f per second, RSS %.1f MiB, %d threads, load %s\n",
    100 * t / hz / wall, t / hz, wall, s / wall, rss / 1024, th, load }' > "$out"
INNER

for case in blinking good; do
  make_drives "$WORK/$case" "$case"
  bash "$ROOT/scripts/xvfb-run-rodar.sh" -b "$BUILD" -s "$WORK/$case" -o "$WORK/shots" -t 3 -- \
    "run:bash '$WORK/measure.sh' $SECONDS_TO_MEASURE '$WORK/$case.result'" close >"$WORK/$case.log" 2>&1 || { cat "$WORK/$case.log"; exit 1; }
  printf "%-9s %s\n" "$case:" "$(cat "$WORK/$case.result")"
done
