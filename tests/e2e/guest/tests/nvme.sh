# Tests of NVMe drives through the kernel's NVMe admin ioctl: QEMU's two controllers, the second
# with a critical warning (bit 2, reliability degraded). The peers' readings come from
# rig_peers_nvme (peers/<label>.nvme); the reports from report.sh's helpers.

# Every health value of both controllers in our JSON report equals what nvme smart-log (and
# smartctl -x, which rig_peers_nvme found equal) read; the drive's temperature and power-on
# hours are the health log's. The healthy controller is good (at 50 C, under its own warning
# threshold of 70 C, so not too hot: the disks' 50 C limit does not apply), the other one in
# danger with a reason. Nothing reads the namespaces between the peers' reading and ours, so even the data
# unit and command counters must be equal.
test_report_nvme() {
  require_program rodar-report
  make_json_report
  local l d key peer ours x
  for l in nvme nvme_crit; do
    d=$(disk_dev $l); [ -n "$d" ] || { fail "$l: namespace missing"; continue; }
    json_drive $JSON_REPORT /dev/$d > $E2E_TMP/nvme-$l.json
    cat $E2E_TMP/nvme-$l.json
    [ -s $E2E_OUT/peers/$l.nvme ] || { fail "$l: no peer reading (rig_peers_nvme did not run?)"; continue; }
    while read -r key peer x; do
      ours=$(awk -v k="nvme_health.$key" '$1 == k {print $2}' $E2E_TMP/nvme-$l.json)
      check_eq "$l $key, ours against nvme smart-log" "$peer" "$ours"
    done < $E2E_OUT/peers/$l.nvme
    check_eq "$l: the drive's temperature is the composite temperature" \
      "$(awk '$1 == "nvme_health.temperature_celsius" {print $2}' $E2E_TMP/nvme-$l.json)" \
      "$(awk '$1 == "temperature_celsius" {print $2}' $E2E_TMP/nvme-$l.json)"
    check_eq "$l: the drive's power-on hours are the health log's" \
      "$(awk '$1 == "nvme_health.power_on_hours" {print $2}' $E2E_TMP/nvme-$l.json)" \
      "$(awk '$1 == "power_on_hours" {print $2}' $E2E_TMP/nvme-$l.json)"
    check_eq "$l bus" NVMe "$(awk '$1 == "bus" {print $2}' $E2E_TMP/nvme-$l.json)"
  done
  d=$(disk_dev nvme)
  check_eq "nvme: state" good "$(json_value $JSON_REPORT /dev/$d state)"
  d=$(disk_dev nvme_crit)
  check_eq "nvme_crit: state" danger "$(json_value $JSON_REPORT /dev/$d state)"
  check_match "nvme_crit: a reason is given" '[a-z]' "$(json_value $JSON_REPORT /dev/$d reason)"
}

# An ordinary user who sends the broker a command outside its NVMe allow list (FORMAT NVM with a
# user data erase, through rodar-report with a library that rewrites its admin commands) is
# refused, and the namespace keeps its bytes and its LBA format. Last in the suite: it reads
# the namespace, which moves its read counters, and root's own FORMAT NVM erases it at the end.
test_report_nvme_refused_command() {
  require_program rodar-report devbroker
  local d out=$E2E_TMP/nvme-refused rc before after zeros flbas
  d=$(disk_dev nvme); [ -n "$d" ] || { fail "nvme: namespace missing"; return; }
  # run.sh put 1 MiB of random bytes at 1 MiB
  before=$(dd if=/dev/$d bs=1048576 skip=1 count=1 iflag=direct 2>/dev/null | md5sum | cut -d' ' -f1)
  zeros=$(head -c 1048576 /dev/zero | md5sum | cut -d' ' -f1)
  [ "$before" != "$zeros" ] || fail "the namespace holds no pattern at 1 MiB: the check below could not see an erase"
  flbas=$(nvme id-ns /dev/$d 2>&1 | sed -n 's/^flbas *: *//p')
  start_broker || return
  (cd /tmp && as_user "LD_PRELOAD=$E2E_DIR/nvme_format_shim.so $REPORT_BIN --self-test-status --device /dev/$d") \
    > $out 2> $out.err
  rc=$?
  stop_broker
  cat $out $out.err $E2E_OUT/devbroker-$E2E_TEST.log
  check_file_has "the user's process sent FORMAT NVM to the broker" $out.err '^e2e-shim: FORMAT NVM in place of opcode'
  [ "$rc" -ne 0 ] || fail "exit status 0: the command was carried out"
  check_file_has "the broker's refusal reaches the user" $out.err 'Command not allowed'
  after=$(dd if=/dev/$d bs=1048576 skip=1 count=1 iflag=direct 2>/dev/null | md5sum | cut -d' ' -f1)
  check_eq "the namespace's bytes at 1 MiB" "$before" "$after"
  check_eq "the namespace's formatted LBA size (flbas)" "$flbas" "$(nvme id-ns /dev/$d 2>&1 | sed -n 's/^flbas *: *//p')"
  # the control: the same command from root (nvme-cli) does erase the pattern, so the check
  # above would have seen it
  nvme format /dev/$d --ses=1 --lbaf=0 --force > $out.format 2>&1 || { cat $out.format; fail "nvme format failed as root"; }
  after=$(dd if=/dev/$d bs=1048576 skip=1 count=1 iflag=direct 2>/dev/null | md5sum | cut -d' ' -f1)
  check_eq "root's FORMAT NVM erased the pattern" "$zeros" "$after"
}
