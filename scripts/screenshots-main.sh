#!/usr/bin/env bash
# Screenshots of the main window on the demo drives, taken the way a user gets there: RODAR runs
# on a virtual display (scripts/xvfb-run-rodar.sh), its main window opens on the first start, and
# xdotool clicks a drive's title in the device bar (overview), then its page buttons.
#
#   scripts/screenshots-main.sh [-b BUILD_DIR] [-o OUT_DIR] [-n]
#
# Writes OUT_DIR (default docs/screenshots) /main-<drive>-<page>.png (English) and
# /main-ru-<drive>-<page>.png (Russian), each at the window's default size, for
#   sata     the healthy SATA disk (Samsung-HD501LJ.blob)
#   failing  the disk whose S.M.A.R.T. status says threshold exceeded (Maxtor-96147H8.blob)
#   usb      the SATA disk behind a JMicron USB bridge (USB-JMicron/)
#   sas      the SAS disk with log pages (SAS-Disk/)
# and the pages overview, identify and smart (logsense for the SAS disk); and
#   nvme     the NVMe SSD (NVMe-SSD/): overview, health (its health log) and self-test, with a
#            short self-test just started
# -n takes the NVMe drive's pictures only.
#
# The bar lists the drives in the order of the demo folder: Intel-SSD, Maxtor, SAS-Disk,
# Samsung, USB-JMicron. Titles are 40 pixels high below the 57-pixel button row; an opened
# item's page buttons are 25 high, 31 apart, the first 12 below its title. Identify is always
# the first button; S.M.A.R.T. (ATA drives) or Log Sense (SCSI drives) the second.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/asan
OUT=$ROOT/docs/screenshots
ONLY_NVME=0
while getopts "b:o:n" opt; do
  case $opt in
    n) ONLY_NVME=1 ;;
    b) BUILD=$(cd "$OPTARG" && pwd) ;;
    o) OUT=$OPTARG ;;
    *) sed -n '2,22p' "$0"; exit 2 ;;
  esac
done
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

# The demo folder keeps the simulated drives' state in .state/: work on a copy.
SIM=$(mktemp -d /tmp/rodar-shots-sim-XXXXXX)
trap 'rm -rf "$SIM"' EXIT
cp -a "$ROOT/demo/." "$SIM/"
rm -rf "$SIM/.state"

# Runs inside xvfb-run-rodar.sh (DISPLAY set); takes every picture.
STEPS=$(mktemp /tmp/rodar-shots-steps-XXXXXX.sh)
trap 'rm -rf "$SIM" "$STEPS"' EXIT
cat >"$STEPS" <<'EOF'
set -euo pipefail
W=""
for _ in $(seq 100); do
  W=$(xdotool search --onlyvisible --name '^Keldor' 2>/dev/null | head -n 1 || true)
  [ -n "$W" ] && break
  sleep 0.1
done
[ -n "$W" ] || { echo "the main window did not open"; exit 1; }
xdotool windowmove "$W" 0 0
sleep 0.5
click() { xdotool mousemove --window "$W" "$1" "$2" click 1; sleep "${3:-1.5}"; }
# The pointer rests on the status bar, so no button is lit and no hint shows.
shot() {
  local h
  h=$(xdotool getwindowgeometry "$W" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
  xdotool mousemove --window "$W" 700 $((h - 8)); sleep 0.6
  import -window "$W" "$OUT/main-$PREFIX$1.png"; echo "main-$PREFIX$1.png"
}
title_y() { echo $((57 + 40 * $1 + 20)); }
button_y() { echo $((57 + 40 * ($1 + 1) + 12 + 31 * $2 + 12)); }
drive() {
  local index=$1 name=$2 second=$3
  click 88 "$(title_y "$index")"
  shot "$name-overview"
  click 88 "$(button_y "$index" 0)"
  shot "$name-identify"
  click 88 "$(button_y "$index" 1)" 2
  shot "$name-$second"
  click 88 "$(title_y "$index")"
}
# The NVMe SSD: its buttons are identify, health log, self-test. For the health log the stored
# reference is set back (one error log entry fewer, 21 power-on hours earlier), so the page shows
# its change markers. On the self-test page the run button sits below the choices, at the left of
# the page.
set_reference() {
  local file
  file=$(find "$RODAR_DIR" "${XDG_CONFIG_HOME:-$HOME/.config}/keldor" -name 'KDX NV512*.dev' \
           2>/dev/null | head -n 1 || true)
  [ -n "$file" ] || { echo "no device file of the NVMe SSD"; exit 1; }
  sed -i -e '/^\[NVME ERROR_LOG_ENTRIES\]/,/^\[/ s/^VALUE=.*/VALUE=1/' \
         -e '/^\[NVME POWER_ON_HOURS\]/,/^\[/ s/^VALUE=.*/VALUE=4300/' "$file"
}
nvme() {
  local index=$1
  click 88 "$(title_y "$index")"
  shot nvme-overview
  set_reference
  click 88 "$(button_y "$index" 1)"
  shot nvme-health
  click 88 "$(button_y "$index" 2)"
  click 257 236 3
  shot nvme-self-test
  click 88 "$(title_y "$index")"
}
if [ "$ONLY_NVME" = 0 ]; then
  drive 3 sata smart
  drive 1 failing smart
  drive 4 usb smart
  drive 2 sas logsense
fi
nvme 2
EOF

for language in English:"" Russian:ru-; do
  rm -rf "$SIM" && mkdir -p "$SIM" && cp -a "$ROOT/demo/." "$SIM/" && rm -rf "$SIM/.state"
  "$ROOT/scripts/xvfb-run-rodar.sh" -b "$BUILD" -s "$SIM" -o "$OUT/.run" -t 8 -l "${language%%:*}" -- \
    "run:OUT='$OUT' PREFIX='${language#*:}' ONLY_NVME=$ONLY_NVME bash '$STEPS'"
done
rm -rf "$OUT/.run"
