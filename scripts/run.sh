#!/usr/bin/env bash
# Sets up, builds and starts the system. RODAR when it is built, else the rodar-report command.
# With no drive that this user can read, the programs run on the shipped demo drives.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install-deps.sh
BUILD=${RODAR_BUILD_DIR:-$ROOT/build/release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRODAR_BUILD_TESTS=OFF \
  -DRODAR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
BIN=$BUILD/bin
if [ -x "$BIN/RODAR" ]; then
  exec "$BIN/RODAR" "$@"
elif [ -x "$BIN/rodar-report" ]; then
  exec "$BIN/rodar-report" "$@"
fi
echo "Nothing to start yet: the programs have not been built in this version."
