/*
 * Implements the three lists over vectors. Each record is its own zero-filled heap block of
 * RecordSize bytes, owned by a unique_ptr, and every indexed access passes through CheckListIndex
 * first.
 */
#include "foundation/RecordLists.h"

#include <algorithm>

#include "foundation/KDError.h"

namespace kd {

void CheckListIndex(int index, size_t count) {
  // The negative test must come first: cast to size_t, -1 would become a huge value.
  if (index < 0 || static_cast<size_t>(index) >= count) {
    throw EKDError(Format("List index out of bounds (%d)", index));
  }
}

TRecordList::TRecordList(size_t recordSize) : FRecordSize(recordSize) {}

TRecordList::~TRecordList() {
  FItems.clear();
}

int TRecordList::Add(const void* data, size_t size) {
  // make_unique<T[]> value-initialises: the block starts zero-filled.
  auto block = std::make_unique<std::byte[]>(FRecordSize);
  // A shorter source leaves the rest of the block zero; with size 0 nothing is copied and data is
  // never read.
  const size_t copied = std::min(size, FRecordSize);
  if (copied > 0) std::memcpy(block.get(), data, copied);
  FItems.push_back(std::move(block));
  return Count() - 1;
}

void* TRecordList::Items(int index) {
  CheckListIndex(index, FItems.size());
  // Blocks are separate allocations, so this pointer stays valid while other records are added or
  // deleted; only deleting this record or Clear frees it.
  return FItems[static_cast<size_t>(index)].get();
}

const void* TRecordList::Items(int index) const {
  CheckListIndex(index, FItems.size());
  return FItems[static_cast<size_t>(index)].get();
}

void TRecordList::Delete(int index) {
  CheckListIndex(index, FItems.size());
  FItems.erase(FItems.begin() + index);
}

void TRecordList::Clear() {
  FItems.clear();
}

int TIntegerList::Add(int32_t value) {
  FItems.push_back(value);
  return Count() - 1;
}

int32_t TIntegerList::Items(int index) const {
  CheckListIndex(index, FItems.size());
  return FItems[static_cast<size_t>(index)];
}

void TIntegerList::SetItems(int index, int32_t value) {
  CheckListIndex(index, FItems.size());
  FItems[static_cast<size_t>(index)] = value;
}

int TIntegerList::IndexOf(int32_t value) const {
  const auto at = std::find(FItems.begin(), FItems.end(), value);
  // The first match wins; -1 when the value is absent.
  return at == FItems.end() ? -1 : static_cast<int>(at - FItems.begin());
}

void TIntegerList::Delete(int index) {
  CheckListIndex(index, FItems.size());
  FItems.erase(FItems.begin() + index);
}

}  // namespace kd
