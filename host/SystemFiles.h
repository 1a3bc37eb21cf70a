// What pictavo needs of the file system and the command line beyond the platform layer, so that the
// commands stay the same on every system. Paths are UTF-8 inside pictavo on every system;
// host/SystemFilesPosix.cpp and host/SystemFilesWin32.cpp implement these for Linux and Windows.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace pictavo {

// The command's arguments after the program's name, UTF-8 (Windows: from GetCommandLineW).
std::vector<std::string> CommandArguments(int argc, char** argv);

// The folder that holds the running program.
std::string ProgramFolder();

// The path of `name` in `folder`, with the system's own separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The last part of a path: what follows its last separator ('/'; on Windows also a backslash and a
// drive's colon).
std::string BaseName(const std::string& path);

// The module's file name on this system.
const char* ModuleFileName();

// True when `path` names a regular file (or a link to one).
bool IsRegularFile(const std::string& path);

// Loads a module file by its path.
HMODULE LoadModuleFile(const std::string& path);

// Makes the folder when it is missing: empty when it is there afterwards, else the reason.
std::string MakeFolder(const std::string& folder);

// A new folder only this user can enter, in the system's place for temporary files; false with the
// reason (and the pattern or place that failed in *folder).
bool MakeTemporaryFolder(std::string* folder, std::string* reason);

// Writes a new file (failing when one is there) with these bytes: empty, else the reason.
std::string WriteNewFile(const std::string& path, const unsigned char* bytes, size_t size);

// fopen with a UTF-8 path.
std::FILE* OpenFile(const std::string& path, const char* mode);

// The path of the file system library for a UTF-8 path, and back.
std::filesystem::path FileSystemPath(const std::string& path);
std::string Utf8Path(const std::filesystem::path& path);

// The path as the module takes it, in the system's code page: empty reason when every character of
// the name is held by that code page, else the reason.
std::string ModulePath(const std::string& path, std::string* bytes);

}  // namespace pictavo
