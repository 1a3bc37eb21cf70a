// Wide text of COM callers as the UTF-8 bytes that the registry and the file system use.
#pragma once

#include <string>

#include "platform/api/types.h"

namespace pv::ole {

// UTF-16 (NUL-terminated) to UTF-8; false for an unpaired surrogate.
[[nodiscard]] bool WideToUtf8(const OLECHAR* text, std::string* out);

}  // namespace pv::ole
