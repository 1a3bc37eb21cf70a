// The parts of host/Interrupt.h that only a POSIX system has: signals held, the terminal's input
// mode, and the worker processes that the handler ends.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include "host/Interrupt.h"

namespace pictavo {

// Those signals wait while this lives: the records below change, or a file is moved into place.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The input mode that the terminal had before keys were read one at a time; null once restored.
void NoteSavedInputMode(const termios* mode);

// A worker process that the handler ends with SIGTERM (`running` false: it has ended). A worker
// forgets its parent's list.
void NoteWorker(pid_t worker, bool running);
void ForgetWorkers();

}  // namespace pictavo
