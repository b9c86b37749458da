#!/usr/bin/env bash
# Desktop notifications, watched on a private D-Bus session bus (dbus-daemon, dbus-monitor) while
# RODAR runs on a virtual display; no notification service runs, so the calls go nowhere and
# RODAR must not mind:
#   1. good drives at the start: no notification; one drive is replaced by a failing one: one
#      org.freedesktop.Notifications.Notify call naming the drive and the reason;
#   2. a new start with the settings of the first run (the failing drive already reported): no
#      notification;
#   3. the failing drive made good again: the recovery is notified.
# Usage: rodar_notify_test.sh BUILD_DIR. Exit 77 (skipped) without Xvfb, trayer, dbus-daemon or
# dbus-monitor.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:?build folder}
for tool in Xvfb trayer import xdotool xwininfo dbus-daemon dbus-monitor; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d /tmp/rodar-notify-XXXXXX)
BUS_PID="" MONITOR_PID=""
cleanup() {
  [ -n "$MONITOR_PID" ] && kill "$MONITOR_PID" 2>/dev/null
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
SIM=$WORK/drives
mkdir -p "$SIM"
cp -r "$ROOT/demo/Samsung-HD501LJ.blob" "$ROOT/demo/USB-JMicron" "$SIM/"
cp -r "$ROOT/demo/USB-JMicron" "$WORK/USB-Good"
# The failing replacement: the USB disk (a WDC WD5000AAKS behind the bridge) whose first
# attribute carries the pre-failure flag.
cp -r "$ROOT/demo/USB-JMicron" "$WORK/USB-Failing"
printf '\001' | dd of="$WORK/USB-Failing/smart_data.bin" bs=1 seek=4 conv=notrunc status=none

{ read -r address; read -r BUS_PID; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$address
dbus-monitor "interface='org.freedesktop.Notifications',member='Notify'" >"$WORK/calls.log" 2>&1 &
MONITOR_PID=$!
sleep 0.5

calls() { grep -c 'member=Notify' "$WORK/calls.log"; }
# A step that waits until the bus has seen N calls (RODAR under the sanitizers on a busy machine
# may take many seconds for an update), at most RODAR_NOTIFY_WAIT seconds, then a little longer
# so that a second, unwanted call would be seen too.
until_calls() {
  echo "run:for i in \$(seq $((${RODAR_NOTIFY_WAIT:-90} * 10))); do [ \$(grep -c member=Notify '$WORK/calls.log') -ge $1 ] && break; sleep 0.1; done; sleep 3"
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { # NAME SETTINGS STEP...
  local name=$1 settings=$2
  shift 2
  bash "$ROOT/scripts/xvfb-run-rodar.sh" -b "$BUILD" -s "$SIM" -o "$WORK/$name" -t 8 -c "$settings" -- \
    "$@" "run:cp \"\$RODAR_DIR/Keldor.ini\" '$WORK/$name.ini'" close >"$WORK/$name.log" 2>&1 ||
    { cat "$WORK/$name.log"; fail "$name: the run's steps did not all succeed"; }
  grep -q "ERROR: AddressSanitizer\|runtime error:" "$WORK/$name/rodar.log" &&
    fail "$name: sanitizer report in RODAR's output"
}

printf '[FIRST RUN SETTINGS]\nFIRST RUN=0\n' >"$WORK/start.ini"
run first "$WORK/start.ini" \
  "run:n=\$(grep -c member=Notify '$WORK/calls.log'); [ \$n -eq 0 ] || { echo \"\$n notifications at the start\"; exit 1; }" \
  "run:rm -rf '$SIM/USB-JMicron' && cp -r '$WORK/USB-Failing' '$SIM/USB-JMicron'" "$(until_calls 1)"
[ "$(calls)" -eq 1 ] || fail "the failing drive gave $(calls) notifications, not 1"
# The body: the drive and its state, then (second line) why, here the flagged attribute.
grep -q 'string "WDC WD5000AAKS[^"]*: the drive predicts its failure$' "$WORK/calls.log" &&
  grep -q '^Raw Read Error Rate (1): 200, flagged by the drive"$' "$WORK/calls.log" ||
  fail "the notification does not name the drive and the reason"
grep -q 'string "Drive health got worse"' "$WORK/calls.log" || fail "the summary is not the worsening one"
grep -q 'byte 2' "$WORK/calls.log" || fail "a failing drive's notification is not critical"

before=$(calls)
run second "$WORK/first.ini" wait:8
[ "$(calls)" -eq "$before" ] || fail "a new start notified a state already reported in the last run"

run third "$WORK/second.ini" "run:rm -rf '$SIM/USB-JMicron' && cp -r '$WORK/USB-Good' '$SIM/USB-JMicron'" \
  "$(until_calls $((before + 1)))"
[ "$(calls)" -eq $((before + 1)) ] || fail "the recovery gave $(($(calls) - before)) notifications, not 1"
grep -q 'string "Drive health recovered"' "$WORK/calls.log" || fail "the recovery is not notified"

if [ "$failures" -gt 0 ]; then
  echo "calls seen:"; cat "$WORK/calls.log"
  exit 1
fi
echo "PASS"
