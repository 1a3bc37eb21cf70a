// GUIDs as the braced texts of the registry: "{F9D48630-FB94-4C8E-8FD3-D09DC882C094}".
#pragma once

#include <string>
#include <string_view>

#include "platform/api/types.h"

namespace pv::ole {

// Characters of the braced form, without the NUL.
constexpr size_t kGuidTextLength = 38;

// Upper-case hex digits, as StringFromGUID2 writes them.
std::string FormatGuid(const GUID& guid);

// Exactly the braced form, hex digits of any case; false for anything else.
[[nodiscard]] bool ParseGuid(std::string_view text, GUID* out);

}  // namespace pv::ole
