#!/bin/busybox sh
# /init of the end-to-end guest: a busybox system without udev, with the kernel modules of
# the emulated controllers. Prepares the disks (scsi_debug, the mounted ext4 partition, a loop
# and a RAM disk that no disk list may show), then runs the named tests of suite.sh and
# powers off. Progress goes to the serial console, results into the 9p share.
/bin/busybox mkdir -p /proc /sys /dev /tmp /run /mnt/share /sbin /usr/bin /usr/sbin /etc /media
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/shm /dev/pts
mount -t tmpfs -o mode=1777 shm /dev/shm     # POSIX shared memory (shm_open)
mount -t tmpfs -o mode=1777 tmp /tmp
mount -t tmpfs -o mode=755 run /run
echo 1 > /proc/sys/kernel/printk
export PATH=/opt/keldor:/usr/sbin:/usr/bin:/sbin:/bin
export E2E_DIR=/e2e

up() { cut -d' ' -f1 /proc/uptime; }
say() { echo "$*" > /dev/console; }
say "E2E_GUEST_BEGIN uptime=$(up)"

# no 3 s bus settle for the LSI HBA, no 1 s wait before a USB disk is scanned
for m in sd_mod sg sr_mod ahci ata_piix virtio_pci virtio_scsi "sym53c8xx settle=0" xhci_pci \
         "usb-storage delay_use=0" nvme 9pnet_virtio 9p crc32c_generic ext4 loop "brd rd_nr=1 rd_size=8192"; do
  modprobe $m 2>&1 | sed "s/^/modprobe $m: /" > /dev/console
done

E2E_OUT=/tmp/out
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /mnt/share; then
  E2E_OUT=/mnt/share/out
else
  say "E2E_NO_SHARE: results stay in the guest"
fi
mkdir -p $E2E_OUT/logs $E2E_OUT/peers
export E2E_OUT
E2E_ONLY=$(cat /mnt/share/only 2>/dev/null)
export E2E_ONLY
. /e2e/lib.sh

# the disks QEMU attaches (all but scsi_debug), the NVMe namespaces and the CD-ROM
want=$(conf_rows | awk -F'|' '$8 == "disk" && $2 != "scsi_debug" && $2 !~ /^nvme/' | wc -l)
want_nvme=$(conf_rows | awk -F'|' '$8 == "disk" && $2 ~ /^nvme/' | wc -l)
wait_for '[ $(ls -d /sys/block/sd* 2>/dev/null | wc -l) -ge $want ] && [ -e /sys/block/sr0 ] &&
  [ $(ls -d /sys/block/nvme* 2>/dev/null | wc -l) -ge $want_nvme ]' 30 ||
  say "E2E_WAIT_DISKS_TIMEOUT have: $(ls /sys/block | tr '\n' ' ')"
n=$(ls -d /sys/block/sd* | wc -l)

# scsi_debug: a SCSI disk with log pages 00h/0Dh/2Fh (38 C), informational exceptions and
# MEDIUM ERROR 03/11/00 for LBA 4096-4103; 16 MiB of store shown as a 4 GiB disk
modprobe scsi_debug dev_size_mb=16 virtual_gb=4 inq_vendor=E2EDEBUG inq_product=E2E-SCSI-DEBUG \
  inq_rev=E2E1 opts=2 medium_error_start=4096 medium_error_count=8 2>&1 | sed 's/^/modprobe scsi_debug: /' > /dev/console
wait_for '[ $(ls -d /sys/block/sd* | wc -l) -gt $n ]' 10 || say "E2E_WAIT_SCSI_DEBUG_TIMEOUT"

# a loop device and a RAM disk: virtual disks the disk lists leave out
dd if=/dev/zero of=/tmp/loop.img bs=1M count=4 2>/dev/null && losetup /dev/loop0 /tmp/loop.img

# the ext4 partition of the AHCI disk, mounted like a data volume
d=$(disk_dev ahci)
mkdir -p /media/e2e-data
if [ -n "$d" ] && mount -t ext4 /dev/${d}1 /media/e2e-data; then
  say "E2E_MOUNTED /dev/${d}1 /media/e2e-data"
else
  say "E2E_MOUNT_FAILED disk=$d"
fi

# an ordinary user for the privilege tests
cat > /etc/passwd <<'EOF'
root:x:0:0:root:/root:/bin/sh
nobody:x:65534:65534:nobody:/nonexistent:/bin/sh
EOF
cat > /etc/group <<'EOF'
root:x:0:
disk:x:6:
nogroup:x:65534:
EOF
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
say "E2E_DISKS_READY uptime=$(up) block=$(ls /sys/block | tr '\n' ' ')"

. /e2e/suite.sh

dmesg > $E2E_OUT/dmesg.txt
say "E2E_GUEST_DONE uptime=$(up)"
echo done > $E2E_OUT/done
sync
umount /media/e2e-data 2>/dev/null
umount /mnt/share 2>/dev/null
poweroff -f
