#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test:
# the unit and component tests (CTest), then each fuzz target briefly.
#   RODAR_FUZZ_SECONDS=N   seconds per fuzz target (default 10; 0 skips fuzzing)
#   RODAR_FUZZ_SEED=N      libFuzzer seed (default 1, so that a run tries the same inputs each
#                          time; set another seed, or 0 for a random one, to explore further)
#   RODAR_E2E=0            skips the end-to-end tests under QEMU (tests/e2e/run.sh runs them alone)
#   RODAR_INSTALL_TEST=0   skips the installation test of the DEB package (scripts/test-install.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc)

# Each stage's time, printed at the end whatever happens.
STAGE_TIMES=()
STAGE_NAME=""
STAGE_T0=0
RUN_T0=$(date +%s)
stage() { # NAME: ends the running stage and starts the next
  local now; now=$(date +%s)
  [ -n "$STAGE_NAME" ] && STAGE_TIMES+=("$(printf '  %-34s %5d s' "$STAGE_NAME" $((now - STAGE_T0)))")
  STAGE_NAME=$1; STAGE_T0=$now
  [ -n "$1" ] && echo "== stage: $1"
  return 0
}
print_stage_times() {
  stage ""
  echo "== stage times"
  printf '%s\n' "${STAGE_TIMES[@]}"
  printf '  %-34s %5d s\n' "total" $(($(date +%s) - RUN_T0))
}
trap print_stage_times EXIT

stage "install dependencies"
bash scripts/install-deps.sh

# Every build below (sanitizer, fuzz, the package's Release build) goes through ccache: a build
# of an unchanged file in another checkout of the project is a cache hit.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
  # Precompiled headers (the test programs share one) are cached only with these.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi

BUILD=${RODAR_BUILD_DIR:-$ROOT/build/asan}
# -O1 with line tables only: sanitizer reports keep function names and lines, and the build
# stays quick on a small machine.
stage "sanitizer build"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRODAR_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$BUILD" -j"$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
# fontconfig keeps its cache until the process ends; LeakSanitizer would report it for every
# program that draws text.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
stage "unit and component tests (CTest)"
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" --timeout 300 || status=$?

FUZZ_SECONDS=${RODAR_FUZZ_SECONDS:-10}
if [ "$status" -eq 0 ] && [ "$FUZZ_SECONDS" != "0" ] && [ -n "$(ls fuzz/*_fuzz.cpp 2>/dev/null)" ]; then
  stage "fuzz build"
  FUZZ_BUILD=$ROOT/build/fuzz
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DRODAR_FUZZ=ON -DRODAR_BUILD_GUI=OFF -DRODAR_BUILD_TESTS=OFF -DRODAR_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$FUZZ_BUILD" -j"$JOBS" --target fuzzers
  stage "fuzzing (${FUZZ_SECONDS} s a target)"
  for fuzzer in "$FUZZ_BUILD"/fuzz/fuzz_*; do
    name=$(basename "$fuzzer"); name=${name#fuzz_}
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    work=$(mktemp -d)
    echo "== fuzzing $name for ${FUZZ_SECONDS}s"
    if ! "$fuzzer" -seed="${RODAR_FUZZ_SEED:-1}" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
      tail -n 60 "$work/log"
      echo "fuzz target $name failed; the input is in $work"
      status=1
    fi
  done
fi

# One Release build, without tests, serves the end-to-end tests and the package of the
# installation test.
RELEASE_BUILD=$ROOT/build/release
if [ "$status" -eq 0 ] && { [ "${RODAR_E2E:-1}" != "0" ] || [ "${RODAR_INSTALL_TEST:-1}" != "0" ]; }; then
  stage "release build"
  cmake -S . -B "$RELEASE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DRODAR_BUILD_TESTS=OFF -DRODAR_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$RELEASE_BUILD" -j"$JOBS"
fi

# End-to-end tests: a real Linux kernel under QEMU with emulated drives (RODAR_E2E=0 skips them).
if [ "$status" -eq 0 ] && [ "${RODAR_E2E:-1}" != "0" ]; then
  stage "end-to-end tests (QEMU)"
  RODAR_E2E_REQUIRE=${RODAR_E2E_REQUIRE-rodar-report devbroker} \
    bash tests/e2e/run.sh --build-dir "$RELEASE_BUILD" || status=1
fi

# Installation test: the DEB package in a fresh Debian 12 root (RODAR_INSTALL_TEST=0 skips it).
if [ "$status" -eq 0 ] && [ "${RODAR_INSTALL_TEST:-1}" != "0" ]; then
  stage "installation test (DEB package)"
  rc=0; RODAR_BUILD_DIR=$RELEASE_BUILD bash scripts/test-install.sh || rc=$?
  if [ "$rc" -eq 77 ]; then echo "installation test skipped"; elif [ "$rc" -ne 0 ]; then status=1; fi
fi

exit "$status"
