/*
 * Tests how the broker checks settings file names and values and how TFileDirectory reads and
 * writes inside its directory. CheckIniPath splits a name under the directory into folder and
 * file, or throws a "File \"name\" reason" error. CheckIniText accepts one line of valid UTF-8 up
 * to 255 bytes. The FileDirectory fixture builds a temporary tree with links leading outside, a
 * folder named like a settings file and an outside file. It then checks refusals, permission
 * checks at construction, and that racing link swaps never make a read or write touch the outside
 * file.
 */
#include "broker/IniPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "broker/FileDirectory.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

// Returns the EKDError message, or "served" when f throws nothing; other exceptions escape and
// fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKDError& e) {
    return e.what();
  }
  return "served";
}

// Reads all bytes of the file, so a changed outside file shows as a different string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(IniPath, NamesInsideTheDirectoryAreSplitIntoFolderAndFile) {
  const struct {
    std::string Name;
    std::string Folder;
    std::string File;
  } cases[] = {
      {"/opt/keldor/Keldor.ini", "", "Keldor.ini"},
      {"/opt/keldor/Devices/Disk X.dev", "Devices", "Disk X.dev"},
      {"/opt/keldor//Language/English/English.lng", "Language/English", "English.lng"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // With directory "/opt/keldor", "/opt/keldor//Language/English/English.lng" gives Folder
    // "Language/English" and Name "English.lng"; a file directly in the directory gives an empty
    // Folder.
    const TIniTarget target = CheckIniPath("/opt/keldor", c.Name);
    EXPECT_EQ(target.Folder, c.Folder);
    EXPECT_EQ(target.Name, c.File);
  }
}

TEST(IniPath, EverythingElseIsRefused) {
  const std::string outside = "is outside the service's file directory";
  const std::string kind = "is not a settings, device or language file";
  const struct {
    std::string Name;
    std::string Reason;
  } cases[] = {
      {"/opt/keldor/../etc/x.ini", outside},
      {"/opt/keldor/Devices/../Keldor.ini", outside},
      {"/opt/keldor/./Keldor.ini", outside},
      {"/opt/keldor-other/x.ini", outside},
      {"/etc/x.ini", outside},
      {"Keldor.ini", outside},
      {"", outside},
      {"/opt/keldor/devbroker", kind},
      {"/opt/keldor/Keldor.ini.bak", kind},
      {"/opt/keldor/.ini", kind},
      {"/opt/keldor/Devices/..", kind},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Dot segments, a sibling sharing the prefix ("/opt/keldor-other"), relative and empty names
    // are outside; names inside without the right suffix, a bare ".ini" or a trailing ".." are the
    // wrong kind.
    EXPECT_EQ(ErrorOf([&] { CheckIniPath("/opt/keldor", c.Name); }),
              "File \"" + c.Name + "\" " + c.Reason);
  }
  // A name with a zero byte in it (a record's short string may hold one).
  const std::string zero("/opt/keldor/Kel\0dor.ini", 23);
  // Only checks that the message contains the outside reason, since the zero byte is part of the
  // quoted name.
  EXPECT_NE(ErrorOf([&] { CheckIniPath("/opt/keldor", zero); }).find(outside), std::string::npos);
}

TEST(IniPath, TextMustBeOneLineOfUtf8) {
  const struct {
    std::string Text;
    bool Valid;
  } cases[] = {
      {"CURRENT SKIN", true},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {std::string(255, 'x'), true},
      {std::string(256, 'x'), false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
      {"a\rb", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Cases cover the 255/256 byte limit, zero, LF and CR bytes, and malformed UTF-8: a cut-short
    // sequence, an overlong form, a surrogate, a code point above U+10FFFF and a 0xFF byte.
    EXPECT_EQ(ErrorOf([&] { CheckIniText(c.Text, "value"); }),
              c.Valid ? "served" : "Invalid INI value");
  }
}

// A file directory with a settings file, a Devices folder and the traps around it:
//   root/files/Keldor.ini, Devices/, link-out -> root/outside, Link.ini -> root/outside/x.ini,
//   Folder.ini/ (a folder), Devices/Up -> ..
//   root/outside/x.ini
class FileDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "rodar-filedir-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    Root = fs::canonical(templ);
    Files = Root / "files";
    fs::create_directories(Files / "Devices");
    fs::create_directories(Files / "Folder.ini");
    fs::create_directories(Root / "outside");
    // Sets 0755 explicitly, because a umask that leaves group or others write makes the
    // TFileDirectory constructor refuse the directory.
    for (const auto& folder : {Files, Files / "Devices", Files / "Folder.ini"}) {
      fs::permissions(folder, fs::perms(0755));
    }
    std::ofstream(Files / "Keldor.ini") << "[S]\nK=inside\n";
    std::ofstream(Root / "outside" / "x.ini") << "[S]\nK=outside\n";
    fs::create_directory_symlink(Root / "outside", Files / "link-out");
    fs::create_symlink(Root / "outside" / "x.ini", Files / "Link.ini");
    // Up points back to files, so Devices/Up/Keldor.ini reaches the real settings file through a
    // link and must be refused as outside.
    fs::create_directory_symlink("..", Files / "Devices" / "Up");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(Root, ec);
  }

  fs::path Root, Files;
};

