#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test:
# the unit and component tests (CTest), then each fuzz target briefly, the benchmarks once on
# the Release build, the end-to-end tests and the installation test.
#   RODAR_FUZZ_SECONDS=N   seconds per fuzz target (default 10; 0 skips fuzzing)
#   RODAR_FUZZ_SEED=N      libFuzzer seed (default 1, so that a run tries the same inputs each
#                          time; set another seed, or 0 for a random one, to explore further)
#   RODAR_E2E=0            skips the end-to-end tests under QEMU (tests/e2e/run.sh runs them alone)
#   RODAR_INSTALL_TEST=0   skips the installation test of the DEB package (scripts/test-install.sh)
#   RODAR_UNITY=0          compiles file by file instead of in batches (slower; shows a file that
#                          misses an include of its own)
#
# The machine's cores are kept busy: what waits on the network (the installation test's Debian
# root, the end-to-end tests' kernel and base image) is fetched at the start, and the fuzz and
# Release builds run at the lowest priority beside the sanitizer build and the tests, taking
# only the CPU time these leave. Their logs are in build/ci-*.log.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc)
LOGS=$ROOT/build
mkdir -p "$LOGS"

# Each stage's time, printed at the end whatever happens. Work in the background writes its own
# time into $LOGS/ci-<name>.time.
STAGE_TIMES=()
STAGE_NAME=""
STAGE_T0=0
RUN_T0=$(date +%s)
stage() { # NAME: ends the running stage and starts the next
  local now; now=$(date +%s)
  [ -n "$STAGE_NAME" ] && STAGE_TIMES+=("$(printf '  %-48s %5d s' "$STAGE_NAME" $((now - STAGE_T0)))")
  STAGE_NAME=$1; STAGE_T0=$now
  [ -n "$1" ] && echo "== stage: $1"
  return 0
}
BACKGROUND=()  # process groups of the work in the background
print_stage_times() {
  local pid
  for pid in "${BACKGROUND[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  stage ""
  echo "== stage times"
  printf '%s\n' "${STAGE_TIMES[@]}"
  local f
  for f in "$LOGS"/ci-*.time; do
    [ -f "$f" ] && printf '  %-48s %5d s\n' "$(basename "$f" .time | sed 's/^ci-//') (in the background)" "$(cat "$f")"
  done
  printf '  %-48s %5d s\n' "total" $(($(date +%s) - RUN_T0))
}
trap print_stage_times EXIT
rm -f "$LOGS"/ci-*.time "$LOGS"/ci-*.log

# background NAME COMMAND...: runs the command in a process group of its own at the lowest
# priority, its output into $LOGS/ci-NAME.log and its time into $LOGS/ci-NAME.time; the group's
# id is in BG_PID.
background() {
  local name=$1; shift
  set -m
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    t0=$(date +%s)
    rc=0
    "$@" >"$LOGS/ci-$name.log" 2>&1 </dev/null || rc=$?
    echo $(($(date +%s) - t0)) >"$LOGS/ci-$name.time"
    exit "$rc"
  ) &
  BG_PID=$!
  set +m
  BACKGROUND+=("$BG_PID")
}
# finish NAME PID: waits for background work; on failure prints the end of its log.
finish() {
  local rc=0
  wait "$2" || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$LOGS/ci-$1.log"
    echo "$1 failed (status $rc; the whole log is $LOGS/ci-$1.log)"
  fi
  return "$rc"
}

stage "install dependencies"
bash scripts/install-deps.sh

# Fetched while the programs build.
INSTALL_PREPARE=
if [ "${RODAR_INSTALL_TEST:-1}" != "0" ] && [ "$(id -u)" -eq 0 ]; then
  background install-root bash scripts/test-install.sh --prepare
  INSTALL_PREPARE=$BG_PID
fi
E2E_PREPARE=
if [ "${RODAR_E2E:-1}" != "0" ]; then
  background e2e-kernel env RODAR_E2E_WORK="$ROOT/build/e2e-prepare" \
    bash tests/e2e/run.sh --build-dir "$ROOT/build/e2e-prepare" --prepare
  E2E_PREPARE=$BG_PID
fi

# Every build below (sanitizer, fuzz, the package's Release build) goes through ccache: a build
# of an unchanged file in another checkout of the project is a cache hit.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
  # Precompiled headers (the test programs share one) are cached only with these.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi

# Each build compiles its files in batches of eight, one compiler run per batch (CMake's unity
# build): the headers (the standard library, GoogleTest, Qt) are read and their templates
# compiled once per batch instead of once per file, which makes a build from nothing about three
# times quicker on a small machine. Names private to a file are therefore unique within the
# library or test program it belongs to.
UNITY=-DCMAKE_UNITY_BUILD=ON
[ "${RODAR_UNITY:-1}" = "0" ] && UNITY=-DCMAKE_UNITY_BUILD=OFF

# The fuzz targets (clang) and the Release build (the end-to-end tests' programs, the package,
# the benchmarks), one after the other, in the background.
FUZZ_SECONDS=${RODAR_FUZZ_SECONDS:-10}
FUZZ_BUILD=$ROOT/build/fuzz
RELEASE_BUILD=$ROOT/build/release
FUZZ=
[ "$FUZZ_SECONDS" != "0" ] && [ -n "$(ls fuzz/*_fuzz.cpp 2>/dev/null)" ] && FUZZ=1
build_fuzz() {
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DRODAR_FUZZ=ON -DRODAR_BUILD_GUI=OFF -DRODAR_BUILD_TESTS=OFF -DRODAR_BUILD_BENCHMARKS=OFF "$UNITY"
  cmake --build "$FUZZ_BUILD" -j"$JOBS" --target fuzzers
}
build_release() {
  cmake -S . -B "$RELEASE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DRODAR_BUILD_TESTS=OFF -DRODAR_BUILD_BENCHMARKS=ON "$UNITY"
  cmake --build "$RELEASE_BUILD" -j"$JOBS"
}
FUZZ_BUILT=; RELEASE_BUILT=
if [ -n "$FUZZ" ]; then
  background fuzz-build build_fuzz
  FUZZ_BUILT=$BG_PID
