#!/usr/bin/env bash
# Installation test: builds the DEB package, installs it with apt into a fresh Debian 12 root
# (debootstrap --variant=minbase, entered with chroot), runs the installed rodar-report on the
# demo drives, checks the installed files' owners and modes and the removal of the autostart
# entries, then removes and purges the package and checks that nothing is left but the users'
# device files and settings.
#
# Exit status: 0 passed, 1 failed, 77 skipped (not root; no network for the first debootstrap).
# With --prepare it only makes the debootstrapped base root (see below) and builds nothing.
#
# The roots are kept between runs under $RODAR_INSTALL_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/rodar-install): base/ is the debootstrapped system, deps-<hash>/ the
# same with the package's dependencies installed (rebuilt when its Depends line changes), and
# archives/ apt's downloads. Each run installs into a fresh copy of deps-<hash> and deletes it.
#
# Environment:
#   RODAR_BUILD_DIR       the Release build to package (default build/release)
#   RODAR_DEB             install this package file instead of building one
#   RODAR_INSTALL_MIRROR  Debian mirror for the first debootstrap (default deb.debian.org)
#   RODAR_INSTALL_KEEP=1  keep this run's root (printed at the end) to look into it
set -euo pipefail
SELF=$(readlink -f "$0")
cd "$(dirname "$SELF")/.."
ROOT=$(pwd)

