#!/usr/bin/env bash
# Ctrl+Alt+F12 on a virtual display, pressed by xdotool the way a keyboard does (XTEST):
#   - before the key the SAS drive's item in the device bar has no caching button (its third
#     button is the surface test, the place of a fourth one is empty);
#   - the key pressed while another program (xev) has the focus brings up the advanced-mode
#     message; after it the SAS drive's fourth button opens the surface test window, so the
#     caching page's button came before it;
#   - pressed again with Num Lock and Caps Lock on, the key still answers.
# The usual X keymaps bind Ctrl+Alt+F12 to a server action (switching to virtual terminal 12):
# the server swallows the press (xev shows only the key's release, key code 96 on Xvfb), so the
# program must see the key in the raw events.
# Usage: rodar_hotkey_test.sh BUILD_DIR. Exit 77 (skipped) without Xvfb, trayer, xdotool or xev.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:?build folder}
for tool in Xvfb trayer import xdotool xwininfo xev; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d /tmp/rodar-hotkey-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
SIM=$WORK/drives
mkdir -p "$SIM"
cp -a "$ROOT/demo/." "$SIM/"
rm -rf "$SIM/.state"
# The bar's positions below count the drives before the SAS disk: the NVMe drive is left out.
rm -rf "$SIM/NVMe-SSD"

# Runs inside xvfb-run-rodar.sh. The demo folder's order in the bar: Intel, Maxtor, SAS (index
# 2), Samsung, USB. Titles are 40 pixels high below the 57-pixel button row; page buttons are
# 31 apart, the first 12 below the opened title.
cat >"$WORK/steps.sh" <<'STEPS'
set -uo pipefail
fail() { echo "FAIL: $*"; exit 1; }
wait_for() { # COMMAND: up to 10 s until it succeeds
  for _ in $(seq 100); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
W=""
wait_for 'W=$(xdotool search --onlyvisible --name "^Keldor" 2>/dev/null | head -n 1); [ -n "$W" ]' ||
  fail "the main window did not open"
xdotool windowmove "$W" 0 0
sleep 0.5
click() { xdotool mousemove --window "$W" "$1" "$2" click 1; sleep 1.5; }
keldor_windows() { xdotool search --onlyvisible --name '^Keldor' 2>/dev/null | wc -l; }
surface_windows() { xdotool search --onlyvisible --name '^Linux scsi_debug' 2>/dev/null | wc -l; }
TITLE_Y=$((57 + 40 * 2 + 20))
BUTTON4_Y=$((57 + 40 * 3 + 12 + 31 * 3 + 12))

click 88 "$TITLE_Y"
click 88 "$BUTTON4_Y"
[ "$(surface_windows)" -eq 0 ] || fail "before the hot key the SAS drive already has a fourth button"

xev >/dev/null 2>&1 &
XEV=$!
trap 'kill $XEV 2>/dev/null' EXIT
wait_for 'xdotool search --onlyvisible --name "^Event Tester" windowfocus --sync >/dev/null 2>&1' ||
  fail "xev did not show its window"
xdotool key ctrl+alt+F12
wait_for '[ "$(keldor_windows)" -ge 2 ]' || fail "Ctrl+Alt+F12 brought up no message"
sleep 0.5
M=$(xdotool search --onlyvisible --name '^Keldor' 2>/dev/null | grep -v "^$W\$" | head -n 1)
xdotool windowfocus --sync "$M" key Return
wait_for '[ "$(keldor_windows)" -eq 1 ]' || fail "the message did not close"

click 88 "$TITLE_Y"
wait_for '[ -n "$(xdotool search --onlyvisible --name "^Keldor" 2>/dev/null)" ]'
xdotool mousemove --window "$W" 88 "$BUTTON4_Y" click 1
wait_for '[ "$(surface_windows)" -ge 1 ]' ||
  fail "after the hot key the SAS drive's fourth button is not the surface test (no caching button)"
echo "after the hot key the SAS drive offers the caching page"
S=$(xdotool search --onlyvisible --name '^Linux scsi_debug' | head -n 1)
xdotool windowfocus --sync "$S" key alt+F4 2>/dev/null || true
sleep 1

# Num Lock and Caps Lock on: the same key switches the mode off again.
xdotool search --onlyvisible --name "^Event Tester" windowfocus --sync >/dev/null 2>&1
xdotool key Num_Lock Caps_Lock
xdotool key ctrl+alt+F12
wait_for '[ "$(keldor_windows)" -ge 2 ]' || fail "with Num Lock and Caps Lock on Ctrl+Alt+F12 brought up no message"
xdotool key Num_Lock Caps_Lock
echo "PASS"
STEPS

bash "$ROOT/scripts/xvfb-run-rodar.sh" -b "$BUILD" -s "$SIM" -o "$WORK/shots" -t 8 -- \
  "run:bash '$WORK/steps.sh'" > "$WORK/run.log" 2>&1
status=$?
cat "$WORK/run.log"
grep -q "ERROR: AddressSanitizer\|runtime error:" "$WORK/shots/rodar.log" && {
  echo "FAIL: sanitizer report in RODAR's output"; status=1; }
[ "$status" -eq 0 ] || { echo "RODAR's output:"; cat "$WORK/shots/rodar.log"; }
exit "$status"
