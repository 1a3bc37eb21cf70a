// The window view of a pictavo built without SDL2: --window fails with its reason.
#include "host/WindowView.h"

namespace pictavo {

std::unique_ptr<WindowView> OpenWindowView(const std::string&, int, int, bool, std::string* reason, bool* unreachable) {
  *unreachable = false;
  *reason = "this pictavo was built without SDL2, so it has no window view (use --terminal)";
  return nullptr;
}

}  // namespace pictavo
