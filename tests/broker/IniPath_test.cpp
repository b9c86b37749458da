#include "broker/IniPath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/KDError.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

// A file directory with a settings file, a Devices folder and the traps around it:
//   root/files/Keldor.ini, Devices/, link-out -> root/outside, Link.ini -> root/outside/x.ini,
//   Folder.ini/ (a folder), Devices/Up -> ..
//   root/outside/x.ini
class IniPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "rodar-inipath-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    Root = fs::canonical(templ);
    Files = Root / "files";
    fs::create_directories(Files / "Devices");
    fs::create_directories(Files / "Folder.ini");
    fs::create_directories(Root / "outside");
    std::ofstream(Files / "Keldor.ini") << "[S]\n";
    std::ofstream(Root / "outside" / "x.ini") << "[S]\n";
    fs::create_directory_symlink(Root / "outside", Files / "link-out");
    fs::create_symlink(Root / "outside" / "x.ini", Files / "Link.ini");
    fs::create_directory_symlink("..", Files / "Devices" / "Up");
  }
  void TearDown() override { fs::remove_all(Root); }

  std::string Error(const std::string& name) {
    try {
      CheckIniPath(Files.string(), name);
    } catch (const EKDError& e) {
      return e.what();
    }
    return "served";
  }

  fs::path Root, Files;
};

TEST_F(IniPath, FilesOfTheDirectoryAreServedByTheirResolvedPath) {
  const struct {
    std::string Name;
    std::string Path;
    bool FolderExists;
  } cases[] = {
      {Files / "Keldor.ini", Files / "Keldor.ini", true},
      {Files / "Devices" / "Disk X.dev", Files / "Devices" / "Disk X.dev", true},
      {Files / "Devices" / ".." / "Keldor.ini", Files / "Keldor.ini", true},
      {Files / "Devices" / "Up" / "Keldor.ini", Files / "Keldor.ini", true},
      {Files / "Language" / "English" / "English.lng",
       Files / "Language" / "English" / "English.lng", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIniTarget target = CheckIniPath(Files.string(), c.Name);
    EXPECT_EQ(target.Path, c.Path);
    EXPECT_EQ(target.FolderExists, c.FolderExists);
  }
}

TEST_F(IniPath, EverythingElseIsRefused) {
  const std::string outside = "is outside the service's file directory";
  const struct {
    std::string Name;
    std::string Reason;
  } cases[] = {
      {Files / ".." / "outside" / "x.ini", outside},
      {Files / "link-out" / "x.ini", outside},
      {Files / "Devices" / "Up" / ".." / "outside" / "x.ini", outside},
      {Files / "Missing" / ".." / ".." / "outside" / "x.ini", outside},
      {Root / "outside" / "x.ini", outside},
      {Root.string() + "/files-other/x.ini", outside},
      {"Keldor.ini", outside},
      {"", outside},
      {Files / "Link.ini", "is a symbolic link"},
      {Files / "Folder.ini", "is not a regular file"},
      {Files / "devbroker", "is not a settings, device or language file"},
      {Files / "Keldor.ini.bak", "is not a settings, device or language file"},
      {Files / ".ini", "is not a settings, device or language file"},
      {Files / "Devices" / "..", "is not a settings, device or language file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Error(c.Name), "File \"" + c.Name + "\" " + c.Reason);
  }
  // A name with a zero byte in it (a record's short string may hold one).
  const std::string zero = Files.string() + std::string("/Kel\0dor.ini", 12);
  EXPECT_NE(Error(zero).find(outside), std::string::npos);
}

}  // namespace
}  // namespace kd
