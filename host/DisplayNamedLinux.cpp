/*
 * Judges by the environment alone, without connecting; a variable set to nothing counts as unset.
 */
#include <cstdlib>

#include "host/WindowView.h"

namespace pictavo {

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace pictavo
