#!/bin/bash
# Runs the Polkit tests of tests_broker against a real polkitd: a private system bus
# (dbus-daemon) and polkitd, in a mount namespace where /usr/share/polkit-1/actions holds only
# devbroker's policy and the rules folders are empty folders of the test (nothing of the
# machine's polkit is touched or used).
#
#   tests/broker/polkit_test.sh TESTS_BROKER POLICY_FILE
#
# Exit 77 (skipped) without root, unshare, dbus-daemon or polkitd.
set -u

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" = 0 ] || { echo "needs root"; exit 77; }
  for tool in unshare dbus-daemon dbus-send /usr/lib/polkit-1/polkitd; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 77; }
  done
  exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift
TESTS=$1
POLICY=$2

WORK=$(mktemp -d /tmp/rodar-polkit-XXXXXX)
chmod 755 "$WORK"
BUS_PID=
POLKIT_PID=
cleanup() {
  [ -n "$POLKIT_PID" ] && kill "$POLKIT_PID" 2>/dev/null && wait "$POLKIT_PID" 2>/dev/null
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null && wait "$BUS_PID" 2>/dev/null
  umount /usr/share/polkit-1/actions /etc/polkit-1/rules.d /usr/share/polkit-1/rules.d 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/actions" "$WORK/rules" "$WORK/no-rules"
cp "$POLICY" "$WORK/actions/"
mkdir -p /etc/polkit-1/rules.d 2>/dev/null
mount --bind "$WORK/actions" /usr/share/polkit-1/actions || exit 77
mount --bind "$WORK/rules" /etc/polkit-1/rules.d || exit 77
mount --bind "$WORK/no-rules" /usr/share/polkit-1/rules.d || exit 77

cat > "$WORK/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$WORK/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
BUS=unix:path=$WORK/bus
dbus-daemon --config-file="$WORK/bus.conf" --nofork --nopidfile >"$WORK/bus.log" 2>&1 &
BUS_PID=$!
for _ in $(seq 100); do [ -S "$WORK/bus" ] && break; sleep 0.05; done
DBUS_SYSTEM_BUS_ADDRESS=$BUS /usr/lib/polkit-1/polkitd --no-debug >"$WORK/polkit.log" 2>&1 &
POLKIT_PID=$!
owned=
for _ in $(seq 200); do
  if DBUS_SYSTEM_BUS_ADDRESS=$BUS dbus-send --system --print-reply --dest=org.freedesktop.DBus \
       /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
       string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q "boolean true"; then
    owned=1; break
  fi
  sleep 0.05
done
[ -n "$owned" ] || { echo "polkitd did not start:"; cat "$WORK/polkit.log"; exit 1; }

RODAR_TEST_SYSTEM_BUS=$BUS RODAR_TEST_POLKIT_RULES=$WORK/rules \
  "$TESTS" --gtest_filter='Polkit.*'
status=$?
[ $status = 0 ] || { echo "--- polkitd:"; cat "$WORK/polkit.log"; }
exit $status
