#!/usr/bin/env bash
# End-to-end tests against a real Linux kernel: boots Debian's own kernel under QEMU (TCG, no
# KVM needed) with emulated disks of every kind the programs handle, runs the named tests of
# guest/suite.sh inside the guest, then the host's checks of what the guest wrote
# (HOST_TESTS), and prints a summary. Exit status 0 when no test failed,
# 1 when one did (or the guest did not finish), 2 when the rig could not be set up.
#
# Usage: tests/e2e/run.sh [--build-dir DIR] [--only REGEX] [--timeout SECONDS] [--prepare]
#   --build-dir DIR   build whose bin/ holds rodar-report and devbroker (default
#                     $RODAR_BUILD_DIR, else build/asan); tests of a program that is not there
#                     are reported as SKIP
#   --only REGEX      run only the tests whose name matches (extended regular expression)
#   --timeout SECS    hard limit for the guest (default 480)
#   --prepare         install, fetch and build everything, boot nothing
# Environment:
#   RODAR_E2E_CACHE    kernel, base image (default ${XDG_CACHE_HOME:-~/.cache}/rodar-e2e)
#   RODAR_E2E_WORK     this run's images, share and logs (default build/e2e)
#   RODAR_E2E_REQUIRE  programs that must be there, e.g. "rodar-report devbroker": a test
#                      skipped for lack of one of them counts as failed
#   RODAR_E2E_SMP, RODAR_E2E_MEM   guest CPUs (1) and MiB of memory (1024)
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${RODAR_BUILD_DIR:-$ROOT/build/asan}
CACHE=${RODAR_E2E_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rodar-e2e}
WORK=${RODAR_E2E_WORK:-$ROOT/build/e2e}
LIMIT=${RODAR_E2E_TIMEOUT:-480}
ONLY=${RODAR_E2E_ONLY:-}
REQUIRE=${RODAR_E2E_REQUIRE:-}
SMP=${RODAR_E2E_SMP:-1}
MEM=${RODAR_E2E_MEM:-1024}
PREPARE_ONLY=

while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) BUILD=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    --timeout) LIMIT=$2; shift 2 ;;
    --prepare) PREPARE_ONLY=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
BUILD=$(cd "$BUILD" 2>/dev/null && pwd || echo "$BUILD")

# the programs copied into the guest when the build has them
PROGRAMS=(rodar-report devbroker)
# kernel modules the guest loads (with their dependencies)
MODULES="sd_mod sg sr_mod ahci ata_piix virtio_pci virtio_scsi sym53c8xx xhci_pci usb-storage
  nvme 9pnet_virtio 9p crc32c_generic ext4 loop brd scsi_debug"
# peer tools in the guest
TOOLS="/usr/sbin/smartctl /usr/bin/sg_inq /usr/bin/sg_logs /usr/bin/sg_modes /usr/bin/sg_vpd
  /usr/bin/sg_sat_identify /usr/bin/sg_readcap /usr/bin/sg_turs /usr/bin/sg_verify /usr/sbin/nvme"
PACKAGES="qemu-system-x86 busybox-static cpio xz-utils smartmontools sg3-utils nvme-cli fdisk
  e2fsprogs socat gcc libc6-dev binutils python3-jsonschema prometheus"
# checks the host runs on what the guest left in the share, after the guest's tests
HOST_TESTS="host_report_schema host_report_metrics"

usec() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
T0=$(usec)
elapsed() { local d=$(( $(usec) - ${1:-$T0} )); printf '%d.%d' $((d / 1000000)) $(((d % 1000000) / 100000)); }
say() { printf '[e2e %6ss] %s\n' "$(elapsed)" "$*"; }
die() { printf '[e2e] SETUP FAILED: %s\n' "$*" >&2; exit 2; }

# ---------------------------------------------------------------- packages

ensure_packages() {
  local missing=() p
  for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || die "missing Debian packages (install them as root): ${missing[*]}"
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || die "apt-get update failed"
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null ||
    die "apt-get install ${missing[*]} failed"
}

