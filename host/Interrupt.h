// What must be put right when the command ends, also when Ctrl-C ends it: the terminal's cursor and
// attributes, the terminal's input mode, a progress line on stderr, and the temporary files (the
// default sample's copy, a conversion's unfinished output and its copy of standard input), and the
// worker processes of a batch. The handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT does all of it with
// async-signal-safe calls only, then exits with 130, or with 0 once the command's output is in place.
// On Windows the console's control handler does the same for Ctrl-C, Ctrl-Break and its closing
// (host/InterruptWin32.cpp); host/InterruptPosix.h has what only the POSIX side has.
#pragma once

namespace pictavo {

// The most worker processes a batch runs at once (-j N); the handler keeps room to end that many.
constexpr int kMaxWorkers = 256;

// Installs the handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT. Safe to call more than once.
void InstallInterruptHandler();

// The cursor is hidden (the terminal view draws); the restore shows it and resets the colours.
void NoteCursorHidden(bool hidden);

// A progress line stands on stderr (a terminal) and is to be cleared.
void NoteProgressLine(bool shown);

// A temporary file and its folder, removed at the end (null: nothing to remove).
void NoteTemporaryFile(const char* file, const char* folder);

// A named copy of standard input, removed at the end (null: none).
void NoteTemporaryInput(const char* file);

// The command's output is in place: a signal from now on ends it with exit code 0.
void NoteOutputInPlace(bool inPlace);

// Puts everything right now: shows the cursor, restores the input mode, clears the progress line,
// removes the temporary files.
void RestoreAll();

}  // namespace pictavo
