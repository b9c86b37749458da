/*
 * Checks how TSCSILogSense parses SCSI LOG SENSE pages into a flat list of parameters, derives a
 * status and a temperature from them, and reads pages from a fake drive. LogPage builds page bytes
 * from parameter codes and data so each case states only its parameters. LoadPage appends to the
 * list until Clear; Update first reads page 00h for the list of pages, then reads each listed page
 * with a 4-byte header request followed by one for the length that header gives. Pages and
 * parameters whose lengths run past the received bytes are cut off at that point.
 */
#include "device_model/SCSILogSense.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DriveFakes.h"

namespace kd {
namespace {

using ::testing::ElementsAre;
using testing::TBytes;

// Code is the 16-bit parameter code; Data becomes the parameter's value bytes.
struct TParam {
  uint16_t Code;
  TBytes Data;
};

// A log page answer: header with the page length, then the parameters.
TBytes LogPage(uint8_t page, const std::vector<TParam>& params) {
  // Header: page code, subpage 0, then the length of everything after the header, filled in at the
  // end.
  TBytes bytes{page, 0, 0, 0};
  for (const TParam& p : params) {
    // Each parameter header is code big-endian, control byte 0x03 and the data length; a single
    // 2-byte parameter makes a page length of 6.
    bytes.insert(bytes.end(), {static_cast<uint8_t>(p.Code >> 8), static_cast<uint8_t>(p.Code),
                               0x03, static_cast<uint8_t>(p.Data.size())});
    bytes.insert(bytes.end(), p.Data.begin(), p.Data.end());
  }
  const size_t length = bytes.size() - 4;
  bytes[2] = static_cast<uint8_t>(length >> 8);
  bytes[3] = static_cast<uint8_t>(length);
  return bytes;
}

// (page, parameter) of every item.
std::vector<std::pair<int, int>> Keys(const TSCSILogSense& logs) {
  std::vector<std::pair<int, int>> keys;
  for (const auto& p : logs.Parameters()) keys.emplace_back(p.PageCode, p.ParameterCode);
  return keys;
}

TEST(SCSILogSense, ParameterRulesOfThePages) {
  struct TCase {
    const char* Name;
    std::vector<TBytes> Pages;
    std::vector<std::pair<int, int>> Items;
    int Status;
    std::optional<int> Temperature;
  };
  std::vector<TParam> twentySelfTests;
  // Twenty self-test results with codes 1 to 20, each 16 bytes filled with its own code.
  for (uint16_t code = 1; code <= 20; ++code) twentySelfTests.push_back({code, TBytes(16, code)});
  // Worked values: 0x0028 is 40 degrees; in page 2Fh, ASC 0x5D in the first byte gives status 2
  // and the third byte is the temperature, 0x26 = 38, with 0xFF meaning none; status 3 is what
  // results when no 2Fh page was loaded. When both pages are present the temperature page's 30
  // wins over 38.
  const std::vector<TCase> cases = {
      {"temperature page",
       {LogPage(0x0D, {{0, {0x00, 0x28}}, {1, {0x00, 0x41}}})},
       {{0x0D, 0}, {0x0D, 1}},
       3,
       40},
      {"failure predicted", {LogPage(0x2F, {{0, {0x5D, 0x00, 0x26}}})}, {{0x2F, 0}}, 2, 38},
      {"no failure predicted", {LogPage(0x2F, {{0, {0x00, 0x00, 0x26}}})}, {{0x2F, 0}}, 0, 38},
      {"no temperature in the exceptions page",
       {LogPage(0x2F, {{0, {0x00, 0x00, 0xFF}}})},
       {{0x2F, 0}},
       0,
       std::nullopt},
      {"the temperature page comes first in list order",
       {LogPage(0x0D, {{0, {0x00, 0x1E}}}), LogPage(0x2F, {{0, {0x00, 0x00, 0x26}}})},
       {{0x0D, 0}, {0x2F, 0}},
       0,
       30},
      {"only the latest self-test is kept",
       {LogPage(0x10, twentySelfTests)},
       {{0x10, 1}},
       3,
       std::nullopt},
      {"unused application client parameters are dropped",
       {LogPage(0x0F, {{0, TBytes(8, 0)}, {1, {0, 0, 0, 1}}})},
       {{0x0F, 1}},
       3,
       std::nullopt},
      {"empty parameters are skipped",
       {LogPage(0x03, {{0, {}}, {1, {7}}})},
       {{0x03, 1}},
       3,
       std::nullopt},
  };
  for (const TCase& c : cases) {
    TSCSILogSense logs;
    // Pages are appended one after another into the same object, as Update does.
    for (const TBytes& page : c.Pages) logs.LoadPage(page);
    EXPECT_EQ(Keys(logs), c.Items) << c.Name;
    EXPECT_EQ(logs.Status, c.Status) << c.Name;
    EXPECT_EQ(LogSenseTemperature(logs), c.Temperature) << c.Name;
  }
}

TEST(SCSILogSense, ItemStatusIsSetOnlyForTheExceptionsParameter) {
  TSCSILogSense logs;
  logs.LoadPage(LogPage(0x2F, {{0, {0x5D, 0x10, 0x30}}, {1, {0x5D}}}));
  ASSERT_EQ(logs.Count(), 2);
  // Only parameter 0 of page 2Fh gets status 2; parameter 1 starts with 0x5D too but stays 0.
  EXPECT_EQ(logs[0].Status, 2);
  EXPECT_EQ(logs[1].Status, 0);
  const TLogParameter* found = logs.FindParameter(0x2F, 1);
  ASSERT_NE(found, nullptr);
  // FindParameter returns the address of the stored item, not a copy, and nullptr when the pair is
  // absent.
  EXPECT_EQ(found, &logs[1]);
  EXPECT_EQ(logs.FindParameter(0x2F, 2), nullptr);
}

TEST(SCSILogSense, AParameterRunningPastTheDataEndsThePage) {
  TBytes page = LogPage(0x02, {{0, {1, 2}}, {1, {3, 4, 5, 6}}});
  // The second parameter claims 200 bytes; the page holds 4.
  page[4 + 6 + 3] = 200;
  TSCSILogSense logs;
  logs.LoadPage(page);
  EXPECT_THAT(Keys(logs), ElementsAre(std::pair(2, 0)));
  // A page cut inside a parameter header.
  logs.Clear();
  // Twelve bytes end inside the second parameter's header, so only the first parameter is kept.
  logs.LoadPage(TBytes(page.begin(), page.begin() + 12));
  EXPECT_THAT(Keys(logs), ElementsAre(std::pair(2, 0)));
}

TEST(SCSILogSense, BytesToHex) {
  // Bytes become two uppercase hex digits each, separated by single blanks, with no trailing
  // blank.
  EXPECT_EQ(BytesToHex(TBytes{0x01, 0xAB, 0x20}), "01 AB 20");
  EXPECT_EQ(BytesToHex(TBytes{}), "");
}

// A scsi_debug disk as sg3_utils recorded it: supported pages 00h, 0Dh, 2Fh.
TEST(SCSILogSenseUpdate, ReadsEveryPageTheDriveLists) {
  // Only sections 0, 2 and 4 of the recording are given to the fake, as pages 00h, 0Dh and 2Fh.
  const auto sections = testing::ParseHexSections(
      testing::ReadWholeFile(testing::DataPath("corpus/scsi-hex/logs_sdeb_aa.hex")));
  testing::TFakeDrive drive;
  drive.LogPages[0x00] = sections[0];
  drive.LogPages[0x0D] = sections[2];
  drive.LogPages[0x2F] = sections[4];
  TSCSILogSense logs(&drive);
  logs.Update();
  EXPECT_TRUE(logs.Valid);
  EXPECT_THAT(Keys(logs), ElementsAre(std::pair(0x0D, 0), std::pair(0x0D, 1), std::pair(0x2F, 0)));
  EXPECT_EQ(logs.Status, 0);
  EXPECT_EQ(LogSenseTemperature(logs), 38);
  // Each page is read twice: 4 bytes, then 4 plus the header's length, so page 00h with length 3
  // is read as 7 bytes.
  EXPECT_THAT(drive.Calls, ElementsAre("LogSense 00 4", "LogSense 00 7", "LogSense 0D 4",
                                       "LogSense 0D 16", "LogSense 2F 4", "LogSense 2F 11"));
}

TEST(SCSILogSenseUpdate, PagesThatCannotBeReadArePassedOver) {
  testing::TFakeDrive drive;
  // Page length 3 lists 00h, 06h and 0Dh; the fake has no 06h, which is passed over without making
  // the result invalid.
  drive.LogPages[0x00] = {0x00, 0x00, 0x00, 0x03, 0x00, 0x06, 0x0D};  // 06h is listed, not there
  drive.LogPages[0x0D] = LogPage(0x0D, {{0, {0x00, 0x28}}});
  TSCSILogSense logs(&drive);
  logs.Update();
  EXPECT_TRUE(logs.Valid);
  EXPECT_THAT(Keys(logs), ElementsAre(std::pair(0x0D, 0)));
}

TEST(SCSILogSenseUpdate, WithoutTheListOfPagesNothingIsRead) {
  testing::TFakeDrive drive;
  drive.LogPages[0x0D] = LogPage(0x0D, {{0, {0x00, 0x28}}});
  // The page list has length 0, so no page follows and the result stays invalid with status 3.
  drive.LogPages[0x00] = {0x00, 0x00, 0x00, 0x00};  // a list that lists nothing
  TSCSILogSense logs(&drive);
  logs.Update();
  EXPECT_FALSE(logs.Valid);
  EXPECT_EQ(logs.Status, 3);
  // A page the fake does not hold reports length 0.
  EXPECT_EQ(logs.GetPageLength(0x0E), 0u);  // a page the drive rejects
}

TEST(SCSILogSenseUpdate, ALongPageIsReadUpTo20480BytesAndParsedAsReceived) {
  // The page says it is 30000 bytes long; 20480 are asked for.
  std::vector<TParam> params;
  // 120 parameters of 4 + 250 bytes make 30480 bytes of parameters, more than the request size.
  for (uint16_t code = 0; code < 120; ++code) params.push_back({code, TBytes(250, 1)});
  TBytes page = LogPage(0x03, params);
  // The header is rewritten to claim 30000 bytes, still above the 20480-byte cap on a request.
  page[2] = 30000 >> 8;
  page[3] = 30000 & 0xFF;
  testing::TFakeDrive drive;
  drive.LogPages[0x03] = page;
  TSCSILogSense logs(&drive);
  logs.Update();
  EXPECT_EQ(drive.Calls.back(), "LogSense 03 20480");
  // (20480 - 4) / 254 whole parameters fit in the bytes read.
  EXPECT_EQ(logs.Count(), 80);
  EXPECT_EQ(logs[79].Length, 250u);
}

TEST(SCSILogSenseUpdate, APageShorterThanItsLengthStopsAtItsEnd) {
  TBytes page = LogPage(0x0D, {{0, {0x00, 0x28}}, {1, {0x00, 0x41}}});
  // With page[2] = 0 the page claims 200 bytes; parsing stops where the delivered bytes end, after
  // both parameters.
  page[3] = 200;  // claims more than the drive delivers
  testing::TFakeDrive drive;
  drive.LogPages[0x0D] = page;
  TSCSILogSense logs(&drive);
  logs.Update();
  EXPECT_THAT(Keys(logs), ElementsAre(std::pair(0x0D, 0), std::pair(0x0D, 1)));
}

}  // namespace
}  // namespace kd