# ---------------------------------------------------------------- kernel (downloaded, not installed)

kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}

# KDIR holds the .deb of Debian's kernel and the uncompressed vmlinux (booted through its PVH
# entry point: no decompression in the guest, which takes seconds under TCG)
ensure_kernel() {
  local pkg ver tmp off
  # asking apt takes seconds: a kernel resolved within the last week is taken as it is
  if [ -n "$(find "$CACHE/kernel/current" -mtime -7 2>/dev/null)" ]; then
    KDIR=$CACHE/kernel/$(cat "$CACHE/kernel/current")
    if [ -e "$KDIR/ready" ]; then KV=$(cat "$KDIR/kv"); return 0; fi
  fi
  pkg=$(kernel_package)
  if [ -z "$pkg" ]; then
    [ "$(id -u)" -eq 0 ] && apt-get update -qq
    pkg=$(kernel_package)
  fi
  [ -n "$pkg" ] || die "apt-cache knows no linux-image-amd64 (no Debian package lists?)"
  ver=$(apt-cache show --no-all-versions "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | head -1)
  KDIR=$CACHE/kernel/$pkg-$ver
  if [ -e "$KDIR/ready" ]; then KV=$(cat "$KDIR/kv"); echo "$pkg-$ver" > "$CACHE/kernel/current"; return 0; fi
  say "fetching $pkg $ver"
  rm -rf "$KDIR"; mkdir -p "$KDIR"
  tmp=$(mktemp -d "$CACHE/fetch.XXXXXX")
  chmod 777 "$tmp"   # apt's download sandbox user writes here
  (cd "$tmp" && apt-get download -q "$pkg=$ver" >/dev/null 2>&1) || { rm -rf "$tmp"; die "apt-get download $pkg=$ver failed"; }
  mv "$tmp"/*.deb "$KDIR/kernel.deb"
  dpkg-deb --fsys-tarfile "$KDIR/kernel.deb" | tar -x -C "$tmp" --wildcards './boot/vmlinuz-*'
  local vmlinuz; vmlinuz=$(ls "$tmp"/boot/vmlinuz-*)
  KV=${vmlinuz##*/vmlinuz-}
  # the bzImage's payload is an xz stream; its first magic bytes mark the start
  off=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -1 | cut -d: -f1)
  if [ -n "$off" ]; then tail -c +$((off + 1)) "$vmlinuz" | xz -dc > "$KDIR/vmlinux" 2>/dev/null || true; fi
  if [ "$(head -c4 "$KDIR/vmlinux" 2>/dev/null | od -An -tx1 | tr -d ' ')" != 7f454c46 ]; then
    say "no ELF vmlinux inside $vmlinuz; booting the bzImage"
    cp "$vmlinuz" "$KDIR/vmlinux"
  fi
  echo "$KV" > "$KDIR/kv"
  rm -rf "$tmp"
  touch "$KDIR/ready"
  echo "$pkg-$ver" > "$CACHE/kernel/current"
  # older kernels and the base images built from them go
  find "$CACHE/kernel" -mindepth 1 -maxdepth 1 -type d ! -path "$KDIR" -exec rm -rf {} +
  find "$CACHE" -maxdepth 1 -name 'base-*.cpio' ! -name "base-$KV-*" -delete
}

# ---------------------------------------------------------------- base initramfs (cached)

# copy_with_libs FILE DESTROOT [DEST-PATH]: a dynamically linked program and every shared
# library it loads, at the same paths
copy_with_libs() {
  local f=$1 root=$2 dest=${3:-$1} l
  install -D -m755 "$f" "$root$dest"
  for l in $(ldd "$f" 2>/dev/null | awk '/=> \// {print $3} /^\t\/[^ ]+ \(/ {print $1}'); do
    [ -e "$root$l" ] || install -D -m755 "$(readlink -f "$l")" "$root$l"
  done
}