SUITE=bookworm
MIRROR=${RODAR_INSTALL_MIRROR:-http://deb.debian.org/debian}
CACHE=${RODAR_INSTALL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rodar-install}
BUILD=${RODAR_BUILD_DIR:-$ROOT/build/release}
PREFIX=/opt/keldor
PACKAGE=keldor
TEST_USER=rodartest

say() { printf "== [%4ss] %s\n" "$((SECONDS))" "$*"; }
fail() {
  printf 'test-install: FAILED: %s\n' "$*" >&2
  exit 1
}
skip() {
  printf 'test-install: SKIPPED: %s\n' "$*" >&2
  exit 77
}

if [ "$(id -u)" -ne 0 ]; then
  skip "needs root (debootstrap, chroot and mounts)"
fi
for tool in debootstrap chroot unshare cpack dpkg-deb mount; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

# Every mount of this test lives in a private mount namespace: the kernel drops them with the
# last process of the test, however it ends.
if [ "${RODAR_INSTALL_IN_NAMESPACE:-}" != 1 ]; then
  export RODAR_INSTALL_IN_NAMESPACE=1
  exec unshare --mount --propagation private -- "$SELF" "$@"
fi

STARTED=$(date +%s)
mkdir -p "$CACHE"
exec 9>"$CACHE/lock"
flock -w 1800 9 || fail "another installation test holds $CACHE/lock"

# Without the cached root the first debootstrap needs the mirror.
BASE=$CACHE/base
if [ ! -f "$BASE/.complete" ] &&
   ! timeout 30 wget -q -O /dev/null "$MIRROR/dists/$SUITE/Release" 2>/dev/null &&
   ! timeout 30 curl -fsS -o /dev/null "$MIRROR/dists/$SUITE/Release" 2>/dev/null; then
  skip "no network to $MIRROR for the first debootstrap (the root is cached after it)"
fi

# The base root needs nothing of this checkout: --prepare makes it and stops (.ci/run starts it
# at the beginning, while the programs build).
if [ ! -f "$BASE/.complete" ]; then
  say "debootstrap --variant=minbase $SUITE into $BASE (first run only)"
  rm -rf --one-file-system "$BASE"
  timeout 1800 debootstrap --variant=minbase "$SUITE" "$BASE" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1 ||
    { tail -n 30 "$CACHE/debootstrap.log" >&2; fail "debootstrap failed (log: $CACHE/debootstrap.log)"; }
  touch "$BASE/.complete"
fi

[ "${1:-}" = --prepare ] && { say "base root ready"; exit 0; }

# ---------------------------------------------------------------------------------------------
# The package.
if [ -n "${RODAR_DEB:-}" ]; then
  DEB=$(readlink -f "$RODAR_DEB")
else
  say "building the package in $BUILD"
  timeout 3600 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DRODAR_BUILD_TESTS=OFF -DRODAR_BUILD_BENCHMARKS=OFF >/dev/null ||
    fail "cmake could not configure $BUILD"
  timeout 3600 cmake --build "$BUILD" -j"${RODAR_JOBS:-$(nproc)}" || fail "the build failed"
  rm -f "$BUILD"/${PACKAGE}_*.deb
  (cd "$BUILD" && timeout 600 cpack -G DEB >"$BUILD/cpack.log" 2>&1) ||
    { tail -n 30 "$BUILD/cpack.log" >&2; fail "cpack could not build the package"; }
  DEB=$(ls "$BUILD"/${PACKAGE}_*.deb 2>/dev/null | head -n 1)
fi
[ -f "$DEB" ] || fail "no package file ($DEB)"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
say "package $(basename "$DEB"), Depends: $DEPENDS"
for lib in libqt6widgets6 libqt6gui6 libudev1 libblkid1; do
  grep -q "\\b$lib\\b" <<<"$DEPENDS" || fail "the package does not depend on $lib"
done

# ---------------------------------------------------------------------------------------------
# Roots. chroot_run runs a command inside a root with a clean environment and a time limit.
MOUNTED=()
mount_in() {  # mount_in <root> <mount arguments...> <target inside root>
  local root=$1 target=${*: -1}
  mkdir -p "$root$target"
  mount "${@:2:$#-2}" "$root$target"
  MOUNTED+=("$root$target")
}
unmount_all() {
  local i
  for ((i = ${#MOUNTED[@]} - 1; i >= 0; i--)); do umount -l "${MOUNTED[i]}" 2>/dev/null || true; done
  MOUNTED=()
}
enter() {  # enter <root>: what chroot_run needs inside the root
  local root=$1
  mount_in "$root" -t proc proc /proc
  mount_in "$root" -t tmpfs -o mode=1777 shm /dev/shm
  mkdir -p "$CACHE/archives/partial"
  mount_in "$root" --bind "$CACHE/archives" /var/cache/apt/archives
}
chroot_run() {  # chroot_run <root> <seconds> <command...>
  local root=$1 seconds=$2
  shift 2
  timeout --kill-after=10 "$seconds" chroot "$root" /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@" </dev/null
}
remove_root() {
  local root=$1
  unmount_all
  if grep -q " $root/" /proc/self/mounts; then
    fail "something is still mounted under $root; not deleting it"
  fi
  rm -rf --one-file-system "$root"
}
APT=(apt-get -y -q -o Dpkg::Use-Pty=0 -o APT::Install-Recommends=false)

DEPS=$CACHE/deps-$(printf '%s' "$DEPENDS" | sha256sum | cut -c1-16)
if [ ! -f "$DEPS/.complete" ]; then
  say "installing the package's dependencies into ${DEPS##*/}"
  for old in "$CACHE"/deps-*; do [ -d "$old" ] && rm -rf --one-file-system "$old"; done
  cp -a "$BASE" "$DEPS.tmp"
  cp -L /etc/resolv.conf "$DEPS.tmp/etc/resolv.conf"
  enter "$DEPS.tmp"
  chroot_run "$DEPS.tmp" 900 "${APT[@]}" update >"$CACHE/deps.log" 2>&1 &&
    chroot_run "$DEPS.tmp" 1800 "${APT[@]}" satisfy "$DEPENDS" >>"$CACHE/deps.log" 2>&1 ||
    { tail -n 30 "$CACHE/deps.log" >&2; remove_root "$DEPS.tmp"; fail "apt could not install the dependencies"; }
  unmount_all
  touch "$DEPS.tmp/.complete"
  mv "$DEPS.tmp" "$DEPS"
fi

RUN=$CACHE/run.$$
LOGS=$CACHE/logs
rm -rf "$LOGS"
mkdir -p "$LOGS"
broker=
trap '[ -z "$broker" ] || kill "$broker" 2>/dev/null; remove_root "$RUN" 2>/dev/null || true' EXIT
rm -rf --one-file-system "$CACHE"/run.* 2>/dev/null || true
cp -a "$DEPS" "$RUN"
enter "$RUN"

# What users leave in place before the package comes: autostart entries of root, of two users
# and the system-wide one; another entry of the user's; and an entry that is a symlink to a file
# its user may not touch, which the removal must unlink without harming the target.
OTHER_USER=rodarother
CHANNEL_OBJECT="{C191EC3A-2377-451D-A402-46FE2125A5F4}"
ENTRIES=(/root/.config/autostart/Keldor.desktop /etc/xdg/autostart/Keldor.desktop
         "/home/$TEST_USER/.config/autostart/Keldor.desktop"
         "/home/$OTHER_USER/.config/autostart/Keldor.desktop")
for user in "$TEST_USER" "$OTHER_USER"; do
  chroot_run "$RUN" 60 useradd -m -s /bin/sh "$user" || fail "useradd $user failed"
  mkdir -p "$RUN/home/$user/.config/autostart"
done
mkdir -p "$RUN/root/.config/autostart" "$RUN/etc/xdg/autostart"
for entry in "${ENTRIES[@]:0:3}"; do
  printf '[Desktop Entry]\nType=Application\nName=Keldor\nExec="%s/RODAR"\n' "$PREFIX" >"$RUN$entry"
done
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true\n' \
  >"$RUN/home/$TEST_USER/.config/autostart/Other.desktop"
printf 'secret\n' >"$RUN/etc/rodar-test-target"
chmod 600 "$RUN/etc/rodar-test-target"
ln -s /etc/rodar-test-target "$RUN/home/$OTHER_USER/.config/autostart/Keldor.desktop"
for user in "$TEST_USER" "$OTHER_USER"; do
  chroot_run "$RUN" 10 chown -hR "$user:$user" "/home/$user" || fail "chown in the root failed"
done

# The file tree apart from what changes by itself (package manager state, caches, logs).
snapshot() {
  (cd "$RUN" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp \
    -o -path ./run -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
    -o -path ./var/log -o -path ./root/.cache \) -prune -o -print | sed 's|^\.||' | sort)
}
snapshot >"$LOGS/before"

# ---------------------------------------------------------------------------------------------
say "installing $(basename "$DEB") with apt"
cp "$DEB" "$RUN/tmp/$PACKAGE.deb"
chroot_run "$RUN" 600 "${APT[@]}" install "/tmp/$PACKAGE.deb" >"$LOGS/install.log" 2>&1 ||
  { tail -n 30 "$LOGS/install.log" >&2; fail "apt could not install the package"; }
chroot_run "$RUN" 30 dpkg-query -W -f='${Status}' "$PACKAGE" | grep -q "install ok installed" ||
  fail "dpkg does not list $PACKAGE as installed"

say "owners and modes"
check_path() {  # check_path <path> <kind f|d|l> <owner:group> <mode>
  local path=$1 kind=$2 owner=$3 mode=$4 got
  case $kind in
    f) [ -f "$RUN$path" ] && [ ! -L "$RUN$path" ] || fail "$path is not a regular file" ;;
    d) [ -d "$RUN$path" ] && [ ! -L "$RUN$path" ] || fail "$path is not a folder" ;;
    l) [ -L "$RUN$path" ] || fail "$path is not a symlink" ;;
  esac
  got=$(chroot_run "$RUN" 10 stat -c '%U:%G %a' "$path")
  [ "$got" = "$owner $mode" ] || fail "$path is $got, expected $owner $mode"
}
while read -r path kind mode; do
  check_path "$path" "$kind" root:root "$mode"
