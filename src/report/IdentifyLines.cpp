/*
 * Builds the identify list of one drive as a flat vector of tagged lines: group headings, subgroup
 * headings, name-only items and name/value pairs, with each fixed label looked up in the identify
 * language section. GetIdentifyLines opens each group on a TIdentifyListBuilder, adds only the
 * items whose data is present and closes it with EndGroup, which takes back a heading that nothing
 * followed. The ATA identify data and the SCSI identify data each contribute only when their
 * reader is non-null and valid, so either may be absent. Two feature tables drive the supported
 * and enabled command-set lists through member-function pointers.
 */
#include "report/IdentifyLines.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>

#include "device_model/ReaderText.h"
#include "foundation/LanguageKeys.h"

namespace kd {

namespace {

// The language section every key in this file is looked up in, built once so each lookup reuses
// the same string.
const std::string kIdentifySection(lng::kIdentify);

// Integer division rounded half to even.
uint64_t RoundedHalfEven(double value) {
  // std::nearbyint follows the current floating-point rounding mode; under the default
  // round-to-nearest mode ties go to the even neighbour, so 4.5 gives 4 and 5.5 gives 6.
  return static_cast<uint64_t>(std::nearbyint(value));
}

// Collects the list's lines in the order they are added; Lines is public so GetIdentifyLines can
// move it out at the end. The language text is held by reference, so a builder must not outlive
// the TLanguageText it was given.
class TIdentifyListBuilder {
 public:
  explicit TIdentifyListBuilder(const TLanguageText& lang) : Lang(lang) {}

  // Every label that comes from a key goes through here, always in the identify section and with
  // "Error" as the third argument.
  std::string Text(const std::string& key) const { return Lang(kIdentifySection, key, "Error"); }

  void Group(const std::string& key) { Lines.push_back(TaggedLine(kinds::kGroup, Text(key))); }
  void Subgroup(const std::string& text) { Lines.push_back(TaggedLine(kinds::kSubgroup, text)); }
  // A group that received no item leaves no heading behind.
  void EndGroup() {
    // Only a group heading in the last place is removed; a trailing subgroup heading stays, and an
    // empty list is left as it is.
    if (!Lines.empty() && LineKind(Lines.back()) == kinds::kGroup) Lines.pop_back();
  }

  // A name-only item: a language key, or a fixed text.
  void NameKey(const std::string& key) { FixedName(Text(key)); }
  // A name-only item has no value line, so AddIdentifyTable prints it as one full-width row.
  void FixedName(const std::string& text) { Lines.push_back(TaggedLine(kinds::kItemName, text)); }
  // An item is always two lines, the name first and then its value; AddIdentifyTable relies on
  // that order to pair them into one row.
  void Item(const std::string& key, const std::string& value) {
    Lines.push_back(TaggedLine(kinds::kItemName, Text(key)));
    Lines.push_back(TaggedLine(kinds::kItemValue, value));
  }
  void SubItem(const std::string& key, const std::string& value) {
    Lines.push_back(TaggedLine(kinds::kSubItemName, Text(key)));
    Lines.push_back(TaggedLine(kinds::kSubItemValue, value));
  }
  // Zero and negative values add nothing, so counts a drive does not report leave no row; 120 with
  // suffix " ns" gives "120 ns".
  template <class T>
  void ItemIfPositive(const std::string& key, T value, const std::string& suffix = "") {
    if (value > 0) Item(key, std::to_string(value) + suffix);
  }

  TTaggedLines Lines;