ensure_base() {
  local key tmp mods m p
  key=$( { echo "$KV"; echo $MODULES; echo $TOOLS
           dpkg-query -W busybox-static smartmontools sg3-utils nvme-cli libc6 2>/dev/null; } | sha256sum | cut -c1-16)
  BASE=$CACHE/base-$KV-$key.cpio
  [ -s "$BASE" ] && return 0
  say "building the base image (busybox, modules, peer tools) for kernel $KV"
  tmp=$(mktemp -d "$CACHE/base.XXXXXX")
  dpkg-deb --fsys-tarfile "$KDIR/kernel.deb" | tar -x -C "$tmp" "./lib/modules/$KV"
  busybox depmod -b "$tmp" "$KV" || die "depmod failed"
  mods=$tmp/lib/modules/$KV
  local R=$tmp/root
  mkdir -p "$R"/{bin,sbin,usr/bin,usr/sbin,lib64,etc,e2e,lib/modules/$KV}
  cp /bin/busybox "$R/bin/busybox"
  # module closure from modules.dep
  declare -A need=()
  add_module() {
    [ -n "${need[$1]:-}" ] && return; need[$1]=1
    local d; for d in $(awk -v m="$1:" '$1 == m {for (i = 2; i <= NF; i++) print $i}' "$mods/modules.dep"); do add_module "$d"; done
  }
  for m in $MODULES; do
    p=$(awk -F: -v n="$m" '{ b = $1; sub(/.*\//, "", b); sub(/\.ko.*/, "", b); gsub(/-/, "_", b); x = n; gsub(/-/, "_", x); if (b == x) { print $1; exit } }' "$mods/modules.dep")
    [ -n "$p" ] || die "kernel $KV has no module $m"
    add_module "$p"
  done
  for p in "${!need[@]}"; do install -D -m644 "$mods/$p" "$R/lib/modules/$KV/$p"; grep "^$p:" "$mods/modules.dep"; done \
    > "$R/lib/modules/$KV/modules.dep"
  cp "$mods/modules.builtin" "$mods/modules.alias" "$R/lib/modules/$KV/"
  for p in $TOOLS; do copy_with_libs "$p" "$R"; done
  (cd "$R" && find . | cpio -o -H newc -R 0:0 --quiet) > "$BASE.tmp"
  mv "$BASE.tmp" "$BASE"
  rm -rf "$tmp"
  say "base image: ${#need[@]} modules, $(( $(stat -c %s "$BASE") / 1048576 )) MiB"
}

# ---------------------------------------------------------------- this run's overlay