done <<EOF
$PREFIX d 755
$PREFIX/Devices d 755
$PREFIX/RODAR f 755
$PREFIX/devbroker f 755
$PREFIX/rodar-report f 755
$PREFIX/Language d 755
$PREFIX/Skins d 755
$PREFIX/StatusIcons d 755
$PREFIX/Icons d 755
/lib/systemd/system/devbroker.service f 644
/lib/systemd/system/rodar-metrics.service f 644
/lib/systemd/system/rodar-metrics.timer f 644
$PREFIX/prometheus/rodar.rules.yml f 644
$PREFIX/report.schema.json f 644
/usr/share/polkit-1/actions/org.keldor.devbroker.policy f 644
/usr/share/applications/rodar.desktop f 644
/usr/share/icons/hicolor/48x48/apps/rodar.png f 644
/usr/share/icons/hicolor/256x256/apps/rodar.png f 644
/usr/bin/rodar-report l 777
EOF
[ "$(readlink "$RUN/usr/bin/rodar-report")" = "$PREFIX/rodar-report" ] ||
  fail "/usr/bin/rodar-report does not point to $PREFIX/rodar-report"
# Every data file as it is in the sources, root's and readable by all.
(cd data && find . -type f ! -name README.md) | while read -r file; do
  cmp -s "data/$file" "$RUN$PREFIX/$file" || fail "$PREFIX/${file#./} is missing or differs from data/"
