/*
 * Tests where per-user settings live and how that folder is prepared. PerUserSettingsDirectory is
 * a pure choice made from a uid, a writable flag and two environment values.
 * PrepareSettingsDirectory creates the folder tree with private permissions and copies the program
 * folder's settings file into it. The copy happens only when the user has no settings file yet.
 */
#include "foundation/ProgramFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kd {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProgramFiles, EachOrdinaryUserHasAFolderOfHisOwn) {
  const struct {
    const char* Name;
    uid_t Uid;
    bool Writable;
    const char* Xdg;
    const char* Home;
    std::string Expected;  // "" = the program folder
  } cases[] = {
      {"root", 0, false, "/x", "/root", ""},
      {"portable copy", 1000, true, "/x", "/home/u", ""},
      {"XDG_CONFIG_HOME", 1000, false, "/home/u/conf/", "/home/u", "/home/u/conf/keldor/"},
      {"HOME", 1000, false, nullptr, "/home/u", "/home/u/.config/keldor/"},
      {"relative XDG_CONFIG_HOME is ignored", 1000, false, "conf", "/home/u",
       "/home/u/.config/keldor/"},
      {"no home at all", 1000, false, nullptr, nullptr, ""},
  };
  // Root and a writable program folder both keep the program folder (""). Otherwise an absolute
  // XDG_CONFIG_HOME wins, then HOME plus ".config"; with neither, the program folder is used
  // again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PerUserSettingsDirectory(c.Uid, c.Writable, c.Xdg, c.Home), c.Expected);
  }
}

// The user's folder is made private and starts from the system's defaults; what the user
// changes there stays his, and the defaults are not touched.
TEST(ProgramFiles, UserFolderIsPrivateAndSeededFromTheDefaults) {
  std::string templ = (fs::temp_directory_path() / "rodar-settings-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path root = templ;
  const fs::path program = root / "opt";
  fs::create_directories(program / "Devices");
  std::ofstream(program / "Keldor.ini") << "[WARNING SETTINGS]\nTEMPERATURE WARNING ENABLE=0\n";
  const std::string user = (root / "home" / ".config" / "keldor").string() + "/";

  ::umask(022);
  // Under umask 022, plain creation would give 0755 folders and a 0644 file. Seeing 0700 and 0600
  // shows the modes are set explicitly.
  PrepareSettingsDirectory(user, program.string() + "/");
  for (const fs::path& folder :
       {root / "home" / ".config", fs::path(user), fs::path(user) / "Devices"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // The ".config" parent created on the way is made private too, not only the final folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  struct stat st {};
  ASSERT_EQ(::stat((user + "Keldor.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadText(user + "Keldor.ini"), ReadText(program / "Keldor.ini"));

  // A second start keeps the user's own file.
  std::ofstream(user + "Keldor.ini") << "[WARNING SETTINGS]\nTEMPERATURE WARNING ENABLE=1\n";
  // The second call finds the user's file and leaves it as it is. The program folder's default
  // file is not rewritten either.
  PrepareSettingsDirectory(user, program.string() + "/");
  EXPECT_EQ(ReadText(user + "Keldor.ini"), "[WARNING SETTINGS]\nTEMPERATURE WARNING ENABLE=1\n");
  EXPECT_EQ(ReadText(program / "Keldor.ini"), "[WARNING SETTINGS]\nTEMPERATURE WARNING ENABLE=0\n");
  // mkdtemp made a unique folder, and removing it whole cleans up everything the test created.
  fs::remove_all(root);
}

}  // namespace
}  // namespace kd
