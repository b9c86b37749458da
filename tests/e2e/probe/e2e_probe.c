/* e2e_probe: sends single commands to a disk through the kernel interfaces that the
 * programs use (SG_IO, HDIO_DRIVE_CMD) and prints one line per command, so that the guest
 * scripts can compare what the kernel allows and what the drive answers with expectations.
 *
 *   e2e_probe perm DEV            the permission matrix: one line per command,
 *                                 "<name> pass status=.. sense=SK/ASC/ASCQ" or "<name> <ERRNO>"
 *   e2e_probe read DEV LBA COUNT  READ(10)
 *   e2e_probe verify DEV LBA COUNT VERIFY(10), BYTCHK=0 (the medium is checked by the drive)
 *   e2e_probe ie-test DEV         informational exceptions page 1Ch: TEST=1, MRIE=6, so a
 *                                 drive that supports it reports a failure prediction
 *
 * DEV is a device node, or "fd:N" for a descriptor inherited from the parent (how a handle
 * opened by a privileged process reaches an ordinary user's process).
 * Exit status: 0 when every command could be sent, 2 on a usage or open error.
 * Build: cc -static -O2 -o e2e_probe e2e_probe.c
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

enum { SENSE_LEN = 32, TIMEOUT_MS = 10000 };

struct outcome {
  int err;           /* errno of the ioctl, 0 when it was carried out */
  int status;        /* SCSI status byte */
  int host, driver;  /* transport status */
  int sk, asc, ascq; /* decoded sense, -1 when none */
};

static const char* errno_name(int e) {
  switch (e) {
    case EPERM:
      return "EPERM";
    case EACCES:
      return "EACCES";
    case EINVAL:
      return "EINVAL";
    case ENOTTY:
      return "ENOTTY";
    case EIO:
      return "EIO";
    case ENODEV:
      return "ENODEV";
    case ENXIO:
      return "ENXIO";
    case EBADF:
      return "EBADF";
    default:
      return "EOTHER";
  }
}

/* Fixed (70h/71h) and descriptor (72h/73h) sense formats. */
static void decode_sense(const unsigned char* sb, int len, struct outcome* o) {
  o->sk = o->asc = o->ascq = -1;
  if (len < 4) return;
  int code = sb[0] & 0x7f;
  if ((code == 0x70 || code == 0x71) && len >= 14) {
    o->sk = sb[2] & 0x0f;
    o->asc = sb[12];
    o->ascq = sb[13];
  } else if (code == 0x72 || code == 0x73) {
    o->sk = sb[1] & 0x0f;
    o->asc = sb[2];
    o->ascq = sb[3];
  }
}

static struct outcome sg_command(int fd, const unsigned char* cdb, int cdb_len, int dir, void* buf,
                                 unsigned len) {
  unsigned char sense[SENSE_LEN];
  sg_io_hdr_t h;
  struct outcome o;
  memset(&o, 0, sizeof o);
  memset(sense, 0, sizeof sense);
  memset(&h, 0, sizeof h);
  h.interface_id = 'S';
  h.cmdp = (unsigned char*)cdb;
  h.cmd_len = (unsigned char)cdb_len;
  h.dxfer_direction = dir;
  h.dxferp = buf;
  h.dxfer_len = len;
  h.sbp = sense;
  h.mx_sb_len = sizeof sense;
  h.timeout = TIMEOUT_MS;
  if (ioctl(fd, SG_IO, &h) != 0) {
    o.err = errno;
    o.sk = o.asc = o.ascq = -1;
    return o;
  }
  o.status = h.status;
  o.host = h.host_status;
  o.driver = h.driver_status;
  decode_sense(sense, h.sb_len_wr, &o);
  return o;
}

static int print_outcome(const char* name, struct outcome o) {
  if (o.err) {
    printf("%s %s\n", name, errno_name(o.err));
    return 1;
  }
  printf("%s pass status=0x%02x host=0x%x driver=0x%x", name, o.status, o.host, o.driver);
  if (o.sk >= 0)
    printf(" sense=%02X/%02X/%02X", o.sk, o.asc, o.ascq);
  else
    printf(" sense=none");
  printf(" %s\n", (o.status == 0 && o.host == 0 && (o.driver & 0x0f) == 0) ? "good" : "error");
  return 0;
}

