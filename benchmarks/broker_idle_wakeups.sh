#!/bin/sh
# How often an idle devbroker wakes up: the voluntary context switches of all its threads over
# some time in which nobody asks it anything (default 30 s).
#
#   benchmarks/broker_idle_wakeups.sh [PID | path/to/devbroker] [SECONDS]
#
# With a pid, measures that running broker. With a program (default build/asan/bin/devbroker),
# starts it in the foreground on a temporary file directory with a socket of its own, measures,
# and stops it. An idle broker sleeps in poll() and recv() until someone connects: 0 expected.
set -eu

TARGET=${1:-build/asan/bin/devbroker}
SECONDS_TO_WATCH=${2:-30}
WORK=

switches() { # PID: voluntary context switches of every thread
  cat /proc/"$1"/task/*/status |
    awk '/^voluntary_ctxt_switches:/ { n += $2 } END { print n }'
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
    mkdir -m 755 "$WORK/files"
    "$TARGET" --foreground --file-dir "$WORK/files" --socket "$WORK/channel.sock" \
      --system-bus unix:path=/nonexistent 2> "$WORK/devbroker.log" &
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
  'BEGIN { printf "devbroker %d: %d voluntary context switches in %d s idle (%.2f per second)\n", p, a - b, s, (a - b) / s }'
