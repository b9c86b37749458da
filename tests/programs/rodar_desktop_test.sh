#!/usr/bin/env bash
# RODAR as a user meets it, on a virtual display with a notification area (Xvfb + trayer):
#   - on good simulated drives the summary icon shows the good state;
#   - a drive's temperature icon switched on in its device file docks beside it in the drive's
#     colour (blue here) at the next refresh;
#   - a drive replaced by one that predicts its failure turns the summary icon into the danger
#     image after the next update (the disk change itself asks for the update);
#   - a second start ends at once with status 0, leaves the first copy running and brings up its
#     main window (not shown at the start: the settings say it is not the first run);
#   - "RODAR -KP" closes it.
# The run has a private session folder (XDG_RUNTIME_DIR) and RODAR_CLOSE_SCOPE=session, so its
# second start and its -KP reach only its own copy, never another RODAR of the same user.
# Usage: rodar_desktop_test.sh BUILD_DIR. Exit 77 (skipped) without Xvfb, trayer or ImageMagick.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:?build folder}
for tool in Xvfb trayer import convert xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d /tmp/rodar-desktop-XXXXXX)
[ -n "${RODAR_DESKTOP_KEEP:-}" ] && echo "pictures kept in $WORK" || trap 'rm -rf "$WORK"' EXIT
SIM=$WORK/drives
mkdir -p "$SIM"
cp -r "$ROOT/demo/Samsung-HD501LJ.blob" "$ROOT/demo/Intel-SSD.blob" "$ROOT/demo/USB-JMicron" "$SIM/"
# The failing replacement: the same USB disk whose first attribute carries the drive's own
# pre-failure flag (bit 0 of the attribute's second flags byte).
cp -r "$ROOT/demo/USB-JMicron" "$WORK/USB-Failing"
printf '\001' | dd of="$WORK/USB-Failing/smart_data.bin" bs=1 seek=4 conv=notrunc status=none

SAMSUNG="SAMSUNG HD501LJ S0MUJ1NQ110060"
# Blue in the device file's colour form 0x00BBGGRR.
BLUE=16711680
SHOTS=$WORK/shots
printf '[FIRST RUN SETTINGS]\nFIRST RUN=0\n' > "$WORK/Keldor.ini"
# visible windows of the program's title ("Keldor ..."): the main window
MAIN_WINDOWS="xdotool search --onlyvisible --name '^Keldor' 2>/dev/null | wc -l"
bash "$ROOT/scripts/xvfb-run-rodar.sh" -b "$BUILD" -s "$SIM" -o "$SHOTS" -t 8 -c "$WORK/Keldor.ini" -- \
  "run:n=\$($MAIN_WINDOWS); [ \$n -eq 0 ] || { echo \"a main window at the start (\$n)\"; exit 1; }" \
  "run:f=\"\$RODAR_DIR/Devices/$SAMSUNG.dev\"; test -f \"\$f\" || { echo \"no device file \$f\"; exit 1; }; \
      sed -i -e 's/^SHOW_TEMPERATURE_ICON=.*/SHOW_TEMPERATURE_ICON=1/' -e 's/^TEMPERATURE_ICON_COLOR=.*/TEMPERATURE_ICON_COLOR=$BLUE/' \"\$f\"" \
  "run:rm -rf '$SIM/USB-JMicron' && mv '$WORK/USB-Failing' '$SIM/USB-JMicron'" \
  wait:${RODAR_DESKTOP_WAIT:-6} shot:failed1 wait:0.1 shot:failed2 wait:0.1 shot:failed3 wait:0.1 shot:failed4 \
  second-start wait:3 \
  "run:n=\$($MAIN_WINDOWS); [ \$n -ge 1 ] || { echo \"no main window after the second start\"; exit 1; }" \
  shot:main close > "$WORK/run.log" 2>&1
status=$?
cat "$WORK/run.log"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$status" -eq 0 ] || fail "the run's steps did not all succeed (status $status)"

# Pixels of a colour class in a picture: good (green check), warning (yellow), danger (red),
# blue (the temperature number).
count() { # FILE CLASS
  [ -f "$1" ] || { echo 0; return; }
  # txt: lines read "X,Y: (R,G,B)  #RRGGBB  srgb(...)"
  convert "$1" -depth 8 -alpha off txt:- | awk -v c="$2" '
    NR > 1 { split(substr($0, index($0, "(") + 1), v, /[,)]/); r = v[1] + 0; g = v[2] + 0; b = v[3] + 0
      if (c == "good" && g > 150 && r < 140 && b < 140) n++
      if (c == "warning" && r > 200 && g > 150 && b < 110) n++
      if (c == "danger" && r > 170 && g < 120 && b < 110) n++
      if (c == "blue" && b > 180 && r < 90 && g < 90) n++ }
    END { print n + 0 }'
}
width() { [ -f "$1" ] && identify -format '%w' "$1" || echo 0; }

[ "$(count "$SHOTS/tray.png" good)" -gt 0 ] || fail "at the start the summary icon does not show the good state"
[ "$(count "$SHOTS/tray.png" danger)" -eq 0 ] || fail "at the start the summary icon shows danger"
danger=0 blue=0
for i in 1 2 3 4; do
  f=$SHOTS/failed$i-tray.png
  [ "$(count "$f" danger)" -gt 0 ] && danger=$((danger + 1))
  [ "$(count "$f" blue)" -gt 0 ] && blue=$((blue + 1))
  [ "$(count "$f" warning)" -eq 0 ] || fail "failed$i: the warning image is shown, not the danger one"
done
[ "$danger" -gt 0 ] || fail "after the drive failed no picture of the tray shows the danger image"
[ "$blue" -eq 4 ] || fail "the blue temperature icon is in $blue of 4 pictures"
[ "$(width "$SHOTS/failed1-tray.png")" -gt "$(width "$SHOTS/tray.png")" ] ||
  fail "the notification area did not grow by the temperature icon"
grep -q "ERROR: AddressSanitizer\|runtime error:" "$SHOTS/rodar.log" && fail "sanitizer report in RODAR's output"

if [ "$failures" -gt 0 ]; then
  echo "RODAR's output:"; cat "$SHOTS/rodar.log"
  exit 1
fi
echo "PASS"