static void put_be32(unsigned char* p, unsigned long v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

/* Every command the kernel's SG_IO filter decides on for an unprivileged caller, next to the
 * ones the programs actually send. The CDBs are harmless on any disk: reads, inquiries and
 * IDENTIFY DEVICE. */
static void run_perm(int fd) {
  static unsigned char buf[4096];
  unsigned char inquiry[6] = {0x12, 0, 0, 0, 96, 0};
  unsigned char capacity[10] = {0x25};
  unsigned char mode_sense[10] = {0x5a, 0x08, 0x3f, 0, 0, 0, 0, 0x0f, 0xff, 0};
  unsigned char log_sense[10] = {0x4d, 0, 0x40 | 0x00, 0, 0, 0, 0, 0x01, 0x00, 0};
  unsigned char read10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  unsigned char verify10[10] = {0x2f, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  /* MODE SELECT(10) with an empty parameter list changes nothing on the drive; it shows
   * whether the kernel lets the caller change mode pages at all */
  unsigned char mode_select[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
  /* ATA PASS-THROUGH(12): PIO data-in, T_DIR from device, BYT_BLOK, length in sector count */
  unsigned char ata12[12] = {0xa1, 4 << 1, 0x0e, 0, 1, 0, 0, 0, 0xa0, 0xec, 0, 0};
  unsigned char ata16[16] = {0x85, 4 << 1, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xa0, 0xec, 0};
  /* a vendor bridge wrapper around IDENTIFY DEVICE (opcode DFh, 12 bytes) */
  unsigned char vendor[12] = {0xdf, 0x10, 0, 0x02, 0, 0, 1, 0, 0, 0, 0xa0, 0xec};

  print_outcome("INQUIRY", sg_command(fd, inquiry, 6, SG_DXFER_FROM_DEV, buf, 96));
  print_outcome("READ_CAPACITY_10", sg_command(fd, capacity, 10, SG_DXFER_FROM_DEV, buf, 8));
  print_outcome("MODE_SENSE_10", sg_command(fd, mode_sense, 10, SG_DXFER_FROM_DEV, buf, 4095));
  print_outcome("LOG_SENSE", sg_command(fd, log_sense, 10, SG_DXFER_FROM_DEV, buf, 256));
  print_outcome("READ_10", sg_command(fd, read10, 10, SG_DXFER_FROM_DEV, buf, 512));
  print_outcome("VERIFY_10", sg_command(fd, verify10, 10, SG_DXFER_NONE, NULL, 0));
  print_outcome("MODE_SELECT_10", sg_command(fd, mode_select, 10, SG_DXFER_NONE, NULL, 0));
  print_outcome("ATA_PASS_THROUGH_12", sg_command(fd, ata12, 12, SG_DXFER_FROM_DEV, buf, 512));
  print_outcome("ATA_PASS_THROUGH_16", sg_command(fd, ata16, 16, SG_DXFER_FROM_DEV, buf, 512));
  print_outcome("VENDOR_DF", sg_command(fd, vendor, 12, SG_DXFER_FROM_DEV, buf, 512));

  /* HDIO_DRIVE_CMD: 4 register bytes (command, sector number, feature, sector count),
   * then the data of the sector count's sectors. */
  unsigned char args[4 + 512];
  memset(args, 0, sizeof args);
  args[0] = 0xec;
  args[3] = 1;
  if (ioctl(fd, HDIO_DRIVE_CMD, args) != 0)
    printf("HDIO_DRIVE_CMD %s\n", errno_name(errno));
  else
    printf("HDIO_DRIVE_CMD pass status=0x%02x good\n", args[0]);
}

static void run_block_command(int fd, int opcode, const char* name, unsigned long lba,
                              unsigned count) {
  static unsigned char buf[128 * 512];
  unsigned char cdb[10] = {(unsigned char)opcode};
  if (count > 128) count = 128;
  put_be32(cdb + 2, lba);
  cdb[7] = (unsigned char)(count >> 8);
  cdb[8] = (unsigned char)count;
  if (opcode == 0x28)
    print_outcome(name, sg_command(fd, cdb, 10, SG_DXFER_FROM_DEV, buf, count * 512));
  else
    print_outcome(name, sg_command(fd, cdb, 10, SG_DXFER_NONE, NULL, 0));
}

/* MODE SELECT(10), PF=1: an 8-byte header without block descriptors, then page 1Ch (12 bytes)
 * with TEST (byte 2 bit 2) set and MRIE = 6 (report on request). */
static void run_ie_test(int fd) {
  unsigned char data[8 + 12];
  unsigned char cdb[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, sizeof data, 0};
  memset(data, 0, sizeof data);
  data[8] = 0x1c;
  data[9] = 0x0a;
  data[10] = 0x04;
  data[11] = 0x06;
  print_outcome("MODE_SELECT_IE_TEST", sg_command(fd, cdb, 10, SG_DXFER_TO_DEV, data, sizeof data));
}

static int open_device(const char* node) {
  if (strncmp(node, "fd:", 3) == 0) return atoi(node + 3);
  return open(node, O_RDWR | O_NONBLOCK);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s perm|read|verify|ie-test DEV [LBA COUNT]\n", argv[0]);
    return 2;
  }
  int fd = open_device(argv[2]);
  if (fd < 0) {
    printf("OPEN %s\n", errno_name(errno));
    return 2;
  }
  const char* what = argv[1];
  if (strcmp(what, "perm") == 0) {
    run_perm(fd);
  } else if ((strcmp(what, "read") == 0 || strcmp(what, "verify") == 0) && argc >= 5) {
    int is_read = what[0] == 'r';
    run_block_command(fd, is_read ? 0x28 : 0x2f, is_read ? "READ_10" : "VERIFY_10",
                      strtoul(argv[3], NULL, 0), (unsigned)strtoul(argv[4], NULL, 0));
  } else if (strcmp(what, "ie-test") == 0) {
    run_ie_test(fd);
  } else {
    fprintf(stderr, "unknown command %s\n", what);
    return 2;
  }
  return 0;
}
