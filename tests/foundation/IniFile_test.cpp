#include "foundation/IniFile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "../support/ErrorText.h"
#include "TestFiles.h"
#include "foundation/IniText.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

using testfiles::ReadFileText;
using testfiles::RunInChild;
using testfiles::TTempDir;
using testfiles::WriteFileText;
using ::testing::ElementsAre;

using test::MessageOf;

TEST(TIniFile, TypedReadsFollowTheIntegerRule) {
  TTempDir dir;
  TIniFile ini(dir.File("Keldor.ini"));
  struct Case {
    const char* stored;
    int32_t integer;  // read with the default 60
    bool boolean;     // read with the default true
  };
  const Case cases[] = {
      {"60", 60, true}, {"0x3C", 60, true}, {"$3c", 60, true}, {"abc", 60, true},
      {"", 60, true},   {"-1", -1, true},   {"2", 2, true},    {"yes", 60, true},
      {"0", 0, false},  {"0x0", 0, false},  {"1.5", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteFileText(ini.FileName(), std::string("[UPDATE TIME SETTINGS]\nTIME_VALUE=") + c.stored);
    EXPECT_EQ(ini.ReadInteger("UPDATE TIME SETTINGS", "TIME_VALUE", 60), c.integer);
    EXPECT_EQ(ini.ReadBool("UPDATE TIME SETTINGS", "TIME_VALUE", true), c.boolean);
  }
  // A non-number reads as the default whichever it is.
  EXPECT_FALSE(ini.ReadBool("UPDATE TIME SETTINGS", "TIME_VALUE", false));
}

TEST(TIniFile, MissingFileReadsDefaultsAndIsCreatedByTheFirstWrite) {
  TTempDir dir;
  const std::string path = dir.File("Devices/WDC WD5000 123.dev");  // folder missing too
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("MAIN", "ICON_COLOR_NAME", "clBlack"), "clBlack");
  EXPECT_TRUE(ini.ReadBool("MAIN", "INIT", true));
  EXPECT_FALSE(ini.SectionExists("MAIN"));
  EXPECT_THAT(ini.ReadSections(), ElementsAre());
  ini.EraseSection("MAIN");
  ini.DeleteKey("MAIN", "INIT");
  EXPECT_FALSE(
      std::filesystem::exists(dir.File("Devices")));  // reads and no-op edits create nothing

  ini.WriteInteger("MAIN", "INIT", 1);
  ini.WriteBool("MAIN", "SHOW_TEMPERATURE_ICON", false);
  ini.WriteInteger("5", "RAW", -2);
  ini.WriteString("5", "NAME", "Reallocated Sectors Count");
  EXPECT_EQ(
      ReadFileText(path),
      "[MAIN]\nINIT=1\nSHOW_TEMPERATURE_ICON=0\n[5]\nRAW=-2\nNAME=Reallocated Sectors Count\n");
  EXPECT_THAT(ini.ReadSections(), ElementsAre("MAIN", "5"));
  EXPECT_THAT(ini.ReadSection("main"), ElementsAre("INIT", "SHOW_TEMPERATURE_ICON"));
  EXPECT_TRUE(ini.ValueExists("5", "raw"));

  // Files are UTF-8 and values are stored unchanged.
  ini.WriteString("MAIN", "LABEL", "Диск «C»");
  EXPECT_EQ(ini.ReadString("MAIN", "LABEL", ""), "Диск «C»");

  ini.EraseSection("5");
  ini.DeleteKey("MAIN", "INIT");
  EXPECT_EQ(ReadFileText(path), "[MAIN]\nSHOW_TEMPERATURE_ICON=0\nLABEL=Диск «C»\n");
}

TEST(TIniFile, ObjectsOnOneFileSeeEachOthersWrites) {
  TTempDir dir;
  TIniFile first(dir.File("Keldor.ini"));
  TIniFile second(dir.File("Keldor.ini"));
  first.WriteString("SKIN SETTINGS", "CURRENT SKIN", "Classic");
  EXPECT_EQ(second.ReadString("skin settings", "current skin", ""), "Classic");
  second.WriteString("SKIN SETTINGS", "CURRENT SKIN", "Office2007 Black (internal)");
  EXPECT_EQ(first.ReadString("SKIN SETTINGS", "CURRENT SKIN", ""), "Office2007 Black (internal)");
  // An edit behind the objects' back is seen as well: nothing is cached.
  WriteFileText(dir.File("Keldor.ini"), "[SKIN SETTINGS]\nCURRENT SKIN=Edited\n");
  EXPECT_EQ(first.ReadString("SKIN SETTINGS", "CURRENT SKIN", ""), "Edited");
}