done
bad=$(find "$RUN$PREFIX" "$RUN/lib/systemd/system/devbroker.service" "$RUN/usr/share/applications/rodar.desktop" \
  \( ! -uid 0 -o ! -gid 0 -o -perm /6022 -o \( -type f ! -perm -0444 \) \) -printf '%p %u:%g %m\n')
[ -z "$bad" ] || fail "files not root's, writable by others, set-id or unreadable: $bad"

say "unit and desktop entry"
grep -qx "ExecStart=$PREFIX/devbroker --foreground" "$RUN/lib/systemd/system/devbroker.service" ||
  fail "the unit does not start $PREFIX/devbroker"
grep -qx "ExecStart=$PREFIX/rodar-report --metrics --output /var/lib/prometheus/node-exporter/rodar.prom" \
  "$RUN/lib/systemd/system/rodar-metrics.service" || fail "the metrics unit does not start $PREFIX/rodar-report"
[ ! -e "$RUN/etc/systemd/system/timers.target.wants/rodar-metrics.timer" ] ||
  fail "rodar-metrics.timer is enabled; the administrator enables it"
grep -qx "Exec=\"$PREFIX/RODAR\"" "$RUN/usr/share/applications/rodar.desktop" ||
  fail "the desktop entry does not start $PREFIX/RODAR"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$RUN/usr/share/applications/rodar.desktop" || fail "desktop entry invalid"
fi
if command -v systemd-analyze >/dev/null; then
  # Checked on the host's systemd with the root's program named in ExecStart.
  unit_dir=$(mktemp -d)
  sed "s|^ExecStart=$PREFIX/|ExecStart=$RUN$PREFIX/|" "$RUN/lib/systemd/system/devbroker.service" \
    >"$unit_dir/devbroker.service"
  if ! out=$(SYSTEMD_LOG_LEVEL=warning timeout 60 systemd-analyze verify "$unit_dir/devbroker.service" 2>&1) ||
     grep -q devbroker.service <<<"$out"; then
    rm -rf "$unit_dir"
    fail "systemd-analyze verify: $out"
  fi
  rm -rf "$unit_dir"
fi
# Without systemd in the root the service is enabled (for the day systemd runs) but not started.
[ -L "$RUN/etc/systemd/system/multi-user.target.wants/devbroker.service" ] ||
  fail "devbroker.service was not enabled"

say "the installed rodar-report on the demo drives"
report() {  # report <simulation folder inside the root> <output file>: prints the exit status
  local status=0
  chroot_run "$RUN" 300 env RODAR_SIMULATION="$1" rodar-report >"$RUN$2" 2>"$RUN$2.err" || status=$?
  echo "$status"
}
cp -a demo "$RUN/tmp/demo"
rm -rf "$RUN/tmp/demo/.state"
status=$(report /tmp/demo /tmp/report.txt)
[ "$status" -lt 16 ] && [ $((status & 3)) -eq 0 ] ||
  { cat "$RUN/tmp/report.txt.err" >&2; fail "rodar-report ended with status $status"; }
