// Recorded drives read through the readers, as the device object would read them: an ATA drive
// from a saved blob, and Linux's scsi_debug disk from sg3_utils' hex answers.
#pragma once

#include <memory>
#include <string>

#include "../device_model/DriveFakes.h"
#include "device_model/ATASMART.h"
#include "device_model/IdentifyDevice.h"
#include "device_model/SCSIIdentify.h"
#include "device_model/SCSILogSense.h"
#include "report/FullReport.h"

namespace kd::testing {

struct TRecordedDrive {
  TFakeDrive Fake;
  TIdentifyDevice Identify{&Fake};
  TATASMART Smart{&Fake, &Identify};
  TSCSIIdentify SCSIIdentify{&Fake};
  TSCSILogSense LogSense{&Fake};
  TIdentifySource Names;  // what the device object would know besides the readers

  TRecordedDrive() = default;
  TRecordedDrive(const TRecordedDrive&) = delete;
  TRecordedDrive& operator=(const TRecordedDrive&) = delete;

  // The device object's refresh: ATA readers for an ATA drive, SCSI readers otherwise.
  void Refresh() {
    if (Fake.Types & ~AccessTypeBit(atSCSIPassThrough)) {
      Identify.Update();
      if (Identify.Valid) {
        Names.Model = Identify.ModelNumber();
        Names.SerialNumber = Identify.SerialNumber();
        Names.Revision = Identify.FirmwareRevision();
      }
      Smart.Update();
    } else {
      SCSIIdentify.Update();
      if (SCSIIdentify.Valid) {
        if (Names.Vendor.empty()) Names.Vendor = SCSIIdentify.VendorId;
        if (Names.Model.empty()) Names.Model = SCSIIdentify.ProductId;
        if (Names.Revision.empty()) Names.Revision = SCSIIdentify.ProductRevision;
        if (Names.SerialNumber.empty()) Names.SerialNumber = SCSIIdentify.VendorSerial;
      }
      LogSense.Update();
    }
  }

  TReportDrive ReportDrive() const {
    TReportDrive drive;
    drive.DeviceName = VendorModelText(Names.Vendor, Names.Model) + " " + Names.SerialNumber;
    drive.Identify = Names;
    drive.Identify.Identify = &Identify;
    drive.Identify.SCSIIdentify = &SCSIIdentify;
    drive.Smart = &Smart;
    drive.LogSense = &LogSense;
    return drive;
  }
};

// A SATA or parallel ATA drive from tests/data/corpus/ata-blobs/, reached over the S.M.A.R.T.
// I/O controls, with the capacity READ CAPACITY would report.
inline std::unique_ptr<TRecordedDrive> RecordedATADrive(const std::string& blob) {
  auto drive = std::make_unique<TRecordedDrive>();
  drive->Fake = FakeFromBlob(ReadWholeFile(DataPath("corpus/ata-blobs/" + blob)));
  drive->Refresh();
  const TIdentifyDevice& id = drive->Identify;
  drive->Names.SectorCount =
      static_cast<uint32_t>(id.LBA48Capacity() > 0 ? id.LBA48Capacity() : id.LBA28Capacity());
  drive->Names.BusTypeName = id.SATAGen1Supported() || id.SATAGen2Supported() ? "SATA" : "ATA";
  drive->Names.AccessTypesText = "RODAR PT";
  return drive;
}

// Linux's scsi_debug disk: INQUIRY, its mode pages and its log pages 0Dh and 2Fh.
inline std::unique_ptr<TRecordedDrive> RecordedSCSIDisk() {
  auto drive = std::make_unique<TRecordedDrive>();
  TFakeDrive& fake = drive->Fake;
  fake.Types = AccessTypeBit(atSCSIPassThrough);
  const auto hex = [](const char* file) {
    return ParseHexSections(ReadWholeFile(DataPath(std::string("corpus/scsi-hex/") + file)));
  };
  fake.Inquiry = hex("inq_standard.hex")[0];
  const auto modes = hex("modes_sdeb.hex");  // header, block descriptor, then the pages
  for (size_t i = 2; i < modes.size(); ++i) fake.ModePages[modes[i][0] & 0x3F] = modes[i];
  const auto logs = hex("logs_sdeb_aa.hex");
  fake.LogPages[0x00] = logs[0];
  fake.LogPages[0x0D] = logs[2];
  fake.LogPages[0x2F] = logs[4];
  drive->Refresh();
  drive->Names.SectorCount = 0x8000;  // the block descriptor's block count
  drive->Names.BusTypeName = "SAS";
  drive->Names.AccessTypesText = "SCSI PT";
  return drive;
}

}  // namespace kd::testing
