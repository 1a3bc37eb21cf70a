// Applying a registrar script to the registry in one commit, and PvRegistrarRun.
#include <string>

#include "platform/core/calls.h"
#include "platform/registry/registrar.h"
#include "platform/registry/store.h"
#include "platform/win32.h"

namespace pv::reg {
namespace {

using Entries = std::vector<RegistrarEntry>;

[[nodiscard]] LSTATUS Register(const Entries& entries, const Path& at, Tree* tree) {
  for (const RegistrarEntry& entry : entries) {
    if (entry.kind == RegistrarEntry::Kind::kValue) {
      Key* key = tree->Find(at);
      if (!key) return ERROR_KEY_DELETED;  // a Delete inside the block removed its own key
      key->SetValue(Value{entry.name, entry.type, entry.data});
      continue;
    }
    Path path = at;
    if (const LSTATUS bad = AppendSubkey(&path, entry.name)) return bad;
    if (entry.kind == RegistrarEntry::Kind::kDelete || entry.removal == RegistrarEntry::Removal::kForceRemove) {
      tree->Remove(path);
      if (entry.kind == RegistrarEntry::Kind::kDelete) continue;
    }
    Key* key = tree->Create(path, nullptr);
    if (!key) return ERROR_INVALID_PARAMETER;
    if (entry.hasValue) key->SetValue(Value{"", entry.type, entry.data});
    if (const LSTATUS bad = Register(entry.children, path, tree)) return bad;
  }
  return ERROR_SUCCESS;
}

// Removal never fails: what is not there is already removed.
void Remove(const Entries& entries, const Path& at, Tree* tree, bool* changed) {
  for (const RegistrarEntry& entry : entries) {
    if (entry.kind == RegistrarEntry::Kind::kDelete) continue;
    if (entry.kind == RegistrarEntry::Kind::kValue) {
      if (Key* key = tree->Find(at); key && key->RemoveValue(entry.name)) *changed = true;
      continue;
    }
    Path path = at;
    if (AppendSubkey(&path, entry.name) != ERROR_SUCCESS) continue;
    if (!tree->Find(path)) {
      // What the script put below a key that is gone may still be there: below the Software key of
      // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, Classes is HKEY_CLASSES_ROOT.
      if (entry.removal != RegistrarEntry::Removal::kForceRemove) Remove(entry.children, path, tree, changed);
      continue;
    }
    if (entry.removal != RegistrarEntry::Removal::kForceRemove) {
      Remove(entry.children, path, tree, changed);
      // A key that holds what others made stays; so does one the script asks to keep.
      if (entry.removal == RegistrarEntry::Removal::kNoRemove || tree->Find(path)->HasChildren()) continue;
    }
    if (tree->Remove(path)) *changed = true;
  }
}

}  // namespace

LSTATUS ApplyRegistrarScript(const RegistrarScript& script, bool registerMode, Tree* tree, bool* changed) {
  for (const RegistrarRoot& root : script) {
    const Path at{root.root};
    if (registerMode) {
      if (const LSTATUS bad = Register(root.entries, at, tree)) return bad;
      *changed = true;
    } else {
      Remove(root.entries, at, tree, changed);
    }
  }
  return ERROR_SUCCESS;
}

HRESULT RunRegistrar(std::string_view script, const Replacements& replacements, bool registerMode) {
  std::string expanded;
  RegistrarScript parsed;
  if (script.size() > kMaxScriptBytes || !ExpandReplacements(script, replacements, &expanded) ||
      !ParseRegistrarScript(expanded, &parsed)) {
    return DISP_E_EXCEPTION;
  }
  const LSTATUS result = UpdateRegistry(
      [&](Tree& tree, bool* changed) { return ApplyRegistrarScript(parsed, registerMode, &tree, changed); });
  return HRESULT_FROM_WIN32(result);
}

}  // namespace pv::reg

PVAPI HRESULT WINAPI PvRegistrarRun(LPCSTR script, DWORD scriptBytes, const PV_REGISTRAR_REPLACEMENT* replacements,
                                    UINT replacementCount, BOOL registerMode) {
  if (pv::EnterCall("PvRegistrarRun")) return E_ACCESSDENIED;
  if ((!script && scriptBytes > 0) || (!replacements && replacementCount > 0)) return E_INVALIDARG;
  pv::reg::Replacements table;
  for (UINT i = 0; i < replacementCount; ++i) {
    if (!replacements[i].name || !replacements[i].value) return E_INVALIDARG;
    table.emplace_back(replacements[i].name, replacements[i].value);
  }
  std::string_view text(script ? script : "", scriptBytes);
  text = text.substr(0, text.find('\0'));  // a script kept as a resource may end in a NUL
  return pv::reg::RunRegistrar(text, table, registerMode != FALSE);
}
