// Type libraries: the description that our type library text holds (its format is in
// platform/api/activation.h), and the way back from an ITypeLib to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace pv::ole {

constexpr size_t kMaxTypeLibTextBytes = 64 * 1024;
constexpr size_t kMaxTypeLibInterfaces = 1024;
constexpr size_t kMaxTypeLibNameBytes = 255;

struct TypeLibInterface {
  IID iid;
  std::string name;
  // Marked oleautomation or dual: only such an interface is marshalled through the type library, so
  // only it gets an Interface key when the library is registered.
  bool automation = false;
};

struct TypeLibDescription {
  GUID libid = {};
  WORD major = 0;
  WORD minor = 0;
  LCID lcid = 0;
  std::string name;
  std::string helpString;  // may be empty
  std::vector<TypeLibInterface> interfaces;
};

// Reads a type library text; false when it is none.
[[nodiscard]] bool ParseTypeLibText(std::string_view text, TypeLibDescription* out);

// The description of an ITypeLib that LoadTypeLib made; false for any other ITypeLib.
[[nodiscard]] bool DescriptionOf(ITypeLib* typeLib, TypeLibDescription* out);

}  // namespace pv::ole