# The failing Maxtor disk of the demo is judged (warning 4 or danger 8) and named.
[ $((status & 12)) -ne 0 ] || fail "rodar-report's status $status tells of no failing drive"
grep -q "Maxtor 96147H8" "$RUN/tmp/report.txt.err" ||
  fail "rodar-report did not name the failing demo drive on its error stream"
for model in HD501LJ 96147H8 SSDSA2CW120G3 WD5000AAKS; do
  grep -q "$model" "$RUN/tmp/report.txt" || fail "the report does not name the demo drive $model"
done
# A text missing from the language file shows as "Error" in a cell of its own.
if grep -qE '(^|\| )Error( +\||$)' "$RUN/tmp/report.txt"; then
  fail "the report holds missing-language texts (\"Error\"): are the Language files installed?"
fi
# The same report as the build's own programs give on the same drives, run from a copy of the
# build's program folder with no device files yet, as the installed one had.
if [ -z "${RODAR_DEB:-}" ] && [ -x "$BUILD/bin/rodar-report" ]; then
  build_copy=$(mktemp -d)
  cp -a "$BUILD/bin/." "$build_copy/"
  rm -rf "$build_copy/Devices" "$build_copy/Keldor.ini"
  mkdir "$build_copy/Devices"
  cp -a demo "$build_copy/demo"
  rm -rf "$build_copy/demo/.state"
  build_status=0
  RODAR_SIMULATION="$build_copy/demo" timeout 300 "$build_copy/rodar-report" \
    >"$LOGS/report-build.txt" 2>/dev/null || build_status=$?
  rm -rf "$build_copy"
  [ "$build_status" = "$status" ] ||
    fail "the installed rodar-report ended with $status, the build's with $build_status"
  diff -u "$LOGS/report-build.txt" "$RUN/tmp/report.txt" >&2 ||
    fail "the installed rodar-report's report differs from the build's"
fi

say "an ordinary user's rodar-report served by the installed devbroker"
# The simulated drives, like real ones, open directly only for root: the user's report comes
# through the broker, which must accept the installed rodar-report as its client (it runs here
# as systemd would run it, minus the sandbox) and writes the device files for the user.
cp -a demo "$RUN/tmp/demo-user"
rm -rf "$RUN/tmp/demo-user/.state"
chroot_run "$RUN" 10 chown -R "$TEST_USER:$TEST_USER" /tmp/demo-user || fail "chown in the root failed"
mkdir -p "$RUN/run/devbroker"
# Started directly (not through a function) so that $! is the time limit's process, which hands
# a kill on to the broker; it does not inherit the lock.
timeout --kill-after=10 600 chroot "$RUN" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  RODAR_SIMULATION=/tmp/demo-user "$PREFIX/devbroker" --foreground \
  </dev/null >"$LOGS/devbroker.log" 2>&1 9>&- &
broker=$!
for _ in $(seq 100); do
  [ -S "$RUN/run/devbroker/channel.sock" ] && break
  kill -0 "$broker" 2>/dev/null || break
  sleep 0.2
done
[ -S "$RUN/run/devbroker/channel.sock" ] ||
  { kill "$broker" 2>/dev/null; cat "$LOGS/devbroker.log" >&2; fail "the installed devbroker did not start"; }
user_status=0
chroot_run "$RUN" 300 setpriv --reuid="$TEST_USER" --regid="$TEST_USER" --init-groups \
  env HOME="/home/$TEST_USER" RODAR_SIMULATION=/tmp/demo-user rodar-report \
  >"$LOGS/report-user.txt" 2>"$LOGS/report-user.err" || user_status=$?
kill "$broker" 2>/dev/null || true
wait "$broker" 2>/dev/null || true
broker=
if grep -q "could not be read" "$LOGS/report-user.err"; then
  cat "$LOGS/report-user.err" "$LOGS/devbroker.log" >&2
  fail "the user's rodar-report could not read the drives through devbroker"
fi
[ "$user_status" = "$status" ] || fail "the user's rodar-report ended with $user_status, root's with $status"
diff -u "$RUN/tmp/report.txt" "$LOGS/report-user.txt" >&2 ||
  fail "the user's report through devbroker differs from root's"
