# The named tests, in the order they run (sourced by init.sh; run.sh reads the names from the
# run_test lines). The order matters where a test changes the guest: the hot-plug tests
# re-plug the USB disk, the failure prediction switches scsi_debug's informational
# exceptions test on for everything after it, and reading an NVMe namespace moves the counters
# of its health log that the reports compare. The number is each test's time limit in seconds.

# the guest itself and the peers
run_test rig_disks 60
run_test rig_volume 30
run_test rig_peers_ata 90
run_test rig_peers_scsi 90
run_test rig_unreadable 60
run_test rig_privileges 60
run_test rig_peers_nvme 60

# rodar-report and devbroker
run_test report_cli 120
run_test report_root 180
run_test report_peer_crosscheck 60
run_test report_user_with_broker 240
run_test report_user_without_broker 300
run_test report_unreadable_sector 180
run_test report_surface_scan_speed 240
run_test report_json_metrics 120
run_test report_large_disks 180
run_test report_nvme 60

# hot-plug of the USB disk
run_test rig_hotplug 90
run_test report_hotplug 240
run_test report_hotplug_monitor 240

# failure prediction (changes scsi_debug for the rest of the run)
run_test rig_failure_prediction 60
run_test report_failure_prediction 180

# maintenance commands: self-test, SET FEATURES, the caching page (puts scsi_debug back)
run_test tools_selftest_ata 120
run_test tools_features_ata 120
run_test tools_caching_sdebug 120

# last: a refused command through the broker, checked by reading the namespace
run_test report_nvme_refused_command 120
