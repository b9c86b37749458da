#!/usr/bin/env bash
# Pictures of the maintenance pages (self-test, ATA features, SCSI caching) for the
# documentation, taken on a virtual X display from simulated drives.
#
#   scripts/screenshots-tools.sh [-b BUILD_DIR] [-o OUT_DIR] [-s SCALE]
#
# Needs the tests_tools_gui program of BUILD_DIR (default build/asan); writes
# tools-self-test.png, tools-ata-features.png, tools-scsi-caching.png and
# tools-nvme-self-test.png into OUT_DIR (default docs/screenshots).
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
    *) sed -n '2,9p' "$0"; exit 2 ;;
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
PROGRAM=$BUILD/tests/tests_tools_gui
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: build the tests_tools_gui target first"; exit 2; }
for tool in Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)"; exit 2; }
done

source "$ROOT/scripts/lib/xvfb.sh"
LOG=$(mktemp /tmp/rodar-tools-xvfb-XXXXXX.log)
XVFB_PID=""
trap 'kill $XVFB_PID 2>/dev/null || true; wait $XVFB_PID 2>/dev/null || true; rm -f "$LOG"' EXIT
start_xvfb "$LOG" || exit 2

# The X platform's session bus library keeps a buffer for the life of the process.
LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp" \
QT_QPA_PLATFORM=xcb RODAR_SCREENSHOT_DIR=$OUT \
  "$PROGRAM" --gtest_filter='ToolsScreenshots.*' --gtest_brief=1
ls -l "$OUT"/tools-*.png