build_overlay() {
  local OV=$WORK/overlay p f d
  rm -rf "$OV"; mkdir -p "$OV/e2e/tests" "$OV/opt/keldor"
  install -m755 "$HERE/guest/init.sh" "$OV/init"
  cp "$HERE/guest/lib.sh" "$HERE/guest/suite.sh" "$HERE/guest/report_parse.awk" "$HERE/disks.conf" "$OV/e2e/"
  cp "$HERE"/guest/tests/*.sh "$OV/e2e/tests/"
  gcc -static -O2 -Wall -Wextra -Werror -o "$OV/e2e/e2e_probe" "$HERE/probe/e2e_probe.c" || die "the probe does not build"
  gcc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$OV/e2e/nvme_format_shim.so" "$HERE/probe/nvme_format_shim.c" -ldl ||
    die "the NVMe shim does not build"
  FOUND_PROGRAMS=()
  for p in "${PROGRAMS[@]}"; do
    f=$BUILD/bin/$p
    [ -x "$f" ] || continue
    copy_with_libs "$f" "$OV" "/opt/keldor/$p"
    # symbols stay (sanitizer reports name functions), debug sections go: smaller image
    if [ "$(head -c4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then objcopy --strip-debug "$OV/opt/keldor/$p"; fi
    FOUND_PROGRAMS+=("$p")
  done
  # the program folder layout beside the programs: Language/, Skins/, settings files ...
  if [ -d "$BUILD/bin" ]; then
    for d in "$BUILD/bin"/*; do
      [ -e "$d" ] || continue
      if [ -d "$d" ]; then cp -r "$d" "$OV/opt/keldor/"
      elif [ -f "$d" ] && [ ! -x "$d" ]; then cp "$d" "$OV/opt/keldor/"; fi
    done
  fi
  (cd "$OV" && find . | cpio -o -H newc -R 0:0 --quiet) > "$WORK/overlay.cpio"
  # the kernel unpacks concatenated archives one after the other
  cat "$BASE" "$WORK/overlay.cpio" > "$WORK/initrd.cpio"
}

# ---------------------------------------------------------------- disk images

conf_rows() {
  awk -F'|' '/^[ \t]*(#|$)/ {next}
    { out = ""; for (i = 1; i <= NF; i++) { f = $i; gsub(/^[ \t]+|[ \t]+$/, "", f); out = out (i > 1 ? "|" : "") f }
      print out }' "$HERE/disks.conf"
}

make_images() {
  local label attach vendor model serial fw size role img
  rm -rf "$WORK/img"; mkdir -p "$WORK/img"
  while IFS='|' read -r label attach vendor model serial fw size role; do
    [ "$size" -gt 0 ] && [ "$attach" != scsi_debug ] || continue
    img=$WORK/img/$label.img
    truncate -s "${size}M" "$img"
    if [ "$label" = ahci ]; then
      # one 1 GiB Linux partition at 1 MiB holding an ext4 file system, built in place
      printf 'label: dos\nlabel-id: 0x1e2e0001\nstart=2048, size=2097152, type=83\n' | sfdisk -q "$img" ||
        die "sfdisk failed"
      mkfs.ext4 -q -F -L E2EDATA -U 1e2e0000-0000-4000-8000-00000000e2e0 \
        -E offset=1048576,lazy_itable_init=1,lazy_journal_init=1,nodiscard "$img" 1G || die "mkfs.ext4 failed"
    fi
    # NVMe namespaces: 1 MiB of random bytes at 1 MiB, whose checksum shows that a refused
    # command (FORMAT NVM) changed nothing
    case $attach in
      nvme*) head -c 1048576 /dev/urandom | dd of="$img" bs=1M seek=1 conv=notrunc status=none ||
               die "cannot write the pattern of $label" ;;
    esac
  done < <(conf_rows)
  # every read touching sector 2048 of the bad-sector disk fails with EIO
  printf '[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "2048"\nonce = "off"\n' > "$WORK/img/blkdebug.conf"
}

# QEMU arguments of one disk of the table, one per line (PORT: the AHCI port of an ahci* row,
# given in the order of the table)
disk_args() {
  local label=$1 attach=$2 vendor=$3 model=$4 serial=$5 fw=$6 port=$7 img=$WORK/img/$1.img
  local drv="if=none,format=raw,cache=unsafe,file=$img,id=d_$label"
  case $attach in
    ahci) printf '%s\n' -drive "$drv" -device "ide-hd,drive=d_$label,bus=ahci.$port,model=$model,serial=$serial,ver=$fw,rotation_rate=7200" ;;
    ahci-badsec) printf '%s\n' -blockdev "driver=raw,node-name=d_$label,file.driver=blkdebug,file.config=$WORK/img/blkdebug.conf,file.image.driver=file,file.image.filename=$img" \
                   -device "ide-hd,drive=d_$label,bus=ahci.$port,model=$model,serial=$serial,ver=$fw" ;;
    ahci-cdrom) printf '%s\n' -device "ide-cd,bus=ahci.$port,model=$model,serial=$serial" ;;
    piix) printf '%s\n' -drive "$drv" -device "ide-hd,drive=d_$label,bus=ide.0,unit=0,model=$model,serial=$serial,ver=$fw" ;;
    virtio-scsi) printf '%s\n' -drive "$drv" -device "scsi-hd,drive=d_$label,bus=vscsi.0,vendor=$vendor,product=$model,serial=$serial,ver=$fw" ;;
    lsi-scsi) printf '%s\n' -drive "$drv" -device "scsi-hd,drive=d_$label,bus=lsi.0,vendor=$vendor,product=$model,serial=$serial,ver=$fw" ;;
    # a -blockdev node outlives device_del, so device_add can plug the same disk back
    usb-storage) printf '%s\n' -blockdev "driver=raw,node-name=d_usb,cache.no-flush=on,file.driver=file,file.filename=$img" \
                   -device "usb-storage,bus=xhci.0,drive=d_usb,id=usbdisk,serial=$serial" ;;
    # QEMU's NVMe controller: model "QEMU NVMe Ctrl", its version as firmware, one namespace;
    # the second one reports "NVM subsystem reliability degraded" (critical warning bit 2)
    nvme) printf '%s\n' -drive "$drv" -device "nvme,drive=d_$label,serial=$serial" ;;
    nvme-critical) printf '%s\n' -drive "$drv" -device "nvme,drive=d_$label,serial=$serial,smart_critical_warning=4" ;;
    scsi_debug) ;;
    *) echo "disks.conf: unknown attach kind $attach" >&2; return 1 ;;
  esac
}

# ---------------------------------------------------------------- the guest's monitor

# hmp COMMAND: the monitor's answer without its banner, prompts and the echo of the command
hmp() {
  { printf '%s\n' "$1"; sleep 1; } | socat -T 5 - "UNIX-CONNECT:$WORK/monitor.sock" 2>&1 |
    tr -d '\r' | sed -e 's/\x1b\[[0-9;]*[A-Za-z]//g' |
    awk -v c="$1" '/^QEMU .* monitor/ {next}
      { while ((i = index($0, c)) > 0) $0 = substr($0, i + length(c)); sub(/^\(qemu\) */, "") }
      $0 != "" {print}' || true
}

