// The three small lists that the device layer and the surface scan build on:
//   TRecordList   owns copies of fixed-size plain records (a byte block of RecordSize each),
//   TObjectList   owns objects,
//   TIntegerList  holds plain 32-bit integers.
// All are ordered and index-addressed from 0 to Count - 1; an index outside that range raises
// EKDError "List index out of bounds (<index>)".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kd {

// Raises EKDError "List index out of bounds (<index>)" unless 0 <= index < count.
void CheckListIndex(int index, size_t count);

class TRecordList {
 public:
  explicit TRecordList(size_t recordSize);
  virtual ~TRecordList();
  TRecordList(const TRecordList&) = delete;
  TRecordList& operator=(const TRecordList&) = delete;

  size_t RecordSize() const { return FRecordSize; }
  int Count() const { return static_cast<int>(FItems.size()); }

  // Appends a zero-filled block of RecordSize bytes holding a copy of the first
  // min(size, RecordSize) bytes of `data`; returns its index. Later changes to the caller's
  // record do not reach the list.
  int Add(const void* data, size_t size);

  // Adds a plain record: exactly RecordSize bytes are stored, also when T is larger; a smaller
  // T leaves the rest of the block zero.
  template <class T>
  int Add(const T& record) {
    static_assert(std::is_trivially_copyable_v<T>, "records are plain data");
    return Add(&record, sizeof(T));
  }

  // The stored block (owned by the list, RecordSize bytes).
  void* Items(int index);
  const void* Items(int index) const;

  // A copy of the stored record as T: the first min(sizeof(T), RecordSize) bytes, the rest zero.
  template <class T>
  T Get(int index) const {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                  "records are plain data");
    T record{};
    std::memcpy(static_cast<void*>(&record), Items(index), std::min(sizeof(T), FRecordSize));
    return record;
  }

  // Overwrites the stored record with min(sizeof(T), RecordSize) bytes of `record`.
  template <class T>
  void Put(int index, const T& record) {
    static_assert(std::is_trivially_copyable_v<T>, "records are plain data");
    std::memcpy(Items(index), &record, std::min(sizeof(T), FRecordSize));
  }

  void Delete(int index);
  // Frees every block, then empties the list. Destruction clears.
  virtual void Clear();

 private:
  size_t FRecordSize;
  std::vector<std::unique_ptr<std::byte[]>> FItems;
};

// A list that owns its objects. An object leaves the list's ownership only through Extract.
template <class T>
class TObjectList {
 public:
  TObjectList() = default;
  virtual ~TObjectList() = default;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }

  int Add(std::unique_ptr<T> item) {
    FItems.push_back(std::move(item));
    return Count() - 1;
  }

  T* Items(int index) const {
    CheckListIndex(index, FItems.size());
    return FItems[static_cast<size_t>(index)].get();
  }

  int IndexOf(const T* item) const {
    for (size_t i = 0; i < FItems.size(); ++i) {
      if (FItems[i].get() == item) return static_cast<int>(i);
    }
    return -1;
  }

  // Removes the item and hands it to the caller.
  std::unique_ptr<T> Extract(int index) {
    CheckListIndex(index, FItems.size());
    auto item = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    return item;
  }

  // Removes and frees the item.
  void Delete(int index) { Extract(index); }

  // Frees every item, then empties the list. Destruction clears.
  virtual void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<T>> FItems;
};

class TIntegerList {
 public:
  TIntegerList() = default;
  virtual ~TIntegerList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  int Add(int32_t value);
  int32_t Items(int index) const;
  void SetItems(int index, int32_t value);
  int IndexOf(int32_t value) const;
  void Delete(int index);
  virtual void Clear() { FItems.clear(); }

 private:
  std::vector<int32_t> FItems;
};

}  // namespace kd
