#!/usr/bin/env bash
# Pictures of the surface test window on a virtual X display.
#
#   scripts/screenshots-surface.sh [-b BUILD_DIR] [-o OUT_DIR] [-s SCALE]
#
# Starts Xvfb (1024 x 768) on the first free display and runs the widget test program's picture
# test there: the window scans a simulated 2400-block disk with slow blocks and two unreadable
# places. The pictures go to OUT_DIR (default docs/screenshots):
#   surface-options.png          the options dialog as the first Start shows it
#   surface-running-chart.png    during the read, speed chart tab
#   surface-running-map.png      during the read, timing map tab
#   surface-done-chart.png       after the read, both tabs
#   surface-done-map.png
#   surface-two-runs-chart.png   after a second run (verify, butterfly order): two series
# Needs the target tests_surface_test_gui of BUILD_DIR (default build/asan). Xvfb is ended on
# exit. Exit code 0 when every picture was written.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/asan
OUT=$ROOT/docs/screenshots
SCALE=1
OUT_SET=0
while getopts "b:o:s:" opt; do
  case $opt in
    b) BUILD=$(cd "$OPTARG" && pwd) ;;
    o) OUT=$OPTARG; OUT_SET=1 ;;
    s) SCALE=$OPTARG ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
# -s 2: device pixel ratio 2 (Qt scales every window by QT_SCALE_FACTOR) on a screen twice as
# large; the pictures then go to docs/screenshots/dpr2 unless -o says otherwise.
if [ "$SCALE" != 1 ]; then
  case $SCALE in [2-4]) ;; *) echo "-s takes 2, 3 or 4"; exit 2 ;; esac
  export QT_SCALE_FACTOR=$SCALE XVFB_SCREEN=$((1024 * SCALE))x$((768 * SCALE))x24
  [ "$OUT_SET" = 1 ] || OUT=$ROOT/docs/screenshots/dpr$SCALE
fi
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

for tool in Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)"; exit 2; }
done
TESTS=$BUILD/tests/tests_surface_test_gui
[ -x "$TESTS" ] || { echo "no $TESTS: build the tests_surface_test_gui target first"; exit 2; }

WORK=$(mktemp -d /tmp/rodar-surface-shots-XXXXXX)
XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# The first display number whose lock file and socket are free.
source "$ROOT/scripts/lib/xvfb.sh"
start_xvfb "$WORK/xvfb.log" || exit 2

# On a real X display Qt also talks to D-Bus, whose library keeps buffers for the process's life.
QT_QPA_PLATFORM=xcb RODAR_PICTURE_DIR=$OUT LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp" \
  "$TESTS" --gtest_also_run_disabled_tests --gtest_filter='SurfaceTestWindow.DISABLED_Pictures'

for picture in surface-options surface-running-chart surface-running-map surface-done-chart \
  surface-done-map surface-two-runs-chart; do
  [ -s "$OUT/$picture.png" ] || { echo "missing $OUT/$picture.png"; exit 1; }
done
echo "pictures in $OUT"
