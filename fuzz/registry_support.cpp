/*
 * Checks that a registry tree survives being written as `.reg` text and read back.
 * RequireTextRoundTrip formats the tree, has Dress vary the text, parses that into a fresh tree
 * and compares the two, then formats the second tree as well. RequireSameTree steps through the
 * roots of both trees together, and SameKey recurses below each root.
 */
#include "fuzz/registry_support.h"

#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/registry/regfile.h"

namespace pvfuzz {
namespace {

using pv::reg::Key;
using pv::reg::Tree;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool SameKey(const Key& a, const Key& b) {
  // The sizes must match before the loops run, because those test only a's end while advancing b's
  // iterator too.
  if (a.Name() != b.Name() || a.Values().size() != b.Values().size() ||
      a.Children().size() != b.Children().size()) {
    return false;
  }
  for (auto va = a.Values().begin(), vb = b.Values().begin(); va != a.Values().end(); ++va, ++vb) {
    if (va->first != vb->first || va->second.name != vb->second.name || va->second.type != vb->second.type ||
        va->second.data != vb->second.data) {
      return false;
    }
  }
  for (auto ka = a.Children().begin(), kb = b.Children().begin(); ka != a.Children().end(); ++ka, ++kb) {
    if (ka->first != kb->first || !SameKey(*ka->second, *kb->second)) return false;
  }
  return true;
}

// The text as a writer on another system might have saved it. Names and quoted texts never hold a
// control byte (those go as hex), so every LF of the text is a line end.
std::string Dress(std::string text, unsigned dress) {
  // Relies on the header being at offset 0, which the caller has checked. The byte order mark
  // therefore goes in last: dress 6 yields the mark, then REGEDIT4.
  if (dress & 4u) text.replace(0, kHeader.size(), kOldHeader);
  if (dress & 1u) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 8);
    for (char c : text) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    text.swap(crlf);
  }
  if (dress & 2u) text.insert(0, kByteOrderMark);
  return text;
}

}  // namespace

void RequireSameTree(const Tree& a, const Tree& b, const char* invariant) {
  bool same = true;
  for (size_t i = 0; same && i < Tree::kRootCount; ++i) same = SameKey(a.Root(i), b.Root(i));
  Require(same, invariant);
}

void RequireTextRoundTrip(const Tree& tree, unsigned dress) {
  const std::string text = pv::reg::FormatRegFile(tree);
  Require(text.compare(0, kHeader.size(), kHeader) == 0, "the written text begins with the header");
  Tree reread;
  Require(pv::reg::ParseRegFile(Dress(text, dress), &reread), "the written text of a tree can be read");
  RequireSameTree(tree, reread, "the written text of a tree reads back as the same tree");
  // Compared with the undressed text, so line ends, mark and old header must leave no trace in the
  // tree.
  Require(pv::reg::FormatRegFile(reread) == text, "a tree read back prints as the same text");
}

bool IsEmptyTree(const Tree& tree) {
  for (size_t i = 0; i < Tree::kRootCount; ++i) {
    if (tree.Root(i).HasChildren() || !tree.Root(i).Values().empty()) return false;
  }
  return true;
}

}  // namespace pvfuzz