TEST_F(FileDirectory, LinksAndOtherFilesAreRefused) {
  const TFileDirectory directory(Files.string());
  const std::string outside = "is outside the service's file directory";
  const struct {
    std::string Name;
    std::string Error;  // of a read and of a write
  } cases[] = {
      {Files / "link-out" / "x.ini", outside},
      {Files / "Devices" / "Up" / "Keldor.ini", outside},
      {Files / "Link.ini", "is a symbolic link"},
      {Files / "Folder.ini", "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string expected = "File \"" + c.Name + "\" " + c.Error;
    EXPECT_EQ(ErrorOf([&] { directory.ReadValue(c.Name, "S", "K", "d"); }), expected);
    // A read and a write of the same name must give the same refusal.
    EXPECT_EQ(ErrorOf([&] { directory.WriteValue(c.Name, "S", "K", "new"); }), expected);
  }
  // Neither the reads nor the writes changed the file the links lead to.
  EXPECT_EQ(ReadText(Root / "outside" / "x.ini"), "[S]\nK=outside\n");
  EXPECT_EQ(directory.ReadValue((Files / "Keldor.ini").string(), "S", "K", "d"), "inside");
  // Reading from a missing folder returns the default "d", but writing there fails and must not
  // create the folder.
  EXPECT_EQ(directory.ReadValue((Files / "Missing" / "a.dev").string(), "S", "K", "d"), "d");
  EXPECT_EQ(
      ErrorOf([&] { directory.WriteValue((Files / "Missing" / "a.dev").string(), "S", "K", "v"); }),
      "Unable to write to " + (Files / "Missing" / "a.dev").string() +
          "; No such file or directory");
  EXPECT_FALSE(fs::exists(Files / "Missing"));
}

TEST_F(FileDirectory, FoldersOthersCouldChangeAreRefusedAtTheStart) {
  EXPECT_EQ(ErrorOf([&] { TFileDirectory(Files.string()); }), "served");
  for (const auto& folder : {Files, Files / "Devices"}) {
    // Each mode grants write to group, others or both; restoring 0755 afterwards keeps only one
    // folder wrong at a time.
    for (const auto mode : {fs::perms(0775), fs::perms(0757), fs::perms(0777)}) {
      SCOPED_TRACE(folder.string());
      fs::permissions(folder, mode);
      EXPECT_EQ(ErrorOf([&] { TFileDirectory(Files.string()); }),
                "File directory " + Files.string() + "; " + folder.string() +
                    " is writable by group or others");
      fs::permissions(folder, fs::perms(0755));
    }
  }
  // chown needs root; a folder owned by 65534 must be refused even with mode 0755.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((Files / "Devices").c_str(), 65534, 65534), 0);
    EXPECT_EQ(ErrorOf([&] { TFileDirectory(Files.string()); }),
              "File directory " + Files.string() + "; " + (Files / "Devices").string() +
                  " is owned by user 65534, not by root");
  }
}

// Racing threads swap a folder and a file of the request for links that lead outside while
// the service reads and writes: root never touches the file outside. (Only a misconfigured
// directory lets anyone but root do this, which the start refuses; the access itself must
// hold even then.)
TEST_F(FileDirectory, SwapsDuringRequestsNeverLeadOutside) {
  const TFileDirectory directory(Files.string());
  fs::create_directories(Files / "Swap");
  std::ofstream(Files / "Swap" / "a.ini") << "[S]\nK=inside\n";
  std::ofstream(Root / "outside" / "a.ini") << "[S]\nK=outside\n";
  const std::string secret = ReadText(Root / "outside" / "a.ini");
  std::atomic<bool> stop{false};
  // Keeps swapping the Swap folder with a link to outside through renames, and replaces Keldor.ini
  // first by a link to outside/a.ini and then by a regular file again.
  std::thread swapper([&] {
    const fs::path real = Files / "Swap", parked = Files / "Parked", link = Files / "Link";
    fs::create_directory_symlink(Root / "outside", link);
    while (!stop) {
      ::rename(real.c_str(), parked.c_str());
      ::rename(link.c_str(), real.c_str());  // Swap -> outside
      ::rename(real.c_str(), link.c_str());
      ::rename(parked.c_str(), real.c_str());
      // The file itself swapped for a link.
      ::symlink((Root / "outside" / "a.ini").c_str(), (Files / "Keldor.ini.new").c_str());
      ::rename((Files / "Keldor.ini.new").c_str(), (Files / "Keldor.ini").c_str());
      // The new regular file is written beside Keldor.ini and renamed over it, so the name always
      // exists as either a link or a file.
      std::ofstream(Files / "Keldor.ini.new") << "[S]\nK=inside\n";
      ::rename((Files / "Keldor.ini.new").c_str(), (Files / "Keldor.ini").c_str());
    }
  });
  int outsideSeen = 0;
  // 400 rounds over both names, each a read and a write; refusals while a link stands there are
  // expected and ignored.
  for (int i = 0; i < 400; ++i) {
    for (const auto& name : {Files / "Swap" / "a.ini", Files / "Keldor.ini"}) {
      try {
        // Counts reads that returned the outside file's value; any count above zero means a read
        // followed a link.
        if (directory.ReadValue(name.string(), "S", "K", "d") == "outside") ++outsideSeen;
        directory.WriteValue(name.string(), "S", "W", std::to_string(i));
      } catch (const EKDError&) {
        // refused while a link stood there: fine
      }
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outsideSeen, 0);
  EXPECT_EQ(ReadText(Root / "outside" / "a.ini"), secret);
  // Exactly two entries, x.ini and a.ini, prove no write created a file outside.
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "outside"), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace kd
