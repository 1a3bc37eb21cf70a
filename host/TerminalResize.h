// The terminal's resizes (SIGWINCH on a POSIX system), as a descriptor that a thread waiting for keys
// can wait on as well.
#pragma once

namespace pictavo {

// Starts watching (once): the descriptor that becomes readable after the terminal has been resized,
// or -1 when there is none.
int WatchTerminalResize();

// Empties the descriptor: true when a resize has come since the last call.
bool TakeTerminalResize(int fd);

}  // namespace pictavo
