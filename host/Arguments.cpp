// The small parsing helpers that every command shares.
#include <cstdio>

#include "host/Commands.h"

namespace pictavo {

bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

bool IsVersion(const std::string& argument) { return argument == "--version"; }

void PrintVersion() { std::printf("pictavo %s\n", PICTAVO_VERSION); }

// A true result with *missing set leaves *at unmoved, so the caller has to stop there rather than
// loop on.
bool TakeValue(const Arguments& arguments, size_t* at, const std::string& name, std::string* value, bool* missing) {
  const std::string& argument = arguments[*at];
  *missing = false;
  if (argument == name) {
    if (*at + 1 >= arguments.size()) {
      *missing = true;
      return true;
    }
    *value = arguments[*at + 1];
    *at += 2;
    return true;
  }
  // The '=' right after the name keeps longer options apart: for "--format", "--format=png" gives
  // "png" while "--formats" is no match. "--format=" gives an empty value, which does not count as
  // missing.
  if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 && argument[name.size()] == '=') {
    *value = argument.substr(name.size() + 1);
    *at += 1;
    return true;
  }
  return false;
}

bool ParseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find_first_of("xX");
  // Both sides need at least one character, so "x480" and "640x" fail here; a second x fails below
  // as a non-digit.
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  long values[2] = {0, 0};
  const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
  for (int i = 0; i < 2; ++i) {
    // Five digits reach 99999 at most, so the sum cannot overflow before the range check.
    if (parts[i].size() > 5) return false;
    for (char c : parts[i]) {
      if (c < '0' || c > '9') return false;
      values[i] = values[i] * 10 + (c - '0');
    }
    if (values[i] < 1 || values[i] > kMaxExtent) return false;
  }
  *width = int(values[0]);
  *height = int(values[1]);
  return true;
}

}  // namespace pictavo
