# Tests of the guest itself: the disks, the kernel interfaces and the peer tools, as the
# programs' tests rely on them. They need none of our programs. The peers' readings are kept
# in $E2E_OUT/peers/ for the cross-check of our report.

# SCSI host driver (proc_name) behind each way of attaching a disk
expected_host_driver() {
  case $1 in
    ahci|ahci-badsec|ahci-cdrom) echo ahci ;;
    piix) echo ata_piix ;;
    virtio-scsi) echo virtio_scsi ;;
    lsi-scsi) echo sym53c8xx ;;
    usb-storage) echo usb-storage ;;
    scsi_debug) echo scsi_debug ;;
    nvme|nvme-critical) echo nvme ;;
  esac
}

link_speed_of() { # sdX: the sata_spd of the libata link above the disk
  local f; f=$(ls -d /sys/block/$1/device/../../../link*/ata_link/link*/sata_spd 2>/dev/null | head -1)
  [ -n "$f" ] && cat "$f"
}

host_driver_of() { # sdX|srX|nvmeXnY
  case $1 in nvme*) basename "$(readlink /sys/class/nvme/$(nvme_controller $1)/device/driver)"; return ;; esac
  local hctl; hctl=$(basename "$(readlink /sys/block/$1/device)")
  sysfs_trim /sys/class/scsi_host/host${hctl%%:*}/proc_name
}

# Every disk of disks.conf is there, attached where it should be, with the names and the
# capacity QEMU was given; besides them only the CD-ROM, a loop device and a RAM disk, which
# are there so that the programs' disk lists have something to leave out.
test_rig_disks() {
  local l d want_size got
  : > "$E2E_OUT/disks.map"
  for l in $(conf_labels disk); do
    d=$(disk_dev $l)
    if [ -z "$d" ]; then fail "$l: no disk with serial '$(conf_get $l serial)' / model '$(conf_get $l model)'"; continue; fi
    echo "$l $d" >> "$E2E_OUT/disks.map"
    [ "$(conf_get $l vendor)" = "*" ] || check_eq "$l vendor" "$(conf_get $l vendor)" "$(sysfs_trim /sys/block/$d/device/vendor)"
    check_eq "$l model (first 16 characters)" "$(conf_get $l model | cut -c1-16)" "$(sysfs_trim /sys/block/$d/device/model)"
    [ "$(conf_get $l serial)" = "*" ] || check_eq "$l serial" "$(conf_get $l serial)" "$(disk_serial $d)"
    want_size=$(( $(conf_get $l size_mb) * 2048 ))
    check_eq "$l size in 512-byte sectors" "$want_size" "$(cat /sys/block/$d/size)"
    check_eq "$l host driver" "$(expected_host_driver $(conf_get $l attach))" "$(host_driver_of $d)"
  done
  local nvme=0
  for l in $(conf_labels disk); do is_nvme_attach $(conf_get $l attach) && nvme=$((nvme + 1)); done
  check_eq "number of sd disks" "$(( $(conf_labels disk | wc -l) - nvme ))" "$(ls -d /sys/block/sd* | wc -l)"
  check_eq "number of NVMe namespaces" "$nvme" "$(ls -d /sys/block/nvme* 2>/dev/null | wc -l)"
  # what tells SATA from parallel ATA in sysfs: every libata link has a sata_spd file, but
  # only a SATA link reports a speed there (a PATA link says "<unknown>")
  check_match "ahci: libata link speed" 'Gbps' "$(link_speed_of $(disk_dev ahci))"
  check_eq "piix: libata link speed" '<unknown>' "$(link_speed_of $(disk_dev piix))"
  # the distractors
  check_eq "CD-ROM model" "$(conf_get cdrom model)" "$(sysfs_trim /sys/block/sr0/device/model)"
  check_eq "CD-ROM type (5 = CD/DVD)" 5 "$(cat /sys/block/sr0/device/type 2>/dev/null)"
  [ -e /sys/block/loop0 ] && [ "$(cat /sys/block/loop0/size)" -gt 0 ] || fail "loop0 is not set up"
  [ -e /sys/block/ram0 ] || fail "ram0 is missing"
  cat "$E2E_OUT/disks.map"
}

