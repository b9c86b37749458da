# Tests of rodar-report and devbroker against the real kernel's drives. Each skips while the
# program it needs is not in the build. The expectations that depend on wording are gathered
# here at the top, so that a change of the report's text is a change of one line.

# what a drive shows when no broker runs: its socket is not there, so the client learns it at
# once instead of waiting out the channel's time limit
CHANNEL_TIMEOUT_TEXT="Service connection error"
# the volume the guest mounts from the AHCI disk's first partition
VOLUME_MOUNT_POINT=/media/e2e-data
VOLUME_LABEL=E2EDATA
VOLUME_FS=ext4
VOLUME_GIB=1

# Bus type shown for each way of attaching a disk: libata with a SATA link is SATA, the PIIX
# controller's parallel ATA is ATA, USB mass storage is USB, any other SCSI host is SCSI.
expected_bus_type() {
  case $1 in
    ahci|ahci-badsec) echo SATA ;;
    piix) echo ATA ;;
    usb-storage) echo USB ;;
    virtio-scsi|lsi-scsi|scsi_debug) echo SCSI ;;
    nvme|nvme-critical) echo NVMe ;;
  esac
}

# Access types the detection finds, in ascending order, run as root:
# - libata disks (AHCI and PIIX): HDIO_DRIVE_CMD answers IDENTIFY ("RODAR PT"), ATA
#   PASS-THROUGH(12) reaches libata's SAT layer ("ATA PT"); the IDE pass-through ioctl
#   (HDIO_DRIVE_TASKFILE) has no driver left in current kernels; INQUIRY works ("SCSI PT").
#   SAT is probed only on USB and FireWire disks.
# - QEMU's SCSI disks and scsi_debug: no ATA behind them (A1h is ILLEGAL REQUEST, no HDIO
#   ioctls on their hosts), so INQUIRY only.
# - the USB disk: QEMU's bridge answers ATA PASS-THROUGH with 05/20/00 and every vendor bridge
#   CDB with ILLEGAL REQUEST, so no ATA access type at all.
# - NVMe namespaces: the controller's admin commands only.
expected_access_types() {
  case $1 in
    ahci|ahci-badsec|piix) echo "ATA PT; RODAR PT; SCSI PT" ;;
    nvme|nvme-critical) echo "NVMe ADMIN" ;;
    *) echo "SCSI PT" ;;
  esac
}

# sections each kind of disk has: ATA disks IDENTIFY and S.M.A.R.T.; scsi_debug its log pages;
# QEMU's SCSI and USB disks answer LOG SENSE with ILLEGAL REQUEST, so identify only; NVMe
# namespaces their controller's health log
expected_sections() {
  case $1 in
    ahci|ahci-badsec|piix) echo "identify smart" ;;
    scsi_debug) echo "identify logsense" ;;
    nvme|nvme-critical) echo "identify nvme" ;;
    *) echo "identify" ;;
  esac
}

REPORT_BIN=$E2E_PREFIX/rodar-report
BROKER_BIN=$E2E_PREFIX/devbroker

# ---------------------------------------------------------------- helpers

# run_report OUT [as_user] [ARGS...]: stdout to OUT, stderr to OUT.err; prints the exit status
run_report() {
  local out=$1 who=$2; shift 2
  if [ "$who" = user ]; then
    (cd /tmp && as_user "$REPORT_BIN $*") > "$out" 2> "$out.err"
  else
    (cd /tmp && "$REPORT_BIN" "$@") > "$out" 2> "$out.err"
  fi
  echo $?
}

report_facts() { awk -f "$E2E_DIR/report_parse.awk" "$1"; }
facts_devices() { awk -F'\t' '$1 == "S" {print $3}' "$1" | sort -u; }

# the name under which the report must show a disk: ATA and NVMe disks model and serial; other disks
# vendor and product (the product alone when it holds the vendor) and serial. A serial we did
# not set is taken from what the peer read.
expected_device_name() {
  local l=$1 vendor model serial vm
  vendor=$(conf_get $l vendor); model=$(conf_get $l model); serial=$(conf_get $l serial)
  [ "$serial" = "*" ] && serial=$(sed -n 's/^serial=//p' "$E2E_OUT/peers/$l.identity" 2>/dev/null)
  case $(conf_get $l attach) in
    ahci|ahci-badsec|piix|nvme|nvme-critical) vm=$model ;;
    *) case "$model" in *"$vendor"*) vm=$model ;; *) vm="$vendor $model" ;; esac ;;
  esac
  echo "$vm $serial" | sed 's/ *$//'
}

# the facts' device names that end with a disk's serial, or equal its expected name
report_device_of() { # FACTS LABEL
  local want; want=$(expected_device_name $2)
  awk -F'\t' -v w="$want" '$1 == "S" && $3 == w {print $3; exit}' "$1"
}

item_values() { awk -F'\t' -v d="$2" '$1 == "I" && $2 == d {print $5}' "$1"; }
has_value() { item_values "$1" "$2" | grep -qxF -- "$3"; }

