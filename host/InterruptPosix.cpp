/*
 * Keeps a record of what has to be undone when the command ends, and undoes it. The Note functions
 * write the record in the normal flow; RestoreSafely reads it, called either by RestoreAll or by
 * the signal handler, which then exits. As a signal can come between any two statements, the
 * record is plain flags and fixed arrays. InterruptsHeld blocks the four signals for a scope, for
 * steps that must not be split.
 */
#include "host/InterruptPosix.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "host/Failure.h"

namespace pictavo {
namespace {

// Fixed storage: the handler may touch nothing that allocates or locks.
volatile sig_atomic_t cursorHidden = 0;
volatile sig_atomic_t inputModeSaved = 0;
volatile sig_atomic_t progressLineShown = 0;
termios savedInputMode{};
char temporaryFile[PATH_MAX] = {};
char temporaryFolder[PATH_MAX] = {};
char temporaryInput[PATH_MAX] = {};
volatile sig_atomic_t outputInPlace = 0;
// The workers of a batch: at most kMaxWorkers at once.
volatile pid_t workers[kMaxWorkers] = {};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

constexpr char kShowCursor[] = "\x1b[0m\x1b[?25h";
// Back to the line's start and erase it.
constexpr char kClearLine[] = "\r\x1b[K";

void CopyPath(char* target, const char* source) {
  // A path cut short could name another file, so one that does not fit with its null is noted as
  // none.
  if (source == nullptr || std::strlen(source) >= PATH_MAX) {
    target[0] = '\0';
    return;
  }
  std::memcpy(target, source, std::strlen(source) + 1);
}

void RestoreSafely() {
  if (cursorHidden) {
    cursorHidden = 0;
    ssize_t ignored = ::write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
    (void)ignored;
  }
  if (inputModeSaved) {
    inputModeSaved = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedInputMode);
  }
  if (progressLineShown) {
    progressLineShown = 0;
    ssize_t ignored = ::write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
    (void)ignored;
  }
  for (volatile pid_t& worker : workers) {
    // Empty slots must be skipped: kill with pid 0 would signal the whole process group.
    if (worker > 0) ::kill(worker, SIGTERM);
  }
  // The files go before the folder, as rmdir removes only an empty one.
  if (temporaryFile[0] != '\0') ::unlink(temporaryFile);
  if (temporaryInput[0] != '\0') ::unlink(temporaryInput);
  temporaryInput[0] = '\0';
  if (temporaryFolder[0] != '\0') ::rmdir(temporaryFolder);
  temporaryFile[0] = '\0';
  temporaryFolder[0] = '\0';
}

void OnInterrupt(int) {
  // Read first, because RestoreSafely clears the flag.
  const bool drawing = cursorHidden != 0;
  RestoreSafely();
  if (drawing) {
    // The shell's prompt goes below the picture, not over its last row.
    ssize_t ignored = ::write(STDOUT_FILENO, "\n", 1);
    (void)ignored;
  }
  ::_exit(outputInPlace ? kExitOk : kExitInterrupted);
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // All four are blocked while the handler runs, so a second signal cannot enter it halfway.
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

InterruptsHeld::InterruptsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kSignals) sigaddset(&held, signal);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

// Puts back the earlier mask instead of unblocking, so scopes can nest; a signal held meanwhile
// arrives now.
InterruptsHeld::~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void NoteTemporaryInput(const char* file) { CopyPath(temporaryInput, file); }

void NoteOutputInPlace(bool inPlace) { outputInPlace = inPlace ? 1 : 0; }

void NoteWorker(pid_t worker, bool running) {
  for (volatile pid_t& slot : workers) {
    if (running && slot == 0) {
      slot = worker;
      return;
    }
    if (!running && slot == worker) {
      slot = 0;
      return;
    }
  }
}

void ForgetWorkers() {
  // No worker is signalled here; the slots just become free.
  for (volatile pid_t& slot : workers) slot = 0;
}

void NoteCursorHidden(bool hidden) { cursorHidden = hidden ? 1 : 0; }

void NoteSavedInputMode(const termios* mode) {
  // Down before the copy and up after it: the flag stands for a complete savedInputMode.
  inputModeSaved = 0;
  if (mode == nullptr) return;
  savedInputMode = *mode;
  inputModeSaved = 1;
}

void NoteProgressLine(bool shown) { progressLineShown = shown ? 1 : 0; }

void NoteTemporaryFile(const char* file, const char* folder) {
  CopyPath(temporaryFile, file);
  CopyPath(temporaryFolder, folder);
}

void RestoreAll() { RestoreSafely(); }

}  // namespace pictavo