# The ext4 partition of the AHCI disk is mounted and /proc/self/mountinfo says so, with the
# partition's device number: what the volume list of a disk is built from.
test_rig_volume() {
  local d p line
  d=$(disk_dev ahci); p=${d}1
  [ -n "$d" ] || { fail "no AHCI disk"; return; }
  check_eq "partition start sector" 2048 "$(cat /sys/block/$d/$p/start 2>/dev/null)"
  check_eq "partition size in sectors" 2097152 "$(cat /sys/block/$d/$p/size 2>/dev/null)"
  line=$(awk '$5 == "/media/e2e-data"' /proc/self/mountinfo)
  echo "mountinfo: $line"
  check_eq "mountinfo major:minor" "$(cat /sys/block/$d/$p/dev)" "$(echo "$line" | awk '{print $3}')"
  check_eq "mountinfo file system" ext4 "$(echo "$line" | awk '{for (i = 7; i <= NF; i++) if ($i == "-") {print $(i+1); exit}}')"
  check_eq "mountinfo source" "/dev/$p" "$(echo "$line" | awk '{for (i = 7; i <= NF; i++) if ($i == "-") {print $(i+2); exit}}')"
  # 1 GiB partition: the file system's own size is a little smaller
  local kb; kb=$(df -k /media/e2e-data | awk 'NR == 2 {print $2}')
  [ -n "$kb" ] && [ "$kb" -gt 900000 ] && [ "$kb" -le 1048576 ] || fail "ext4 size ${kb} KiB, expected about 1 GiB"
}

# smartctl (smartmontools) reads identity, health and attributes of the ATA disks through the
# kernel's SAT layer; what it reads is kept for the cross-check of our report:
#   peers/<label>.identity   model= serial= firmware= sectors=
#   peers/<label>.smart      id value worst threshold raw (raw as a 48-bit decimal number)
test_rig_peers_ata() {
  local l d f ids vopts
  for l in ahci ahci_bad piix big_ahci; do
    d=$(disk_dev $l); [ -n "$d" ] || { fail "$l: disk missing"; continue; }
    f=$E2E_OUT/peers/$l
    smartctl -x /dev/$d > $f.smartctl-x.txt 2>&1
    smartctl -i /dev/$d > $f.info.txt 2>&1
    {
      echo "model=$(sed -n 's/^Device Model: *//p' $f.info.txt)"
      echo "serial=$(sed -n 's/^Serial Number: *//p' $f.info.txt)"
      echo "firmware=$(sed -n 's/^Firmware Version: *//p' $f.info.txt)"
      echo "sectors=$(( $(sed -n 's/^User Capacity: *\([0-9,]*\) bytes.*/\1/p' $f.info.txt | tr -d ,) / 512 ))"
    } > $f.identity
    cat $f.identity
    check_eq "$l smartctl model" "$(conf_get $l model)" "$(sed -n 's/^model=//p' $f.identity)"
    check_eq "$l smartctl serial" "$(conf_get $l serial)" "$(sed -n 's/^serial=//p' $f.identity)"
    check_eq "$l smartctl firmware" "$(conf_get $l firmware)" "$(sed -n 's/^firmware=//p' $f.identity)"
    check_eq "$l smartctl sectors" "$(( $(conf_get $l size_mb) * 2048 ))" "$(sed -n 's/^sectors=//p' $f.identity)"
    check_file_has "$l S.M.A.R.T. enabled" $f.info.txt '^SMART support is: *Enabled'
    smartctl -H /dev/$d > $f.health.txt 2>&1
    check_file_has "$l health PASSED" $f.health.txt 'overall-health self-assessment test result: PASSED'
    # attribute table; a second read with every raw value as plain 48-bit decimal
    smartctl -A /dev/$d > $f.attributes.txt 2>&1
    ids=$(awk '/^ID#/ {t = 1; next} t && $1 ~ /^[0-9]+$/ {print $1}' $f.attributes.txt)
    vopts=; for i in $ids; do vopts="$vopts -v $i,raw48"; done
    smartctl -A $vopts /dev/$d > $f.attributes-raw48.txt 2>&1
    # smartctl prints VALUE, WORST and THRESH with leading zeros ("020"), which busybox awk
    # would read as octal numbers
    awk 'function dec(x) { sub(/^0+/, "", x); return x + 0 }
         /^ID#/ {t = 1; next} t && $1 ~ /^[0-9]+$/ {print $1, dec($4), dec($5), dec($6), $10}' \
      $f.attributes-raw48.txt > $f.smart
    cat $f.smart
    [ -s $f.smart ] || fail "$l: smartctl listed no attributes"
  done
}

