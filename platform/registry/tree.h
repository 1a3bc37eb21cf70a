// The registry as a tree in memory: keys with subkeys and values, the names and paths that reach
// them, and the limits every key and value is held to. The file (store.h) and the text format
// (regfile.h) read and write this tree; the Reg* entry points and the registrar change it.
//
// Guarantees that holders of a Tree rely on:
//  - The three roots (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) always exist and
//    cannot be removed.
//  - Every key name satisfies IsValidKeyName, every value name IsValidValueName, no key is deeper than
//    kMaxKeyDepth below its root and no value holds more than kMaxValueBytes.
//  - REG_SZ / REG_EXPAND_SZ data hold exactly one NUL, the last byte (NormalizeData).
//  - Subkeys and values are ordered by their folded names, so a tree always prints the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace pv::reg {

constexpr size_t kMaxKeyNameBytes = 255;
constexpr size_t kMaxValueNameBytes = 16383;
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxValueBytes = size_t(1) << 20;

constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";
constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER";
constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";

// A name folded for comparison: ASCII letters in lower case, every other byte as it is.
std::string Fold(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

bool IsValidKeyName(std::string_view name);
bool IsValidValueName(std::string_view name);

// The data as the registry keeps it: text types cut after their first NUL (one is added when there
// is none), every other type as it is.
std::vector<uint8_t> NormalizeData(DWORD type, const uint8_t* data, size_t size);

struct Value {
  std::string name;  // "" is the default value
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
};

class Key {
 public:
  explicit Key(std::string name) : name_(std::move(name)) {}
  Key(const Key& other);
  Key& operator=(const Key&) = delete;

  const std::string& Name() const { return name_; }

  Key* FindChild(std::string_view name);
  const Key* FindChild(std::string_view name) const;
  // The subkey of that name, made when missing (*created tells which).
  Key* AddChild(std::string_view name, bool* created);
  // Removes the subkey with everything below it; false when there is none.
  bool RemoveChild(std::string_view name);
  bool HasChildren() const { return !children_.empty(); }
  // By folded name.
  const std::map<std::string, std::unique_ptr<Key>>& Children() const { return children_; }

  const Value* FindValue(std::string_view name) const;
  void SetValue(Value value);
  bool RemoveValue(std::string_view name);
  // By folded name.
  const std::map<std::string, Value>& Values() const { return values_; }

 private:
  std::string name_;
  std::map<std::string, std::unique_ptr<Key>> children_;
  std::map<std::string, Value> values_;
};

// The names from a root to a key, the root's full name first: {"HKEY_CLASSES_ROOT", "CLSID"}.
using Path = std::vector<std::string>;

// The canonical name of a root ("HKEY_CLASSES_ROOT" for "hkey_classes_root"), empty for no root.
std::string_view RootName(std::string_view name);

// Appends the parts of a subkey text "a\b\c" to a path and folds the classes of HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE into HKEY_CLASSES_ROOT. One trailing `\` is allowed. ERROR_BAD_PATHNAME for a
// leading `\` or an empty part, ERROR_INVALID_PARAMETER for a name outside the rules or a path deeper
// than kMaxKeyDepth.
[[nodiscard]] LSTATUS AppendSubkey(Path* path, std::string_view subkey);

class Tree {
 public:
  Tree();
  Tree(const Tree& other) = default;
  Tree& operator=(const Tree&) = delete;

  Key* Find(const Path& path);
  const Key* Find(const Path& path) const;
  // The key of the path with every missing key on the way made; null for an unknown root.
  Key* Create(const Path& path, bool* created);
  // Removes the key with everything below it; false for a root or a missing key.
  bool Remove(const Path& path);

  const Key& Root(size_t index) const { return roots_[index]; }
  static constexpr size_t kRootCount = 3;

 private:
  Key* FindRoot(std::string_view name);
  std::vector<Key> roots_;
};

}  // namespace pv::reg