# the root report, made once and kept for the later tests
ROOT_REPORT=$E2E_TMP/report-root.txt
make_root_report() {
  [ -s $ROOT_REPORT.facts ] && return 0
  local rc; rc=$(run_report $ROOT_REPORT root)
  echo $rc > $ROOT_REPORT.rc
  report_facts $ROOT_REPORT > $ROOT_REPORT.facts
  cp $ROOT_REPORT $E2E_OUT/report-root.txt
  cp $ROOT_REPORT.err $E2E_OUT/report-root.err
}

# The --json report, made once (with the command trace on standard error) and kept for the
# later tests and for the host, which checks it against docs/report.schema.json.
JSON_REPORT=$E2E_TMP/report.json
make_json_report() {
  [ -s $JSON_REPORT.rc ] && return 0
  (cd /tmp && RODAR_TRACE_COMMANDS=1 "$REPORT_BIN" --json) > $JSON_REPORT 2> $JSON_REPORT.err
  echo $? > $JSON_REPORT.rc
  cp $JSON_REPORT $E2E_OUT/report.json
  cp $JSON_REPORT.err $E2E_OUT/report-json.err
}

# json_drive FILE DEVICE: "key value" for each number, string or null of the drive whose
# "device" is DEVICE in a --json report; the members of an object-valued key come as
# "key.member value" (nvme_health.media_errors 0); arrays are left out. Reads the report's
# layout of two spaces an indent level: drives at 4, their keys at 6.
json_drive() {
  awk -v want="$2" '
    function value(line,    v) {
      v = substr(line, index(line, "\": ") + 3); sub(/,$/, "", v); gsub(/^"|"$/, "", v); return v
    }
    function key(line,    k) { k = line; sub(/^ *"/, "", k); sub(/".*/, "", k); return k }
    /^    \{/ { inside = 1; buf = ""; dev = ""; prefix = ""; next }
    /^    \}/ { if (inside && dev == want) printf "%s", buf; inside = 0; next }
    !inside { next }
    /^      "[a-z_]+": / {
      k = key($0); v = value($0); prefix = ""
      if (v == "{") { prefix = k "."; next }
      if (v == "[" || v == "[]" || v == "{}") next
      if (k == "device") dev = v
      buf = buf k " " v "\n"; next
    }
    /^        "[a-z_]+": / && prefix != "" {
      v = value($0); if (v != "{" && v != "[") buf = buf prefix key($0) " " v "\n"; next
    }
    /^      [}\]]/ { prefix = "" }
  ' "$1"
}
json_value() { json_drive "$1" "$2" | awk -v k="$3" '$1 == k { sub(/^[^ ]+ /, ""); print; exit }'; }

# listening Unix-domain sockets with a name (path or @abstract)
listening_unix_sockets() { awk 'NR > 1 && NF >= 8 && $4 == "00010000" {print $8}' /proc/net/unix | sort; }
# those that were not there when start_broker began
new_unix_sockets() {
  listening_unix_sockets | awk -v f=$E2E_TMP/sockets.before 'BEGIN { while ((getline l < f) > 0) old[l] = 1 } !($0 in old)'
}

# the broker in the foreground, as root; ready once it listens on a new Unix socket
BROKER_PID=
start_broker() {
  listening_unix_sockets > $E2E_TMP/sockets.before
  "$BROKER_BIN" --foreground > $E2E_TMP/devbroker.log 2>&1 &
  BROKER_PID=$!
  if ! wait_for '[ -n "$(new_unix_sockets)" ] || ! kill -0 $BROKER_PID 2>/dev/null' 30; then
    fail "devbroker listens on no Unix socket 30 s after its start"; stop_broker; return 1
  fi
  if ! kill -0 $BROKER_PID 2>/dev/null; then
    fail "devbroker ended at its start: $(tail -5 $E2E_TMP/devbroker.log | tr '\n' ' ')"; BROKER_PID=; return 1
  fi
  note "devbroker (pid $BROKER_PID) listens on $(new_unix_sockets | tr '\n' ' ')"
}
stop_broker() {
  [ -n "$BROKER_PID" ] || return 0
  kill -TERM $BROKER_PID 2>/dev/null
  wait_for "! kill -0 $BROKER_PID 2>/dev/null" 10 || { fail "devbroker did not end within 10 s of SIGTERM"; kill -KILL $BROKER_PID; }
  wait $BROKER_PID 2>/dev/null
  cp $E2E_TMP/devbroker.log $E2E_OUT/devbroker-$E2E_TEST.log
  check_no_sanitizer_report "devbroker" $E2E_TMP/devbroker.log
  BROKER_PID=
}

# ---------------------------------------------------------------- tests

