// RegisterTypeLib and UnRegisterTypeLib: a type library's keys under HKEY_CLASSES_ROOT\TypeLib and
// HKEY_CLASSES_ROOT\Interface (for its automation interfaces), each written or removed in one commit
// of the registry.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/core/calls.h"
#include "platform/ole/guid_text.h"
#include "platform/ole/typelib.h"
#include "platform/ole/wide_text.h"
#include "platform/registry/store.h"
#include "platform/win32.h"

namespace pv::ole {
namespace {

using reg::Path;
using reg::Tree;

// The proxy and stub of interfaces described by a type library: the system's marshaller.
constexpr std::string_view kTypeLibMarshaler = "{00020424-0000-0000-C000-000000000046}";

// Used at two levels: as the parent of all libraries under the classes root, and as the subkey of
// an Interface key that names the owning library.
constexpr std::string_view kTypeLibKey = "TypeLib";
constexpr std::string_view kInterfaceKey = "Interface";
constexpr std::string_view kFlagsKey = "FLAGS";
constexpr std::string_view kHelpDirKey = "HELPDIR";
constexpr std::string_view kProxyStubKey = "ProxyStubClsid32";
constexpr std::string_view kVersionValue = "Version";

// Lowercase hex without prefix or padding: 1033 becomes "409". Registering and unregistering both
// build key names with it, so a change here would leave existing keys unfindable.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Both halves are hex, so version 1.10 is stored as "1.a".
std::string VersionText(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

// Empty for a value outside the four kinds, which UnRegisterTypeLib takes as an invalid argument.
std::string_view SysKindName(SYSKIND kind) {
  switch (kind) {
    case SYS_WIN16: return "win16";
    case SYS_WIN32: return "win32";
    case SYS_MAC: return "mac";
    case SYS_WIN64: return "win64";
  }
  return {};
}

// Takes the path by value and extends the copy, so the caller's path can serve as the base for
// several keys.
Path Under(Path path, std::string_view part) {
  path.emplace_back(part);
  return path;
}

Path Classes(std::string_view a, std::string_view b) { return Path{std::string(reg::kClassesRoot), std::string(a), std::string(b)}; }

// Writes a string value, creating the key if needed; an empty valueName means the key's default
// value. The text is passed without a terminator, and NormalizeData brings it into the stored
// form.
void SetText(Tree& tree, const Path& path, std::string_view valueName, std::string_view text) {
  reg::Key* key = tree.Create(path, nullptr);
  key->SetValue(reg::Value{std::string(valueName), REG_SZ,
                           reg::NormalizeData(REG_SZ, reinterpret_cast<const uint8_t*>(text.data()), text.size())});
}

// Gives an empty string for a null key, a missing value or another type, so callers can chain
// lookups without checks. It drops the last stored byte as the terminator and so relies on REG_SZ
// data holding at least that byte.
std::string TextOf(const reg::Key* key, std::string_view valueName) {
  const reg::Value* value = key ? key->FindValue(valueName) : nullptr;
  if (!value || value->type != REG_SZ) return {};
  return std::string(reinterpret_cast<const char*>(value->data.data()), value->data.size() - 1);
}

// A locale's key below a version: its name is a hex number, unlike FLAGS and HELPDIR.
bool IsLocaleKey(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Removes every Interface key whose TypeLib names this library and version.
void RemoveInterfaces(Tree& tree, const std::string& libid, const std::string& version) {
  const Path interfaces{std::string(reg::kClassesRoot), std::string(kInterfaceKey)};
  const reg::Key* parent = tree.Find(interfaces);
  if (!parent) return;
  // Names are collected first and removed afterwards, because removing a key inside the loop would
  // change the children being iterated.
  std::vector<std::string> doomed;
  for (const auto& [folded, key] : parent->Children()) {
    const reg::Key* typeLib = key->FindChild(kTypeLibKey);
    const std::string owner = TextOf(typeLib, "");
    const std::string ownerVersion = TextOf(typeLib, kVersionValue);
    // An interface that another library or version has since claimed is kept. One that names the
    // library but no version counts as belonging to it.
    if (!owner.empty() && reg::SameName(owner, libid) && (ownerVersion.empty() || ownerVersion == version)) {
      doomed.push_back(key->Name());
    }
  }
  for (const std::string& name : doomed) tree.Remove(Under(interfaces, name));
}

}  // namespace
}  // namespace pv::ole

using namespace pv::ole;

// Accepts only type libraries made by our LoadTypeLib, since the description comes from
// DescriptionOf. Arguments are checked and converted before the registry update begins, so a bad
// one leaves the registry untouched. A null szHelpDir is stored as an empty HELPDIR.
PVAPI HRESULT WINAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (pv::EnterCall("RegisterTypeLib")) return TYPE_E_REGISTRYACCESS;
  TypeLibDescription description;
  std::string path, helpDir;
  if (!szFullPath || !DescriptionOf(ptlib, &description) || !WideToUtf8(szFullPath, &path) ||
      (szHelpDir && !WideToUtf8(szHelpDir, &helpDir))) {
    return E_INVALIDARG;
  }
  const std::string libid = FormatGuid(description.libid);
  const std::string version = VersionText(description.major, description.minor);
  const LSTATUS result = pv::reg::UpdateRegistry([&](Tree& tree, bool* changed) {
    const Path versionKey = Under(Classes(kTypeLibKey, libid), version);
    SetText(tree, versionKey, "", description.helpString.empty() ? description.name : description.helpString);
    // For version 1.0 and lcid 0 this is TypeLib\{libid}\1.0\0\win32, holding the path of the
    // library.
    SetText(tree, Under(Under(versionKey, Hex(description.lcid)), SysKindName(SYS_WIN32)), "", path);
    SetText(tree, Under(versionKey, kFlagsKey), "", "0");
    SetText(tree, Under(versionKey, kHelpDirKey), "", helpDir);
    for (const TypeLibInterface& entry : description.interfaces) {
      // A plain interface is marshalled by a proxy of its own, which the library does not name.
      if (!entry.automation) continue;
      const Path key = Classes(kInterfaceKey, FormatGuid(entry.iid));
      SetText(tree, key, "", entry.name);
      SetText(tree, Under(key, kProxyStubKey), "", kTypeLibMarshaler);
      SetText(tree, Under(key, kTypeLibKey), "", libid);
      // RemoveInterfaces compares this value with the version being unregistered, so both must
      // come from VersionText.
      SetText(tree, Under(key, kTypeLibKey), kVersionValue, version);
    }
    *changed = true;
    return LSTATUS(ERROR_SUCCESS);
  });
  return result == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Removes one platform entry of one locale, then each level above it that has become unused. The
// Interface keys go last, and only when no locale of the version is left, since the remaining
// locales still need them.
PVAPI HRESULT WINAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  if (pv::EnterCall("UnRegisterTypeLib")) return TYPE_E_REGISTRYACCESS;
  const std::string_view sysKind = SysKindName(syskind);
  if (sysKind.empty()) return E_INVALIDARG;
  const std::string libid = FormatGuid(libID);
  const std::string version = VersionText(wVerMajor, wVerMinor);
  const LSTATUS result = pv::reg::UpdateRegistry([&](Tree& tree, bool* changed) {
    const Path libraryKey = Classes(kTypeLibKey, libid);
    const Path versionKey = Under(libraryKey, version);
    const Path localeKey = Under(versionKey, Hex(lcid));
    // If the entry is not there, nothing has been changed and the caller gets
    // TYPE_E_REGISTRYACCESS.
    if (!tree.Remove(Under(localeKey, sysKind))) return LSTATUS(ERROR_FILE_NOT_FOUND);
    *changed = true;
    // Find cannot return null here, because a child of this key was removed just above. The key
    // stays while it holds another platform, such as win64 beside win32.
    if (!tree.Find(localeKey)->HasChildren()) tree.Remove(localeKey);
    // FLAGS and HELPDIR may still be present but do not keep the version alive; only a key with a
    // hex name does. With "409" left beside FLAGS, the work ends here.
    const auto& left = tree.Find(versionKey)->Children();
    if (std::any_of(left.begin(), left.end(), [](const auto& child) { return IsLocaleKey(child.second->Name()); })) {
      return LSTATUS(ERROR_SUCCESS);
    }
    tree.Remove(versionKey);
    // Another registered version keeps the library key.
    if (!tree.Find(libraryKey)->HasChildren()) tree.Remove(libraryKey);
    RemoveInterfaces(tree, libid, version);
    return LSTATUS(ERROR_SUCCESS);
  });
  return result == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}
