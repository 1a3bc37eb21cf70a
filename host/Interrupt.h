// What must be put right when the command ends, also when Ctrl-C ends it: the terminal's cursor and
// attributes, the terminal's input mode, a progress line on stderr, and the temporary files (the
// default sample's copy, a conversion's unfinished output). The SIGINT
// handler does all of it with async-signal-safe calls only, then exits with 130.
#pragma once

// A terminal's input mode (POSIX).
struct termios;

namespace pictavo {

// Installs the SIGINT (and SIGTERM) handler. Safe to call more than once.
void InstallInterruptHandler();

// The cursor is hidden (the terminal view draws); the restore shows it and resets the colours.
void NoteCursorHidden(bool hidden);

// The input mode that the terminal had before keys were read one at a time; null once restored.
void NoteSavedInputMode(const termios* mode);

// A progress line stands on stderr (a terminal) and is to be cleared.
void NoteProgressLine(bool shown);

// A temporary file and its folder, removed at the end (null: nothing to remove).
void NoteTemporaryFile(const char* file, const char* folder);

// Puts everything right now: shows the cursor, restores the input mode, clears the progress line,
// removes the temporary files.
void RestoreAll();

}  // namespace pictavo
