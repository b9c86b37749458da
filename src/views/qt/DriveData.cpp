/*
 * Feeds a locked TCustomDevice to the line and report builders. IdentifySourceOf copies the
 * identify fields and volume records, and WithCurrentLanguage opens the language file for one
 * build and passes it to the builder as a lookup callback. The report data and the identify source
 * hold pointers into the drive's own tables. The device file helpers open the drive's file anew
 * for each call.
 */
#include "views/qt/DriveData.h"

#include "device_model/SMARTRawValue.h"
#include "foundation/LanguageTables.h"
#include "foundation/ProgramFiles.h"
#include "views/IdentifyLines.h"
#include "views/LogSenseLines.h"
#include "views/SmartLines.h"

namespace kd {

namespace {

TIdentifySource IdentifySourceOf(TCustomDevice& drive) {
  TIdentifySource source;
  source.Vendor = drive.GetVendor();
  source.Model = drive.GetModel();
  source.SerialNumber = drive.GetSerialNumber();
  source.Revision = drive.GetRevision();
  source.SectorCount = drive.GetSectorCount();
  source.BusTypeName = drive.GetBusTypeName();
  source.AccessTypesText = drive.GetAccessTypesText();
  // These point into the drive's own tables, so the source is only usable while the drive object
  // lives.
  source.Identify = &drive.Identify();
  source.SCSIIdentify = &drive.SCSIIdentify();
  const TVolumesInformation& volumes = drive.Volumes();
  source.VolumesValid = volumes.Valid();
  for (int i = 0; i < volumes.Count(); ++i) {
    const TVolumeRecord& v = volumes.Items(i);
    TVolumeRow row;
    row.RootName = v.RootName;
    row.VolumeLabel = v.VolumeLabel;
    row.FileSystem = v.FileSystem;
    row.VolumeSerial = v.VolumeSerial;
    row.TotalSectors = v.TotalSectors;
    row.FreeSectors = v.FreeSectors;
    row.TotalClusters = v.TotalClusters;
    row.FreeClusters = v.FreeClusters;
    row.SectorsPerCluster = v.SectorsPerCluster;
    row.BytesPerSector = v.BytesPerSector;
    source.Volumes.push_back(std::move(row));
  }
  return source;
}

// The builders take the language file that is current when they run, as the drive does.
template <class TBuild>
TTaggedLines WithCurrentLanguage(TBuild&& build) {
  // The file is opened on every build and freed on return. The callback refers to it, so the
  // builder must not keep the callback.
  std::unique_ptr<TKDIniFile> language = OpenLanguageFile();
  return build(LanguageTextOf(*language));
}

}  // namespace

TLanguageText LanguageTextOf(TIniFile& language) {
  // The callback captures the file by reference and must not outlive it; a key that is missing
  // yields defaultText.
  return [&language](const std::string& section, const std::string& key,
                     const std::string& defaultText) {
    return language.ReadString(section, key, defaultText);
  };
}

TTaggedLines DriveSmartLines(TCustomDevice& drive) {
  return WithCurrentLanguage(
      [&](const TLanguageText& lang) { return GetSmartLines(drive.SmartList(), lang); });
}

TTaggedLines DriveIdentifyLines(TCustomDevice& drive) {
  return WithCurrentLanguage(
      [&](const TLanguageText& lang) { return GetIdentifyLines(IdentifySourceOf(drive), lang); });
}

TTaggedLines DriveLogSenseLines(TCustomDevice& drive) {
  return WithCurrentLanguage(
      [&](const TLanguageText& lang) { return GetLogSenseLines(drive.LogSense(), lang); });
}

TReportDrive DriveReportData(TCustomDevice& drive) {
  TReportDrive data;
  data.DeviceName = drive.GetDeviceName();
  data.Identify = IdentifySourceOf(drive);
  data.Smart = &drive.SmartList();
  data.LogSense = &drive.LogSense();
  return data;
}

uint8_t DriveState(TCustomDevice&) {
  return dsNotSupported;
}

void WithDriveFile(TCustomDevice& drive, const std::function<void(TIniFile&)>& work) {
  std::unique_ptr<TKDIniFile> file = OpenDeviceFile(drive.GetDeviceName());
  work(*file);
}

void DriveResetAttributeHistory(TCustomDevice& drive) {
  const TATASMART& smart = drive.SmartList();
  // Without valid S.M.A.R.T. data nothing is written.
  if (!smart.Valid) return;
  WithDriveFile(drive, [&](TIniFile& file) {
    for (const TSMARTAttribute& a : smart.Attributes()) {
      // One section per attribute, named by its decimal id: attribute 194 goes to section "194".
      const std::string section = std::to_string(a.Id);
      // CHECKED is written only for a new section: true for ids 5 and 10, false for any other. An
      // existing flag is kept, while the values below are overwritten every time.
      if (!file.SectionExists(section)) file.WriteBool(section, "CHECKED", a.Id == 5 || a.Id == 10);
      file.WriteInteger(section, "VALUE", a.Value);
      file.WriteInteger(section, "THRESHOLD", a.Threshold);
      file.WriteInteger(section, "WORST", a.Worst);
      file.WriteString(section, "RAW", TSMARTRawValue::FromAttribute(a.Raw).StoredText());
    }
  });
}

}  // namespace kd