# The SCSI disks seen by sg3_utils and smartctl: identity from INQUIRY and VPD 80h; scsi_debug's
# log pages with its 38 C; the QEMU SCSI disks have no log pages; behind the USB bridge there
# is no ATA PASS-THROUGH.
#   peers/<label>.identity  vendor= product= revision= serial=
#   peers/sdebug.temperature, peers/<label>.logpages (supported page codes, or "none")
test_rig_peers_scsi() {
  local l d f
  for l in vscsi lsi usb sdebug big_scsi; do
    d=$(disk_dev $l); [ -n "$d" ] || { fail "$l: disk missing"; continue; }
    f=$E2E_OUT/peers/$l
    sg_inq /dev/$d > $f.inq.txt 2>&1
    sg_inq -p 0x80 /dev/$d > $f.vpd80.txt 2>&1
    {
      echo "vendor=$(sed -n 's/^ *Vendor identification: *\(.*[^ ]\) *$/\1/p' $f.inq.txt)"
      echo "product=$(sed -n 's/^ *Product identification: *\(.*[^ ]\) *$/\1/p' $f.inq.txt)"
      echo "revision=$(sed -n 's/^ *Product revision level: *\(.*[^ ]\) *$/\1/p' $f.inq.txt)"
      echo "serial=$(sed -n 's/^ *Unit serial number: *\(.*[^ ]\) *$/\1/p' $f.vpd80.txt)"
    } > $f.identity
    cat $f.identity
    check_eq "$l INQUIRY vendor" "$(conf_get $l vendor)" "$(sed -n 's/^vendor=//p' $f.identity)"
    check_eq "$l INQUIRY product" "$(conf_get $l model)" "$(sed -n 's/^product=//p' $f.identity)"
    [ "$(conf_get $l firmware)" = "*" ] || check_eq "$l INQUIRY revision" "$(conf_get $l firmware)" "$(sed -n 's/^revision=//p' $f.identity)"
    [ "$(conf_get $l serial)" = "*" ] || [ $l = usb ] || check_eq "$l VPD 80h serial" "$(conf_get $l serial)" "$(sed -n 's/^serial=//p' $f.identity)"
    sg_logs -p 0 /dev/$d > $f.logs0.txt 2>&1
    if grep -q '^ *0x' $f.logs0.txt; then
      sed -n 's/^ *\(0x[0-9a-f]*\).*/\1/p' $f.logs0.txt | tr '\n' ' ' > $f.logpages
    else
      echo none > $f.logpages
    fi
    echo "log pages: $(cat $f.logpages)"
  done
  f=$E2E_OUT/peers
  check_eq "QEMU virtio-scsi disk log pages" none "$(cat $f/vscsi.logpages)"
  check_eq "QEMU LSI disk log pages" none "$(cat $f/lsi.logpages)"
  check_match "scsi_debug log pages" '0x0d .*0x2f' "$(cat $f/sdebug.logpages)"
  d=$(disk_dev sdebug)
  sg_logs -p 0x0d /dev/$d > $f/sdebug.logs0d.txt 2>&1
  sed -n 's/.*Current temperature *= *\([0-9]*\) C.*/\1/p' $f/sdebug.logs0d.txt > $f/sdebug.temperature
  check_eq "scsi_debug temperature (sg_logs)" 38 "$(cat $f/sdebug.temperature)"
  smartctl -a /dev/$d > $f/sdebug.smartctl-a.txt 2>&1
  check_file_has "scsi_debug temperature (smartctl)" $f/sdebug.smartctl-a.txt 'Current Drive Temperature: *38 C'
  sg_logs -p 0x2f /dev/$d > $f/sdebug.logs2f.txt 2>&1
  check_file_has "scsi_debug informational exceptions page, no failure predicted" \
    $f/sdebug.logs2f.txt 'IE asc = 0x0, ascq = 0x0'
  # the USB bridge answers no ATA PASS-THROUGH: smartctl's SAT mode fails there
  d=$(disk_dev usb)
  smartctl -d sat -i /dev/$d > $f/usb.smartctl-sat.txt 2>&1
  check_file_lacks "USB disk: no ATA identity through SAT" $f/usb.smartctl-sat.txt '^Device Model:'
}

