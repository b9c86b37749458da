# Helpers of the guest-side test runner (busybox sh). Sourced by init.sh and by every test.
#
# A test is a shell function test_<name> in one of /e2e/tests/*.sh. run_test runs it in its
# own shell under a time limit, with its output in $E2E_OUT/logs/<name>.log; the function
# records every difference with fail (and goes on, so that one run shows all of them), or
# ends with skip "reason". The status a test function returns does not count; a shell that
# ends early (a syntax error, a killed test) does. The result line goes to $E2E_OUT/results:
#   PASS <name>
#   FAIL <name> :: <first difference>
#   SKIP <name> :: <reason>
# and the differences, one per line, to $E2E_OUT/logs/<name>.diff.

E2E_DIR=${E2E_DIR:-/e2e}
E2E_OUT=${E2E_OUT:-/mnt/share/out}
E2E_SHARE=${E2E_SHARE:-/mnt/share}
E2E_TMP=${E2E_TMP:-/tmp/e2e}
E2E_PREFIX=${E2E_PREFIX:-/opt/keldor}
PROBE=$E2E_DIR/e2e_probe

uptime_s() { cut -d' ' -f1 /proc/uptime; }
console() { echo "$*" > /dev/console; }

# ---------------------------------------------------------------- results

fail() {
  echo "DIFF: $*"
  echo "$*" >> "$E2E_OUT/logs/$E2E_TEST.diff"
}

skip() {
  echo "$*" > "$E2E_OUT/logs/$E2E_TEST.skip"
  exit 77
}

note() { echo "-- $*"; }

# check_eq WHAT EXPECTED ACTUAL
check_eq() {
  if [ "$2" = "$3" ]; then note "ok: $1 = '$3'"; else fail "$1: expected '$2', got '$3'"; fi
}

# check_match WHAT REGEX ACTUAL (extended regular expression, whole text searched)
check_match() {
  if printf '%s\n' "$3" | grep -Eq -- "$2"; then note "ok: $1 ~ /$2/"
  else fail "$1: expected to match /$2/, got '$(printf '%s' "$3" | head -c 300)'"; fi
}

# check_file_has WHAT FILE REGEX / check_file_lacks WHAT FILE REGEX
check_file_has() {
  if grep -Eq -- "$3" "$2"; then note "ok: $1"; else fail "$1: no line of $(basename "$2") matches /$3/"; fi
}
check_file_lacks() {
  if grep -Eq -- "$3" "$2"; then fail "$1: $(basename "$2") has: $(grep -E -- "$3" "$2" | head -1)"
  else note "ok: $1"; fi
}

