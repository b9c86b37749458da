#include "foundation/KDIniFile.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "../support/ErrorText.h"
#include "TestFiles.h"
#include "foundation/IniService.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

using testfiles::RunInChild;
using testfiles::TTempDir;
using testfiles::WriteFileText;

// What the fake service was asked, and what it answers next.
struct TServiceLog {
  struct TCall {
    std::string Operation, FileName, Section, Key, Value;
  };
  std::vector<TCall> Calls;
  // One step per request: returns the read value, or throws. Empty: answer "from service".
  std::deque<std::function<std::string()>> Script;
  int ClientsCreated = 0;
};

class TFakeService : public IIniService {
 public:
  explicit TFakeService(std::shared_ptr<TServiceLog> log) : FLog(std::move(log)) {}

  std::string ReadString(const std::string& fileName, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override {
    FLog->Calls.push_back({"read", fileName, section, key, defaultValue});
    return NextAnswer();
  }
  void WriteString(const std::string& fileName, const std::string& section, const std::string& key,
                   const std::string& value) override {
    FLog->Calls.push_back({"write", fileName, section, key, value});
    NextAnswer();
  }

 private:
  std::string NextAnswer() {
    if (FLog->Script.empty()) return "from service";
    auto step = std::move(FLog->Script.front());
    FLog->Script.pop_front();
    return step();
  }
  std::shared_ptr<TServiceLog> FLog;
};

std::function<std::string()> Answer(std::string value) {
  return [value] { return value; };
}
std::function<std::string()> Fail(std::string message) {
  return [message]() -> std::string { throw EKDError(message); };
}

using test::MessageOf;

class TKDIniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIniServiceFactory([log = Log] {
      ++log->ClientsCreated;
      return std::make_unique<TFakeService>(log);
    });
    // A folder where the file should be: it exists, but no direct read or write can succeed.
    std::filesystem::create_directory(Blocked);
  }
  void TearDown() override { SetIniServiceFactory({}); }

  std::shared_ptr<TServiceLog> Log = std::make_shared<TServiceLog>();
  TTempDir Dir;
  const std::string Blocked = Dir.File("Keldor.ini");
};

TEST_F(TKDIniFileTest, MissingValuesAndWorkingFilesNeverAskTheService) {
  WriteFileText(Dir.File("other.ini"), "[UPDATE TIME SETTINGS]\nTIME_VALUE=0x3C\n");
  TKDIniFile existing(Dir.File("other.ini"));
  EXPECT_EQ(existing.ReadInteger("UPDATE TIME SETTINGS", "TIME_VALUE", 1), 60);
  EXPECT_EQ(existing.ReadString("UPDATE TIME SETTINGS", "MISSING", "default"), "default");
  EXPECT_TRUE(existing.ReadBool("FIRST RUN SETTINGS", "FIRST RUN", true));
  existing.WriteBool("FIRST RUN SETTINGS", "FIRST RUN", false);
  EXPECT_FALSE(existing.ReadBool("FIRST RUN SETTINGS", "FIRST RUN", true));

  TKDIniFile missing(Dir.File("Devices/none.dev"));
  EXPECT_EQ(missing.ReadInteger("MAIN", "INIT", 0), 0);

  EXPECT_TRUE(Log->Calls.empty());
  EXPECT_EQ(Log->ClientsCreated, 0);  // the client is only made for a fallback
}

TEST_F(TKDIniFileTest, FailedReadAsksTheServiceWithTextsCutTo255) {
  TKDIniFile ini(Blocked);
  Log->Script = {Answer("Classic"), Answer(std::string(2000, 'r'))};
  EXPECT_EQ(ini.ReadString("SKIN SETTINGS", "CURRENT SKIN", std::string(300, 'd')), "Classic");
  ASSERT_EQ(Log->Calls.size(), 1u);
  EXPECT_EQ(Log->Calls[0].Operation, "read");
  EXPECT_EQ(Log->Calls[0].FileName, Blocked);
  EXPECT_EQ(Log->Calls[0].Section, "SKIN SETTINGS");
  EXPECT_EQ(Log->Calls[0].Key, "CURRENT SKIN");
  EXPECT_EQ(Log->Calls[0].Value, std::string(255, 'd'));
  // The reply's value holds at most 1024 characters.
  EXPECT_EQ(ini.ReadString("S", "K", ""), std::string(1024, 'r'));
  EXPECT_EQ(Log->ClientsCreated, 1);  // one client for the object's life
}

TEST_F(TKDIniFileTest, FailedWriteGoesToTheServiceAndItsErrorsReachTheCaller) {
  TKDIniFile ini(Blocked);
  ini.WriteString("SKIN SETTINGS", "CURRENT SKIN", std::string(300, 'v'));
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";  // "é", two bytes each
  ini.WriteString("SKIN SETTINGS", "CURRENT SKIN", accented);
  ASSERT_EQ(Log->Calls.size(), 2u);
  EXPECT_EQ(Log->Calls[0].Operation, "write");
  EXPECT_EQ(Log->Calls[0].Value, std::string(255, 'v'));
  EXPECT_EQ(Log->Calls[1].Value, accented.substr(0, 254));  // no character is split

  // Only the service's or the channel's text is shown, never the direct error.
  Log->Script = {Fail("Unable to write to " + Blocked), Fail("Data transfer time limit exceeded")};
  EXPECT_EQ(MessageOf([&] { ini.WriteString("S", "K", "v"); }), "Unable to write to " + Blocked);
  EXPECT_EQ(MessageOf([&] { ini.ReadString("S", "K", "v"); }), "Data transfer time limit exceeded");
}