# The unreadable sectors: READ(10) over LBA 2048 of the AHCI disk behind blkdebug and over
# scsi_debug's medium errors (4096-4103) fails, the neighbours read fine. VERIFY(10) passes
# over both: the emulations check no medium on VERIFY.
test_rig_unreadable() {
  local d f=$E2E_OUT/peers/unreadable.txt
  : > $f
  d=$(disk_dev ahci_bad)
  for lba in 2047 2048 2049; do echo "ahci_bad $lba $($PROBE read /dev/$d $lba 1)" >> $f; done
  echo "ahci_bad 2048 $($PROBE verify /dev/$d 2048 1)" >> $f
  d=$(disk_dev sdebug)
  for lba in 4095 4096 4103 4104; do echo "sdebug $lba $($PROBE read /dev/$d $lba 1)" >> $f; done
  echo "sdebug 4096 $($PROBE verify /dev/$d 4096 1)" >> $f
  cat $f
  check_file_has "ahci_bad: LBA 2047 reads" $f '^ahci_bad 2047 READ_10 pass .* good$'
  check_file_has "ahci_bad: LBA 2048 fails" $f '^ahci_bad 2048 READ_10 pass .* error$'
  check_file_has "ahci_bad: LBA 2049 reads" $f '^ahci_bad 2049 READ_10 pass .* good$'
  check_file_has "sdebug: LBA 4095 reads" $f '^sdebug 4095 READ_10 pass .* good$'
  check_file_has "sdebug: LBA 4096 MEDIUM ERROR" $f '^sdebug 4096 READ_10 pass .*sense=03/11/00 error$'
  check_file_has "sdebug: LBA 4103 MEDIUM ERROR" $f '^sdebug 4103 READ_10 pass .*sense=03/11/00 error$'
  check_file_has "sdebug: LBA 4104 reads" $f '^sdebug 4104 READ_10 pass .* good$'
  # VERIFY(10) with BYTCHK=0 leaves the check to the drive, and neither emulation reads the
  # medium for it: when this changes, the surface test's VERIFY can be checked here too
  check_file_has "ahci_bad: VERIFY over LBA 2048 passes (QEMU checks no medium)" $f '^ahci_bad 2048 VERIFY_10 pass .* good$'
  check_file_has "sdebug: VERIFY over LBA 4096 passes (scsi_debug checks no medium)" $f '^sdebug 4096 VERIFY_10 pass .* good$'
}

# What the kernel lets an ordinary user do with a disk handle that root opened for reading
# and writing (the handle devbroker passes on): the safe SCSI commands and ATA
# PASS-THROUGH(12) pass, ATA PASS-THROUGH(16), vendor bridge CDBs and HDIO_DRIVE_CMD do not.
# With a handle opened only for reading, A1h and MODE SELECT are refused too. Root may do all.
test_rig_privileges() {
  local d f=$E2E_TMP/perm
  d=$(disk_dev ahci)
  as_user "cat /dev/$d > /dev/null" > $f.open 2>&1 && fail "nobody could open /dev/$d"
  check_file_has "nobody cannot open the disk" $f.open 'Permission denied'
  as_user "$PROBE perm fd:3" 3<>/dev/$d > $f.user-rw 2>&1
  as_user "$PROBE perm fd:3" 3</dev/$d > $f.user-ro 2>&1
  $PROBE perm fd:3 3<>/dev/$d > $f.root 2>&1
  for x in user-rw user-ro root; do echo "== $x"; cat $f.$x; done
  # command | nobody, read-write handle | nobody, read-only handle | root
  while read -r cmd rw ro root; do
    case $cmd in ''|'#'*) continue ;; esac
    check_eq "nobody rw: $cmd" "$rw" "$(awk -v c=$cmd '$1 == c {print $2}' $f.user-rw)"
    check_eq "nobody ro: $cmd" "$ro" "$(awk -v c=$cmd '$1 == c {print $2}' $f.user-ro)"
    check_eq "root: $cmd" "$root" "$(awk -v c=$cmd '$1 == c {print $2}' $f.root)"
  done <<'EOF'
INQUIRY             pass   pass   pass
READ_CAPACITY_10    pass   pass   pass
MODE_SENSE_10       pass   pass   pass
LOG_SENSE           pass   pass   pass
READ_10             pass   pass   pass
VERIFY_10           pass   pass   pass
MODE_SELECT_10      pass   EPERM  pass
ATA_PASS_THROUGH_12 pass   EPERM  pass
ATA_PASS_THROUGH_16 EPERM  EPERM  pass
VENDOR_DF           EPERM  EPERM  pass
HDIO_DRIVE_CMD      EACCES EACCES pass
EOF
  # the commands root may send reach the drive: IDENTIFY through both pass-throughs is good
  check_file_has "root: ATA PASS-THROUGH(12) IDENTIFY good" $f.root '^ATA_PASS_THROUGH_12 pass .* good$'
  check_file_has "root: ATA PASS-THROUGH(16) IDENTIFY good" $f.root '^ATA_PASS_THROUGH_16 pass .* good$'
  check_file_has "nobody: ATA PASS-THROUGH(12) IDENTIFY good" $f.user-rw '^ATA_PASS_THROUGH_12 pass .* good$'
  # LOG SENSE as nobody on a disk that has log pages
  d=$(disk_dev sdebug)
  as_user "$PROBE perm fd:3" 3<>/dev/$d > $f.user-sdebug 2>&1
  check_file_has "nobody: LOG SENSE on scsi_debug good" $f.user-sdebug '^LOG_SENSE pass .* good$'
}

