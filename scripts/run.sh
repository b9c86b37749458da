#!/usr/bin/env bash
# Sets up, builds and starts the system. RODAR when it is built, else the rodar-report command.
# With no drive that this user can read, the programs run on the shipped demo drives.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install-deps.sh
BUILD=${RODAR_BUILD_DIR:-$ROOT/build/release}
# Files compiled in batches (CMake's unity build), as scripts/test.sh does; RODAR_UNITY=0 compiles
# them one by one.
UNITY=ON
[ "${RODAR_UNITY:-1}" = "0" ] && UNITY=OFF
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRODAR_BUILD_TESTS=OFF \
  -DRODAR_BUILD_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD=$UNITY >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
BIN=$BUILD/bin

# No drive that this user can read (a virtual machine without disks that answer, no devbroker
# running, no rights): the shipped demo drives stand in, and the programs say so.
if [ -z "${RODAR_SIMULATION:-}" ] && [ -x "$BIN/rodar-report" ]; then
  readable=$(timeout 120 "$BIN/rodar-report" 2>/dev/null | grep -c ' identify:$' || true)
  if [ "${readable:-0}" = 0 ]; then
    echo "No drive that this user can read: running on the simulated drives of demo/."
    echo "(Install and start devbroker to read the real ones: see the README.)"
    export RODAR_SIMULATION=$ROOT/demo
  fi
fi

if [ -x "$BIN/RODAR" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo "RODAR runs in the notification area; its main window opens on the first start."
  exec "$BIN/RODAR" "$@"
elif [ -x "$BIN/rodar-report" ]; then
  [ -x "$BIN/RODAR" ] && echo "No display: printing the report instead of starting RODAR."
  exec "$BIN/rodar-report" "$@"
fi
echo "Nothing to start: the programs were not built."
exit 1
