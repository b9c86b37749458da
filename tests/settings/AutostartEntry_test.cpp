/*
 * Tests the helpers for the desktop autostart entry: where the per-user entry lies, how a program
 * path becomes its Exec value, and how an entry is written, read back and deleted. They also check
 * which failures raise EKDError and with what reason. TEnvironment sets XDG_CONFIG_HOME and HOME
 * for one case at a time, so the path lookup sees controlled values. Written entries go into
 * temporary folders from testfiles, and their text is checked directly.
 */
#include "settings/AutostartEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/KDError.h"
#include "foundation/TestFiles.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

// XDG_CONFIG_HOME and HOME set for the life of the object, and restored after it.
class TEnvironment {
 public:
  // Both variables are saved before either is set, so the destructor restores the values from
  // before the object. A null argument unsets the variable rather than setting it empty.
  TEnvironment(const char* config, const char* home) {
    Save("XDG_CONFIG_HOME", SavedConfig, HadConfig);
    Save("HOME", SavedHome, HadHome);
    Set("XDG_CONFIG_HOME", config);
    Set("HOME", home);
  }
  // A variable that was absent before is unset again, not left as an empty string.
  ~TEnvironment() {
    Set("XDG_CONFIG_HOME", HadConfig ? SavedConfig.c_str() : nullptr);
    Set("HOME", HadHome ? SavedHome.c_str() : nullptr);
  }

 private:
  // Presence is kept apart from the value, since an empty variable and a missing one differ to the
  // code under test.
  static void Save(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    if (had) value = v;
  }
  // The overwrite flag of 1 replaces a value that is already set.
  static void Set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Copies are kept because the string that getenv returns may change once setenv runs.
  std::string SavedConfig, SavedHome;
  bool HadConfig = false, HadHome = false;
};

