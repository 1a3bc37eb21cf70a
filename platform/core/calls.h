// Bookkeeping every platform entry point does first: it counts the call by name and asks whether a
// fault was injected for it (PvInjectFault).
//
//   if (pv::EnterCall("SetDIBits")) return 0;   // an injected fault: fail as the real call fails
#pragma once

namespace pv {

// Counts one call of `operation` and returns true when this call is to fail. `operation` is a string
// literal (its address is not kept beyond the call).
[[nodiscard]] bool EnterCall(const char* operation);

}  // namespace pv