 private:
  const TLanguageText& Lang;
};

// One row of a feature table: a TIdentifyDevice predicate called through a member-function
// pointer, and the name to list when it returns true.
struct TFeature {
  bool (TIdentifyDevice::*Has)() const;
  const char* Name;  // fixed English name; nullptr: the language's 48-bit address text
};

// Supported command sets, in the order they are listed.
const TFeature kSupportedFeatures[] = {
    {&TIdentifyDevice::NCQSupported, "NCQ"},
    {&TIdentifyDevice::PhyEventCountersSupported, "Phy Event Counters"},
    {&TIdentifyDevice::SupportsNonZeroOffsets, "Non-zero buffer offsets"},
    {&TIdentifyDevice::SupportsDMASetupAutoActivation, "DMA Setup auto-activation"},
    {&TIdentifyDevice::SupportsInitiatingPM, "Initiating power management"},
    {&TIdentifyDevice::SupportsInOrderDelivery, "In-order data delivery"},
    {&TIdentifyDevice::SupportsSettingsPreservation, "Software Settings Preservation"},
    {&TIdentifyDevice::SupportsSMART, "S.M.A.R.T."},
    {&TIdentifyDevice::SupportsPowerManagement, "Power management"},
    {&TIdentifyDevice::SupportsWriteCache, "Volatile write cache"},
    {&TIdentifyDevice::SupportsLookAhead, "Read look-ahead"},
    {&TIdentifyDevice::SupportsReleaseInterrupt, "Release interrupt"},
    {&TIdentifyDevice::SupportsServiceInterrupt, "Service interrupt"},
    {&TIdentifyDevice::SupportsDeviceReset, "Device reset"},
    {&TIdentifyDevice::SupportsHPA, "Host protected area"},
    {&TIdentifyDevice::SupportsWriteBuffer, "Write buffer"},
    {&TIdentifyDevice::SupportsReadBuffer, "Read buffer"},
    {&TIdentifyDevice::SupportsNOP, "NOP"},
    {&TIdentifyDevice::SupportsDownloadMicrocode, "Download microcode"},
    {&TIdentifyDevice::SupportsDMAQueued, "R/W DMA QUEUED"},
    {&TIdentifyDevice::SupportsCFA, "CFA"},
    {&TIdentifyDevice::SupportsAPM, "Advanced power management"},
    {&TIdentifyDevice::SupportsPUIS, "Power-Up In Standby"},
    {&TIdentifyDevice::SupportsSetMax, "SET MAX"},
    {&TIdentifyDevice::SupportsAAM, "Automatic acoustic management"},
    {&TIdentifyDevice::SupportsLBA48, nullptr},
    {&TIdentifyDevice::SupportsDCO, "Device configuration overlay"},
    {&TIdentifyDevice::SupportsFlushCache, "Flush cache"},
    {&TIdentifyDevice::SupportsFlushCacheExt, "Flush cache ext"},
    {&TIdentifyDevice::SupportsSMARTErrorLog, "S.M.A.R.T. error logging"},
    {&TIdentifyDevice::SupportsSMARTSelfTest, "S.M.A.R.T. self-test"},
    {&TIdentifyDevice::SupportsMediaSerial, "Media serial number"},
    {&TIdentifyDevice::SupportsMediaCardPassThrough, "Media card pass through"},
    {&TIdentifyDevice::SupportsStreaming, "Streaming"},
    {&TIdentifyDevice::SupportsGPL, "General purpose logging"},
    {&TIdentifyDevice::SupportsWriteFUAExt, "Write DMA/MULTIPLE FUA ext"},
    {&TIdentifyDevice::SupportsQueuedFUAExt, "Write DMA QUEUED FUA ext"},
    {&TIdentifyDevice::SupportsWWN, "64-bit World wide name"},
};

// Enabled command sets, in the order they are listed (the two media items have no enabled bit).
const TFeature kEnabledFeatures[] = {
    {&TIdentifyDevice::NonZeroOffsetsEnabled, "Non-zero buffer offsets"},
    {&TIdentifyDevice::DMASetupAutoActivationEnabled, "DMA setup auto-activation"},
    {&TIdentifyDevice::InitiatingPMEnabled, "Initiated power management"},
    {&TIdentifyDevice::InOrderDeliveryEnabled, "In-order data delivery"},
    {&TIdentifyDevice::SettingsPreservationEnabled, "Software settings preservation"},
    {&TIdentifyDevice::SMARTEnabled, "S.M.A.R.T."},
    {&TIdentifyDevice::PowerManagementEnabled, "Power management"},
    {&TIdentifyDevice::WriteCacheEnabled, "Volatile write cache"},
    {&TIdentifyDevice::LookAheadEnabled, "Read look-ahead"},
    {&TIdentifyDevice::ReleaseInterruptEnabled, "Release interrupt"},
    {&TIdentifyDevice::ServiceInterruptEnabled, "Service interrupt"},
    {&TIdentifyDevice::DeviceResetEnabled, "Device reset"},
    {&TIdentifyDevice::HPAEnabled, "Host protected area"},
    {&TIdentifyDevice::WriteBufferEnabled, "Write buffer"},
    {&TIdentifyDevice::ReadBufferEnabled, "Read buffer"},
    {&TIdentifyDevice::NOPEnabled, "NOP"},
    {&TIdentifyDevice::DownloadMicrocodeEnabled, "Download microcode"},
    {&TIdentifyDevice::DMAQueuedEnabled, "R/W DMA QUEUED"},
    {&TIdentifyDevice::CFAEnabled, "CFA"},
    {&TIdentifyDevice::APMEnabled, "Advanced power management"},
    {&TIdentifyDevice::PUISEnabled, "Power-Up in standby"},
    {&TIdentifyDevice::SetMaxEnabled, "SET MAX"},
    {&TIdentifyDevice::AAMEnabled, "Automatic acoustic management"},
    {&TIdentifyDevice::LBA48Enabled, nullptr},
    {&TIdentifyDevice::DCOEnabled, "Device configuration overlay"},
    {&TIdentifyDevice::FlushCacheEnabled, "Flush cache"},
    {&TIdentifyDevice::FlushCacheExtEnabled, "Flush cache ext"},
    {&TIdentifyDevice::SMARTErrorLogEnabled, "S.M.A.R.T. error logging"},
    {&TIdentifyDevice::SMARTSelfTestEnabled, "S.M.A.R.T. self-test"},
    {&TIdentifyDevice::StreamingEnabled, "Streaming"},
    {&TIdentifyDevice::GPLEnabled, "General purpose logging"},
    {&TIdentifyDevice::WriteFUAExtEnabled, "Write DMA/MULTIPLE FUA ext"},
    {&TIdentifyDevice::QueuedFUAExtEnabled, "Write DMA QUEUED FUA ext"},
    {&TIdentifyDevice::WWNEnabled, "64-bit World wide name"},
};

// Walks a feature table in its order and adds one name-only item for each predicate that holds; an
// entry with no fixed name adds the language's "LNG_LBA48" text instead. N is deduced from the
// array, so both tables fit.
template <size_t N>
void AddFeatures(TIdentifyListBuilder& out, const TIdentifyDevice& id, const TFeature (&list)[N]) {
  for (const TFeature& f : list) {
    if (!(id.*f.Has)()) continue;
    if (f.Name)
      out.FixedName(f.Name);
    else
      out.NameKey("LNG_LBA48");
  }
}

// Lists each mode whose flag is set, numbered by its index: flags {true, false, true} with prefix
// "PIO Mode " add "PIO Mode 0" and "PIO Mode 2".
void AddModes(TIdentifyListBuilder& out, const TModeList& modes, const std::string& prefix) {
  for (size_t n = 0; n < modes.size(); ++n) {
    if (modes[n]) out.FixedName(prefix + std::to_string(n));
  }
}

}  // namespace

// Treats the count as 512-byte sectors: 2048 make a megabyte and 1024 megabytes a gigabyte, and
// the value is kept in tenths. For 976773168 sectors that is 465.7617 GB, or 4657.617 tenths,
// rounded to 4658.
std::string FormatGigabytes(uint64_t sectors, const TLanguageText& lang) {
  const uint64_t tenths = RoundedHalfEven(static_cast<double>(sectors) / 2048.0 / 1024.0 * 10.0);
  std::string number = [&] {
    char text[64];
    // %.15g prints the tenths back in the shortest form, so 4658 gives "465.8" and 4650 gives
    // "465" with no fraction at all.
    std::snprintf(text, sizeof text, "%.15g", static_cast<double>(tenths) / 10.0);
    return std::string(text);
  }();
  // Falls back to "." when localeconv gives no structure or an empty decimal point; the
  // replacement is made only when the printed number holds a '.'.
  const lconv* conventions = std::localeconv();
  const char* separator = conventions && conventions->decimal_point && *conventions->decimal_point
                              ? conventions->decimal_point
                              : ".";
  if (const auto dot = number.find('.'); dot != std::string::npos)
    number.replace(dot, 1, separator);
  return number + " " + lang(kIdentifySection, "LNG_GIGABYTE", "Error");
}

// With vendor "WDC" and model "WDC WD5000" the model is used alone. An empty vendor never counts
// as contained, so it takes the joined form and TrimSpaces receives the extra blank.
std::string VendorModelText(const std::string& vendor, const std::string& model) {
  if (!vendor.empty() && model.find(vendor) != std::string::npos) return model;
  return readers::TrimSpaces(vendor + " " + model);
}

// Builds the groups in a fixed order; each is opened, filled with whatever data is present and
// closed by EndGroup, so a group that ends up with no items leaves nothing.
TTaggedLines GetIdentifyLines(const TIdentifySource& drive, const TLanguageText& lang) {
  TIdentifyListBuilder out(lang);
  // A reader counts only when its pointer is non-null and its Valid flag is set; every ATA part
  // below tests id, every SCSI part tests scsi.
  const TIdentifyDevice* id = drive.Identify && drive.Identify->Valid ? drive.Identify : nullptr;
  const TSCSIIdentify* scsi =
      drive.SCSIIdentify && drive.SCSIIdentify->Valid ? drive.SCSIIdentify : nullptr;
  // Joins a number, a blank and the text of a unit key: 7200 with "LNG_RPM_UNIT" gives "7200 "
  // followed by that text.
  const auto withUnit = [&](auto value, const char* unitKey) {
    return std::to_string(value) + " " + out.Text(unitKey);
  };

  // This group always keeps its heading, because the bus type and access method items are added
  // even when their texts are empty.
  out.Group("LNG_COMMON_CONFIG");
  if (id) {
    out.NameKey(id->IsATADevice() ? "LNG_ATA_DEVICE" : "LNG_ATAPI_DEVICE");
    if (id->IsRemovable()) out.NameKey("LNG_REMOTABLE_DISK");
    if (id->IsFixed()) out.NameKey("LNG_FIXED_DISK");
  }
  if (!drive.Vendor.empty() || !drive.Model.empty())
    out.Item("LNG_MODEL_NAME", VendorModelText(drive.Vendor, drive.Model));
  if (!drive.SerialNumber.empty()) out.Item("LNG_SERIAL_NUMBER", drive.SerialNumber);
  if (!drive.Revision.empty()) out.Item("LNG_FIRMWARE", drive.Revision);
  // A zero sector count means the size is unknown, so there is no capacity row; otherwise the
  // count goes through CapacityIn512ByteSectors before FormatGigabytes.
  if (drive.SectorCount != 0) {
    out.Item("LNG_CAPACITY",
             FormatGigabytes(CapacityIn512ByteSectors(drive.SectorCount, drive.BlockSize), lang));
  }
  if (id) {
    const bool sata = id->SATAGen1Supported() || id->SATAGen2Supported();
    out.Item("LNG_DEVICE_INTERFACE", sata ? "SATA" : "IDE");
  }
  out.Item("LNG_DATA_BUS_TYPE", drive.BusTypeName);
  out.Item("LNG_DEVICE_ACCESS_METHOD", drive.AccessTypesText);
  out.EndGroup();

  out.Group("LNG_ADDITIONAL_INFO");
  // SCSI geometry and cache data come first, then the ATA logical geometry; any row whose value is
  // zero is skipped.
  if (scsi) {
    out.ItemIfPositive("LNG_CYLINDERS", scsi->Cylinders);
    out.ItemIfPositive("LNG_HEADS", scsi->Heads);
    if (scsi->RotationRate > 0) out.Item("LNG_RPM", withUnit(scsi->RotationRate, "LNG_RPM_UNIT"));
    if (scsi->BytesPerPhysicalSector > 0)
      out.Item("LNG_PHYSICAL_SEC_SIZE", withUnit(scsi->BytesPerPhysicalSector, "LNG_BYTES"));
    out.ItemIfPositive("LNG_NUM_CACHE_SEGMENTS", scsi->CacheSegments);
    if (scsi->CacheSegmentSize > 0)
      out.Item("LNG_CACHE_SEGMENT_SIZE", withUnit(scsi->CacheSegmentSize, "LNG_BYTES"));
    if (scsi->NonCacheSegmentSize > 0)
      out.Item("LNG_NON_CACHE_SEGMENT_SIZE", withUnit(scsi->NonCacheSegmentSize, "LNG_BYTES"));
  }
  if (id) {
    out.ItemIfPositive("LNG_LOGICAL_CYLINDERS", id->Cylinders());
    out.ItemIfPositive("LNG_LOGICAL_HEADS", id->Heads());
    out.ItemIfPositive("LNG_LOGICAL_SPT", id->SectorsPerTrack());
    out.ItemIfPositive("LNG_RW_LONG_BYTES", id->LongECCBytes());
    out.ItemIfPositive("LNG_MAX_MULTIPLE_BLOCK", id->MaxMultipleSectors());
    // Rounded to whole megabytes half to even: 16384 units give 8, and 3072 units give 1.5, which
    // rounds to 2.
    if (id->BufferSize() > 0) {
      // Word 21 counts 512-byte units: 2048 of them make a megabyte.
      out.Item("LNG_BUFFER_SIZE",
               withUnit(RoundedHalfEven(id->BufferSize() / 2048.0), "LNG_MEGABYTE"));
    }
  }
  out.EndGroup();

  // Volumes appear only when their list is marked valid; a valid but empty list adds the heading
  // alone, and EndGroup removes it again.
  if (drive.VolumesValid) {
    out.Group("LNG_VOLUME_INFORMATION");
    for (const TVolumeRow& v : drive.Volumes) {
      out.Subgroup(out.Text("LNG_DRIVE") + " " + v.RootName);
      out.SubItem("LNG_VOLUME_NAME",
                  v.VolumeLabel.empty() ? out.Text("LNG_NONAME_VOLUME") : v.VolumeLabel);
      out.SubItem("LNG_FILE_SYSTEM", v.FileSystem);
      out.SubItem("LNG_VOLUME_SERIAL_NUMBER", v.VolumeSerial);
      out.SubItem("LNG_DRIVE_CAPACITY", FormatGigabytes(v.TotalSectors, lang));
      out.SubItem("LNG_FREE_SPACE", FormatGigabytes(v.FreeSectors, lang));
      out.SubItem("LNG_CLUSTERS_AMNT", std::to_string(v.TotalClusters));
      out.SubItem("LNG_FREE_CLUSTERS_AMNT", std::to_string(v.FreeClusters));
      out.SubItem("LNG_SECTORS_PER_CLUSTER", std::to_string(v.SectorsPerCluster));
      out.SubItem("LNG_BYTES_PER_SECTOR", std::to_string(v.BytesPerSector));
    }
    out.EndGroup();
  }

  if (id) {
    out.Group("LNG_FEATURES");
    // These two rows are always added, so the features group is never dropped.
    out.NameKey(id->StandbyTimerStandard() ? "LNG_STOP_TIMER_STANDART" : "LNG_STOP_TIMER_VENDOR");
    out.NameKey(id->IORDYSupported() ? "LNG_IORDY_SUPPORTED" : "LNG_IORDY_CAN_SUPPORTED");
    if (id->IORDYCanDisable()) out.NameKey("LNG_IORDY_CAN_DISABLED");
    if (id->LBASupported()) out.NameKey("LNG_LBA_SUPPORTED");
    if (id->DMASupported()) out.NameKey("LNG_DMA_SUPPORTED");
    out.EndGroup();
  }

  // Combines SCSI zone geometry with the ATA current CHS values and the three capacities; the
  // group disappears when none of them is present.
  out.Group("LNG_CURRENT_LOGICAL_PARAMS");
  if (scsi) {
    out.ItemIfPositive("LNG_LOGICAL_TRACKS_PER_ZONE", scsi->TracksPerZone);
    out.ItemIfPositive("LNG_LOGICAL_SEC_PER_ZONE", scsi->AltSectorsPerZone);
    out.ItemIfPositive("LNG_LOGICAL_SPT", scsi->SectorsPerTrack);
  }
  if (id) {
    out.ItemIfPositive("LNG_CYLINDERS", id->CurrentCylinders());
    out.ItemIfPositive("LNG_HEADS", id->CurrentHeads());
    out.ItemIfPositive("LNG_SPT", id->CurrentSectorsPerTrack());
    if (id->CurrentCapacity() != 0)
      out.Item("LNG_CHS_CAPACITY", FormatGigabytes(id->CurrentCapacity(), lang));
    if (id->LBA28Capacity() != 0)
      out.Item("LNG_LBA_CAPACITY",
               FormatGigabytes(static_cast<uint64_t>(id->LBA28Capacity()), lang));
    if (id->LBA48Capacity() > 0)
      out.Item("LNG_LBA48_CAPACITY",
               FormatGigabytes(static_cast<uint64_t>(id->LBA48Capacity()), lang));
    out.ItemIfPositive("LNG_CURR_BLOCK_SIZE", id->CurrentMultipleSectors());
  }
  out.EndGroup();

  if (id) {
    out.Group("LNG_AVAILABLE_DMA_MODES");
    AddModes(out, id->GetMWDMAModes(), "Multiword DMA Mode ");
    // A negative active mode means no active mode, so no row is added; mode 0 counts as active.
    if (id->ActiveMWDMAMode() >= 0)
      out.Item("LNG_ACTIVE_DMA_MODE",
               "Multiword DMA Mode " + std::to_string(id->ActiveMWDMAMode()));
    out.ItemIfPositive("LNG_MULTIWORD_DMA_MIN_TIME", id->MWDMAMinCycleTime(), " ns");
    out.ItemIfPositive("LNG_MULTIWORD_DMA_RECOM_TIME", id->MWDMARecommendedCycleTime(), " ns");
    out.EndGroup();

    out.Group("LNG_AVAILABLE_UDMA_MODES");
    AddModes(out, id->GetUDMAModes(), "Ultra DMA/33 Mode ");
    if (id->ActiveUDMAMode() >= 0)
      out.Item("LNG_ACTIVE_UDMA_MODE", "UDMA " + std::to_string(id->ActiveUDMAMode()));
    out.EndGroup();

    out.Group("LNG_SUPPORTED_EXT_PIO_MODES");
    AddModes(out, id->GetPIOModes(), "PIO Mode ");
    // Unlike the ItemIfPositive rows, a cycle time of 0 is shown here; only negative times are
    // left out.
    if (id->PIOMinCycleTime() >= 0)
      out.Item("LNG_PIO_TIME_WITHOUT", std::to_string(id->PIOMinCycleTime()) + " ns");
    if (id->PIOMinCycleTimeIORDY() >= 0)
      out.Item("LNG_PIO_TIME_WITH_IORDY", std::to_string(id->PIOMinCycleTimeIORDY()) + " ns");
    out.EndGroup();

    out.Group("LNG_SUPPORTED_ATA_STANDARTS");
    AddModes(out, id->GetATAStandards(), "ATA - ");
    out.EndGroup();

    // The SATA group is opened only when a generation bit is set, so it always gets at least one
    // name.
    if (id->SATAGen1Supported() || id->SATAGen2Supported()) {
      out.Group("LNG_SATA_CAPABILITIES");
      if (id->SATAGen1Supported()) out.FixedName("SATA-I (1.5Gb/s)");
      if (id->SATAGen2Supported()) out.FixedName("SATA-II (3.0Gb/s)");
      out.EndGroup();
    }

    // Both acoustic values are printed even when they are zero, so this group always keeps its
    // heading.
    out.Group("LNG_ACOUSTIC_MANAGEMENT");
    out.Item("LNG_ACOUSTIC_MANAGEMENT_CURR", std::to_string(id->CurrentAAMValue()));
    out.Item("LNG_ACOUSTIC_MANAGEMENT_VEND", std::to_string(id->RecommendedAAMValue()));
    out.EndGroup();

    out.Group("LNG_SUPPORTED_COMMAND_SETS");
    AddFeatures(out, *id, kSupportedFeatures);
    out.EndGroup();
  }

  // Enabled features come from two places, the SCSI caching and error-recovery flags and then the
  // ATA enabled table; the heading is dropped only when neither adds a name.
  out.Group("LNG_ENABLED_COMMAND_SETS");
  if (scsi) {
    if (scsi->CacheWriteEnabled) out.FixedName("Write cache");
    if (scsi->CacheReadEnabled) out.FixedName("Read cache");
    if (scsi->ReadAheadEnabled) out.FixedName("Read look ahead");
    if (scsi->AutoReadReallocation) out.FixedName("Automatic read reallocation");
    if (scsi->AutoWriteReallocation) out.FixedName("Automatic write reallocation");
    if (scsi->EarlyRecovery) out.FixedName("Early recovery");
    if (scsi->ECCCorrection) out.FixedName("ECC correction");
  }
  if (id) AddFeatures(out, *id, kEnabledFeatures);
  out.EndGroup();

  if (id) {
    out.Group("LNG_SECURITY_SYSTEM");
    // With security supported, each status is the language's yes or no text; otherwise one
    // not-supported row stands alone, so this group is never empty.
    if (id->SecuritySupported()) {
      const auto yesNo = [&](bool flag) { return out.Text(flag ? "LNG_YES" : "LNG_NO"); };
      out.Item("LNG_PASSWORD_SET", yesNo(id->SecurityEnabled()));
      out.Item("LNG_DRIVE_LOCKED", yesNo(id->SecurityLocked()));
      out.Item("LNG_DRIVE_FROZEN", yesNo(id->SecurityFrozen()));
      out.Item("LNG_PASS_COUNT_EXPIRED", yesNo(id->SecurityCountExpired()));
      out.Item("LNG_SECURITY_LEVEL",
               out.Text(id->SecurityLevelHigh() ? "LNG_HIGH" : "LNG_MAXIMUM"));
      // The master password revision is shown only when it is marked as set; otherwise a name-only
      // row reports that it is not set.
      if (id->MasterPasswordRevisionSet())
        out.Item("LNG_MASTER_CODE", id->MasterPasswordRevision());
      else
        out.NameKey("LNG_MASTER_CODE_NOT_SET");
      out.Item("LNG_SUPPORT_SECURITY_ERASE", yesNo(id->EnhancedEraseSupported()));
      out.ItemIfPositive("LNG_SECURITY_ERASE_TIME", id->SecurityEraseTime());
      out.ItemIfPositive("LNG_ENHANCED_ERASE_TIME", id->EnhancedEraseTime());
    } else {
      out.NameKey("LNG_SECURITY_SYSTEM_NOT_SUPP");
    }
    out.EndGroup();
  }

  // Moving the lines out leaves the builder empty; it is not used again after this.
  return std::move(out.Lines);
}

}  // namespace kd