// An absolute XDG_CONFIG_HOME is used as given. An unset or relative one falls back to HOME plus
// ".config". With neither variable set, the expected result is an empty path.
TEST(AutostartEntry, UserEntryLiesInTheConfigFolderOfTheSession) {
  struct TCase {
    const char* Config;
    const char* Home;
    std::string Expected;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/autostart/Keldor.desktop"},
      {nullptr, "/home/u", "/home/u/.config/autostart/Keldor.desktop"},
      {"relative", "/home/u", "/home/u/.config/autostart/Keldor.desktop"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // The environment is scoped to one iteration, so each case is restored before the next one
    // sets its own values.
    TEnvironment environment(c.Config, c.Home);
    EXPECT_EQ(UserAutostartEntryPath(), c.Expected) << (c.Config ? c.Config : "-");
  }
}

// The path is wrapped in double quotes, and its special characters are escaped twice. For example,
// the single backslash of "/back\slash" becomes two inside the quotes, and those two are doubled
// again to four.
TEST(AutostartEntry, ExecQuotesThePathAndEscapesItTwice) {
  struct TCase {
    const char* Path;
    const char* Exec;
  } cases[] = {
      {"/opt/keldor/RODAR", R"("/opt/keldor/RODAR")"},
      {"/a b/RODAR", R"("/a b/RODAR")"},
      // '$' '`' '"' take a backslash inside the quotes; the backslash is then doubled.
      {"/x$y/`z`/\"q\"", R"("/x\\$y/\\`z\\`/\\"q\\"")"},
      {"/back\\slash", R"("/back\\\\slash")"},
      // '%' would start a field code.
      {"/100%/RODAR", R"("/100%%/RODAR")"},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecValue(c.Path), c.Exec) << c.Path;
}

// The entry's config/autostart folders do not exist yet, so the write must create them before the
// file is read back.
TEST(AutostartEntry, WrittenEntryIsReadBackAndRemoved) {
  testfiles::TTempDir dir;
  const std::string entry = dir.Path() + "config/autostart/Keldor.desktop";
  // A missing entry reads as an empty string rather than raising an error.
  EXPECT_EQ(ReadAutostartExec(entry), "") << "no entry yet";
  DeleteAutostartEntry(entry);  // a missing entry is no error

  WriteAutostartEntry(entry, "/opt/keldor/RODAR");
  const std::string text = testfiles::ReadFileText(entry);
  // rfind with a start of 0 matches only at the beginning, so this checks that the file opens with
  // the group header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  // The read returns the quoted Exec value as written, not the bare program path.
  EXPECT_EQ(ReadAutostartExec(entry), R"("/opt/keldor/RODAR")");

  DeleteAutostartEntry(entry);
  EXPECT_FALSE(fs::exists(entry));
}

// Hidden entries, an Exec key outside the [Desktop Entry] group, an empty Exec and unparsable
// bytes all read as empty. Comments, CRLF line ends and spaces around '=' are accepted, and the
// trailing space is trimmed.
TEST(AutostartEntry, EntriesThatDoNotStartTheProgramReadAsAbsent) {
  testfiles::TTempDir dir;
  const std::string entry = dir.File("Keldor.desktop");
  struct TCase {
    const char* Title;
    const char* Text;
    const char* Exec;
  } cases[] = {
      {"switched off by the desktop", "[Desktop Entry]\nExec=/opt/RODAR\nHidden=true\n", ""},
      {"Exec of another group", "[Desktop Action x]\nExec=/opt/RODAR\n", ""},
      {"empty Exec", "[Desktop Entry]\nExec=\n", ""},
      {"not an entry", "\x01\x02garbage", ""},
      {"comments and CRLF", "# made by hand\r\n[Desktop Entry]\r\nExec = /opt/RODAR \r\n",
       "/opt/RODAR"},
  };
  for (const auto& c : cases) {
    testfiles::WriteFileText(entry, c.Text);
    EXPECT_EQ(ReadAutostartExec(entry), c.Exec) << c.Title;
  }
  // A folder named like an entry file also reads as absent.
  fs::create_directory(dir.File("folder.desktop"));
  EXPECT_EQ(ReadAutostartExec(dir.File("folder.desktop")), "");
}

// Only the start of each message is compared. The first case checks just the common prefix, so
// whatever text follows it is free.
TEST(AutostartEntry, FailuresRaiseTheirReason) {
  testfiles::TTempDir dir;
  testfiles::WriteFileText(dir.File("file"), "x");
  struct TCase {
    const char* Title;
    std::string Entry;
    std::string Program;
    const char* Reason;
  } cases[] = {
      {"folder blocked by a file", dir.File("file") + "/autostart/Keldor.desktop", "/opt/RODAR",
       "Autostart entry write error; "},
      {"line break in the path", dir.File("Keldor.desktop"), "/opt/RODAR\nExec=/bin/evil",
       "Autostart entry write error; the program's path holds a control character"},
      {"no config folder", "", "/opt/RODAR",
       "Autostart entry write error; no configuration folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    try {
      WriteAutostartEntry(c.Entry, c.Program);
      ADD_FAILURE() << "no error";
    } catch (const EKDError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.Reason, 0), 0u) << e.what();
    }
  }
  // The path with a line break raised its error without leaving a file behind.
  EXPECT_FALSE(fs::exists(dir.File("Keldor.desktop")));

  // A folder the entry cannot be removed from.
  if (::geteuid() != 0) {
    // This runs only for a non-root user, because root is not stopped by the folder's missing
    // write permission.
    const std::string locked = dir.Path() + "locked/";
    WriteAutostartEntry(locked + "Keldor.desktop", "/opt/RODAR");
    ::chmod(locked.c_str(), 0500);
    // Mode 0500 takes write permission off the folder, so removing the entry inside it must fail.
    // The permission is given back afterwards so the folder's contents can be removed again.
    EXPECT_THROW(DeleteAutostartEntry(locked + "Keldor.desktop"), EKDError);
    ::chmod(locked.c_str(), 0700);
  }
}

}  // namespace
}  // namespace kd
