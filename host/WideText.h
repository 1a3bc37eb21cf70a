// The host's text at the player's interface: UTF-8 on the command line, BSTRs (UTF-16) at IPlayer.
#pragma once

#include <string>

#include "platform/win32.h"

namespace pictavo {

// A new BSTR of the UTF-8 text; false (and no BSTR) when the text is not valid UTF-8.
bool Utf8ToBstr(const std::string& text, BSTR* out);

// The UTF-8 form of a BSTR; empty for a null or empty BSTR or one that does not convert.
std::string BstrToUtf8(BSTR text);

}  // namespace pictavo
