// The shipped language files against the key table. A key that a language lacks shows as
// "Error" on screen; a format text that lost or reordered a placeholder formats garbage or fails;
// a stray or doubled key is usually a typo that leaves the real key untranslated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/KDIniFile.h"
#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"

namespace kd {
namespace {

using ::testing::IsEmpty;

const std::string kLanguageDir = std::string(RODAR_SOURCE_DIR) + "/data/Language/";

// Every folder under data/Language; a new language is added here so that it gets checked.
const char* const kShippedLanguages[] = {"English", "Russian"};

std::string LanguageFile(const std::string& language) {
  return kLanguageDir + language + "/" + language + ".lng";
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Characters of a UTF-8 text: the bytes that do not continue a sequence.
size_t CharacterCount(const std::string& text) {
  return std::count_if(text.begin(), text.end(),
                       [](unsigned char c) { return (c & 0xC0) != 0x80; });
}

std::string Where(const TLanguageEntry& entry) {
  return "[" + entry.Section + "] " + entry.Key;
}

class ShippedLanguage : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Path() const { return LanguageFile(GetParam()); }
};

TEST_P(ShippedLanguage, ProvidesEveryKeyOfTheTable) {
  ASSERT_TRUE(std::filesystem::is_regular_file(Path())) << Path();
  TKDIniFile file(Path());
  std::vector<std::string> missing;
  for (const TLanguageEntry& entry : AllLanguageKeys()) {
    if (file.ReadString(entry.Section, entry.Key, "").empty()) missing.push_back(Where(entry));
  }
  EXPECT_THAT(missing, IsEmpty());
}

TEST_P(ShippedLanguage, FormatTextsKeepTheirPlaceholders) {
  TKDIniFile file(Path());
  std::vector<std::string> broken;
  for (const TLanguageEntry& entry : AllLanguageKeys()) {
    if (entry.Placeholders.empty()) continue;
    const std::string text = file.ReadString(entry.Section, entry.Key, "");
    if (!MatchesPlaceholders(text, entry.Placeholders)) {
      broken.push_back(Where(entry) + " = " + text);
    }
  }
  EXPECT_THAT(broken, IsEmpty());
}

TEST_P(ShippedLanguage, HoldsNoSectionOrKeyOutsideTheTable) {
  std::map<std::string, std::set<std::string>> known;
  for (const TLanguageEntry& entry : AllLanguageKeys()) {
    known[Lower(entry.Section)].insert(Lower(entry.Key));
  }
  TKDIniFile file(Path());
  std::vector<std::string> stray;
  for (const std::string& section : file.ReadSections()) {
    const auto keys = known.find(Lower(section));
    if (keys == known.end()) {
      stray.push_back("[" + section + "]");
      continue;
    }
    for (const std::string& key : file.ReadSection(section)) {
      if (!keys->second.count(Lower(key))) stray.push_back("[" + section + "] " + key);
    }
  }
  EXPECT_THAT(stray, IsEmpty());
}

// Only the first of two equal keys is ever read, so an edit of the second has no effect.
TEST_P(ShippedLanguage, DefinesNoKeyTwice) {
  std::set<std::string> seen;
  std::vector<std::string> doubled;
  std::string section;
  std::string line;
  std::ifstream in(Path());
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = Lower(line);
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Lower(Trim(line.substr(0, equals)));
    if (!seen.insert(section + key).second) doubled.push_back(section + " " + key);
  }
  EXPECT_THAT(doubled, IsEmpty());
}

// Attribute, identify and log parameter texts are kept in tree rows that hold 255 characters
// (log parameter descriptions 1024); a longer text would be cut on screen.
TEST_P(ShippedLanguage, TreeTextsFitTheirRows) {
  TKDIniFile file(Path());
  std::vector<std::string> tooLong;
  for (const TLanguageEntry& entry : AllLanguageKeys()) {
    size_t limit = 255;
    if (entry.Section == lng::kLogSense && entry.Key.ends_with("_CAPT")) {
      limit = 1024;
    } else if (entry.Section != lng::kSmartAttributes && entry.Section != lng::kIdentify &&
               entry.Section != lng::kLogSense) {
      continue;
    }
    const size_t length = CharacterCount(file.ReadString(entry.Section, entry.Key, ""));
    if (length > limit) tooLong.push_back(Where(entry) + ": " + std::to_string(length));
  }
  EXPECT_THAT(tooLong, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedLanguage, ::testing::ValuesIn(kShippedLanguages),
                         [](const auto& info) { return std::string(info.param); });

// The language list shows every folder under Language/ by its name and loads
// "<name>/<name>.lng" and the picture "<name>/<name>.ico" beside it.
TEST(LanguageFolder, HoldsTheShippedLanguagesEachWithFileAndIcon) {
  std::set<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(kLanguageDir)) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  EXPECT_EQ(folders,
            std::set<std::string>(std::begin(kShippedLanguages), std::end(kShippedLanguages)));
  for (const std::string& language : folders) {
    SCOPED_TRACE(language);
    EXPECT_TRUE(std::filesystem::is_regular_file(LanguageFile(language)));
    // ICO header: reserved 0, type 1, image count; then the first image's width and height.
    const std::string icon = ReadBytes(kLanguageDir + language + "/" + language + ".ico");
    ASSERT_GE(icon.size(), 22u);
    EXPECT_EQ(icon.substr(0, 4), std::string("\0\0\1\0", 4));
    EXPECT_GE(static_cast<unsigned char>(icon[4]), 1);
    EXPECT_EQ(static_cast<unsigned char>(icon[6]), 32);
    EXPECT_EQ(static_cast<unsigned char>(icon[7]), 32);
  }
}

// A text copied from the English file and never translated is easy to miss on screen.
TEST(RussianLanguage, TranslatesEveryText) {
  const std::set<std::string> sameInBoth = {"[DEVICE BAR FRAME] LNG_SMART_DEVICE"};
  TKDIniFile english(LanguageFile("English"));
  TKDIniFile russian(LanguageFile("Russian"));
  std::vector<std::string> untranslated;
  for (const TLanguageEntry& entry : AllLanguageKeys()) {
    const std::string text = russian.ReadString(entry.Section, entry.Key, "");
    if (text == english.ReadString(entry.Section, entry.Key, "") &&
        !sameInBoth.count(Where(entry))) {
      untranslated.push_back(Where(entry) + " = " + text);
    }
  }
  EXPECT_THAT(untranslated, IsEmpty());
}

TEST(LanguageKeys, SectionsAreThoseTheLanguageTablesOpen) {
  std::vector<std::string_view> sections;
  for (const TLanguageSection& section : lng::kSections) sections.push_back(section.Name);
  EXPECT_THAT(sections, ::testing::ElementsAreArray(LanguageSection::All));
}

TEST(LanguageKeys, NamesLogParametersByPageAndCode) {
  struct Case {
    int Page;
    int Parameter;
    const char* NameKey;  // nullptr: vendor specific
    bool Formatted;
  };
  const Case cases[] = {
      {0x02, 0, "LNG_WRITE_ERR_REC_WOUT_DELAY", false},
      {0x02, 6, "LNG_CNT_LBA_WITH_HARD_WRITE_ERR", false},
      {0x02, 7, nullptr, false},
      {0x05, 5, "LNG_TOTAL_BYTES_VERIFY", false},
      {0x0D, 1, "LNG_REFERENCE_TEMPERATURE", false},
      {0x0E, 0, nullptr, false},
      {0x0E, 4, "LNG_ACCUMULATED_START_STOP_CYCLES", false},
      {0x0F, 0x1234, "LNG_APPLICATION_CLIENT_LOG_PARAM", true},
      {0x10, 1, "LNG_SELF_TEST_RESULTS_LOG_PARAM", false},
      {0x10, 2, nullptr, false},
      {0x15, 0, "LNG_BACKG_SCAN_STATUS_PARAMS", false},
      {0x15, 5, "LNG_MEDIUM_SCAN_PARAMETER", true},
      {0x15, 2048, "LNG_MEDIUM_SCAN_PARAMETER", true},
      {0x15, 2049, nullptr, false},
      {0x2F, 0, "LNG_INFOR_EXCEPTIONS_GEN_PARAM_DATA", false},
      {0x2F, 1, "LNG_INFOR_EXCEPTIONS_LOG_PARAM", true},
      {0x2F, 0xFFFF, "LNG_INFOR_EXCEPTIONS_LOG_PARAM", true},
      {0x37, 4, "LNG_IO_CMD_WITH_SIZE_LARGER_SEG_SIZE", false},
      {0x3E, 1, nullptr, false},
      {0x3E, 8, "LNG_REM_MINUTES_UNTIL_NEXT_INT_TEST", false},
      {0x30, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "page " << c.Page << " parameter " << c.Parameter);
    const TLogParameterKey* entry = FindLogParameterKey(c.Page, c.Parameter);
    if (!c.NameKey) {
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->NameKey, c.NameKey);
    EXPECT_EQ(entry->Formatted, c.Formatted);
    EXPECT_EQ(LogParameterCaptionKey(*entry), std::string(c.NameKey) + "_CAPT");
  }
}

TEST(LanguageKeys, FindsThePrintfConversionsOfAText) {
  struct Case {
    const char* Text;
    std::optional<std::string> Conversions;
  };
  const Case cases[] = {
      {"plain text", ""},
      {"100%% done", ""},
      {"%s is running: %d%% done.", "%s%d"},
      {"%-10s|%05.1f|%+d", "%s%f%d"},
      {"%lld %hhu %zu", "%lld%hhu%zu"},
      {"100%", std::nullopt},  // lone percent sign at the end
      {"50% of %d", "%o%d"},   // "% o" reads as an octal conversion
      {"%n", std::nullopt},    // writes through an argument
      {"%*d", std::nullopt},   // width taken from an argument
      {"%1$s", std::nullopt},  // positional argument
      {"%y", std::nullopt},    // no such conversion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(PrintfConversions(c.Text), c.Conversions);
  }
}

TEST(LanguageKeys, MatchesATextWithItsPlaceholders) {
  EXPECT_TRUE(MatchesPlaceholders("About %d min.", "%d"));
  EXPECT_TRUE(MatchesPlaceholders("%5d minutes", "%d"));
  EXPECT_TRUE(MatchesPlaceholders("%s: %d%% done", "%s%d"));
  EXPECT_FALSE(MatchesPlaceholders("About %s min.", "%d"));
  EXPECT_FALSE(MatchesPlaceholders("%d%% done: %s", "%s%d"));  // reordered
  EXPECT_FALSE(MatchesPlaceholders("About an hour", "%d"));    // lost
  EXPECT_FALSE(MatchesPlaceholders("%d of %d", "%d"));         // added
  EXPECT_FALSE(MatchesPlaceholders("%d at 100%", "%d"));       // stray percent sign
}

}  // namespace
}  // namespace kd
