#!/usr/bin/env bash
# Pictures of the maintenance pages (self-test, ATA features, SCSI caching) for the
# documentation, taken on a virtual X display from simulated drives.
#
#   scripts/screenshots-tools.sh [-b BUILD_DIR] [-o OUT_DIR]
#
# Needs the tests_tools_gui program of BUILD_DIR (default build/asan); writes
# tools-self-test.png, tools-ata-features.png, tools-scsi-caching.png and
# tools-nvme-self-test.png into OUT_DIR (default docs/screenshots).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/asan
OUT=$ROOT/docs/screenshots
while getopts "b:o:" opt; do
  case $opt in
    b) BUILD=$(cd "$OPTARG" && pwd) ;;
    o) OUT=$OPTARG ;;
    *) sed -n '2,9p' "$0"; exit 2 ;;
  esac
done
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
