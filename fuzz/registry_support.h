// What the registry targets share: comparing two registry trees key by key, and the check that a tree
// written as `.reg` text reads back as the same tree.
#pragma once

#include <cstdint>

#include "platform/registry/tree.h"

namespace pvfuzz {

// Ends the run unless both trees hold the same keys (names with their case), values, types and bytes.
void RequireSameTree(const pv::reg::Tree& a, const pv::reg::Tree& b, const char* invariant);

// How the text of a tree is dressed before it is read back, every form the reader accepts:
//   bit 0  CR LF line ends
//   bit 1  a UTF-8 byte order mark
//   bit 2  the old header, REGEDIT4
// Ends the run unless the text of `tree`, dressed so, reads back as the same tree and prints as the
// same text again.
void RequireTextRoundTrip(const pv::reg::Tree& tree, unsigned dress);

// True when no root holds a key or a value.
bool IsEmptyTree(const pv::reg::Tree& tree);

}  // namespace pvfuzz
