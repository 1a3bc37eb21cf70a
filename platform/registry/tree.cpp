/*
 * Keeps registry keys and values in memory and finds them by name without regard to ASCII case. A
 * Path starts with a root's canonical name, as RootName returns it, and AppendSubkey extends it
 * after checking each part; Tree then walks it from the root, one FindChild or AddChild per part.
 * Fold gives the map keys, while Key and Value objects keep the spelling they were first made
 * with. Key and Tree check neither names nor sizes and take no lock, so both are left to their
 * callers.
 */
#include "platform/registry/tree.h"

#include <algorithm>

namespace pv::reg {
namespace {

constexpr std::string_view kRootNames[Tree::kRootCount] = {kClassesRoot, kCurrentUser, kLocalMachine};

// HKEY_CURRENT_USER\Software\Classes and HKEY_LOCAL_MACHINE\Software\Classes show HKEY_CLASSES_ROOT.
constexpr std::string_view kClassesAlias[] = {"Software", "Classes"};

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative and
// count as control bytes.
bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return folded;
}

bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Fold(a) == Fold(b); }

bool IsValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameBytes && name.find('\\') == std::string_view::npos &&
         !HasControlByte(name);
}

bool IsValidValueName(std::string_view name) { return name.size() <= kMaxValueNameBytes && !HasControlByte(name); }

std::vector<uint8_t> NormalizeData(DWORD type, const uint8_t* data, size_t size) {
  std::vector<uint8_t> kept(data, data + size);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // For the bytes a, b, 0, c the first NUL and what follows go, then one NUL is put back: a, b,
    // 0. Empty input becomes a single NUL.
    kept.erase(std::find(kept.begin(), kept.end(), uint8_t(0)), kept.end());
    kept.push_back(0);
  }
  return kept;
}

// Copies the whole subtree, since children are held by unique_ptr; Tree's default copy depends on
// this.
Key::Key(const Key& other) : name_(other.name_), values_(other.values_) {
  for (const auto& [folded, child] : other.children_) children_.emplace(folded, std::make_unique<Key>(*child));
}

Key* Key::FindChild(std::string_view name) {
  auto it = children_.find(Fold(name));
  return it == children_.end() ? nullptr : it->second.get();
}

const Key* Key::FindChild(std::string_view name) const { return const_cast<Key*>(this)->FindChild(name); }

Key* Key::AddChild(std::string_view name, bool* created) {
  auto [it, added] = children_.try_emplace(Fold(name));
  if (added) it->second = std::make_unique<Key>(std::string(name));
  if (created) *created = added;
  return it->second.get();
}

bool Key::RemoveChild(std::string_view name) { return children_.erase(Fold(name)) > 0; }

const Value* Key::FindValue(std::string_view name) const {
  auto it = values_.find(Fold(name));
  return it == values_.end() ? nullptr : &it->second;
}

void Key::SetValue(Value value) {
  auto it = values_.find(Fold(value.name));
  if (it != values_.end()) {
    value.name = it->second.name;  // a value keeps the case it was made with, as a key does
    it->second = std::move(value);
    return;
  }
  std::string folded = Fold(value.name);
  values_.emplace(std::move(folded), std::move(value));
}

bool Key::RemoveValue(std::string_view name) { return values_.erase(Fold(name)) > 0; }

std::string_view RootName(std::string_view name) {
  for (std::string_view root : kRootNames) {
    if (SameName(root, name)) return root;
  }
  return {};
}

// Parts are appended as they are checked, so after an error the path may already have grown and
// should not be used.
LSTATUS AppendSubkey(Path* path, std::string_view subkey) {
  if (!subkey.empty() && subkey.front() == '\\') return ERROR_BAD_PATHNAME;
  if (!subkey.empty() && subkey.back() == '\\') subkey.remove_suffix(1);
  while (!subkey.empty()) {
    const size_t cut = subkey.find('\\');
    const std::string_view part = subkey.substr(0, cut);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (!IsValidKeyName(part)) return ERROR_INVALID_PARAMETER;
    path->emplace_back(part);
    subkey = cut == std::string_view::npos ? std::string_view() : subkey.substr(cut + 1);
    if (cut != std::string_view::npos && subkey.empty()) return ERROR_BAD_PATHNAME;
  }
  // Looks at the full path, so the alias is found even when its parts came in separate calls.
  // HKEY_CURRENT_USER, Software, Classes, CLSID becomes HKEY_CLASSES_ROOT, CLSID.
  const bool userOrMachine = !path->empty() && ((*path)[0] == kCurrentUser || (*path)[0] == kLocalMachine);
  if (userOrMachine && path->size() >= 3 && SameName((*path)[1], kClassesAlias[0]) &&
      SameName((*path)[2], kClassesAlias[1])) {
    path->erase(path->begin() + 1, path->begin() + 3);
    (*path)[0] = std::string(kClassesRoot);
  }
  // The extra one is the root, which does not count as depth. Folding comes first because it
  // shortens the path by two.
  if (path->size() > kMaxKeyDepth + 1) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

Tree::Tree() {
  roots_.reserve(kRootCount);
  for (std::string_view root : kRootNames) roots_.emplace_back(std::string(root));
}

Key* Tree::FindRoot(std::string_view name) {
  for (Key& root : roots_) {
    if (root.Name() == name) return &root;
  }
  return nullptr;
}

Key* Tree::Find(const Path& path) {
  if (path.empty()) return nullptr;
  Key* key = FindRoot(path[0]);
  for (size_t i = 1; key && i < path.size(); ++i) key = key->FindChild(path[i]);
  return key;
}

const Key* Tree::Find(const Path& path) const { return const_cast<Tree*>(this)->Find(path); }

Key* Tree::Create(const Path& path, bool* created) {
  if (created) *created = false;
  if (path.empty()) return nullptr;
  Key* key = FindRoot(path[0]);
  // Each step overwrites *created, so it ends up telling about the last key alone; for a bare root
  // it stays false.
  for (size_t i = 1; key && i < path.size(); ++i) key = key->AddChild(path[i], created);
  return key;
}

bool Tree::Remove(const Path& path) {
  if (path.size() < 2) return false;
  Key* parent = Find(Path(path.begin(), path.end() - 1));
  return parent && parent->RemoveChild(path.back());
}

}  // namespace pv::reg
