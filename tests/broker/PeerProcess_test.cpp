/*
 * Tests the broker's knowledge of a connected peer process. ParseProcessStatus reads four Uid
 * values, four Gid values and the Groups list out of a process status text, and rejects the whole
 * text when any of those is malformed. MayOpenReadWrite decides read-write access from the
 * file-system ids (index 3) and the supplementary groups, measured against a node's owner, group
 * and mode. The fixture listens on a Unix socket in a fresh temporary folder and connects to it
 * from the same process. TPeerProcess::OfConnection therefore describes the test process itself:
 * its pid, its executable file and its credentials.
 */
#include "broker/PeerProcess.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "foundation/KDError.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

// Values are tab-separated, Groups entries are space-separated, and a trailing space is accepted.
TEST(ProcessStatus, CredentialsAreReadFromTheirLines) {
  const auto c = ParseProcessStatus(
      "Name:\tRODAR\nUmask:\t0022\nUid:\t1000\t1001\t1002\t1003\nGid:\t100\t101\t102\t103\n"
      "FDSize:\t64\nGroups:\t6 24 1000 \nNStgid:\t42\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Uid[0], 1000u);
  EXPECT_EQ(c->Uid[3], 1003u);
  EXPECT_EQ(c->Gid[1], 101u);
  EXPECT_EQ(c->Groups, (std::vector<gid_t>{6, 24, 1000}));
  // An empty Groups line parses and gives an empty list; only a missing line is an error.
  EXPECT_TRUE(ParseProcessStatus("Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\t\n"));

  // Each text breaks one rule. A line may not have fewer than four ids, and none of the three
  // lines may be missing. Every value must be a number that fits 32 bits; 99999999999 exceeds
  // 4294967295. A key must start its line.
  for (const char* broken : {
           "Uid:\t0\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\n",               // three uids
           "Uid:\t0\t0\t0\t0\nGroups:\n",                              // no Gid line
           "Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n",                     // no Groups line
           "Uid:\t0\tx\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\n",            // not a number
           "Uid:\t0\t0\t0\t99999999999\nGid:\t0\t0\t0\t0\nGroups:\n",  // too large
           "XUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\n",           // not at a line start
       }) {
    EXPECT_FALSE(ParseProcessStatus(broken)) << broken;
  }
}

// Only index 3 counts. "root by effective uid only" has euid 0 but fsuid 1000 and is refused. The
// owner case with mode 0466 is refused even though its group and others may write, because a
// matching owner is judged by the owner bits alone.
TEST(ProcessStatus, OpeningForWritingFollowsTheFileSystemIds) {
  // Real and saved ids are fixed at 1000 and 100. The effective uid and the file-system uid and
  // gid vary per case.
  auto credentials = [](uid_t fsuid, gid_t fsgid, std::vector<gid_t> groups, uid_t euid = 1000) {
    TProcessCredentials c;
    c.Uid[0] = c.Uid[2] = 1000;
    c.Uid[1] = euid;
    c.Uid[3] = fsuid;
    c.Gid[0] = c.Gid[1] = c.Gid[2] = 100;
    c.Gid[3] = fsgid;
    c.Groups = std::move(groups);
    return c;
  };
  // A block-device node with the given owner, group and permission bits.
  auto node = [](uid_t uid, gid_t gid, mode_t mode) {
    struct stat st {};
    st.st_uid = uid;
    st.st_gid = gid;
    st.st_mode = S_IFBLK | mode;
    return st;
  };
  constexpr gid_t disk = 6;
  const struct {
    const char* Name;
    TProcessCredentials Who;
    struct stat Node;
    bool May;
  } cases[] = {
      {"root", credentials(0, 0, {}), node(0, disk, 0660), true},
      {"a member of disk", credentials(1000, 100, {24, disk}), node(0, disk, 0660), true},
      {"disk as the file-system group", credentials(1000, disk, {}), node(0, disk, 0660), true},
      {"not a member", credentials(1000, 100, {24}), node(0, disk, 0660), false},
      {"a member, group read-only", credentials(1000, 100, {disk}), node(0, disk, 0640), false},
      {"root by effective uid only", credentials(1000, 100, {}, 0), node(0, disk, 0660), false},
      {"the owner", credentials(1000, 100, {}), node(1000, disk, 0600), true},
      {"the owner without write", credentials(1000, 100, {}), node(1000, 100, 0466), false},
      {"anyone on 0666", credentials(1000, 100, {}), node(0, disk, 0666), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayOpenReadWrite(c.Who, c.Node), c.May) << c.Name;
  }
}

// A listening socket in a temporary folder, so that the peer is whoever connects.
class PeerProcess : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX to create a new private folder, so parallel runs do not share a
  // socket path.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "rodar-peer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    Dir = templ;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (Dir / "s").c_str());
    Listener.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(Listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(Listener.Get(), 4), 0);
  }
  // Removes the socket file and any copies or links a test left behind.
  void TearDown() override { fs::remove_all(Dir); }

  // A failed connect is only an EXPECT failure, so the test goes on with an unconnected socket.
  TUniqueFd Connect() {
    TUniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::connect(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return s;
  }
  TUniqueFd Accept() {
    return TUniqueFd(::accept4(Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

  fs::path Dir;
  sockaddr_un address{};
  TUniqueFd Listener;
};

// RunsOneOf compares files, not path strings. A byte-identical copy is a different file, while a
// symlink resolves to the running executable.
TEST_F(PeerProcess, KnowsItsExecutableAsAFile) {
  TUniqueFd client = Connect();
  TUniqueFd server = Accept();
  const TPeerProcess peer = TPeerProcess::OfConnection(server.Get());
  EXPECT_EQ(peer.Pid(), ::getpid());
  // /proc/self/exe is itself a link; canonical gives the real path to compare against.
  const std::string self = fs::canonical("/proc/self/exe");
  EXPECT_TRUE(peer.RunsOneOf({"/nonexistent/RODAR", self}));
  // A copy under the same name is another file; a link to it is the same.
  fs::copy_file(self, Dir / fs::path(self).filename());
  EXPECT_FALSE(peer.RunsOneOf({(Dir / fs::path(self).filename()).string()}));
  fs::create_symlink(self, Dir / "link");
  EXPECT_TRUE(peer.RunsOneOf({(Dir / "link").string()}));
  EXPECT_EQ(peer.Credentials().Uid[1], ::geteuid());
}

// The child connects and exits, and the parent reaps it before accepting. The connection is still
// queued, but its process no longer exists, so OfConnection must throw rather than describe it.
TEST_F(PeerProcess, PeerThatHasEndedIsNotTrusted) {
  const pid_t child = ::fork();
  if (child == 0) {
    // _exit skips the copied test process's destructors and exit handlers; the kernel closes the
    // socket.
    TUniqueFd s = Connect();
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  TUniqueFd server = Accept();
  EXPECT_THROW(TPeerProcess::OfConnection(server.Get()), EKDError);
}

}  // namespace
}  // namespace kd