# Command line: a usage error ends with status 1; -o FILE writes the same report that
# standard output carries, with the saved report's CR LF line ends.
test_report_cli() {
  require_program rodar-report
  local rc
  "$REPORT_BIN" --no-such-option > $E2E_TMP/cli-usage.txt 2>&1; rc=$?
  check_eq "exit status of a usage error" 1 $rc
  rc=$(run_report $E2E_TMP/cli-stdout.txt root)
  local rc2; rc2=$(run_report $E2E_TMP/cli-o.txt root -o $E2E_TMP/cli-file.txt)
  check_eq "exit status with -o" "$rc" "$rc2"
  tr -d '\r' < $E2E_TMP/cli-file.txt > $E2E_TMP/cli-file-lf.txt
  if ! cmp -s $E2E_TMP/cli-stdout.txt $E2E_TMP/cli-file-lf.txt; then
    fail "-o file differs from standard output: $(diff $E2E_TMP/cli-stdout.txt $E2E_TMP/cli-file-lf.txt | head -5 | tr '\n' ' ')"
  fi
  [ "$(grep -c $'\r$' $E2E_TMP/cli-file.txt)" = "$(wc -l < $E2E_TMP/cli-file.txt)" ] ||
    fail "-o file: not every line ends with CR LF"
  check_match "report title" '^Keldor report' "$(head -1 $E2E_TMP/cli-file.txt | tr -d '\r')"
  check_no_sanitizer_report rodar-report $E2E_TMP/cli-stdout.txt.err
}

# As root: exactly the disks of the table (not the CD-ROM, the loop device or the RAM disk),
# each under its name, with bus type, access types, capacity and firmware; ATA disks with
# IDENTIFY and S.M.A.R.T., scsi_debug with its log pages and 38 C, NVMe namespaces with their
# controller's health log; the mounted partition's volume. Every drive is good but the NVMe
# controller with the critical warning, the only one named on standard error.
test_report_root() {
  require_program rodar-report
  make_root_report
  local F=$ROOT_REPORT.facts l dev attach want got gib
  echo "exit status $(cat $ROOT_REPORT.rc)"; cat $ROOT_REPORT.err
  check_eq "exit status (one drive in danger)" 8 "$(cat $ROOT_REPORT.rc)"
  check_eq "standard error names the critical NVMe controller alone" \
    "rodar-report: $(expected_device_name nvme_crit): in danger" "$(sed 's/^\(.*: in danger\).*/\1/' $ROOT_REPORT.err)"
  check_no_sanitizer_report rodar-report $ROOT_REPORT.err
  echo "devices in the report:"; facts_devices $F
  check_eq "number of drives in the report" "$(conf_labels disk | wc -l)" "$(facts_devices $F | wc -l)"
  check_file_lacks "no CD-ROM in the report" $ROOT_REPORT "$(conf_get cdrom model)|$(conf_get cdrom serial)"
  check_file_lacks "no loop or RAM disk in the report" $ROOT_REPORT '(^|[^a-z])(loop[0-9]|ram[0-9])'
  # (one file of each drive's item values: every process start counts under TCG)
  local V=$E2E_TMP/root-values
  for l in $(conf_labels disk); do
    attach=$(conf_get $l attach)
    dev=$(report_device_of $F $l)
    if [ -z "$dev" ]; then fail "$l: no drive named '$(expected_device_name $l)'"; continue; fi
    : > $V
    awk -F'\t' -v d="$dev" -v v=$V '$1 == "S" && $3 == d {s = s (s == "" ? "" : " ") $2}
      $1 == "I" && $2 == d {print $5 > v} END {print s}' $F > $V.sections
    check_eq "$l sections" "$(expected_sections $attach)" "$(cat $V.sections)"
    grep -qxF -- "$(expected_bus_type $attach)" $V || fail "$l: no item with bus type '$(expected_bus_type $attach)'"
    grep -qxF -- "$(expected_access_types $attach)" $V || fail "$l: access types are not '$(expected_access_types $attach)' (values: $(tr '\n' '|' < $V))"
    [ "$(conf_get $l firmware)" = "*" ] || grep -qxF -- "$(conf_get $l firmware)" $V || fail "$l: no firmware '$(conf_get $l firmware)'"
    [ "$(conf_get $l serial)" = "*" ] || grep -qxF -- "$(conf_get $l serial)" $V || fail "$l: no serial '$(conf_get $l serial)'"
    gib=$(( $(conf_get $l size_mb) / 1024 ))
    grep -Eq "^$gib [^0-9 ]+\$" $V || fail "$l: no capacity '$gib <unit>' (values: $(tr '\n' '|' < $V))"
  done
  # ATA disks: the full IDENTIFY model (the kernel's INQUIRY cuts it to 16 characters)
  dev=$(report_device_of $F piix)
  [ -n "$dev" ] && { has_value $F "$dev" "$(conf_get piix model)" || fail "piix: the full model '$(conf_get piix model)' is not shown"; }
  # scsi_debug's temperature parameter: page 0Dh, parameter 0
  dev=$(report_device_of $F sdebug)
  got=$(awk -F'\t' -v d="$dev" '$1 == "L" && $2 == d && $3 == 13 && $4 == 0 {print $6}' $F)
  check_eq "scsi_debug temperature (Log Sense page 13 parameter 0)" 38 "$got"
  # the volume of the mounted partition, on the AHCI disk only
  dev=$(report_device_of $F ahci)
  local vh; vh=$(awk -F'\t' -v d="$dev" -v m="$VOLUME_MOUNT_POINT" '$1 == "H" && $2 == d && substr($3, length($3) - length(m) + 1) == m {print $3}' $F)
  if [ -z "$vh" ]; then fail "ahci: no volume heading ending in $VOLUME_MOUNT_POINT"
  else
    local vv; vv=$(awk -F'\t' -v d="$dev" -v h="$vh" '$1 == "I" && $2 == d && $3 == h {print $5}' $F)
    echo "$vv" | grep -qxF "$VOLUME_FS" || fail "volume: no file system '$VOLUME_FS' (values: $(echo "$vv" | tr '\n' '|'))"
    echo "$vv" | grep -qxF "$VOLUME_LABEL" || fail "volume: no label '$VOLUME_LABEL'"
    echo "$vv" | grep -Eq "^$VOLUME_GIB [^0-9 ]+\$" || fail "volume: no capacity '$VOLUME_GIB <unit>'"
  fi
  got=$(awk -F'\t' -v d="$dev" -v m="$VOLUME_MOUNT_POINT" '$1 == "H" && $2 != d && index($3, m) {print $2}' $F | sort -u)
  [ -z "$got" ] || fail "other drives show the volume of the AHCI disk: $(echo "$got" | tr '\n' '|')"
}

