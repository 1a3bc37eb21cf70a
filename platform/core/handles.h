// The one handle table of the platform: every GDI object, every window and every global memory block
// lives here under a handle that carries its slot and a generation count.
//
// Guarantees that callers rely on:
//  - Lookup with the wrong kind, a null handle, a handle never issued or a handle whose object was
//    removed (the slot's generation moved on) gives null; it never touches freed memory.
//  - A handle value is never 0 and never reused while its generation is live.
//  - Stock objects (kept = true) are never removed and are not counted as live objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pv {

// The kinds of object in the table. The GDI kinds map onto GetObjectType values.
enum class ObjectKind : uint8_t {
  kNone = 0,
  kBitmap,
  kBrush,
  kRegion,
  kMemoryDc,
  kWindowDc,  // the client area of a window, and the screen (GetDC of no window)
  kWindow,
  kGlobalMemory,
  kCount
};

struct Object {
  explicit Object(ObjectKind k) : kind(k) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  const ObjectKind kind;
};

// Adds an object to the table and returns its handle; null when the table is full.
void* InsertObject(std::unique_ptr<Object> object, bool stock = false);

// The object behind a handle if it is live and of the given kind, else null.
Object* LookupObject(const void* handle, ObjectKind kind);

// The kind of a live handle, kNone for anything else.
ObjectKind KindOf(const void* handle);

// True when the handle names a stock object.
bool IsStockObject(const void* handle);

// Takes a live, non-stock object of the given kind out of the table; null otherwise. The handle is
// stale from then on.
std::unique_ptr<Object> RemoveObject(const void* handle, ObjectKind kind);

// Number of live, non-stock objects of a kind.
unsigned LiveObjectCount(ObjectKind kind);

template <class T>
T* Lookup(const void* handle) {
  return static_cast<T*>(LookupObject(handle, T::kKind));
}

}  // namespace pv
