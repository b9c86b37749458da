// The NVMe decoders over bytes: health log, Identify Controller and Namespace, the self-test and
// error logs, and the 128-bit counters.
#include "device_model/NVMeData.h"

#include <gtest/gtest.h>

#include "../sim/NVMeTestDrive.h"

namespace kd {
namespace {

using namespace nvmetest;

TEST(NVMeHealthLog, DecodesEachFieldAtItsOffset) {
  struct TCase {
    const char* Name;
    THealth Health;
    uint8_t CriticalWarning;
    std::optional<int> Celsius;
    uint8_t Spare, Threshold, Used;
  };
  const TCase cases[] = {
      {"healthy", {}, 0, 37, 100, 10, 1},
      {"spare below threshold bit", {.CriticalWarning = 0x01}, 0x01, 37, 100, 10, 1},
      {"temperature bit", {.CriticalWarning = 0x02}, 0x02, 37, 100, 10, 1},
      {"reliability bit", {.CriticalWarning = 0x04}, 0x04, 37, 100, 10, 1},
      {"read-only bit", {.CriticalWarning = 0x08}, 0x08, 37, 100, 10, 1},
      {"backup bit", {.CriticalWarning = 0x10}, 0x10, 37, 100, 10, 1},
      {"persistent memory bit", {.CriticalWarning = 0x20}, 0x20, 37, 100, 10, 1},
      {"0 K is no reading", {.TemperatureK = 0}, 0, std::nullopt, 100, 10, 1},
      {"65535 K is no reading", {.TemperatureK = 0xFFFF}, 0, std::nullopt, 100, 10, 1},
      {"below freezing", {.TemperatureK = 263}, 0, -10, 100, 10, 1},
      {"spare at threshold", {.Spare = 10, .SpareThreshold = 10}, 0, 37, 10, 10, 1},
      {"used past 100", {.Used = 255}, 0, 37, 100, 10, 255},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TNVMeHealth h = DecodeNVMeHealth(Health(c.Health));
    EXPECT_EQ(h.CriticalWarning, c.CriticalWarning);
    EXPECT_EQ(h.CompositeTemperatureC(), c.Celsius);
    EXPECT_EQ(h.AvailableSpare, c.Spare);
    EXPECT_EQ(h.AvailableSpareThreshold, c.Threshold);
    EXPECT_EQ(h.PercentageUsed, c.Used);
  }
}

TEST(NVMeHealthLog, CountersAreKeptWholePast64Bits) {
  // 128-bit counters are never cut: the text is exact, Saturated() is UINT64_MAX past 2^64.
  struct TCase {
    uint64_t Low, High;
    const char* Decimal;
    uint64_t Saturated;
  };
  const TCase cases[] = {
      {0, 0, "0", 0},
      {12345, 0, "12345", 12345},
      {UINT64_MAX, 0, "18446744073709551615", UINT64_MAX},
      {0, 1, "18446744073709551616", UINT64_MAX},
      {UINT64_MAX, UINT64_MAX, "340282366920938463463374607431768211455", UINT64_MAX},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Decimal);
    TBytes log = Health();
    PutLE(log, 48, c.Low, 8);  // data units written
    PutLE(log, 56, c.High, 8);
    const TNVMeHealth h = DecodeNVMeHealth(log);
    EXPECT_EQ(h.DataUnitsWritten.ToDecimal(), c.Decimal);
    EXPECT_EQ(h.DataUnitsWritten.Saturated(), c.Saturated);
    EXPECT_EQ(TUInt128::FromDecimal(c.Decimal), h.DataUnitsWritten);
  }
  EXPECT_FALSE(TUInt128::FromDecimal("340282366920938463463374607431768211456"));  // 2^128
  EXPECT_FALSE(TUInt128::FromDecimal("12a"));
  EXPECT_FALSE(TUInt128::FromDecimal(""));
}

TEST(NVMeHealthLog, AShortAnswerCountsAsZerosBehindItsEnd) {
  TBytes log = Health({.PowerOnHours = 77, .MediaErrors = 5});
  log.resize(140);  // ends inside power-on hours' upper half, before media errors
  const TNVMeHealth h = DecodeNVMeHealth(log);
  EXPECT_EQ(h.PowerOnHours.Low, 77u);
  EXPECT_TRUE(h.MediaErrors.IsZero());
  EXPECT_EQ(h.SensorTemperatureK[0], 0);
}

TEST(NVMeIdentify, ControllerFieldsAndNamespaceCapacity) {
  const TNVMeIdentifyController c = DecodeNVMeIdentifyController(
      Controller({.Model = "MODEL X", .Serial = "  S123", .WarningTemperatureK = 353}));
  EXPECT_EQ(c.ModelNumber, "MODEL X");
  EXPECT_EQ(c.SerialNumber, "S123");
  EXPECT_EQ(c.VersionText(), "1.3");
  EXPECT_EQ(c.WarningTemperature, 353);
  EXPECT_TRUE(c.SelfTestSupported());
  EXPECT_EQ(c.NamespaceCount, 1u);

  struct TCase {
    const char* Name;
    uint8_t Shift;
    uint8_t Formatted;  // FLBAS
    uint32_t BlockSize;
    uint64_t Bytes;
  };
  const TCase cases[] = {
      {"4096-byte blocks", 12, 1, 4096, 2'000'000ull * 4096},
      {"512-byte blocks", 9, 1, 512, 2'000'000ull * 512},
      {"the first format", 12, 0, 512, 2'000'000ull * 512},
      {"a format beyond NLBAF", 12, 5, 0, 0},
      {"an unused format (LBADS 0)", 0, 1, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes ns = Namespace(2'000'000, c.Shift);
    ns[26] = c.Formatted;
    const TNVMeIdentifyNamespace n = DecodeNVMeIdentifyNamespace(ns);
    EXPECT_EQ(n.BlockSize(), c.BlockSize);
    EXPECT_EQ(n.CapacityBytes(), c.Bytes);
  }
  TBytes huge = Namespace(UINT64_MAX, 12);
  EXPECT_EQ(DecodeNVMeIdentifyNamespace(huge).CapacityBytes(), UINT64_MAX);  // saturated
}

TEST(NVMeLogs, SelfTestLogAndErrorLog) {
  TBytes log = EmptySelfTestLog();
  log[0] = 0x02;  // extended running
  log[1] = 0xC5;  // 69 %, the reserved bit 7 ignored
  // entry 0: extended, failed segments, NSID and LBA valid; entry 1 unused; entry 2 short passed
  log[4] = 0x27;
  log[5] = 2;
  log[6] = 0x03;
  PutLE(log, 8, 4321, 8);
  PutLE(log, 16, 1, 4);
  PutLE(log, 20, 123456, 8);
  log[4 + 56] = 0x10;
  const TNVMeSelfTestLog t = DecodeNVMeSelfTestLog(log);
  EXPECT_EQ(t.CurrentOperation, 2);
  EXPECT_EQ(t.CurrentCompletion, 69);
  ASSERT_EQ(t.Results.size(), 2u);
  EXPECT_EQ(t.Results[0].Code, 2);
  EXPECT_EQ(t.Results[0].Result, 7);
  EXPECT_EQ(t.Results[0].PowerOnHours, 4321u);
  EXPECT_EQ(t.Results[0].Nsid, 1u);
  EXPECT_EQ(t.Results[0].FailingLBA, 123456u);
  EXPECT_FALSE(t.Results[0].StatusCode);
  EXPECT_EQ(t.Results[1].Code, 1);
  EXPECT_EQ(t.Results[1].Result, 0);
  EXPECT_FALSE(t.Results[1].FailingLBA);

  TBytes errors(4 * 64, 0);
  PutLE(errors, 0, 9, 8);
  PutLE(errors, 128, 7, 8);
  EXPECT_EQ(CountNVMeErrorEntries(errors), 2u);
  errors.resize(150);  // a partial entry is not looked at
  EXPECT_EQ(CountNVMeErrorEntries(errors), 1u);
}

}  // namespace
}  // namespace kd
