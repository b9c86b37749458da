#!/usr/bin/env python3
"""Writes tests/data/sysfs/basic: a small fake sysfs tree in the layout of a Linux 6.1 kernel.

  sda      SATA disk (AHCI, link at 6.0 Gbps) with partitions sda1, sda2
  sdb      parallel ATA disk, second device of its channel (target 1)
  sdc      USB disk behind a bridge 2-1.3, on port 3 of hub 2-1, on port 1 of root hub usb2
  nvme0n1  NVMe namespace with partition nvme0n1p1
  sr0      optical drive on a SATA link
  loop0    loop device; dm-0 on sda2; dm-1 spanning sdb and nvme0n1p1

Run it from anywhere; it replaces the tree. The tree is committed, so the tests need no Python.
"""
import os
import shutil
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "basic")


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def link(path, target):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    os.symlink(os.path.relpath(os.path.join(ROOT, target), os.path.dirname(full)), full)


def uevent(path, **values):
    write(path + "/uevent", "".join(f"{k}={v}\n" for k, v in values.items()))


def block(path, name, major, minor, partition=None, max_kb=None, removable=0):
    uevent(path, MAJOR=major, MINOR=minor, DEVNAME=name,
           DEVTYPE="partition" if partition else "disk")
    write(path + "/dev", f"{major}:{minor}\n")
    if partition:
        write(path + "/partition", f"{partition}\n")
    else:
        write(path + "/removable", f"{removable}\n")
        write(path + "/hidden", "0\n")
        if max_kb is not None:
            write(path + "/queue/max_hw_sectors_kb", f"{max_kb}\n")
            write(path + "/queue/max_segments", "168\n")
            write(path + "/queue/dma_alignment", "511\n")
    link(f"class/block/{name}", path)
    link(f"dev/block/{major}:{minor}", path)


def scsi_device(path, vendor, model, rev, dtype=0, serial=None):
    uevent(path, DEVTYPE="scsi_device", DRIVER="sd", MODALIAS=f"scsi:t-0x{dtype:02x}")
    write(path + "/vendor", vendor + "\n")
    write(path + "/model", model + "\n")
    write(path + "/rev", rev + "\n")
    write(path + "/type", f"{dtype}\n")
    if serial is not None:
        write(path + "/vpd_pg80", bytes([0, 0x80, 0, len(serial)]) + serial.encode())


def scsi_host(path):
    uevent(path, DEVTYPE="scsi_host")
    name = os.path.basename(path)
    uevent(f"{path}/scsi_host/{name}")
    link(f"class/scsi_host/{name}", f"{path}/scsi_host/{name}")


def usb_device(path, bus, devpath, device_descriptor, configurations, maxchild=0,
               manufacturer=None, product=None, serial=None):
    name = os.path.basename(path)
    uevent(path, MAJOR=189, MINOR=0, DEVNAME=f"bus/usb/{bus:03}/001", DEVTYPE="usb_device",
           DRIVER="usb")
    write(path + "/busnum", f"{bus}\n")
    write(path + "/devpath", f"{devpath}\n")
    write(path + "/maxchild", f"{maxchild}\n")
    write(path + "/bDeviceClass", f"{device_descriptor[4]:02x}\n")
    vid, pid = struct.unpack_from("<HH", device_descriptor, 8)
    write(path + "/idVendor", f"{vid:04x}\n")
    write(path + "/idProduct", f"{pid:04x}\n")
    for attribute, text in (("manufacturer", manufacturer), ("product", product),
                            ("serial", serial)):
        if text is not None:
            write(f"{path}/{attribute}", text + "\n")
    write(path + "/descriptors", device_descriptor + b"".join(configurations))
    link(f"bus/usb/devices/{name}", path)


def configuration(*descriptors):
    body = b"".join(descriptors)
    return struct.pack("<BBHBBBBB", 9, 2, 9 + len(body), 1, 1, 0, 0x80, 50) + body


def interface(number, alt, count, cls, sub, proto):
    return bytes([9, 4, number, alt, count, cls, sub, proto, 0])


def endpoint(address, attributes, size, interval=0):
    return struct.pack("<BBBBHB", 7, 5, address, attributes, size, interval)


def device_descriptor(bcd_usb, cls, vid, pid, bcd_device, manufacturer, product, serial):
    return struct.pack("<BBHBBBBHHHBBBB", 18, 1, bcd_usb, cls, 0, 0, 64, vid, pid, bcd_device,
                       manufacturer, product, serial, 1)