# USB hot-plug through the QEMU monitor: device_del removes the disk (kernel "remove" uevent,
# gone from sysfs), device_add brings it back (an "add" uevent, same serial and size).
# No udev daemon runs here: the events are the kernel's own, read from its netlink socket.
test_rig_hotplug() {
  local d d2 ev=$E2E_TMP/uevents pid
  d=$(disk_dev usb); [ -n "$d" ] || { fail "USB disk missing before the test"; return; }
  : > $ev
  uevent sh -c 'echo "$ACTION|$SUBSYSTEM|$DEVTYPE|$DEVNAME" >> '"$ev" &
  pid=$!
  sleep 0.3
  host_monitor unplug usb
  wait_for "[ ! -e /sys/block/$d ]" 30 || fail "/sys/block/$d still there 30 s after device_del"
  wait_for "grep -q '^remove|block|disk|$d\$' $ev" 5 || fail "no remove uevent for block disk $d"
  host_monitor replug usb
  wait_for '[ -n "$(disk_dev usb)" ]' 30 || fail "USB disk not back 30 s after device_add"
  d2=$(disk_dev usb)
  wait_for "grep -q '^add|block|disk|$d2\$' $ev" 5 || fail "no add uevent for block disk $d2"
  [ -n "$d2" ] && check_eq "USB disk size after replug" "$(( $(conf_get usb size_mb) * 2048 ))" "$(cat /sys/block/$d2/size)"
  kill $pid 2>/dev/null
  echo "uevents:"; cat $ev
}

# scsi_debug's informational exceptions test: MODE SELECT of page 1Ch with TEST=1, MRIE=6
# makes the drive predict a failure (ASC 5Dh) on its log page 2Fh; the peers report it.
# Later tests see scsi_debug in this state.
test_rig_failure_prediction() {
  local d f=$E2E_OUT/peers
  d=$(disk_dev sdebug); [ -n "$d" ] || { fail "scsi_debug disk missing"; return; }
  $PROBE ie-test /dev/$d > $E2E_TMP/ie-test.txt 2>&1
  cat $E2E_TMP/ie-test.txt
  # the first command after a mode change may end with UNIT ATTENTION 2A/01; read twice
  sg_logs -p 0x2f /dev/$d > /dev/null 2>&1
  sg_logs -p 0x2f /dev/$d > $f/sdebug.logs2f-after-test.txt 2>&1
  check_file_has "MODE SELECT accepted" $E2E_TMP/ie-test.txt '^MODE_SELECT_IE_TEST pass .* good$'
  check_file_has "sg_logs: failure prediction on page 2Fh" $f/sdebug.logs2f-after-test.txt 'IE asc = 0x5d'
  smartctl -H /dev/$d > $f/sdebug.health-after-test.txt 2>&1
  check_file_lacks "smartctl health no longer OK" $f/sdebug.health-after-test.txt 'SMART Health Status: OK'
  cat $f/sdebug.logs2f-after-test.txt $f/sdebug.health-after-test.txt
}

# The NVMe health values as both peers read them, one line per value of our JSON report:
#   <json key> | <nvme smart-log name> | <smartctl -x name>
NVME_HEALTH_NAMES='critical_warning | critical_warning | Critical Warning
temperature_celsius | temperature | Temperature
available_spare_percent | available_spare | Available Spare
available_spare_threshold_percent | available_spare_threshold | Available Spare Threshold
percentage_used | percentage_used | Percentage Used
data_units_read | Data Units Read | Data Units Read
data_units_written | Data Units Written | Data Units Written
host_read_commands | host_read_commands | Host Read Commands
host_write_commands | host_write_commands | Host Write Commands
controller_busy_minutes | controller_busy_time | Controller Busy Time
power_cycles | power_cycles | Power Cycles
power_on_hours | power_on_hours | Power On Hours
unsafe_shutdowns | unsafe_shutdowns | Unsafe Shutdowns
media_errors | media_errors | Media and Data Integrity Errors
error_log_entries | num_err_log_entries | Error Information Log Entries'

