#!/usr/bin/env bash
# Idle cost of RODAR: with 8 simulated drives and the default update interval, RODAR runs on a
# virtual display with a notification area; after it settles, its CPU time, wake-ups (context
# switches of all its threads) and resident memory are read from /proc over SECONDS (60).
#   scripts/measure-idle.sh [BUILD_DIR] [SECONDS]     (default build/release, 60)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/release}" && pwd)
SECONDS_TO_MEASURE=${2:-60}
WORK=$(mktemp -d /tmp/rodar-idle-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
SIM=$WORK/drives
mkdir -p "$SIM"
cp -r "$ROOT/demo/." "$SIM/"
rm -f "$SIM/README.md"
# three more disks: copies of the demo's blobs under other names
for n in 1 2 3; do cp "$ROOT/demo/Samsung-HD501LJ.blob" "$SIM/Samsung-copy$n.blob"; done
cat > "$WORK/measure.sh" <<'INNER'
set -eu
pid=$RODAR_PID; secs=$1; out=$2
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
switches() { cat /proc/$pid/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'; }
sleep 15   # the first updates and the first refresh are done by then
t0=$(ticks); s0=$(switches); w0=$(date +%s.%N)
sleep "$secs"
t1=$(ticks); s1=$(switches); w1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
threads=$(ls /proc/$pid/task | wc -l)
awk -v t=$((t1 - t0)) -v hz=$hz -v s=$((s1 - s0)) -v w0=$w0 -v w1=$w1 -v rss=$rss -v th=$threads 'BEGIN {
  wall = w1 - w0
  printf "wall %.1f s, CPU %.3f s (%.3f %%), wake-ups %.2f per second, RSS %.1f MiB, %d threads\n",
    wall, t / hz, 100 * t / hz / wall, s / wall, rss / 1024, th }' | tee "$out"
INNER
bash "$ROOT/scripts/xvfb-run-rodar.sh" -b "$BUILD" -s "$SIM" -o "$WORK/shots" -t 3 -- \
  "run:bash '$WORK/measure.sh' $SECONDS_TO_MEASURE '$WORK/result'" close >/dev/null
echo "RODAR idle with $(ls "$SIM" | grep -vc '\.medium$') simulated drives:"
cat "$WORK/result"
