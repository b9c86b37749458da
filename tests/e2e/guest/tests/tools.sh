# The maintenance commands through the real kernel: a S.M.A.R.T. self-test and SET FEATURES
# (AAM, APM) on the AHCI disk, and the caching page's MODE SENSE / MODE SELECT on scsi_debug,
# all started with rodar-report, which runs the operations of the maintenance pages. The
# command trace (RODAR_TRACE_COMMANDS=1) shows what was sent; the peers read the drive back.
#
# Emulation limits: QEMU's ATA disk finishes a self-test at once and takes SET FEATURES 42h/05h
# without reporting AAM or APM in IDENTIFY; scsi_debug changes its caching page only for the
# current values and refuses the save-pages bit.

TOOLS_REPORT_BIN=$E2E_PREFIX/rodar-report

# tools_run OUT ARGS...: rodar-report with the command trace; stdout to OUT, stderr to OUT.err;
# prints the exit status
tools_run() {
  local out=$1; shift
  (cd /tmp && RODAR_TRACE_COMMANDS=1 "$TOOLS_REPORT_BIN" "$@") > "$out" 2> "$out.err"
  echo $?
}

# the caching page (bytes after the ">> Caching" line of sg_modes), as hex words
sdebug_caching_page() {
  sg_modes --page=8 "/dev/$1" 2>/dev/null |
    awk '/^>>/ {c = /Caching/; next} c && /^ *[0-9a-f]+  +[0-9a-f][0-9a-f]( |$)/ {
      for (i = 2; i <= NF; i++) printf "%s ", $i }' | sed 's/ $//'
}

test_tools_selftest_ata() {
  require_program rodar-report
  require_option rodar-report --self-test
  local dev out=$E2E_TMP/tools-selftest rc
  dev=$(disk_dev ahci)
  [ -n "$dev" ] || { fail "no AHCI disk"; return; }
  rc=$(tools_run $out --self-test short --device /dev/$dev)
  cat $out $out.err
  check_eq "exit status of --self-test short" 0 "$rc"
  check_match "the drive took the short self-test" 'started its Short self-test' "$(cat $out)"
  check_file_has "EXECUTE OFF-LINE IMMEDIATE, subcommand 1, through ATA PASS-THROUGH" $out.err \
    '^ATA 2 D4 00 01 4F C2 A0 B0$'
  check_no_sanitizer_report rodar-report $out.err
  if command -v smartctl > /dev/null; then
    smartctl -l selftest /dev/$dev > $E2E_TMP/tools-selftest.peer 2>&1
    check_file_has "the peer finds the short self-test in the drive's log" \
      $E2E_TMP/tools-selftest.peer 'Short offline'
  fi
  rc=$(tools_run $out.status --self-test-status --device /dev/$dev)
  cat $out.status $out.status.err
  check_eq "exit status of --self-test-status" 0 "$rc"
  # QEMU's test is over at once: the status is the completed one, never "unknown"
  check_match "status line" 'completed without errors|is running: [0-9]+% done' "$(cat $out.status)"
}

