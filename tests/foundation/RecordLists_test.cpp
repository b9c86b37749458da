/*
 * Tests the three list containers. TRecordList keeps fixed-size byte blocks, TObjectList owns
 * objects held by unique_ptr, and TIntegerList holds ints. All three raise EKDError with the same
 * message for an index outside the list, and a failed call leaves the list's count unchanged.
 */
#include "foundation/RecordLists.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "foundation/KDError.h"

namespace kd {
namespace {

struct Eight {
  uint8_t Bytes[8];
};

TEST(TRecordList, AddStoresExactlyRecordSizeBytesAsACopy) {
  // The record size is 4 but the struct has 8 bytes. Add copies only bytes 1 to 4, and Get fills
  // the last four with zero.
  TRecordList list(4);
  Eight record{{1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(list.Add(record), 0);
  record.Bytes[0] = 99;  // the list holds its own copy

  const Eight stored = list.Get<Eight>(0);  // bytes past RecordSize read as zero
  EXPECT_EQ(std::to_array(stored.Bytes), (std::array<uint8_t, 8>{1, 2, 3, 4, 0, 0, 0, 0}));

  // A record smaller than RecordSize leaves the rest of the block zero.
  const uint16_t small = 0xBEEF;
  // The 2-byte value fills bytes 0 and 1, and bytes 2 and 3 of the block stay zero. Read back as a
  // uint32_t on a little-endian machine, this gives 0x0000BEEF.
  EXPECT_EQ(list.Add(small), 1);
  EXPECT_EQ(list.Get<uint32_t>(1), 0x0000BEEFu);

  // Put overwrites block 1 in place, so Count stays 2.
  list.Put(1, uint32_t{0x11223344});
  EXPECT_EQ(list.Get<uint32_t>(1), 0x11223344u);
  EXPECT_EQ(list.Count(), 2);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(Lists, IndexOutsideTheListRaises) {
  TRecordList records(16);
  records.Add(Eight{});
  TObjectList<int> objects;
  objects.Add(std::make_unique<int>(1));
  TIntegerList integers;
  integers.Add(7);

  // Every accessor that takes an index is wrapped here, so one loop can try each with the same bad
  // indexes.
  const std::function<void(int)> accessors[] = {
      [&](int i) { records.Items(i); },        [&](int i) { records.Get<Eight>(i); },
      [&](int i) { records.Delete(i); },       [&](int i) { objects.Items(i); },
      [&](int i) { objects.Extract(i); },      [&](int i) { integers.Items(i); },
      [&](int i) { integers.SetItems(i, 0); }, [&](int i) { integers.Delete(i); },
  };
  for (size_t a = 0; a < std::size(accessors); ++a) {
    // The indexes are -1 below the list, 1 just past its single item, and 1000 far past it. Each
    // message carries the index, e.g. "List index out of bounds (-1)".
    for (const int index : {-1, 1, 1000}) {
      SCOPED_TRACE(testing::Message() << "accessor " << a << ", index " << index);
      try {
        accessors[a](index);
        ADD_FAILURE() << "no error";
      } catch (const EKDError& e) {
        EXPECT_EQ(e.what(), Format("List index out of bounds (%d)", index));
      }
    }
  }
  // The failed calls changed nothing.
  EXPECT_EQ(records.Count(), 1);
  EXPECT_EQ(objects.Count(), 1);
  EXPECT_EQ(integers.Count(), 1);
}

// The shared counter goes up on construction and down on destruction, so it shows how many objects
// are alive.
struct Counted {
  explicit Counted(int& alive) : Alive(alive) { ++Alive; }
  ~Counted() { --Alive; }
  int& Alive;
};

TEST(TObjectList, OwnsItsObjectsUntilExtracted) {
  int alive = 0;
  std::unique_ptr<Counted> kept;
  {
    TObjectList<Counted> list;
    for (int i = 0; i < 3; ++i) list.Add(std::make_unique<Counted>(alive));
    list.Add(std::make_unique<Counted>(alive));
    EXPECT_EQ(alive, 4);

    const Counted* second = list.Items(1);
    // Extract hands ownership out and removes the pointer. IndexOf then no longer finds it, and
    // Clear does not destroy it.
    kept = list.Extract(1);
    EXPECT_EQ(kept.get(), second);
    EXPECT_EQ(list.IndexOf(second), -1);
    // Delete destroys the object. Of the 4 made, one was extracted and one is deleted, leaving 3
    // alive: two in the list plus kept.
    list.Delete(0);
    EXPECT_EQ(alive, 3);
    list.Clear();
    EXPECT_EQ(alive, 1);  // only the extracted one lives on
    list.Add(std::make_unique<Counted>(alive));
  }  // destruction frees the rest
  // The list's destructor freed the object added after Clear, so only kept remains.
  EXPECT_EQ(alive, 1);
}

TEST(TIntegerList, AddReturnsTheIndex) {
  TIntegerList list;
  EXPECT_EQ(list.Add(0x2F), 0);
  EXPECT_EQ(list.Add(-1), 1);
  EXPECT_EQ(list.Add(0x0D), 2);
  EXPECT_EQ(list.IndexOf(0x0D), 2);
  EXPECT_EQ(list.IndexOf(5), -1);
  // Delete shifts the later items down, so -1 moves from index 1 to index 0.
  list.Delete(0);
  EXPECT_EQ(list.Items(0), -1);
  EXPECT_EQ(list.Count(), 2);
}

}  // namespace
}  // namespace kd
