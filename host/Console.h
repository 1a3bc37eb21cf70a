// Standard output as the terminal view and the play command see it: whether it is a terminal, its
// size, and writing to it. host/ConsolePosix.cpp and host/ConsoleWin32.cpp implement it.
#pragma once

#include <cstddef>
#include <string>

namespace pictavo {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

bool StandardOutputIsTerminal();

// The size of the terminal on standard output, or 80 x 24 when it has none.
TerminalSize QueryTerminalSize();

// Makes the terminal ready for colour sequences: empty when it shows them, else the reason.
std::string PrepareTerminalOutput();

// Writes all of the bytes; false when standard output cannot take them.
bool WriteStandardOutput(const char* bytes, size_t size);

}  // namespace pictavo
