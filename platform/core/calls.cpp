/*
 * Keeps one process-wide record, guarded by a single mutex, of how often each named operation was
 * called and which of its next calls must fail. EnterCall does both jobs in one locked step, while
 * the exported functions arm, clear and read the same two maps.
 */
#include "platform/core/calls.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/extensions.h"

namespace pv {
namespace {

struct Fault {
  unsigned skip = 0;
  unsigned count = 0;
};

struct Calls {
  std::mutex mutex;
  std::unordered_map<std::string, unsigned> counts;
  std::unordered_map<std::string, Fault> faults;
};

Calls& TheCalls() {
  static Calls* calls = new Calls;
  return *calls;
}

}  // namespace

bool EnterCall(const char* operation) {
  Calls& c = TheCalls();
  std::lock_guard lock(c.mutex);
  std::string name(operation);
  // Counted before the fault check, so a call made to fail is counted too.
  ++c.counts[name];
  if (c.faults.empty()) return false;
  auto it = c.faults.find(name);
  if (it == c.faults.end()) return false;
  Fault& f = it->second;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  // PvInjectFault stores no zero count, so this cannot wrap. With skip 1 and count 2, the first
  // call succeeds, the second and third fail, and the third erases the entry.
  if (--f.count == 0) c.faults.erase(it);
  return true;
}

}  // namespace pv

PVAPI void PvInjectFault(const char* operation, unsigned skip, unsigned count) {
  if (!operation) return;
  pv::Calls& c = pv::TheCalls();
  std::lock_guard lock(c.mutex);
  if (count == 0) {
    c.faults.erase(operation);
  } else {
    c.faults[operation] = pv::Fault{skip, count};
  }
}

PVAPI void PvClearFaults(void) {
  pv::Calls& c = pv::TheCalls();
  std::lock_guard lock(c.mutex);
  c.faults.clear();
}

PVAPI unsigned PvCallCount(const char* operation) {
  if (!operation) return 0;
  pv::Calls& c = pv::TheCalls();
  std::lock_guard lock(c.mutex);
  auto it = c.counts.find(operation);
  return it == c.counts.end() ? 0 : it->second;
}

PVAPI void PvResetCallCounts(void) {
  pv::Calls& c = pv::TheCalls();
  std::lock_guard lock(c.mutex);
  c.counts.clear();
}