# run_test NAME [SECONDS]: one named test, isolated in its own shell, killed after SECONDS.
run_test() {
  local name=$1 limit=${2:-120} rc status detail t0
  if [ -n "${E2E_ONLY:-}" ] && ! echo "$name" | grep -Eq -- "$E2E_ONLY"; then return 0; fi
  mkdir -p "$E2E_OUT/logs" "$E2E_TMP"
  rm -f "$E2E_OUT/logs/$name.diff" "$E2E_OUT/logs/$name.skip"
  console "E2E_TEST_START $name t=$(uptime_s)"
  t0=$(uptime_s)
  E2E_TEST=$name timeout -s KILL "$limit" /bin/sh -c '
    . "$E2E_DIR/lib.sh"
    for f in "$E2E_DIR"/tests/*.sh; do . "$f"; done
    set +e
    test_$E2E_TEST
    exit 0' > "$E2E_OUT/logs/$name.log" 2>&1
  rc=$?
  if [ $rc -eq 77 ]; then
    status=SKIP; detail=$(head -1 "$E2E_OUT/logs/$name.skip" 2>/dev/null)
  elif [ $rc -eq 137 ] || [ $rc -eq 124 ]; then
    status=FAIL; detail="killed after its time limit of ${limit}s (log: logs/$name.log)"
    echo "$detail" >> "$E2E_OUT/logs/$name.diff"
  elif [ -s "$E2E_OUT/logs/$name.diff" ]; then
    status=FAIL; detail=$(head -1 "$E2E_OUT/logs/$name.diff")
  elif [ $rc -ne 0 ]; then
    status=FAIL; detail="the test's shell ended with status $rc (log: logs/$name.log)"
    echo "$detail" >> "$E2E_OUT/logs/$name.diff"
  else
    status=PASS; detail=
  fi
  local secs; secs=$(awk -v a="$t0" -v b="$(uptime_s)" 'BEGIN{printf "%.1f", b-a}')
  if [ -n "$detail" ]; then
    echo "$status $name :: $detail" >> "$E2E_OUT/results"
  else
    echo "$status $name" >> "$E2E_OUT/results"
  fi
  echo "$name ${secs}s" >> "$E2E_OUT/timings"
  console "E2E_TEST_END $status $name ${secs}s"
}

# ---------------------------------------------------------------- the disk table

# conf_rows: the rows of disks.conf, fields trimmed, joined by "|"
CONF_AWK='/^[ \t]*(#|$)/ {next}
  { for (i = 1; i <= NF; i++) { t = $i; gsub(/^[ \t]+|[ \t]+$/, "", t); $i = t } }'
conf_rows() { awk -F'|' -v OFS='|' "$CONF_AWK { print }" "$E2E_DIR/disks.conf"; }
# conf_get LABEL FIELD (label attach vendor model serial firmware size_mb role): from shell
# variables CONF_<label>_<field> read once per shell (process starts are slow under TCG)
conf_load() {
  eval "$(awk -F'|' -v OFS='|' "$CONF_AWK"'
    { split("label attach vendor model serial firmware size_mb role", n, " ")
      for (i = 1; i <= 8; i++) { v = $i; gsub(/\047/, "", v); printf "CONF_%s_%s=\047%s\047\n", $1, n[i], v } }' "$E2E_DIR/disks.conf")"
  CONF_LOADED=1
}
conf_get() {
  [ -n "${CONF_LOADED:-}" ] || conf_load
  eval "echo \"\${CONF_${1}_$2}\""
}
conf_labels() { # [ROLE]
  conf_rows | awk -F'|' -v r="${1:-}" 'r == "" || $8 == r { print $1 }'
}

# ---------------------------------------------------------------- sysfs facts of a disk

sysfs_trim() { [ -r "$1" ] && sed -e 's/[[:space:]]*$//' -e 's/^[[:space:]]*//' "$1"; }

# serial of a block device: an NVMe namespace's from its controller (or subsystem), VPD page
# 80h as the kernel cached it, else the USB device's serial string for a disk behind a USB bridge
disk_serial() {
  local b=/sys/block/$1 d
  case $1 in nvme*) sysfs_trim $b/device/serial; return ;; esac
  if [ -r $b/device/vpd_pg80 ]; then
    tail -c +5 $b/device/vpd_pg80 | tr -d '\000' | sed -e 's/^ *//' -e 's/ *$//'
    return
  fi
  d=$(readlink -f $b/device)
  while [ "$d" != / ] && [ -n "$d" ]; do
    if [ -r "$d/idVendor" ]; then sysfs_trim "$d/serial"; return; fi
    d=${d%/*}
  done
}

# the USB device (sysfs directory) a disk hangs below, if any
disk_usb_device() {
  local d; d=$(readlink -f /sys/block/$1/device)
  while [ "$d" != / ] && [ -n "$d" ]; do
    [ -r "$d/idVendor" ] && { echo "$d"; return; }
    d=${d%/*}
  done
}

# disk_is LABEL NAME: whether block device NAME is the disk of the table
disk_is() {
  local attach model serial b=/sys/block/$2
  [ -e $b/device/model ] || return 1
  attach=$(conf_get "$1" attach); model=$(conf_get "$1" model); serial=$(conf_get "$1" serial)
  if [ "$attach" = scsi_debug ] || [ "$serial" = "*" ]; then
    [ "$(sysfs_trim $b/device/model)" = "$(echo "$model" | cut -c1-16)" ]
  else
    [ "$(disk_serial $2)" = "$serial" ]
  fi
}

# disk_dev LABEL: the kernel name (sda ...) of a disk of the table, empty when absent. The
# last answer is kept and checked again first (a re-plugged disk may come back renamed); on a
# miss every block device is matched against the whole table at once (as disk_is matches one:
# process starts are slow under TCG, and a disk at a time grows with the square of the table).
disk_dev() {
  local cache=$E2E_TMP/dev.$1
  mkdir -p "$E2E_TMP"
  if [ -s $cache ] && disk_is "$1" "$(cat $cache)"; then cat $cache; return; fi
  disk_map_all
  [ -s $cache ] && cat $cache
}
disk_map_all() {
  local b n facts=$E2E_TMP/block-devices
  rm -f $E2E_TMP/dev.*
  : > $facts
  for b in /sys/block/sd* /sys/block/sr* /sys/block/nvme*; do
    [ -e $b/device/model ] || continue
    n=${b##*/}
    printf '%s|%s|%s\n' "$n" "$(sysfs_trim $b/device/model)" "$(disk_serial $n)" >> $facts
  done
  conf_rows | awk -F'|' -v dir="$E2E_TMP" -v facts=$facts '
    BEGIN { while ((getline l < facts) > 0) { k++; split(l, x, "|"); name[k] = x[1]; model[k] = x[2]; serial[k] = x[3] } }
    { for (i = 1; i <= k; i++) {
        if ($2 == "scsi_debug" || $5 == "*") hit = model[i] == substr($4, 1, 16)
        else hit = serial[i] == $5
        if (hit) { print name[i] > (dir "/dev." $1); close(dir "/dev." $1); break }
      } }'
}