# Our S.M.A.R.T. values, identities and temperatures against what smartctl and sg_logs read
# from the same drives (rig_peers_ata, rig_peers_scsi).
test_report_peer_crosscheck() {
  require_program rodar-report
  make_root_report
  local F=$ROOT_REPORT.facts l dev p id value worst thr raw ours n
  for l in ahci ahci_bad piix big_ahci; do
    p=$E2E_OUT/peers/$l
    [ -s $p.smart ] || { fail "$l: no peer reading (rig_peers_ata did not run?)"; continue; }
    dev=$(report_device_of $F $l); [ -n "$dev" ] || { fail "$l: not in the report"; continue; }
    for k in model serial firmware; do
      has_value $F "$dev" "$(sed -n "s/^$k=//p" $p.identity)" || fail "$l: smartctl's $k '$(sed -n "s/^$k=//p" $p.identity)' not in our identify"
    done
    while read -r id value worst thr raw; do
      ours=$(awk -F'\t' -v d="$dev" -v i=$id '$1 == "A" && $2 == d && $3 == i {print $5, $7, $6, $8}' $F)
      check_eq "$l attribute $id value worst threshold raw" "$value $worst $thr $raw" "$ours"
    done < $p.smart
    n=$(awk -F'\t' -v d="$dev" '$1 == "A" && $2 == d' $F | wc -l)
    check_eq "$l number of attributes" "$(wc -l < $p.smart)" "$n"
  done
  for l in vscsi lsi usb sdebug big_scsi; do
    p=$E2E_OUT/peers/$l.identity
    dev=$(report_device_of $F $l); [ -n "$dev" ] || { fail "$l: not in the report"; continue; }
    rev=$(sed -n 's/^revision=//p' $p)
    has_value $F "$dev" "$rev" || fail "$l: sg_inq's revision '$rev' not in our identify"
  done
  for l in nvme nvme_crit; do
    p=$E2E_OUT/peers/$l.identity
    dev=$(report_device_of $F $l); [ -n "$dev" ] || { fail "$l: not in the report"; continue; }
    for k in model serial firmware; do
      has_value $F "$dev" "$(sed -n "s/^$k=//p" $p)" || fail "$l: nvme-cli's $k '$(sed -n "s/^$k=//p" $p)' not in our identify"
    done
  done
  dev=$(report_device_of $F sdebug)
  check_eq "scsi_debug temperature, ours against sg_logs" "$(cat $E2E_OUT/peers/sdebug.temperature)" \
    "$(awk -F'\t' -v d="$dev" '$1 == "L" && $2 == d && $3 == 13 && $4 == 0 {print $6}' $F)"
}

# As an ordinary user with devbroker running as root: the same report as root's (the broker
# hands over the disk handles and carries the ATA commands the kernel refuses the user).
test_report_user_with_broker() {
  require_program rodar-report devbroker
  make_root_report
  start_broker || return
  local rc; rc=$(run_report $E2E_TMP/report-user.txt user)
  stop_broker
  cp $E2E_TMP/report-user.txt $E2E_OUT/report-user.txt; cp $E2E_TMP/report-user.txt.err $E2E_OUT/report-user.err
  cat $E2E_TMP/report-user.txt.err
  check_eq "exit status as the user" "$(cat $ROOT_REPORT.rc)" "$rc"
  check_no_sanitizer_report rodar-report $E2E_TMP/report-user.txt.err
  # A volume's label and UUID come from the udev database, or else from the file system's
  # superblock, which only root may read; the guest runs no udev, so the user sees neither.
  local keep='/^\| Volume / {v = 1} /^\r?$/ {v = 0} v && /^\| (Label|Serial number) / {next} {print}'
  awk "$keep" $ROOT_REPORT > $E2E_TMP/report-root.cmp
  awk "$keep" $E2E_TMP/report-user.txt > $E2E_TMP/report-user.cmp
  if ! cmp -s $E2E_TMP/report-root.cmp $E2E_TMP/report-user.cmp; then
    fail "the user's report differs from root's: $(diff $E2E_TMP/report-root.cmp $E2E_TMP/report-user.cmp | grep '^[-+][^-+]' | head -6 | cut -c1-100 | tr '\n' ' ')"
    diff $E2E_TMP/report-root.cmp $E2E_TMP/report-user.cmp
  fi
}

