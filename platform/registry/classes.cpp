/*
 * Finds a value below the classes root within one ReadRegistry call and copies its bytes, less the
 * closing NUL, while the tree is at hand. A subkey that AppendSubkey rejects counts as missing.
 */
#include "platform/registry/classes.h"

#include "platform/registry/store.h"

namespace pv::reg {

LSTATUS ReadClassesText(std::string_view subkey, std::string_view valueName, std::string* text) {
  Path path{std::string(kClassesRoot)};
  if (AppendSubkey(&path, subkey) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  return ReadRegistry([&](const Tree& tree) {
    const Key* key = tree.Find(path);
    const Value* value = key ? key->FindValue(valueName) : nullptr;
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return LSTATUS(ERROR_FILE_NOT_FOUND);
    text->assign(reinterpret_cast<const char*>(value->data.data()), value->data.size() - 1);
    return LSTATUS(ERROR_SUCCESS);
  });
}

}  // namespace pv::reg