# nvme_controller NAME: the controller (nvme0) of a namespace's block device (nvme0n1); the
# kernel names a subsystem of one controller after it
nvme_controller() { echo "${1%n*}"; }
is_nvme_attach() { case $1 in nvme*) return 0 ;; esac; return 1; }

# wait_for CONDITION-COMMAND SECONDS: poll every 0.2 s
# (the counters have names no caller uses: CONDITION is evaluated in this function's scope)
wait_for() {
  local _wf_i=0 _wf_n=$(($2 * 5))
  while [ $_wf_i -lt $_wf_n ]; do
    eval "$1" && return 0
    sleep 0.2; _wf_i=$((_wf_i + 1))
  done
  return 1
}

# ---------------------------------------------------------------- the host's QEMU monitor

# host_monitor COMMAND...: the host runs an HMP command (device_del, device_add, ...) on the
# guest's QEMU monitor and hands its answer back through the share
host_monitor() {
  local id="$(date +%s)-$$-$(head -c4 /dev/urandom | od -An -tx4 | tr -d ' ')"
  mkdir -p "$E2E_SHARE/monitor" 2>/dev/null
  console "E2E_MONITOR $id $*"
  if ! wait_for "[ -e '$E2E_SHARE/monitor/$id.reply' ]" 30; then
    echo "no answer from the host's monitor within 30 s"
    return 1
  fi
  cat "$E2E_SHARE/monitor/$id.reply"
}

# ---------------------------------------------------------------- our programs

program_path() { echo "$E2E_PREFIX/$1"; }
have_program() { [ -x "$E2E_PREFIX/$1" ]; }
require_program() {
  for p in "$@"; do
    have_program "$p" || skip "$p is not built yet (no $p in the build's bin/)"
  done
}
# a program's flag: require_option PROGRAM OPTION (from its --help text)
require_option() {
  "$E2E_PREFIX/$1" --help 2>&1 | grep -q -- "$2" || skip "$1 does not offer $2 yet"
}

# as_user COMMAND: run a command line as the ordinary user "nobody"
as_user() {
  su -s /bin/sh nobody -c "$*"
}

# sanitizer reports in a program's output are failures of their own
check_no_sanitizer_report() { # WHAT FILE
  if grep -Eq 'ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:' "$2"; then
    fail "$1: sanitizer report: $(grep -E 'Sanitizer|runtime error:' "$2" | head -3 | tr '\n' ' ')"
  fi
}