# As an ordinary user without devbroker: the run ends in bounded time (the test's time limit)
# and says for each drive why it could not be read: the channel's time-out.
test_report_user_without_broker() {
  require_program rodar-report
  pidof devbroker > /dev/null && fail "a devbroker is running: $(pidof devbroker)"
  local rc all l d; rc=$(run_report $E2E_TMP/report-nobroker.txt user)
  all=$E2E_TMP/report-nobroker.all
  cat $E2E_TMP/report-nobroker.txt $E2E_TMP/report-nobroker.txt.err > $all
  cp $all $E2E_OUT/report-nobroker.txt
  cat $all
  check_no_sanitizer_report rodar-report $all
  [ "$rc" -ne 1 ] || fail "exit status 1 (usage error)"
  [ $(( rc & 16 )) -ne 0 ] || fail "exit status $rc: bit 4 (a drive seen but not read) not set"
  check_file_lacks "no drive section without access" $E2E_TMP/report-nobroker.txt ' identify:$'
  for l in $(conf_labels disk); do
    d=$(disk_dev $l)
    grep -F "$CHANNEL_TIMEOUT_TEXT" $all | grep -Eq "/dev/$d([^0-9]|\$)" ||
      fail "$l: no line names /dev/$d with '$CHANNEL_TIMEOUT_TEXT'"
  done
}

# The unreadable sectors through our transport: a surface scan (READ(10) of 64 KiB blocks) over
# LBA 2048 of the AHCI disk behind blkdebug and over scsi_debug's medium errors lists exactly
# the block that holds the bad sector as failed and sets exit bit 3. VERIFY(10) is sent over the
# same ranges, but neither QEMU's disks nor scsi_debug check the medium on VERIFY
# (rig_unreadable shows it), so there it cannot fail; a real drive's would.
SURFACE_SCAN_OPTION=--surface-scan
SCAN_BLOCK=128
surface_scan() { # DEV FIRST LAST read|verify
  local verify=; [ "$4" = verify ] && verify=--verify
  "$REPORT_BIN" $SURFACE_SCAN_OPTION --device "/dev/$1" --start "$2" --end "$(($3 + 1))" $verify
}
# the first LBAs of the failed blocks of a scan's summary
failed_blocks() {
  awk '/^Failed blocks:/ {f = 1; next} f && /^  LBA [0-9]+$/ {print $2; next} {f = 0}' "$1"
}
check_scan() { # LABEL FILE STATUS BAD_LBA
  local blocks; blocks=$(failed_blocks "$2" | tr '\n' ' ' | sed 's/ $//')
  [ $(( $3 & 8 )) -ne 0 ] || fail "$1: exit status $3 without bit 3 (a failed block)"
  [ -n "$blocks" ] || { fail "$1: no failed block in the summary"; return; }
  local b ok=0
  for b in $blocks; do
    if [ "$b" -le "$4" ] && [ "$4" -lt $((b + SCAN_BLOCK)) ]; then ok=1
    elif ! awk -v b=$b -v n=$SCAN_BLOCK -v bad=$4 -v c=${5:-1} 'BEGIN {exit !(b <= bad + c - 1 && bad < b + n)}'; then
      fail "$1: block at LBA $b failed but holds none of the bad sectors"
    fi
  done
  [ $ok = 1 ] || fail "$1: the block holding LBA $4 is not among the failed ones ($blocks)"
}
test_report_unreadable_sector() {
  require_program rodar-report
  require_option rodar-report $SURFACE_SCAN_OPTION
  local d f rc
  d=$(disk_dev ahci_bad); f=$E2E_TMP/scan-ahci-read.txt
  surface_scan $d 1024 3071 read > $f 2>&1; rc=$?
  cat $f; check_no_sanitizer_report rodar-report $f
  check_scan ahci_bad $f $rc 2048
  d=$(disk_dev sdebug); f=$E2E_TMP/scan-sdebug-read.txt
  surface_scan $d 3072 5119 read > $f 2>&1; rc=$?
  cat $f; check_no_sanitizer_report rodar-report $f
  check_scan sdebug $f $rc 4096 8
  f=$E2E_TMP/scan-sdebug-verify.txt
  surface_scan $d 3072 5119 verify > $f 2>&1; rc=$?
  cat $f; check_no_sanitizer_report rodar-report $f
  [ "$rc" -ne 1 ] || fail "verify scan: usage error"
}

