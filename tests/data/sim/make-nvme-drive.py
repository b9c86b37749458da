#!/usr/bin/env python3
"""Writes the data files of a simulated NVMe drive (made-up values) into a folder:
nvme_identify_controller.bin, nvme_identify_namespace.bin, nvme_log_02.bin, nvme_log_01.bin,
nvme_log_06.bin. Used for demo/NVMe-SSD; run it again to regenerate them:

    python3 tests/data/sim/make-nvme-drive.py demo/NVMe-SSD
"""
import struct
import sys


def text(value, size):
    return value.encode("ascii").ljust(size, b" ")


def controller():
    d = bytearray(4096)
    struct.pack_into("<HH", d, 0, 0xABCD, 0xABCD)       # PCI vendor, subsystem vendor (made up)
    d[4:24] = text("KDX2025NV0001234", 20)             # serial number
    d[24:64] = text("KDX NV512 NVMe SSD", 40)           # model number
    d[64:72] = text("1.2.0", 8)                         # firmware revision
    d[73:76] = bytes([0x56, 0x34, 0x12])                # IEEE OUI (made up)
    d[77] = 5                                           # MDTS
    struct.pack_into("<H", d, 78, 1)                    # controller ID
    struct.pack_into("<I", d, 80, 0x00010400)           # version 1.4
    struct.pack_into("<H", d, 256, 0x0017)              # OACS: security, format, firmware, self-test
    d[261] = 0x0F                                       # LPA
    d[262] = 63                                         # ELPE: 64 entries
    d[263] = 2                                          # NPSS
    struct.pack_into("<HH", d, 266, 353, 358)           # WCTEMP 80 C, CCTEMP 85 C
    tnvmcap = 1000215216 * 512
    struct.pack_into("<QQ", d, 280, tnvmcap, 0)         # TNVMCAP
    struct.pack_into("<H", d, 316, 6)                   # EDSTT: 6 minutes
    struct.pack_into("<I", d, 516, 1)                   # NN
    return bytes(d)


def namespace():
    d = bytearray(4096)
    blocks = 1000215216
    struct.pack_into("<QQQ", d, 0, blocks, blocks, 412345678)  # NSZE, NCAP, NUSE
    d[25] = 1                                           # NLBAF: two formats
    d[26] = 0                                           # FLBAS: format 0
    struct.pack_into("<I", d, 128, (9 << 16) | (2 << 24))  # 512 bytes, good performance
    struct.pack_into("<I", d, 132, (12 << 16))          # 4096 bytes, best performance
    return bytes(d)


def health():
    d = bytearray(512)
    d[0] = 0                                            # critical warning
    struct.pack_into("<H", d, 1, 311)                   # 38 C
    d[3], d[4], d[5] = 100, 10, 3                       # spare, threshold, percentage used
    counters = [12345678, 9876543, 234567890, 123456789, 1234, 1020, 4321, 37, 0, 2]
    for i, value in enumerate(counters):
        struct.pack_into("<QQ", d, 32 + 16 * i, value, 0)
    struct.pack_into("<II", d, 192, 0, 0)
    struct.pack_into("<HH", d, 200, 311, 318)           # sensors 1 and 2
    return bytes(d)


def error_log():
    d = bytearray(64 * 64)
    for i, count in enumerate([2, 1]):
        struct.pack_into("<QHHHQ", d, 64 * i, count, 0, 0x10 + i, 0x4004, 0)
    return bytes(d)


def self_test_log():
    d = bytearray(564)
    for i in range(20):
        d[4 + 28 * i] = 0x0F                            # entry not used
    for i, (code, hours) in enumerate([(1, 4000), (2, 3000)]):
        at = 4 + 28 * i
        d[at] = code << 4                               # passed
        struct.pack_into("<Q", d, at + 4, hours)
    return bytes(d)


def main(folder):
    for name, data in [("nvme_identify_controller.bin", controller()),
                       ("nvme_identify_namespace.bin", namespace()),
                       ("nvme_log_02.bin", health()),
                       ("nvme_log_01.bin", error_log()),
                       ("nvme_log_06.bin", self_test_log())]:
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