def main():
    shutil.rmtree(ROOT, ignore_errors=True)
    pci = "devices/pci0000:00"

    # SATA: AHCI port ata1, link at 6.0 Gbps.
    ahci = f"{pci}/0000:00:1f.2"
    uevent(f"{ahci}/ata1", DEVTYPE="ata_port")
    write(f"{ahci}/ata1/link1/ata_link/link1/sata_spd", "6.0 Gbps\n")
    scsi_host(f"{ahci}/ata1/host0")
    uevent(f"{ahci}/ata1/host0/target0:0:0", DEVTYPE="scsi_target")
    sda_dev = f"{ahci}/ata1/host0/target0:0:0/0:0:0:0"
    scsi_device(sda_dev, "ATA     ", "ST3500418AS     ", "CC38", serial="            5VM1ABCD")
    sda = f"{sda_dev}/block/sda"
    block(sda, "sda", 8, 0, max_kb=32767)
    link(f"{sda}/device", sda_dev)
    block(f"{sda}/sda1", "sda1", 8, 1, partition=1)
    block(f"{sda}/sda2", "sda2", 8, 2, partition=2)

    # Optical drive on the second AHCI port.
    uevent(f"{ahci}/ata2", DEVTYPE="ata_port")
    write(f"{ahci}/ata2/link2/ata_link/link2/sata_spd", "1.5 Gbps\n")
    scsi_host(f"{ahci}/ata2/host1")
    sr_dev = f"{ahci}/ata2/host1/target1:0:0/1:0:0:0"
    scsi_device(sr_dev, "HL-DT-ST", "DVDRAM GH24NSD1 ", "LG00", dtype=5)
    sr0 = f"{sr_dev}/block/sr0"
    block(sr0, "sr0", 11, 0, max_kb=512, removable=1)
    link(f"{sr0}/device", sr_dev)

    # Parallel ATA: the second device (target 1) of channel ata3.
    piix = f"{pci}/0000:00:01.1"
    uevent(f"{piix}/ata3", DEVTYPE="ata_port")
    write(f"{piix}/ata3/link3/ata_link/link3/sata_spd", "<unknown>\n")
    scsi_host(f"{piix}/ata3/host2")
    sdb_dev = f"{piix}/ata3/host2/target2:0:1/2:0:1:0"
    scsi_device(sdb_dev, "ATA     ", "WDC WD2500JB-00R", "0K20", serial="     WD-WCANK1234567")
    sdb = f"{sdb_dev}/block/sdb"
    block(sdb, "sdb", 8, 16, max_kb=256)
    link(f"{sdb}/device", sdb_dev)

    # USB: root hub usb2 -> hub 2-1 (port 1) -> bridge 2-1.3 (port 3) -> sdc.
    xhci = f"{pci}/0000:00:14.0"
    root_hub = f"{xhci}/usb2"
    usb_device(root_hub, 2, "0",
               device_descriptor(0x0300, 9, 0x1D6B, 0x0003, 0x0601, 3, 2, 1),
               [configuration(interface(0, 0, 1, 9, 0, 0), endpoint(0x81, 3, 4, 12))],
               maxchild=4, manufacturer="Linux 6.1.0 xhci-hcd", product="xHCI Host Controller",
               serial="0000:00:14.0")
    hub = f"{root_hub}/2-1"
    usb_device(hub, 2, "1", device_descriptor(0x0210, 9, 0x05E3, 0x0610, 0x9301, 0, 1, 0),
               [configuration(interface(0, 0, 1, 9, 0, 0), endpoint(0x81, 3, 1, 12))],
               maxchild=4, product="USB2.1 Hub")
    bridge = f"{hub}/2-1.3"
    # Bulk endpoints of 512 bytes, an interrupt endpoint reporting 0 and one of 64 bytes.
    usb_device(bridge, 2, "1.3", device_descriptor(0x0200, 0, 0x152D, 0x0578, 0x0508, 1, 2, 3),
               [configuration(interface(0, 0, 2, 8, 6, 0x50), endpoint(0x81, 2, 512),
                              endpoint(0x02, 2, 512), interface(0, 1, 3, 8, 6, 0x62),
                              endpoint(0x83, 3, 0, 1), endpoint(0x04, 2, 64),
                              endpoint(0x85, 2, 512))],
               manufacturer="JMicron", product="USB to ATA/ATAPI Bridge",
               serial="0123456789ABCDEF")
    usb_interface = f"{bridge}/2-1.3:1.0"
    uevent(usb_interface, DEVTYPE="usb_interface", DRIVER="usb-storage")
    link("bus/usb/devices/2-1.3:1.0", usb_interface)
    scsi_host(f"{usb_interface}/host6")
    sdc_dev = f"{usb_interface}/host6/target6:0:0/6:0:0:0"
    scsi_device(sdc_dev, "JMicron ", "Generic         ", "0508")
    sdc = f"{sdc_dev}/block/sdc"
    block(sdc, "sdc", 8, 32, max_kb=120)
    link(f"{sdc}/device", sdc_dev)

    # NVMe controller nvme0 with namespace nvme0n1.
    nvme = f"{pci}/0000:00:04.0/nvme/nvme0"
    uevent(nvme, MAJOR=241, MINOR=0, DEVNAME="nvme0")
    write(f"{nvme}/model", "Samsung SSD 970 EVO Plus 500GB          \n")
    write(f"{nvme}/serial", "S4EVNX0N123456A     \n")
    write(f"{nvme}/firmware_rev", "2B2QEXM7\n")
    nvme0n1 = f"{nvme}/nvme0n1"
    block(nvme0n1, "nvme0n1", 259, 0, max_kb=128)
    write(f"{nvme0n1}/nsid", "1\n")
    link(f"{nvme0n1}/device", nvme)
    block(f"{nvme0n1}/nvme0n1p1", "nvme0n1p1", 259, 1, partition=1)

    # Virtual disks: a loop device and two device-mapper targets.
    virtual = "devices/virtual/block"
    block(f"{virtual}/loop0", "loop0", 7, 0, max_kb=128)
    block(f"{virtual}/dm-0", "dm-0", 253, 0, max_kb=128)
    link(f"{virtual}/dm-0/slaves/sda2", f"{sda}/sda2")
    block(f"{virtual}/dm-1", "dm-1", 253, 1, max_kb=128)
    link(f"{virtual}/dm-1/slaves/sdb", sdb)
    link(f"{virtual}/dm-1/slaves/nvme0n1p1", f"{nvme0n1}/nvme0n1p1")


if __name__ == "__main__":
    main()