# peer_values FILE: "name<TAB>number" for each "name : value" line of a peer's text, the value's
# leading number as decimal ("0x04" is 4, "50 C" and "50°C" are 50, "1,234" is 1234)
PEER_VALUES_AWK='
  function hexval(h,    i, v) {
    v = 0; h = tolower(h)
    for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
    return v
  }
  {
    i = index($0, ":"); if (i == 0) next
    name = substr($0, 1, i - 1); v = substr($0, i + 1)
    gsub(/^[ \t]+|[ \t]+$/, "", name); gsub(/^[ \t]+/, "", v)
    if (v ~ /^0x[0-9a-fA-F]+/) { match(v, /^0x[0-9a-fA-F]+/); print name "\t" hexval(substr(v, 3, RLENGTH - 2)); next }
    if (match(v, /^[0-9][0-9,]*/)) { n = substr(v, 1, RLENGTH); gsub(/,/, "", n); print name "\t" n }
  }'
peer_values() { awk "$PEER_VALUES_AWK" "$1"; }

# QEMU's two NVMe controllers seen by nvme-cli and smartctl: identity from Identify Controller,
# the health log from both peers (equal to each other), the critical warning only on the second.
#   peers/<label>.identity   model= serial= firmware=
#   peers/<label>.nvme       <json key> <nvme smart-log value> <smartctl -x value>
test_rig_peers_nvme() {
  local l d c f key a b x y
  for l in nvme nvme_crit; do
    d=$(disk_dev $l); [ -n "$d" ] || { fail "$l: namespace missing"; continue; }
    c=$(nvme_controller $d)
    f=$E2E_OUT/peers/$l
    nvme id-ctrl /dev/$c > $f.id-ctrl.txt 2>&1
    nvme smart-log /dev/$c > $f.smart-log.txt 2>&1
    smartctl -x /dev/$c > $f.smartctl-x.txt 2>&1
    {
      echo "model=$(sed -n 's/^mn *: *\(.*[^ ]\) *$/\1/p' $f.id-ctrl.txt)"
      echo "serial=$(sed -n 's/^sn *: *\(.*[^ ]\) *$/\1/p' $f.id-ctrl.txt)"
      echo "firmware=$(sed -n 's/^fr *: *\(.*[^ ]\) *$/\1/p' $f.id-ctrl.txt)"
    } > $f.identity
    cat $f.identity
    check_eq "$l Identify Controller model" "$(conf_get $l model)" "$(sed -n 's/^model=//p' $f.identity)"
    check_eq "$l Identify Controller serial" "$(conf_get $l serial)" "$(sed -n 's/^serial=//p' $f.identity)"
    peer_values $f.smart-log.txt > $f.smart-log.values
    peer_values $f.smartctl-x.txt > $f.smartctl-x.values
    : > $f.nvme
    echo "$NVME_HEALTH_NAMES" | while IFS='|' read -r key a b; do
      key=$(echo $key); a=$(echo $a); b=$(echo $b)
      x=$(awk -F'\t' -v n="$a" '$1 == n {print $2; exit}' $f.smart-log.values)
      y=$(awk -F'\t' -v n="$b" '$1 == n {print $2; exit}' $f.smartctl-x.values)
      [ -n "$x" ] || fail "$l: nvme smart-log has no '$a'"
      [ -n "$y" ] || fail "$l: smartctl -x has no '$b'"
      check_eq "$l $key, nvme smart-log against smartctl" "$x" "$y"
      echo "$key $x $y" >> $f.nvme
    done
    cat $f.nvme
  done
  f=$E2E_OUT/peers
  check_eq "nvme: no critical warning" 0 "$(awk '$1 == "critical_warning" {print $2}' $f/nvme.nvme)"
  check_eq "nvme_crit: critical warning bit 2 (reliability degraded)" 4 "$(awk '$1 == "critical_warning" {print $2}' $f/nvme_crit.nvme)"
  check_file_has "nvme: smartctl's health PASSED" $f/nvme.smartctl-x.txt 'self-assessment test result: PASSED'
  check_file_has "nvme_crit: smartctl's health FAILED" $f/nvme_crit.smartctl-x.txt 'self-assessment test result: FAILED'
}
