/*
 * Maps opaque handle values to owned objects through a vector of slots under one mutex. Inserting
 * takes a freed slot before growing the vector; removing moves the object out and advances the
 * slot's generation, so that older handles to that slot stop matching. Lookups go through
 * Table::Find and then check the kind where it matters.
 */
#include "platform/core/handles.h"

#include <mutex>
#include <vector>

namespace pv {
namespace {

// A handle is (generation << kIndexBits) | (slot + 1): the slot finds the entry, the generation tells
// a live handle from a stale one.
constexpr unsigned kIndexBits = 20;
constexpr uintptr_t kIndexMask = (uintptr_t(1) << kIndexBits) - 1;
// The highest slot is kMaxEntries - 1, so slot + 1 stays below kIndexMask and cannot spill into
// the generation bits.
constexpr size_t kMaxEntries = kIndexMask - 1;
// A 32-bit pointer has 12 bits left above the 20 index bits.
constexpr uintptr_t kGenerationMask = (sizeof(void*) == 4) ? 0xFFF : 0xFFFFFFFF;

struct Entry {
  std::unique_ptr<Object> object;
  uintptr_t generation = 1;
  bool stock = false;
};

struct Table {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::vector<size_t> freeSlots;
  unsigned live[size_t(ObjectKind::kCount)] = {};

  // The caller must hold the mutex, and the entry pointer is good only until the vector grows.
  Entry* Find(const void* handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    const uintptr_t slot = (value & kIndexMask);
    if (slot == 0 || slot > entries.size()) return nullptr;
    Entry& e = entries[slot - 1];
    if (!e.object || (value >> kIndexBits) != e.generation) return nullptr;
    return &e;
  }
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: objects may be released during exit
  return *table;
}

}  // namespace

void* InsertObject(std::unique_ptr<Object> object, bool stock) {
  if (!object) return nullptr;
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  size_t slot;
  if (!t.freeSlots.empty()) {
    slot = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    if (t.entries.size() >= kMaxEntries) return nullptr;
    t.entries.emplace_back();
    slot = t.entries.size() - 1;
  }
  Entry& e = t.entries[slot];
  // The kind is read here because the next line empties `object`.
  if (!stock) ++t.live[size_t(object->kind)];
  e.object = std::move(object);
  e.stock = stock;
  return reinterpret_cast<void*>((e.generation << kIndexBits) | (slot + 1));
}

// The lock covers the search only; the table still owns the result, which lives until RemoveObject
// takes it out.
Object* LookupObject(const void* handle, ObjectKind kind) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  Entry* e = t.Find(handle);
  if (!e || e->object->kind != kind) return nullptr;
  return e->object.get();
}

ObjectKind KindOf(const void* handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  Entry* e = t.Find(handle);
  return e ? e->object->kind : ObjectKind::kNone;
}

bool IsStockObject(const void* handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  Entry* e = t.Find(handle);
  return e && e->stock;
}

std::unique_ptr<Object> RemoveObject(const void* handle, ObjectKind kind) {
  Table& t = TheTable();
  std::unique_ptr<Object> out;
  {
    std::lock_guard lock(t.mutex);
    Entry* e = t.Find(handle);
    if (!e || e->stock || e->object->kind != kind) return nullptr;
    out = std::move(e->object);
    e->generation = (e->generation + 1) & kGenerationMask;
    // Generation 0 is skipped, so a value with no bits above the index matches no entry. Slot 0
    // first gives 0x100001, then 0x200001 after one removal.
    if (e->generation == 0) e->generation = 1;
    --t.live[size_t(kind)];
    t.freeSlots.push_back(size_t(e - t.entries.data()));
  }
  return out;  // destroyed by the caller, outside the lock
}

unsigned LiveObjectCount(ObjectKind kind) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  return t.live[size_t(kind)];
}

}  // namespace pv
