// The registrar-script interpreter behind PvRegistrarRun and the registrar object (the language is
// described in platform/api/registry.h): replacement, reading into a script tree, and applying that
// tree to a registry tree. Reading never touches the registry, and applying works on a tree in memory,
// so a run either commits the whole script or nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/tree.h"

namespace pv::reg {

// The most script we read, before and after replacement, and the deepest nesting of blocks.
constexpr size_t kMaxScriptBytes = size_t(1) << 20;
constexpr size_t kMaxScriptDepth = 64;

struct RegistrarEntry {
  enum class Kind { kKey, kValue, kDelete };
  enum class Removal { kNormal, kNoRemove, kForceRemove };

  Kind kind = Kind::kKey;
  Removal removal = Removal::kNormal;
  std::string name;
  bool hasValue = false;  // a key's default value; always true for kValue
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
  std::vector<RegistrarEntry> children;  // kKey only
};

struct RegistrarRoot {
  std::string root;  // canonical: "HKEY_CLASSES_ROOT"
  std::vector<RegistrarEntry> entries;
};

using RegistrarScript = std::vector<RegistrarRoot>;
using Replacements = std::vector<std::pair<std::string, std::string>>;

// The script with every %NAME% replaced and %% made %; false for an unknown name, a % without its
// partner or a result over kMaxScriptBytes.
[[nodiscard]] bool ExpandReplacements(std::string_view script, const Replacements& replacements, std::string* out);

// Reads an expanded script; false for any error in it (nothing of it is then in *out).
[[nodiscard]] bool ParseRegistrarScript(std::string_view script, RegistrarScript* out);

// Registers or removes the script's entries in the tree; *changed tells whether anything moved.
[[nodiscard]] LSTATUS ApplyRegistrarScript(const RegistrarScript& script, bool registerMode, Tree* tree, bool* changed);

// The whole run against the registry file: S_OK, DISP_E_EXCEPTION for a script error, or the
// registry's failure as HRESULT_FROM_WIN32 (the registry then is as it was).
[[nodiscard]] HRESULT RunRegistrar(std::string_view script, const Replacements& replacements, bool registerMode);

// A new registrar object (the class CLSID_Registrar) asked for riid, as CoCreateInstance gives it:
// CLASS_E_NOAGGREGATION with an outer object, E_NOINTERFACE for an interface it lacks; *ppv is null
// on every failure.
[[nodiscard]] HRESULT CreateRegistrarObject(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace pv::reg