TEST_F(TKDIniFileTest, IntegerAndBooleanRetries) {
  using TStep = std::function<std::string()>;
  struct Case {
    const char* name;
    std::vector<TStep> script;
    std::string expected;  // the value read, or the error's text
    size_t calls;
  };
  const Case cases[] = {
      {"the service's value follows the integer rule", {Answer("0x3C")}, "60", 1},
      {"a non-number from the service is the default", {Answer("abc")}, "60", 1},
      {"a failed read is retried", {Fail("busy"), Answer("$10")}, "16", 2},
      {"the retry converts strictly",
       {Fail("busy"), Answer("abc")},
       "'abc' is not a valid integer value",
       2},
      {"the retry's error passes", {Fail("first"), Fail("second")}, "second", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log->Calls.clear();
    Log->Script.assign(c.script.begin(), c.script.end());
    TKDIniFile ini(Blocked);
    std::string result;
    try {
      result = std::to_string(ini.ReadInteger("UPDATE TIME SETTINGS", "TIME_VALUE", 60));
    } catch (const EKDError& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.expected);
    ASSERT_EQ(Log->Calls.size(), c.calls);
    // The first read asks with an empty default, the retry with the default in decimal.
    EXPECT_EQ(Log->Calls[0].Value, "");
    if (c.calls > 1) {
      EXPECT_EQ(Log->Calls[1].Value, "60");
    }
  }

  Log->Script = {Fail("busy"), Answer("2")};
  EXPECT_TRUE(TKDIniFile(Blocked).ReadBool("FIRST RUN SETTINGS", "FIRST RUN", false));

  // Writes: one more attempt; the second attempt's error reaches the caller.
  Log->Calls.clear();
  Log->Script = {Fail("busy"), Answer("")};
  TKDIniFile ini(Blocked);
  ini.WriteInteger("UPDATE TIME SETTINGS", "TIME_VALUE", 42);
  Log->Script = {Fail("busy"), Fail("still busy")};
  EXPECT_EQ(MessageOf([&] { ini.WriteBool("FIRST RUN SETTINGS", "FIRST RUN", true); }),
            "still busy");
  ASSERT_EQ(Log->Calls.size(), 4u);
  EXPECT_EQ(Log->Calls[1].Value, "42");
  EXPECT_EQ(Log->Calls[3].Value, "1");
}

TEST_F(TKDIniFileTest, NamesTooLongForARequestAreNeverCut) {
  // Cutting a file name, section or key would address another file or key.
  std::string longPath = Dir.Path();
  while (longPath.size() <= TKDIniFile::MaxRequestText) longPath += "sub-folder-of-a-long-path/";
  std::filesystem::create_directories(longPath + "Keldor.ini");
  TKDIniFile deep(longPath + "Keldor.ini");
  EXPECT_EQ(MessageOf([&] { deep.WriteString("S", "K", "v"); }),
            "Unable to write to " + longPath + "Keldor.ini; Is a directory");
  TKDIniFile ini(Blocked);
  EXPECT_EQ(MessageOf([&] { ini.ReadString("S", std::string(256, 'k'), ""); }),
            "Unable to read " + Blocked + "; Is a directory");
  EXPECT_TRUE(Log->Calls.empty());
}

TEST_F(TKDIniFileTest, WithoutAServiceTheDirectErrorIsRaised) {
  SetIniServiceFactory({});
  TKDIniFile ini(Blocked);
  EXPECT_EQ(MessageOf([&] { ini.WriteInteger("S", "K", 1); }),
            "Unable to write to " + Blocked + "; Is a directory");
  EXPECT_EQ(MessageOf([&] { ini.ReadInteger("S", "K", 1); }),
            "Unable to read " + Blocked + "; Is a directory");
}

TEST_F(TKDIniFileTest, AFileTheUserMayNotReadOrWriteGoesToTheService) {
  const std::string path = Dir.File("Locked/Keldor.ini");
  WriteFileText(path, "[SKIN SETTINGS]\nCURRENT SKIN=Classic\n");
  ::chmod(Dir.Path().c_str(), 0755);
  ::chmod(Dir.File("Locked").c_str(), 0555);  // the user may not write into the folder
  ::chmod(path.c_str(), 0600);
  const bool root = ::geteuid() == 0;
  if (!root) ::chmod(path.c_str(), 0);  // nor read the file
  const int status = RunInChild([&] {
    if (root) {
      // Drop to an ordinary user; the file stays root's.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
    }
    TKDIniFile ini(path);
    if (ini.ReadString("SKIN SETTINGS", "CURRENT SKIN", "") != "from service") return 1;
    ini.WriteString("SKIN SETTINGS", "CURRENT SKIN", "Office2007 Black (internal)");
    if (Log->Calls.size() != 2 || Log->Calls[1].Operation != "write") return 2;
    return 0;
  });
  ::chmod(Dir.File("Locked").c_str(), 0755);
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testfiles::ReadFileText(path), "[SKIN SETTINGS]\nCURRENT SKIN=Classic\n");
}

}  // namespace
}  // namespace kd
