// Fuzz target: the registrar-script reader, and the interpreter that applies a script to a registry
// tree in memory (never to the registry file).
//
// The mode byte (the input's last byte):
//   bit 0     %NAME% replacement runs first, with the one name a module's script uses (MODULE)
//   bits 1-3  the dress of the registry text in the round trips (registry_support.h)
// Checked: any bytes are read or refused, and a refused script leaves nothing in the result. A script
// that reads is registered into an empty tree; when that succeeds, the tree round-trips through the
// `.reg` text, registering again changes nothing, and removing leaves a tree that round-trips too and,
// for a script without NoRemove, is empty again.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_support.h"
#include "platform/registry/registrar.h"

namespace {

using pv::reg::RegistrarEntry;

const pv::reg::Replacements kReplacements = {{"MODULE", "/opt/pictavo/PictavoModule.so"}};

bool KeepsAKey(const std::vector<RegistrarEntry>& entries) {
  for (const RegistrarEntry& entry : entries) {
    if (entry.removal == RegistrarEntry::Removal::kNoRemove || KeepsAKey(entry.children)) return true;
  }
  return false;
}

// The registry keeps the classes of HKEY_CURRENT_USER\Software\Classes and
// HKEY_LOCAL_MACHINE\Software\Classes in HKEY_CLASSES_ROOT alone, one view of all three. A script
// that reaches that view through a Software key may leave behind what the view shares with the rest
// of the script: the root's own default value, or classes below a Software key it removes by force.
bool ReachesTheClassesView(const pv::reg::RegistrarRoot& root) {
  if (root.root != "HKEY_CURRENT_USER" && root.root != "HKEY_LOCAL_MACHINE") return false;
  constexpr std::string_view kSoftware = "software";
  for (const RegistrarEntry& entry : root.entries) {
    if (entry.name.size() < kSoftware.size()) continue;
    bool same = entry.name.size() == kSoftware.size() || entry.name[kSoftware.size()] == '\\';
    for (size_t i = 0; same && i < kSoftware.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(entry.name[i])) == kSoftware[i];
    }
    if (same) return true;
  }
  return false;
}

bool KeepsAKey(const pv::reg::RegistrarScript& script) {
  for (const pv::reg::RegistrarRoot& root : script) {
    if (KeepsAKey(root.entries) || ReachesTheClassesView(root)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pvfuzz::FuzzInput input = pvfuzz::SplitInput(data, size);
  const bool expand = pvfuzz::ModeBits(input.mode, 0, 1) != 0;
  const unsigned dress = pvfuzz::ModeBits(input.mode, 1, 3);
  std::string_view text(reinterpret_cast<const char*>(input.bytes), input.size);

  std::string expanded;
  if (expand) {
    if (!pv::reg::ExpandReplacements(text, kReplacements, &expanded)) return 0;
    pvfuzz::Require(expanded.size() <= pv::reg::kMaxScriptBytes, "an expanded script is within the limit");
    text = expanded;
  }
  pv::reg::RegistrarScript script(1);  // a leftover that a refused script must clear
  if (!pv::reg::ParseRegistrarScript(text, &script)) {
    pvfuzz::Require(script.empty(), "a refused script leaves nothing in the result");
    return 0;
  }

  pv::reg::Tree tree;
  bool changed = false;
  if (pv::reg::ApplyRegistrarScript(script, true, &tree, &changed) != ERROR_SUCCESS) return 0;
  pvfuzz::RequireTextRoundTrip(tree, dress);

  pv::reg::Tree again(tree);
  pvfuzz::Require(pv::reg::ApplyRegistrarScript(script, true, &again, &changed) == ERROR_SUCCESS,
                  "a script that registered once registers again");
  pvfuzz::RequireSameTree(tree, again, "registering a second time changes nothing");

  changed = false;
  pvfuzz::Require(pv::reg::ApplyRegistrarScript(script, false, &tree, &changed) == ERROR_SUCCESS,
                  "removal never fails");
  pvfuzz::RequireTextRoundTrip(tree, dress);
  if (!KeepsAKey(script)) pvfuzz::Require(pvfuzz::IsEmptyTree(tree), "removal takes away all that a script made");
  return 0;
}