# a request line from the guest: "<id> unplug usb" / "<id> replug usb" / "<id> hmp COMMAND"
handle_monitor() {
  local id=${1%% *} req=${1#* } cmd reply=$WORK/share/monitor
  mkdir -p "$reply"
  case $req in
    "unplug usb") cmd="device_del usbdisk" ;;
    "replug usb") cmd="device_add usb-storage,bus=xhci.0,drive=d_usb,id=usbdisk,serial=$USB_SERIAL" ;;
    hmp\ *) cmd=${req#hmp } ;;
    *) cmd= ;;
  esac
  if [ -n "$cmd" ]; then
    printf '(monitor) %s\n' "$cmd" >> "$WORK/console.log"
    hmp "$cmd" > "$reply/$id.tmp"
  else
    echo "unknown monitor request: $req" > "$reply/$id.tmp"
  fi
  mv "$reply/$id.tmp" "$reply/$id.reply"
}

read_console() {
  local line tq=$(usec)
  while IFS= read -r line; do
    line=${line%$'\r'}
    printf '%7s %s\n' "$(elapsed $tq)" "$line" >> "$WORK/console.log"
    case $line in
      *E2E_MONITOR\ *) handle_monitor "${line#*E2E_MONITOR }" ;;
      *E2E_TEST_END\ *) say "  ${line#*E2E_TEST_END }" ;;
      *E2E_DISKS_READY*) say "guest ready (${line#*E2E_DISKS_READY })" ;;
      *E2E_WAIT_*|*E2E_MOUNT_FAILED*|*E2E_NO_SHARE*) say "guest: ${line#*E2E_}" ;;
    esac
  done
}

# ---------------------------------------------------------------- boot

