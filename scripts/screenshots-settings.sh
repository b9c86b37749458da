#!/usr/bin/env bash
# Pictures of every page of the settings dialog, in English and in Russian, taken on a virtual
# X display with the program's default skin and the simulated drives of the settings tests.
#
#   scripts/screenshots-settings.sh [-b BUILD_DIR] [-o OUT_DIR] [-s SCALE]
#
# BUILD_DIR (default build/asan) must hold tests/tests_settings_gui; the pictures go to OUT_DIR
# (default docs/screenshots) as settings-<language>-<index>-<page>.png.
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
    *) sed -n '2,8p' "$0"; exit 2 ;;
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

command -v Xvfb >/dev/null || { echo "missing Xvfb (scripts/install-deps.sh)"; exit 2; }
TESTS=$BUILD/tests/tests_settings_gui
[ -x "$TESTS" ] || { echo "no $TESTS: build the tests_settings_gui target first"; exit 2; }

WORK=$(mktemp -d /tmp/rodar-settings-shots-XXXXXX)
XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$ROOT/scripts/lib/xvfb.sh"
start_xvfb "$WORK/xvfb.log" || exit 2

mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR=$WORK/runtime
export QT_QPA_PLATFORM=xcb
export RODAR_SCREENSHOT_DIR=$OUT
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp
"$TESTS" --gtest_also_run_disabled_tests --gtest_filter='SettingsPictures.*'