bad=$(find "$RUN$PREFIX" \( ! -uid 0 -o -perm /022 \) -printf '%p %u %m\n')
[ -z "$bad" ] || fail "files in $PREFIX that are not root's or that others may write: $bad"

say "reinstalling (the upgrade path) keeps the autostart entries and the service's state"
chroot_run "$RUN" 300 dpkg -i "/tmp/$PACKAGE.deb" >"$LOGS/reinstall.log" 2>&1 ||
  { tail -n 30 "$LOGS/reinstall.log" >&2; fail "dpkg could not install the package over itself"; }
for entry in "${ENTRIES[@]}"; do
  [ -L "$RUN$entry" ] || [ -f "$RUN$entry" ] || fail "$entry went with an upgrade"
done
[ -L "$RUN/etc/systemd/system/multi-user.target.wants/devbroker.service" ] ||
  fail "devbroker.service is no longer enabled after an upgrade"

# What the programs leave while the package is there: the settings file, device files, and the
# service's channel objects.
printf '[SETTINGS]\nKEPT=1\n' >"$RUN$PREFIX/Keldor.ini"
printf '[DEVICE]\nKEPT=1\n' >"$RUN$PREFIX/Devices/User Disk 1.dev"
touch "$RUN/dev/shm/$CHANNEL_OBJECT"

# ---------------------------------------------------------------------------------------------
say "removal: autostart entries, service objects; the users' files stay"
chroot_run "$RUN" 300 "${APT[@]}" remove "$PACKAGE" >"$LOGS/remove.log" 2>&1 ||
  { tail -n 30 "$LOGS/remove.log" >&2; fail "apt could not remove the package"; }
for entry in "${ENTRIES[@]}" "/dev/shm/$CHANNEL_OBJECT"; do
  [ ! -e "$RUN$entry" ] && [ ! -L "$RUN$entry" ] || fail "$entry is still there after the removal"
done
for kept in "/home/$TEST_USER/.config/autostart/Other.desktop" /etc/rodar-test-target \
            "$PREFIX/Keldor.ini" "$PREFIX/Devices/User Disk 1.dev"; do
  [ -e "$RUN$kept" ] || fail "$kept went with the package, but is not the package's"
done
[ "$(cat "$RUN/etc/rodar-test-target")" = secret ] ||
  fail "the file that a user's autostart entry pointed to was changed"

# The users' files: the program folder's (root's) and each user's own settings and device files.
say "purge: nothing left but the users' files"
chroot_run "$RUN" 300 "${APT[@]}" purge "$PACKAGE" >"$LOGS/purge.log" 2>&1 ||
  { tail -n 30 "$LOGS/purge.log" >&2; fail "apt could not purge the package"; }
if chroot_run "$RUN" 30 dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q installed; then
  fail "dpkg still knows $PACKAGE after the purge"
fi
snapshot >"$LOGS/after"
left=$(comm -13 "$LOGS/before" "$LOGS/after" |
  grep -v -x -e "$PREFIX" -e "$PREFIX/Devices" -e "$PREFIX/Keldor.ini" -e "$PREFIX/Devices/[^/]*" \
    -e "/home/$TEST_USER/\.config/keldor\(/.*\)\?" ||
  true)
[ -z "$left" ] || fail "left after the purge: $left"
gone=$(comm -23 "$LOGS/before" "$LOGS/after")
expected_gone=$(printf '%s\n' "${ENTRIES[@]}" | sort)
[ "$gone" = "$expected_gone" ] ||
  fail "the removal took away other files than the autostart entries: $(diff <(echo "$expected_gone") <(echo "$gone") | grep '^[<>]')"

if [ "${RODAR_INSTALL_KEEP:-}" = 1 ]; then
  KEPT=$CACHE/kept
  rm -rf --one-file-system "$KEPT"
  unmount_all
  mv "$RUN" "$KEPT"
  echo "the root is kept in $KEPT"
fi
say "installation test passed in $(($(date +%s) - STARTED)) s"
