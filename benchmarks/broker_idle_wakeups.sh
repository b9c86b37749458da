#!/bin/sh
# How often an idle devbroker wakes up: the context switches of all its threads per second,
# over a few seconds in which nobody asks it anything.
#
#   benchmarks/broker_idle_wakeups.sh [PID | path/to/devbroker] [SECONDS]
#
# With a pid, measures that running broker. With a program (default build/asan/bin/devbroker),
# starts it in the foreground on a temporary file directory with channel names and a socket of
# its own, measures, and stops it. An idle broker looks at the shared block twice a second, so
# about 2 wake-ups per second are expected.
set -eu

TARGET=${1:-build/asan/bin/devbroker}
SECONDS_TO_WATCH=${2:-5}
WORK=

switches() { # PID: voluntary + involuntary context switches of every thread
  cat /proc/"$1"/task/*/status |
    awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }'
}

cleanup() {
  if [ -n "$WORK" ]; then
    [ -n "${PID:-}" ] && kill -TERM "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT

case $TARGET in
  *[!0-9]*)
    WORK=$(mktemp -d /tmp/rodar-wakeups-XXXXXX)
    mkdir "$WORK/files"
    "$TARGET" --foreground --file-dir "$WORK/files" --socket "$WORK/channel.sock" \
      --object-prefix "rodarwakeups-$$-" 2> "$WORK/devbroker.log" &
    PID=$!
    i=0
    while [ ! -S "$WORK/channel.sock" ]; do
      i=$((i + 1))
      [ $i -le 200 ] || { echo "devbroker did not start:" >&2; cat "$WORK/devbroker.log" >&2; exit 1; }
      sleep 0.05
    done
    sleep 1  # let it settle
    ;;
  *) PID=$TARGET ;;
esac

BEFORE=$(switches "$PID")
sleep "$SECONDS_TO_WATCH"
AFTER=$(switches "$PID")
awk -v a="$AFTER" -v b="$BEFORE" -v s="$SECONDS_TO_WATCH" -v p="$PID" \
  'BEGIN { printf "devbroker %d: %.1f wake-ups per second while idle (%d in %d s)\n", p, (a - b) / s, a - b, s }'