TEST(TIniFile, WriteKeepsTheRestOfTheFileAndItsMode) {
  TTempDir dir;
  const std::string path = dir.File("Keldor.ini");
  WriteFileText(path,
                "; written by hand\r\n[LANGUAGE SETTINGS]\r\nLANG_FILE_PATH=Error\r\n\r\n"
                "[SOMETHING ELSE]\r\nkept = as it was\r\n");
  ::chmod(path.c_str(), 0640);
  TIniFile ini(path);
  ini.WriteString("LANGUAGE SETTINGS", "LANG_FILE_PATH",
                  "/opt/keldor/Language/Deutsch/Deutsch.lng");
  EXPECT_EQ(ReadFileText(path),
            "; written by hand\r\n[LANGUAGE SETTINGS]\r\n"
            "LANG_FILE_PATH=/opt/keldor/Language/Deutsch/Deutsch.lng\r\n\r\n"
            "[SOMETHING ELSE]\r\nkept = as it was\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_THAT(dir.Names(), ElementsAre("Keldor.ini"));  // no temporary file left behind
}

TEST(TIniFile, BadInputReadsAsDefaults) {
  TTempDir dir;
  const std::string path = dir.File("Keldor.ini");
  TIniFile ini(path);
  std::mt19937 random(7);
  std::string junk(100000, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  const std::string inputs[] = {
      junk,
      std::string(10 << 20, 'x') + "\n[MAIN FORM SETTINGS]\nLEFT POSITION=12\n",
      "[UPDATE TIME SETTINGS\nTIME_VALUE=5\n",
      "[UPDATE TIME SETTINGS]\nTIME_VALUE=abc\nTIME_VALUE=5\n",
  };
  for (const std::string& input : inputs) {
    WriteFileText(path, input);
    EXPECT_EQ(ini.ReadInteger("UPDATE TIME SETTINGS", "TIME_VALUE", 60), 60);
    EXPECT_EQ(ini.ReadString("SKIN SETTINGS", "CURRENT SKIN", "x"), "x");
  }
  EXPECT_EQ(ini.ReadInteger("MAIN FORM SETTINGS", "LEFT POSITION", 0), 0);
  WriteFileText(path, inputs[1]);
  EXPECT_EQ(ini.ReadInteger("MAIN FORM SETTINGS", "LEFT POSITION", 0), 12);
}

TEST(TIniFile, FailuresNameTheFile) {
  TTempDir dir;
  const std::string path = dir.File("Keldor.ini");
  std::filesystem::create_directory(path);  // exists, but is no file
  TIniFile ini(path);
  EXPECT_EQ(MessageOf([&] { ini.ReadString("S", "K", ""); }),
            "Unable to read " + path + "; Is a directory");
  EXPECT_EQ(MessageOf([&] { ini.WriteString("S", "K", "v"); }),
            "Unable to write to " + path + "; Is a directory");
  EXPECT_EQ(MessageOf([&] { ini.SectionExists("S"); }),
            "Unable to read " + path + "; Is a directory");

  TIniFile good(dir.File("good.ini"));
  EXPECT_EQ(MessageOf([&] { good.WriteString("S", "A=B", "v"); }), "Invalid INI key name \"A=B\"");
  EXPECT_EQ(MessageOf([&] { good.WriteString("[S]", "K", "v"); }),
            "Invalid INI section name \"[S]\"");
  EXPECT_EQ(good.ReadString("S", "A=B", "default"), "default");
}

TEST(TIniFile, WritesReplaceASymbolicLinkAndNeverWriteThroughIt) {
  TTempDir dir;
  const std::string target = dir.File("elsewhere.ini");
  WriteFileText(target, "[S]\nK=target\n");
  std::filesystem::create_symlink(target, dir.File("Keldor.ini"));
  TIniFile ini(dir.File("Keldor.ini"));
  EXPECT_EQ(ini.ReadString("S", "K", ""), "target");  // reads go through the link
  ini.WriteString("S", "K", "new");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("Keldor.ini")));
  EXPECT_EQ(ReadFileText(dir.File("Keldor.ini")), "[S]\nK=new\n");
  EXPECT_EQ(ReadFileText(target), "[S]\nK=target\n");

  // A dangling link does not make the write create the file it points to.
  std::filesystem::create_symlink(dir.File("nowhere.ini"), dir.File("dangling.ini"));
  EXPECT_EQ(MessageOf([&] { TIniFile(dir.File("dangling.ini")).WriteString("S", "K", "v"); }),
            "Unable to write to " + dir.File("dangling.ini") + "; No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere.ini")));
}

