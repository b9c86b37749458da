// The identify list: everything known about a drive's identity and configuration, as groups of
// tagged lines (kinds 1, 2, 5, 6, 13, 14), for the identify page and the reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_model/IdentifyDevice.h"
#include "device_model/SCSIIdentify.h"
#include "report/TaggedLines.h"

namespace kd {

// One mounted volume of the drive, as the identify list shows it.
struct TVolumeRow {
  std::string RootName;     // where it is mounted
  std::string VolumeLabel;  // empty: no name
  std::string FileSystem;
  std::string VolumeSerial;
  uint64_t TotalSectors = 0;
  uint64_t FreeSectors = 0;
  uint32_t TotalClusters = 0;
  uint32_t FreeClusters = 0;
  uint32_t SectorsPerCluster = 0;
  uint32_t BytesPerSector = 0;
};

// What the identify list reads of one drive. The device fills it under its lock; the readers it
// points to must stay alive (and locked) while the list is built. A null reader counts as not
// valid.
struct TIdentifySource {
  std::string Vendor;
  std::string Model;
  std::string SerialNumber;
  std::string Revision;
  uint32_t SectorCount = 0;     // last LBA + 1 from READ CAPACITY, 0 when unknown
  std::string BusTypeName;      // "SATA", "USB", ...
  std::string AccessTypesText;  // the working access types joined by "; "
  const TIdentifyDevice* Identify = nullptr;
  const TSCSIIdentify* SCSIIdentify = nullptr;
  bool VolumesValid = false;
  std::vector<TVolumeRow> Volumes;
};

// The sector count in gigabytes with one decimal (rounded half to even), in the shortest form
// with the locale's decimal separator, a blank and the text of "LNG_GIGABYTE".
std::string FormatGigabytes(uint64_t sectors, const TLanguageText& lang);

// Vendor and model as one name: the model alone when it already holds the vendor.
std::string VendorModelText(const std::string& vendor, const std::string& model);

TTaggedLines GetIdentifyLines(const TIdentifySource& drive, const TLanguageText& lang);

}  // namespace kd
