// The checks a picture file passes before the player is asked to open it, so that each kind of bad
// path gets its own message and nothing but a regular file ever reaches the player (a FIFO or a
// device would block or never end).
#pragma once

#include <string>

namespace pictavo {

// Empty when `path` names a regular file that can be opened for reading; otherwise the reason, as
// in "cannot be opened (no such file)", "is a directory" or "is not a regular file (a FIFO)".
std::string CheckPictureFile(const std::string& path);

// Empty when `path` names a folder, else the reason ("cannot be written (no such file)", "is not a
// directory").
std::string CheckOutputFolder(const std::string& path);

// A short lower-case description of an errno value: "no such file", "permission denied", ...
std::string DescribeErrno(int error);

// The absolute form of `path` (relative paths joined to the current folder, nothing resolved), so
// that the player sees a directory part and keeps the file's own name as its title.
std::string AbsolutePath(const std::string& path);

}  // namespace pictavo