test_tools_features_ata() {
  require_program rodar-report
  require_option rodar-report --aam
  local dev out=$E2E_TMP/tools-features rc name
  dev=$(disk_dev ahci)
  [ -n "$dev" ] || { fail "no AHCI disk"; return; }
  rc=$(tools_run $out --aam 200 --apm 254 --device /dev/$dev)
  cat $out $out.err
  check_eq "exit status of --aam 200 --apm 254" 0 "$rc"
  check_file_has "SET FEATURES 42h level 200 reached the disk" $out.err '^ATA 2 42 C8 00 00 00 A0 EF$'
  check_file_has "SET FEATURES 05h level 254 reached the disk" $out.err '^ATA 2 05 FE 00 00 00 A0 EF$'
  # After each change IDENTIFY is read again: what it says is printed.
  check_file_has "AAM read back from IDENTIFY" $out ': AAM is (not supported|off|on at level 200)$'
  check_file_has "APM read back from IDENTIFY" $out ': APM is (not supported|off|on at level 254)$'
  if command -v smartctl > /dev/null; then
    smartctl -g aam -g apm /dev/$dev > $E2E_TMP/tools-features.peer 2>&1
    cat $E2E_TMP/tools-features.peer
    if grep -q 'AAM feature is:.*Unavailable' $E2E_TMP/tools-features.peer; then
      check_file_has "AAM unsupported, as the peer says" $out ': AAM is not supported$'
    fi
    if grep -q 'APM feature is:.*Unavailable' $E2E_TMP/tools-features.peer; then
      check_file_has "APM unsupported, as the peer says" $out ': APM is not supported$'
    fi
  fi
  rc=$(tools_run $out.off --aam off --apm off --device /dev/$dev)
  check_eq "exit status of --aam off --apm off" 0 "$rc"
  check_file_has "SET FEATURES C2h" $out.off.err '^ATA 2 C2 00 00 00 00 A0 EF$'
  check_file_has "SET FEATURES 85h" $out.off.err '^ATA 2 85 00 00 00 00 A0 EF$'
  check_no_sanitizer_report rodar-report $out.err
  check_no_sanitizer_report rodar-report $out.off.err
}

test_tools_caching_sdebug() {
  require_program rodar-report
  require_option rodar-report --write-cache
  local dev out=$E2E_TMP/tools-caching rc before after
  dev=$(disk_dev sdebug)
  [ -n "$dev" ] || { fail "no scsi_debug disk"; return; }
  command -v sg_modes > /dev/null && before=$(sdebug_caching_page $dev)
  echo "caching page before: $before"

  rc=$(tools_run $out --write-cache off --device /dev/$dev)
  cat $out $out.err
  check_eq "exit status of --write-cache off" 0 "$rc"
  # MODE SENSE asks room for a long (16-byte) block descriptor; MODE SELECT sends the header
  # and the page without a descriptor.
  check_file_has "MODE SENSE(10) of page 08h" $out.err '^CDB 5A 00 08 00 00 00 00 00 2C 00$'
  check_file_has "MODE SELECT(10) with page format, without save pages" $out.err \
    '^CDB 55 10 00 00 00 00 00 00 1C 00$'
  check_file_has "write cache read back off" $out ': read cache on, write cache off \(until the drive is switched off\)$'
  if [ -n "$before" ]; then
    after=$(sdebug_caching_page $dev)
    echo "caching page after: $after"
    # Only WCE (byte 2, bit 2) differs; the saveable bit of byte 0 is the drive's to report.
    local b2 a2
    b2=$(echo "$before" | cut -d' ' -f3); a2=$(echo "$after" | cut -d' ' -f3)
    check_eq "byte 2 after the change" "$(printf '%02x' $((0x$b2 & ~4)))" "$a2"
    check_eq "bytes 3 onwards unchanged" "$(echo "$before" | cut -d' ' -f4-)" "$(echo "$after" | cut -d' ' -f4-)"
    check_eq "page code and length unchanged" "$(echo "$before" | cut -d' ' -f1-2)" "$(echo "$after" | cut -d' ' -f1-2)"
  fi

  # Saving in the drive: scsi_debug refuses the save-pages bit with ILLEGAL REQUEST, and the
  # command says so.
  rc=$(tools_run $out.save --write-cache on --save-to-drive --device /dev/$dev)
  cat $out.save $out.save.err
  check_file_has "MODE SELECT(10) with save pages" $out.save.err '^CDB 55 11 00 00 00 00 00 00 1C 00$'
  if [ "$rc" != 0 ]; then
    check_eq "exit status of a refused save" 2 "$rc"
    check_file_has "the refusal is named" $out.save.err 'SCSI Select Sense error; SCSI Command sending error \(sense key: 5\)'
  fi

  # Back as it was, for the tests after this one.
  rc=$(tools_run $out.back --write-cache on --device /dev/$dev)
  check_eq "exit status of --write-cache on" 0 "$rc"
  check_file_has "write cache on again" $out.back 'write cache on \('
  [ -n "$before" ] && check_eq "caching page restored" "$before" "$(sdebug_caching_page $dev)"
  check_no_sanitizer_report rodar-report $out.err
}
