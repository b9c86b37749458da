// The texts of a drive's overview page: the general-information block with its label column,
// capacities in short gigabytes, and the lifetime in years, days and hours with the plural forms
// of the language.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kd {

// A line of the general-information block: its first character is the kind, the rest the text.
namespace infokinds {
constexpr char kLabel = 1;       // "Model:" and the like; a value line follows
constexpr char kValue = 2;       // the value, ended by the line end
constexpr char kGroupLabel = 3;  // "Logical drives:" with the line end
constexpr char kGroupItem = 4;   // one logical drive, ended by the line end
}  // namespace infokinds

// Every value line ends with a line feed followed by a carriage return.
inline constexpr const char* kInfoLineEnd = "\n\r";

// A text of the page's language section by key.
using TWordOf = std::function<std::string(const std::string& key)>;

struct TInfoVolume {
  std::string RootName;
  uint64_t TotalSectors = 0;
  std::string FileSystem;
};

struct TInfoSource {
  std::string Vendor;
  std::string Model;
  std::string SerialNumber;
  std::string Revision;
  uint64_t SectorCount = 0;  // logical blocks
  uint32_t BlockSize = 512;  // bytes per logical block
  bool VolumesValid = false;
  std::vector<TInfoVolume> Volumes;
};

// The general-information lines, still carrying their kinds (AlignInfoLines takes them off).
std::vector<std::string> BuildInfoLines(const TInfoSource& drive, const TWordOf& word);

// Lines up the values after the labels with TABs counted in steps of nine characters: W is the
// longest label (kinds 1 and 3, counted with the kind character and, for kind 3, its line end);
// a label gets ceil((W - its length) / 9) TABs, at least one; a logical drive is indented by
// ceil(W / 9) - 1 TABs. Lengths count characters, not bytes. The kind characters are removed.
void AlignInfoLines(std::vector<std::string>& lines);

// Sectors of 512 bytes in gigabytes of 2^30 bytes, rounded to one decimal (half to even), in the
// shortest form with the locale's decimal separator: "80", "74.5".
std::string FormatGigabytesShort(uint64_t sectors);

// 1, 2 or 3: the word form of a count. 3 when n mod 100 is 10..20; else 1 when n mod 10 is 1;
// else 2 when n mod 10 is 2..4; else 3.
int PluralForm(int64_t n);

// Hours (> 0) as years of 365 days, days and hours: "1 year 10 days " - each part only when it
// is not 0, the year and day parts followed by a blank. Words are "LNG_YEARS<form>",
// "LNG_DAYS<form>", "LNG_HOURS<form>".
std::string FormatLifetime(int64_t hours, const TWordOf& word);

}  // namespace kd
