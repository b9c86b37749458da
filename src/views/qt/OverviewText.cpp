/*
 * Builds and aligns the general-information block of the overview page, and formats capacities and
 * lifetimes. BuildInfoLines emits lines tagged with a leading kind character. AlignInfoLines must
 * then run once over them to measure the labels, strip the tags and add TABs, counting UTF-8
 * characters with TAB stops taken as nine characters wide.
 */
#include "views/qt/OverviewText.h"

#include <algorithm>

#include "report/IdentifyLines.h"

namespace kd {

namespace {

// Characters of a UTF-8 text (bytes that do not continue a sequence).
int64_t CharacterCount(const std::string& text) {
  int64_t count = 0;
  for (const char c : text) {
    // Bytes of the form 10xxxxxx continue a sequence, so "°C" is three bytes but two characters.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  // A non-positive amount gives 0 rather than a negative count: CeilDiv(12, 9) is 2, CeilDiv(-3,
  // 9) is 0.
  return a <= 0 ? 0 : (a + b - 1) / b;
}

std::string Line(char kind, const std::string& text) {
  return std::string(1, kind) + text;
}

}  // namespace

std::vector<std::string> BuildInfoLines(const TInfoSource& drive, const TWordOf& word) {
  std::vector<std::string> lines;
  const auto pair = [&](const char* key, const std::string& value) {
    lines.push_back(Line(infokinds::kLabel, word(key) + ":"));
    lines.push_back(Line(infokinds::kValue, value + kInfoLineEnd));
  };
  // Each pair is written only when it has something to show, so a drive with no data gives no
  // lines.
  if (!drive.Vendor.empty() || !drive.Model.empty()) {
    pair("LNG_MODEL", VendorModelText(drive.Vendor, drive.Model));
  }
  if (!drive.SerialNumber.empty()) pair("LNG_SERIAL_NUMBER", drive.SerialNumber);
  if (!drive.Revision.empty()) pair("LNG_FIRMWARE", drive.Revision);
  const std::string gigabyte = word("LNG_GIGABYTE");
  if (drive.SectorCount != 0) {
    pair("LNG_CAPACITY", FormatGigabytesShort(drive.SectorCount) + " " + gigabyte);
  }
  // The logical-drive group is left out when the volumes were not read as well as when there are
  // none.
  if (drive.VolumesValid && !drive.Volumes.empty()) {
    lines.push_back(Line(infokinds::kGroupLabel, word("LNG_LOGICAL_DRIVES") + ":" + kInfoLineEnd));
    for (const TInfoVolume& v : drive.Volumes) {
      lines.push_back(
          Line(infokinds::kGroupItem, v.RootName + "\t" + FormatGigabytesShort(v.TotalSectors) +
                                          " " + gigabyte + "  " + v.FileSystem + kInfoLineEnd));
    }
  }
  return lines;
}

void AlignInfoLines(std::vector<std::string>& lines) {
  int64_t width = 0;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (line[0] == infokinds::kLabel || line[0] == infokinds::kGroupLabel) {
      // Widths are measured with the kind character still on, and group labels also with their
      // two-character line end.
      width = std::max(width, CharacterCount(line));
    }
  }
  for (std::string& line : lines) {
    if (line.empty()) continue;
    const char kind = line[0];
    line.erase(0, 1);
    if (kind == infokinds::kLabel) {
      // Example: "Logical drives:" measures 18 (kind, 15, line end). "Model:" without its kind is
      // 6, so it gets ceil(12 / 9) = 2 TABs, and each logical drive gets ceil(18 / 9) - 1 = 1 TAB.
      const int64_t tabs = std::max<int64_t>(1, CeilDiv(width - CharacterCount(line), 9));
      line.append(static_cast<size_t>(tabs), '\t');
    } else if (kind == infokinds::kGroupItem) {
      const int64_t tabs = CeilDiv(width, 9) - 1;
      if (tabs > 0) line.insert(0, static_cast<size_t>(tabs), '\t');
    }
  }
}

std::string FormatGigabytesShort(uint64_t sectors) {
  // The identify list's gigabytes are the same number followed by a blank and the unit.
  std::string text = FormatGigabytes(
      sectors, [](const std::string&, const std::string&, const std::string&) { return ""; });
  // The empty language lookup leaves the unit out, so only the blank before it remains to be
  // trimmed.
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int PluralForm(int64_t n) {
  if (n < 0) n = -n;
  const int64_t hundreds = n % 100;
  // The range 10 to 20 of the last two digits is checked first: 12 and 112 give 3, 21 gives 1, 104
  // gives 2, 0 gives 3.
  if (hundreds >= 10 && hundreds <= 20) return 3;
  const int64_t ones = n % 10;
  if (ones == 1) return 1;
  if (ones >= 2 && ones <= 4) return 2;
  return 3;
}

std::string FormatLifetime(int64_t hours, const TWordOf& word) {
  // Example: 9000 hours are 375 days and 0 hours, that is 1 year and 10 days, giving "1 " +
  // LNG_YEARS1 + " 10 " + LNG_DAYS3 + " " with no hour part.
  const int64_t h = hours % 24;
  const int64_t totalDays = hours / 24;
  const int64_t d = totalDays % 365;
  const int64_t y = totalDays / 365;
  const auto part = [&](int64_t n, const char* unit) {
    return std::to_string(n) + " " + word(std::string(unit) + std::to_string(PluralForm(n)));
  };
  std::string text;
  if (y > 0) text += part(y, "LNG_YEARS") + " ";
  if (d > 0) text += part(d, "LNG_DAYS") + " ";
  if (h > 0) text += part(h, "LNG_HOURS");
  return text;
}

}  // namespace kd