fi

BUILD=${RODAR_BUILD_DIR:-$ROOT/build/asan}
# -O1 with line tables only: sanitizer reports keep function names and lines, and the build
# stays quick on a small machine. The benchmarks are built and run in the Release build.
stage "sanitizer build"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRODAR_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DRODAR_BUILD_BENCHMARKS=OFF "$UNITY" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
background release-build build_release
RELEASE_BUILT=$BG_PID

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
# fontconfig keeps its cache until the process ends; LeakSanitizer would report it for every
# program that draws text.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
stage "unit and component tests (CTest)"
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" --timeout 300 || status=$?

# As many fuzz targets at a time as there are cores (libFuzzer runs one thread).
fuzz_one() { # FUZZER: runs it for FUZZ_SECONDS; prints its log when it fails
  local fuzzer=$1 name work
  name=$(basename "$fuzzer"); name=${name#fuzz_}
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  work=$(mktemp -d)
  if "$fuzzer" -seed="${RODAR_FUZZ_SEED:-1}" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 \
      -print_final_stats=0 -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
    echo "== fuzzed $name for ${FUZZ_SECONDS}s"
    rm -rf "$work"
  else
    { tail -n 60 "$work/log"; echo "fuzz target $name failed; the input is in $work"; } >"$work/report"
    cat "$work/report"
    return 1
  fi
}
if [ "$status" -eq 0 ] && [ -n "$FUZZ" ]; then
  stage "waiting for the fuzz build"
  finish fuzz-build "$FUZZ_BUILT" || status=1
fi
if [ "$status" -eq 0 ] && [ -n "$FUZZ" ]; then
  stage "fuzzing (${FUZZ_SECONDS} s a target, $JOBS at a time)"
  export -f fuzz_one
  export FUZZ_SECONDS
  printf '%s\0' "$FUZZ_BUILD"/fuzz/fuzz_* | xargs -0 -n 1 -P "$JOBS" bash -c 'fuzz_one "$1"' _ ||
    status=1
fi

if [ "$status" -eq 0 ]; then
  stage "waiting for the release build"
  finish release-build "$RELEASE_BUILT" || status=1
fi

# Every benchmark once, briefly (they still build, run and report no error; for the figures,
# run build/release/benchmarks/rodar_benchmarks yourself), the end-to-end tests (a real Linux
# kernel under QEMU with emulated drives) and the installation test (the DEB package in a fresh
# Debian 12 root), side by side on the Release build: the benchmarks mostly wait for an idle
# devbroker, QEMU runs one thread and the installation test mostly waits for dpkg. The
# benchmarks' and the installation test's output follows the end-to-end tests'.
run_benchmarks() {
  local bench rc=0
  for bench in "$RELEASE_BUILD"/benchmarks/rodar_benchmarks "$RELEASE_BUILD"/benchmarks/rodar_gui_benchmarks; do
    [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    QT_QPA_PLATFORM=offscreen "$bench" --benchmark_min_time=0.01 2>&1 | tee "$LOGS/ci-bench.out" || rc=1
    if grep -q "ERROR OCCURRED" "$LOGS/ci-bench.out"; then echo "$(basename "$bench"): a benchmark failed"; rc=1; fi
  done
  rm -f "$LOGS/ci-bench.out"
  return "$rc"
}
if [ "$status" -eq 0 ]; then
  stage "benchmarks, end-to-end and installation tests"
  t0=$(date +%s)
  run_benchmarks >"$LOGS/ci-benchmarks.log" 2>&1 &
  bench_pid=$!
  install_pid=
  if [ "${RODAR_INSTALL_TEST:-1}" != "0" ]; then
    [ -z "$INSTALL_PREPARE" ] || wait "$INSTALL_PREPARE" || true  # the test says what went wrong
    RODAR_BUILD_DIR=$RELEASE_BUILD bash scripts/test-install.sh >"$LOGS/ci-install-test.log" 2>&1 &
    install_pid=$!
  fi
  if [ "${RODAR_E2E:-1}" != "0" ]; then
    [ -z "$E2E_PREPARE" ] || wait "$E2E_PREPARE" || true
    rm -rf "$ROOT/build/e2e-prepare"
    RODAR_E2E_REQUIRE=${RODAR_E2E_REQUIRE-rodar-report devbroker} \
      bash tests/e2e/run.sh --build-dir "$RELEASE_BUILD" || status=1
  fi
  rc=0; wait "$bench_pid" || rc=$?
  echo "== benchmarks ($(($(date +%s) - t0)) s after the stage began)"
  cat "$LOGS/ci-benchmarks.log"
  [ "$rc" -eq 0 ] || status=1
  if [ -n "$install_pid" ]; then
    rc=0; wait "$install_pid" || rc=$?
    echo "== installation test ($(($(date +%s) - t0)) s after the stage began)"
    cat "$LOGS/ci-install-test.log"
    if [ "$rc" -eq 77 ]; then echo "installation test skipped"; elif [ "$rc" -ne 0 ]; then status=1; fi
  fi
fi

exit "$status"