boot() {
  local SHARE=$WORK/share args=()
  rm -rf "$SHARE" "$WORK/console.log" "$WORK/monitor.sock"
  mkdir -p "$SHARE/out" "$SHARE/monitor"
  printf '%s\n' "$ONLY" > "$SHARE/only"
  : > "$WORK/console.log"
  USB_SERIAL=
  local label attach vendor model serial fw size role a port=0
  while IFS='|' read -r label attach vendor model serial fw size role; do
    mapfile -t a < <(disk_args "$label" "$attach" "$vendor" "$model" "$serial" "$fw" "$port") || die "bad disks.conf row $label"
    case $attach in ahci*) port=$((port + 1)) ;; esac
    args+=("${a[@]}")
    [ "$attach" = usb-storage ] && USB_SERIAL=$serial
  done < <(conf_rows)
  QEMU=(qemu-system-x86_64 -M pc -accel tcg -cpu max -smp "$SMP" -m "$MEM"
    -nodefaults -display none -no-reboot -serial stdio
    -monitor "unix:$WORK/monitor.sock,server=on,wait=off"
    -kernel "$KDIR/vmlinux" -initrd "$WORK/initrd.cpio"
    -append "console=ttyS0 quiet panic=-1 rdinit=/init"
    -device ahci,id=ahci -device virtio-scsi-pci,id=vscsi -device lsi53c895a,id=lsi
    -device qemu-xhci,id=xhci
    "${args[@]}"
    -virtfs "local,path=$SHARE,mount_tag=share,security_model=none,id=share")
  printf '%q ' "${QEMU[@]}" > "$WORK/qemu-cmdline.txt"
  say "booting kernel $KV (limit ${LIMIT}s, log: $WORK/console.log)"
  local tq=$(usec)
  set +e
  timeout --kill-after=10 "$LIMIT" "${QEMU[@]}" < /dev/null 2> "$WORK/qemu.stderr" | read_console
  QEMU_RC=${PIPESTATUS[0]}
  set -e
  BOOT_SECS=$(elapsed $tq)
  say "guest ended after ${BOOT_SECS}s (qemu exit status $QEMU_RC)"
}

# ---------------------------------------------------------------- the host's checks

# host_result NAME STATUS [DETAIL]: a result line as the guest writes them
host_result() {
  local out=$WORK/share/out
  if [ -n "${3:-}" ]; then echo "$2 $1 :: $3" >> "$out/results"; else echo "$2 $1" >> "$out/results"; fi
  say "  $2 $1"
}

# The JSON report of the guest's drives against the schema shipped in docs/ (validated as the
# unit tests validate the simulated drives' reports)
host_check_report_schema() { # LOG
  local doc=$WORK/share/out/report.json rc=0
  [ -s "$doc" ] || { echo "SKIP no report.json (the guest's report_json_metrics did not write it)"; return; }
  python3 "$ROOT/tests/programs/validate_json.py" "$ROOT/docs/report.schema.json" "$doc" >> "$1" 2>&1 || rc=$?
  case $rc in
    0) echo PASS ;;
    77) echo "SKIP python3-jsonschema with draft 2020-12 is not installed" ;;
    *) echo "FAIL report.json does not match docs/report.schema.json: $(head -1 "$1")" ;;
  esac
}

# The metrics of the guest's drives in the Prometheus text format, as promtool reads them
host_check_report_metrics() { # LOG
  local doc=$WORK/share/out/report.prom
  [ -s "$doc" ] || { echo "SKIP no report.prom (the guest's report_json_metrics did not write it)"; return; }
  command -v promtool > /dev/null || { echo "SKIP promtool (Debian package prometheus) is not installed"; return; }
  if promtool check metrics < "$doc" >> "$1" 2>&1; then echo PASS
  else echo "FAIL promtool check metrics: $(grep -v '^$' "$1" | head -1)"; fi
}