# The scan's reading speed against dd's direct reads of the same 64 MiB of scsi_debug, in the
# same run (printed, not judged: the machine's load decides it).
test_report_surface_scan_speed() {
  require_program rodar-report
  require_option rodar-report $SURFACE_SCAN_OPTION
  local d f rc dd_secs
  d=$(disk_dev sdebug); f=$E2E_TMP/scan-speed.txt
  # busybox's dd prints no time and its date no fractions: the uptime clock (1/100 s) times it
  local u0 u1
  u0=$(cut -d' ' -f1 /proc/uptime)
  dd if=/dev/$d of=/dev/null iflag=direct bs=64k skip=64 count=1024 2> $E2E_TMP/dd.txt || fail "dd failed"
  u1=$(cut -d' ' -f1 /proc/uptime)
  dd_secs=$(awk -v a=$u0 -v b=$u1 'BEGIN {d = b - a; if (d < 0.01) d = 0.01; print d}')
  surface_scan $d 8192 139263 read > $f 2>&1; rc=$?
  check_eq "exit status of the scan" 0 $rc
  tail -12 $f
  awk -v dd=$dd_secs '/^Overall:/ {
      bytes = $2; secs = $5; ddr = 67108864 / dd
      printf "scan %.1f MB/s, dd %.1f MB/s, scan/dd = %.0f %%\n", bytes / secs / 1e6, ddr / 1e6, 100 * (bytes / secs) / ddr }' $f |
    tee $E2E_OUT/scan-speed.txt
  [ -s $E2E_OUT/scan-speed.txt ] || fail "no Overall line in the scan's summary"
}

# Hot-plug seen by the programs: with the USB disk unplugged the report leaves it out, plugged
# back it is there again under the same name, the other drives unchanged.
test_report_hotplug() {
  require_program rodar-report
  make_root_report
  local name others before after
  name=$(expected_device_name usb)
  others=$E2E_TMP/hotplug-others
  facts_devices $ROOT_REPORT.facts | grep -vxF "$name" > $others.want
  host_monitor unplug usb
  wait_for '[ -z "$(disk_dev usb)" ]' 30 || fail "USB disk still present after unplug"
  run_report $E2E_TMP/report-unplugged.txt root > /dev/null
  report_facts $E2E_TMP/report-unplugged.txt > $E2E_TMP/report-unplugged.facts
  facts_devices $E2E_TMP/report-unplugged.facts | grep -qxF "$name" && fail "unplugged USB disk still listed"
  facts_devices $E2E_TMP/report-unplugged.facts > $others.got
  cmp -s $others.want $others.got || fail "other drives changed while the USB disk was out: $(diff $others.want $others.got | tr '\n' ' ')"
  host_monitor replug usb
  wait_for '[ -n "$(disk_dev usb)" ]' 30 || fail "USB disk not back after replug"
  run_report $E2E_TMP/report-replugged.txt root > /dev/null
  report_facts $E2E_TMP/report-replugged.txt > $E2E_TMP/report-replugged.facts
  facts_devices $E2E_TMP/report-replugged.facts | grep -qxF "$name" || fail "replugged USB disk '$name' not listed"
}

# Hot-plug seen by a running program: the udev monitor's remove and add events make a
# device-list update drop the USB drive and add it back. Needs a mode of rodar-report that
# keeps running and prints each update of its device list (no udev daemon runs in the guest:
# the monitor has to listen to the kernel's own events).
WATCH_OPTION=--watch
test_report_hotplug_monitor() {
  require_program rodar-report
  require_option rodar-report $WATCH_OPTION
  local name out=$E2E_TMP/watch.txt pid n
  name=$(expected_device_name usb)
  "$REPORT_BIN" $WATCH_OPTION > $out 2>&1 &
  pid=$!
  wait_for "grep -qF '$name' $out" 60 || fail "the running program never listed '$name'"
  n=$(wc -l < $out)
  host_monitor unplug usb
  wait_for "tail -n +$((n + 1)) $out | grep -qF '$name'" 60 || fail "no device-list update naming '$name' after the unplug"
  n=$(wc -l < $out)
  host_monitor replug usb
  wait_for "tail -n +$((n + 1)) $out | grep -qF '$name'" 60 || fail "no device-list update naming '$name' after the replug"
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
  cat $out
  check_no_sanitizer_report rodar-report $out
}

