// The busy flags of the six text converters: one each, process-wide, so that a converter admits one
// caller at a time while different converters do not wait for each other.
#pragma once

#include <atomic>

struct ConverterBusyFlags {
  std::atomic_flag wideToMultiAlloc;
  std::atomic_flag multiToWideAlloc;
  std::atomic_flag wideToMulti;
  std::atomic_flag multiToWide;
  std::atomic_flag wideToMultiFixed;
  std::atomic_flag multiToWideFixed;
};

ConverterBusyFlags& BusyFlags();

// Holds a converter's flag for its whole run. A caller that finds the flag set polls every millisecond;
// waiting callers do not queue, so which one gets in next is not defined.
class CBusyGuard {
 public:
  explicit CBusyGuard(std::atomic_flag& busy);
  ~CBusyGuard();
  CBusyGuard(const CBusyGuard&) = delete;
  CBusyGuard& operator=(const CBusyGuard&) = delete;

 private:
  std::atomic_flag& flag;
};