host_checks() {
  local name log line
  [ -d "$WORK/share/out" ] || return 0
  mkdir -p "$WORK/share/out/logs"
  for name in $HOST_TESTS; do
    if [ -n "$ONLY" ] && ! echo "$name" | grep -Eq -- "$ONLY"; then continue; fi
    log=$WORK/share/out/logs/$name.log; : > "$log"
    line=$("host_check_${name#host_}" "$log")
    case $line in
      PASS) host_result "$name" PASS ;;
      SKIP*) host_result "$name" SKIP "${line#SKIP }" ;;
      *) host_result "$name" FAIL "${line#FAIL }"; echo "${line#FAIL }" > "$WORK/share/out/logs/$name.diff" ;;
    esac
  done
}

# ---------------------------------------------------------------- summary

summarize() {
  local out=$WORK/share/out results=$WORK/share/out/results name line status detail
  local pass=0 failed=0 skipped=0 failures=()
  touch "$results"
  echo
  echo "== end-to-end tests (kernel $KV, programs: ${FOUND_PROGRAMS[*]:-none} from $BUILD/bin)"
  for name in $(sed -n 's/^run_test \([a-z0-9_]*\).*/\1/p' "$HERE/guest/suite.sh") $HOST_TESTS; do
    if [ -n "$ONLY" ] && ! echo "$name" | grep -Eq -- "$ONLY"; then continue; fi
    line=$(grep -E "^(PASS|FAIL|SKIP) $name( |\$)" "$results" | tail -1 || true)
    if [ -z "$line" ]; then
      line="FAIL $name :: no result: the guest stopped before this test ended (see the console)"
    fi
    status=${line%% *}
    if [ "$status" = SKIP ]; then
      for p in $REQUIRE; do
        case $line in *"$p is not built"*) status=FAIL; line="FAIL ${line#SKIP } (required)" ;; esac
      done
    fi
    case $status in
      PASS) pass=$((pass + 1)) ;;
      SKIP) skipped=$((skipped + 1)) ;;
      *) failed=$((failed + 1)); failures+=("$name") ;;
    esac
    printf '  %s\n' "${line/ :: / -- }"
  done
  local incomplete=
  if [ "$QEMU_RC" -eq 124 ] || [ "$QEMU_RC" -eq 137 ]; then
    incomplete="the guest exceeded the time limit of ${LIMIT}s and was stopped"
  elif [ ! -e "$out/done" ]; then
    incomplete="the guest stopped before the end of the suite (qemu exit status $QEMU_RC)"
  fi
  if [ -n "$incomplete" ] || [ $failed -gt 0 ]; then
    echo
    for name in "${failures[@]}"; do
      echo "== FAILED $name: what differed"
      sed 's/^/   /' "$out/logs/$name.diff" 2>/dev/null || echo "   (no record: the test did not end)"
      echo "-- last lines of its log ($out/logs/$name.log)"
      tail -n 40 "$out/logs/$name.log" 2>/dev/null | sed 's/^/   /'
    done
    echo "== guest console ($WORK/console.log)"
    cat "$WORK/console.log"
    if [ -s "$WORK/qemu.stderr" ]; then echo "== qemu stderr"; cat "$WORK/qemu.stderr"; fi
    [ -n "$incomplete" ] && echo "== INCOMPLETE: $incomplete"
    [ -n "$incomplete" ] && [ $failed -eq 0 ] && failed=1
  fi
  echo "== results, peer readings, reports and the guest's kernel log: $out (total $(elapsed)s, guest ${BOOT_SECS}s)"
  echo "e2e: $pass passed, $failed failed, $skipped skipped"
  [ $failed -eq 0 ]
}

# ---------------------------------------------------------------- main

mkdir -p "$CACHE" "$WORK"
exec 9> "$CACHE/.lock"
flock 9    # one preparation at a time per cache
ensure_packages
ensure_kernel
ensure_base
flock -u 9
make_images
build_overlay
say "prepared: kernel $KV, programs: ${FOUND_PROGRAMS[*]:-none}"
[ -n "$PREPARE_ONLY" ] && exit 0
QEMU_RC=0; BOOT_SECS=0
boot
host_checks
summarize