// The file as every writer below leaves it, apart from the key under test.
const std::string kBaseline =
    "[SKIN SETTINGS]\nCURRENT SKIN=Classic\n[UPDATE TIME SETTINGS]\nTIME_VALUE=30\n"
    "[LANGUAGE SETTINGS]\nLANG_FILE_PATH=Error\n";

TEST(TIniFile, AFullDiskInTheMiddleOfAWriteLeavesTheFileAsItWas) {
  TTempDir dir;
  const std::string path = dir.File("Keldor.ini");
  WriteFileText(path, kBaseline);
  // The file size limit stands in for a full disk: write() fails part-way with EFBIG.
  const int status = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TIniFile(path).WriteString("SKIN SETTINGS", "CURRENT SKIN", std::string(100000, 'x'));
    } catch (const EKDError& e) {
      return std::string(e.what()) == "Unable to write to " + path + "; File too large" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileText(path), kBaseline);
  EXPECT_THAT(dir.Names(), ElementsAre("Keldor.ini"));
}

TEST(TIniFile, ReadersAndAKilledWriterOnlyEverSeeWholeFiles) {
  TTempDir dir;
  const std::string path = dir.File("Keldor.ini");
  WriteFileText(path, kBaseline);
  constexpr size_t kBig = 256 * 1024;  // large enough that a write takes a while
  // A complete file: the baseline, alone or with one whole PADDING value.
  auto checkWhole = [&](const std::string& text) {
    const bool baselineKept =
        ini::FindValue(text, "SKIN SETTINGS", "CURRENT SKIN") == "Classic" &&
        ini::FindValue(text, "UPDATE TIME SETTINGS", "TIME_VALUE") == "30" &&
        ini::FindValue(text, "LANGUAGE SETTINGS", "LANG_FILE_PATH") == "Error";
    const bool sizeWhole =
        text.size() == kBaseline.size() || text.size() == kBaseline.size() + 9 + kBig;
    EXPECT_TRUE(baselineKept && sizeWhole) << "a torn file of " << text.size() << " bytes";
    return baselineKept && sizeWhole;
  };
  std::mt19937 random(99);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        TIniFile ini(path);
        for (char fill = 'a';; fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1)) {
          ini.WriteString("SKIN SETTINGS", "PADDING", std::string(kBig, fill));
        }
      } catch (...) {
      }
      ::_exit(3);
    }
    // Read along from the writer's first complete write on, then kill it at some moment of
    // its loop (a forked child may take a while to start).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<std::chrono::steady_clock::time_point> until;
    bool whole = true;
    while (whole) {
      const std::string text = ReadFileText(path);
      whole = checkWhole(text);
      const auto now = std::chrono::steady_clock::now();
      if (!until && text.size() != kBaseline.size()) {
        until = now + std::chrono::microseconds(2000 + random() % 20000);
      }
      if (until && now >= *until) break;
      if (now >= deadline) {
        ADD_FAILURE() << "the writer never wrote";
        break;
      }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!whole || !checkWhole(ReadFileText(path))) break;
  }
  // The next write clears what the killed writers left behind.
  TIniFile(path).WriteString("SKIN SETTINGS", "PADDING", "");
  EXPECT_THAT(dir.Names(), ElementsAre("Keldor.ini"));
}

TEST(TIniFile, ConcurrentWritersOfOneFileKeepEachOthersKeys) {
  TTempDir dir;
  const std::string path = dir.File("Keldor.ini");
  constexpr int kProcesses = 4, kThreads = 2, kKeys = 25;
  auto writeKeys = [&](const std::string& who) {
    try {
      TIniFile ini(path);
      for (int k = 0; k < kKeys; ++k) {
        ini.WriteInteger(who, "KEY" + std::to_string(k), k);
        ini.WriteString("SHARED", who, std::to_string(k));
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", who.c_str(), e.what());
      ::_exit(3);
    }
  };
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(writeKeys, "P" + std::to_string(p) + "T" + std::to_string(t));
      }
      for (auto& thread : threads) thread.join();
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  TIniFile ini(path);
  for (int p = 0; p < kProcesses; ++p) {
    for (int t = 0; t < kThreads; ++t) {
      const std::string who = "P" + std::to_string(p) + "T" + std::to_string(t);
      for (int k = 0; k < kKeys; ++k) {
        EXPECT_EQ(ini.ReadInteger(who, "KEY" + std::to_string(k), -1), k) << who;
      }
      EXPECT_EQ(ini.ReadInteger("SHARED", who, -1), kKeys - 1) << who;
    }
  }
  EXPECT_THAT(dir.Names(), ElementsAre("Keldor.ini"));
}

}  // namespace
}  // namespace kd
