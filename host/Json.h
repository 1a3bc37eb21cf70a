// JSON text for the machine-readable output of pictavo info.
#pragma once

#include <string>

namespace pictavo {

// The text as a JSON string literal, quotes included. UTF-8 passes through; quotes, backslashes and
// control characters are escaped.
std::string JsonString(const std::string& text);

}  // namespace pictavo