# After scsi_debug's informational exceptions test is on (rig_failure_prediction): that drive
# is in danger (exit status bit 3) and its page 2Fh parameter 0 carries ASC 5Dh; the other
# drives read as before.
test_report_failure_prediction() {
  require_program rodar-report
  make_root_report
  local rc dev F=$E2E_TMP/report-danger.facts
  grep -q 'IE asc = 0x5d' $E2E_OUT/peers/sdebug.logs2f-after-test.txt 2>/dev/null ||
    fail "scsi_debug predicts no failure (rig_failure_prediction did not run or failed)"
  rc=$(run_report $E2E_TMP/report-danger.txt root)
  cp $E2E_TMP/report-danger.txt $E2E_OUT/report-danger.txt
  report_facts $E2E_TMP/report-danger.txt > $F
  echo "exit status $rc"; cat $E2E_TMP/report-danger.txt.err
  [ $(( rc & 8 )) -ne 0 ] || fail "exit status $rc: bit 3 (danger) not set"
  [ "$rc" -ne 1 ] || fail "exit status 1 (usage error)"
  check_file_has "scsi_debug named in danger on standard error" $E2E_TMP/report-danger.txt.err \
    "^rodar-report: $(expected_device_name sdebug): in danger"
  dev=$(report_device_of $F sdebug)
  check_match "scsi_debug page 47 parameter 0 raw bytes begin with ASC 5D" '^5D ' \
    "$(awk -F'\t' -v d="$dev" '$1 == "L" && $2 == d && $3 == 47 && $4 == 0 {print $7}' $F)"
  awk -F'\t' -v d="$dev" '$2 != d && $1 != "S"' $ROOT_REPORT.facts | grep -v "$(expected_device_name usb)" > $E2E_TMP/others.before
  awk -F'\t' -v d="$dev" '$2 != d && $1 != "S"' $F | grep -v "$(expected_device_name usb)" > $E2E_TMP/others.after
  cmp -s $E2E_TMP/others.before $E2E_TMP/others.after ||
    fail "other drives changed: $(diff $E2E_TMP/others.before $E2E_TMP/others.after | grep '^[-+][^-+]' | head -4 | tr '\n' ' ')"
}

# --json and --metrics on the real drives: the same exit status as the text report, every disk
# of the table once under its device node, with its state; the metrics name the NVMe controller
# in danger. The host checks report.json against the schema and report.prom with promtool.
test_report_json_metrics() {
  require_program rodar-report
  require_option rodar-report --metrics
  make_root_report
  make_json_report
  local rc l d n=0 prom=$E2E_OUT/report.prom
  check_eq "exit status of --json, as the text report's" "$(cat $ROOT_REPORT.rc)" "$(cat $JSON_REPORT.rc)"
  check_no_sanitizer_report rodar-report $JSON_REPORT.err
  check_match "the document's exit_status" "^  \"exit_status\": $(cat $ROOT_REPORT.rc),\$" "$(cat $JSON_REPORT)"
  # each drive's device node and name, in one pass over the document
  awk '/^      "device": / {d = $2} /^      "name": / {sub(/^      "name": /, ""); print d, $0}' $JSON_REPORT |
    tr -d '",' > $E2E_TMP/json-names
  for l in $(conf_labels disk); do
    d=$(disk_dev $l); n=$((n + 1))
    check_eq "$l: its name in the JSON report" "$(expected_device_name $l)" \
      "$(awk -v d=/dev/$d '$1 == d {sub(/^[^ ]+ /, ""); print}' $E2E_TMP/json-names)"
  done
  check_eq "drives in the JSON report" $n "$(wc -l < $E2E_TMP/json-names)"
  d=$(disk_dev nvme_crit)
  check_eq "nvme_crit state" danger "$(json_value $JSON_REPORT /dev/$d state)"
  for l in nvme big_ahci ahci; do
    check_eq "$l state" good "$(json_value $JSON_REPORT /dev/$(disk_dev $l) state)"
  done
  rc=$(run_report $E2E_TMP/metrics.out root --metrics --output $prom)
  cat $E2E_TMP/metrics.out.err
  check_eq "exit status of --metrics, as the text report's" "$(cat $ROOT_REPORT.rc)" "$rc"
  check_no_sanitizer_report rodar-report $E2E_TMP/metrics.out.err
  [ -s $prom ] || { fail "--metrics --output wrote no file"; return; }
  grep '^rodar_drive_state{' $prom | grep -F "device=\"/dev/$d\"" | grep -F 'state="danger"' | grep -q ' 1$' ||
    fail "no rodar_drive_state of 1 for state danger of /dev/$d: $(grep -F "/dev/$d" $prom | grep '^rodar_drive_state' | tr '\n' ' ')"
  check_eq "drives with a capacity metric" $n "$(grep -c '^rodar_drive_capacity_bytes{' $prom)"
  # a metric is the JSON report's value: the 3 TiB disk's capacity, the NVMe temperature
  metric_of() { grep "^$1{" $prom | grep -F "device=\"/dev/$2\"" | awk '{print $NF}'; }
  d=$(disk_dev big_scsi)
  check_eq "big_scsi capacity metric" "$(json_value $JSON_REPORT /dev/$d capacity_bytes)" "$(metric_of rodar_drive_capacity_bytes $d)"
  d=$(disk_dev nvme)
  check_eq "nvme temperature metric" "$(json_value $JSON_REPORT /dev/$d temperature_celsius)" "$(metric_of rodar_drive_temperature_celsius $d)"
}

