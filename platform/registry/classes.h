// Look-ups in HKEY_CLASSES_ROOT for the platform's own use (activation), without the Reg* entry
// points, so that inner use is neither counted nor hit by injected faults.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

namespace pv::reg {

// The text (REG_SZ or REG_EXPAND_SZ, without its NUL) of a value of HKEY_CLASSES_ROOT\<subkey>; "" is
// the default value. ERROR_FILE_NOT_FOUND when the key or value is missing or is no text, the
// registry's error when it cannot be read.
[[nodiscard]] LSTATUS ReadClassesText(std::string_view subkey, std::string_view valueName, std::string* text);

}  // namespace pv::reg
