/*
 * Checks how TVolumesInformation lists the volumes mounted from one drive, using a fake system
 * that holds the mount table and a description per mount root. Update keeps mount-table order,
 * matches entries by the drive's device number, and asks the fake for a description of each match
 * in turn, recording each root it asks. A failed description stops the walk and marks the list
 * invalid while keeping what came before, and every Update starts from an empty list.
 */
#include "device_model/VolumesInformation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_access/DiscoveryFakeSystem.h"

namespace kd {
namespace {

using ::testing::ElementsAre;
using testing_support::TInstalledFakeSystem;

// A drive reduced to its device number; -1 stands for a number not read yet.
struct TDrive : IVolumeDevice {
  int32_t Number = -1;
  int32_t GetDeviceNumber() const override { return Number; }
};

// A description holding only a root name and an optional sector count.
TVolumeRecord Record(const std::string& root, uint64_t totalSectors = 0) {
  TVolumeRecord r;
  r.RootName = root;
  r.TotalSectors = totalSectors;
  return r;
}

// Root names in list order, read through Count and Items.
std::vector<std::string> Roots(const TVolumesInformation& volumes) {
  std::vector<std::string> roots;
  for (int i = 0; i < volumes.Count(); ++i) roots.push_back(volumes.Items(i).RootName);
  return roots;
}

class VolumesInformationTest : public ::testing::Test {
 protected:
  // Each mount entry carries an optional device number; /span has none, so it matches no drive.
  VolumesInformationTest() {
    // Drive 16 has /, /home and /big; drive 32 has /other; /span cannot be told.
    fake->Volumes = std::vector<TMountedVolume>{{"/", "/dev/sda1", "ext4", 16},
                                                {"/other", "/dev/sdb1", "ext4", 32},
                                                {"/span", "/dev/dm-1", "xfs", std::nullopt},
                                                {"/home", "/dev/sda2", "ext4", 16},
                                                {"/big", "/dev/sda3", "xfs", 16}};
    for (const char* root : {"/", "/other", "/span", "/home"}) {
      fake->VolumeInfo[root] = Record(root);
    }
    // Only /big has a sector count, and it is above 2^32, so a 64-bit count is checked.
    fake->VolumeInfo["/big"] = Record("/big", 5000000000);
    drive.Number = 16;
  }

  TInstalledFakeSystem fake;
  TDrive drive;
  // Declared after drive, so drive is already built when volumes is constructed from it.
  TVolumesInformation volumes{drive};
};

TEST_F(VolumesInformationTest, ListsTheDrivesVolumesInMountOrder) {
  volumes.Update();
  EXPECT_TRUE(volumes.Valid());
  // Mount-table order is kept: /home and /big come after / even with /other and /span between
  // them.
  EXPECT_THAT(Roots(volumes), ElementsAre("/", "/home", "/big"));
  EXPECT_EQ(volumes.Items(2).TotalSectors, 5000000000u);
  // Volumes of other drives or of no single drive are never described.
  EXPECT_THAT(fake->VolumeInfoAsked, ElementsAre("/", "/home", "/big"));

  // A second update starts afresh.
  volumes.Update();
  EXPECT_THAT(Roots(volumes), ElementsAre("/", "/home", "/big"));
}

TEST_F(VolumesInformationTest, ADriveWithoutVolumesIsInvalid) {
  drive.Number = 48;
  volumes.Update();
  EXPECT_FALSE(volumes.Valid());
  EXPECT_EQ(volumes.Count(), 0);

  // -1 also skips /span, whose device number is empty, so no description is asked for.
  drive.Number = -1;  // not read yet: matches nothing, not even a volume of no drive
  volumes.Update();
  EXPECT_FALSE(volumes.Valid());
  EXPECT_TRUE(fake->VolumeInfoAsked.empty());
}

TEST_F(VolumesInformationTest, AVolumeThatCannotBeDescribedEndsTheWalkKeepingTheOthers) {
  fake->VolumeInfo.erase("/home");
  volumes.Update();
  EXPECT_FALSE(volumes.Valid());
  EXPECT_THAT(Roots(volumes), ElementsAre("/"));
  // The walk ends at /home: /big is never asked for, yet / stays in the list.
  EXPECT_THAT(fake->VolumeInfoAsked, ElementsAre("/", "/home"));
}

TEST_F(VolumesInformationTest, AnUnreadableMountTableGivesAnEmptyInvalidList) {
  volumes.Update();
  ASSERT_EQ(volumes.Count(), 3);
  // Resetting the optional table makes the mount table unreadable to the fake system.
  fake->Volumes.reset();
  volumes.Update();
  EXPECT_FALSE(volumes.Valid());
  EXPECT_EQ(volumes.Count(), 0);
  // After an unreadable table the earlier three items are gone, and indexing past the end throws
  // EKDError.
  EXPECT_THROW(volumes.Items(0), EKDError);
}

}  // namespace
}  // namespace kd