# The 3 TiB disks, past what READ CAPACITY(10) and 32-bit LBAs address, as a SCSI disk and
# behind libata: our capacity equals sg_readcap's and the block layer's; a read and a verify
# scan of the last 2048 sectors pass with READ(16) / VERIFY(16) (never a 10-byte command) and
# reach the last block. The AHCI disk's own verdict (S.M.A.R.T. RETURN STATUS, sent with the
# registers returned) is asked and the disk is good, as smartctl -H says.
test_report_large_disks() {
  require_program rodar-report
  require_option rodar-report $SURFACE_SCAN_OPTION
  make_json_report
  local l d f rc blocks len size first last op cdb
  for l in big_scsi big_ahci; do
    d=$(disk_dev $l); [ -n "$d" ] || { fail "$l: disk missing"; continue; }
    f=$E2E_TMP/large-$l
    sg_readcap -l /dev/$d > $f.readcap 2>&1
    cat $f.readcap
    blocks=$(sed -n 's/.*Number of logical blocks=\([0-9]*\).*/\1/p' $f.readcap)
    len=$(sed -n 's/.*Logical block length=\([0-9]*\) bytes.*/\1/p' $f.readcap)
    size=$(blockdev --getsize64 /dev/$d)
    check_eq "$l: sg_readcap's size against the block layer's" "$size" "$((blocks * len))"
    check_eq "$l: our capacity in bytes against sg_readcap -l" "$((blocks * len))" "$(json_value $JSON_REPORT /dev/$d capacity_bytes)"
    check_eq "$l: our capacity against blockdev --getsize64" "$size" "$(json_value $JSON_REPORT /dev/$d capacity_bytes)"
    check_eq "$l: our logical sector size" "$len" "$(json_value $JSON_REPORT /dev/$d logical_sector_size)"
    [ "$blocks" -gt 4294967296 ] || fail "$l: $blocks blocks: not past 32-bit LBAs"
    first=$((blocks - 2048)); last=$((blocks - 1))
    for op in read verify; do
      (RODAR_TRACE_COMMANDS=1 surface_scan $d $first $last $op) > $f.$op 2> $f.$op.err; rc=$?
      tail -5 $f.$op
      check_eq "$l: exit status of the $op scan of LBA $first-$last" 0 $rc
      check_no_sanitizer_report rodar-report $f.$op.err
      [ -z "$(failed_blocks $f.$op)" ] || fail "$l: $op scan lists failed blocks: $(failed_blocks $f.$op | tr '\n' ' ')"
      [ $op = read ] && cdb=88 || cdb=8F
      # the first and the last 64 KiB block: 16-byte LBA, 128 sectors
      for lba in $first $((blocks - SCAN_BLOCK)); do
        check_file_has "$l: $op of LBA $lba with a 16-byte command ($cdb)" $f.$op.err \
          "^CDB $cdb [0-9A-F]{2} $(printf '%016X' $lba | sed 's/../& /g')00 00 00 80 00 00\$"
      done
      check_file_lacks "$l: no 10-byte READ or VERIFY in the $op scan" $f.$op.err '^CDB (28|2F) '
    done
  done
  # S.M.A.R.T. RETURN STATUS (B0h, features DAh) went to each ATA disk once with the JSON
  # report, in ATA PASS-THROUGH(12) with CK_COND (byte 2 bit 5), which brings the registers
  # back: every disk answered on the first try. The 3 TiB AHCI disk is good as the peer says.
  local ata=0 rs='^CDB A1 [0-9A-F]{2} [23][0-9A-F] DA 00 00 4F C2 [AB]0 B0 00 00$'
  for l in $(conf_labels disk); do
    case $(conf_get $l attach) in ahci|ahci-badsec|piix) ata=$((ata + 1)) ;; esac
  done
  grep -E "$rs" $JSON_REPORT.err | sort | uniq -c
  check_eq "S.M.A.R.T. RETURN STATUS commands with CK_COND, one per ATA disk" $ata "$(grep -cE "$rs" $JSON_REPORT.err)"
  check_file_lacks "no RETURN STATUS error" $JSON_REPORT.err 'return status error|S.M.A.R.T. status'
  # the peers' reading of the rig test, or a reading of its own when that test did not run
  local health=$E2E_OUT/peers/big_ahci.health.txt
  if [ ! -s $health ]; then
    health=$E2E_TMP/big_ahci.health.txt
    smartctl -H /dev/$(disk_dev big_ahci) > $health 2>&1
  fi
  check_file_has "big_ahci: smartctl -H PASSED" $health 'self-assessment test result: PASSED'
  check_eq "big_ahci: our state" good "$(json_value $JSON_REPORT /dev/$(disk_dev big_ahci) state)"
  check_eq "big_ahci: the drive's own verdict in the JSON report, as smartctl -H" passed \
    "$(json_value $JSON_REPORT /dev/$(disk_dev big_ahci) smart_status)"
}
