// The `.reg` text format of the registry file.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CLASSES_ROOT\CLSID\{F9D48630-FB94-4C8E-8FD3-D09DC882C094}]
//   @="Player Class"
//   "Count"=dword:0000002a
//   "Blob"=hex:01,02,03
//   "Path"=hex(2):25,48,4f,4d,45,25,00
//
// Text is written in quotes with `\` and `"` escaped; text holding a control character, and every type
// other than REG_SZ, REG_DWORD (of 4 bytes) and REG_BINARY, is written as hex(type) of its bytes.
// Long hex lines go on after `,\` on the next line. Every key gets a section of its own (so an empty
// key survives), the roots only when they hold values.
//
// Read: the header (or REGEDIT4) after an optional UTF-8 byte order mark; LF or CR LF line ends;
// blank lines and `;` comments; sections in any order (a section names its key from the root, and
// makes the keys on the way); [-path] and "name"=- delete as an import does. Anything else — a value
// before any section, an unknown escape, a malformed number, a name outside the registry's rules —
// makes the whole text unreadable.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/tree.h"

namespace pv::reg {

// Reads the text into *tree (which should be empty); false when it is no registry file.
[[nodiscard]] bool ParseRegFile(std::string_view text, Tree* tree);

std::string FormatRegFile(const Tree& tree);

}  // namespace pv::reg
