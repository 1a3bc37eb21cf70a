// The registry file: where it is, reading it whole, and changing it as one atomic step.
#pragma once

#include <functional>
#include <string>

#include "platform/registry/tree.h"

namespace pv::reg {

// The largest registry file we read or write.
constexpr size_t kMaxRegistryFileBytes = size_t(64) << 20;

// The file's path as configured now (PICTAVO_REGISTRY, else the user's data folder); empty when there
// is none (no variable set and no home folder).
std::string RegistryPath();

// Runs `look` over the registry as the file holds it now. ERROR_BADDB for a file that cannot be read.
[[nodiscard]] LSTATUS ReadRegistry(const std::function<LSTATUS(const Tree&)>& look);

// Reads the registry under the writers' lock and runs `change` over it; when `change` returns
// ERROR_SUCCESS having set *changed, the tree is written back (temporary file, flush, rename) before
// the lock is let go. Whatever fails, the file stays as it was.
[[nodiscard]] LSTATUS UpdateRegistry(const std::function<LSTATUS(Tree&, bool* changed)>& change);

}  // namespace pv::reg
