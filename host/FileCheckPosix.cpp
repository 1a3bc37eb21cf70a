/*
 * Checks paths through the POSIX calls and makes them absolute. The checks return an empty string
 * for success and otherwise a reason that reads on after the path, built with DescribeErrno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/FileCheck.h"

namespace pictavo {

std::string CheckPictureFile(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file passes and a dangling one reports "no
  // such file".
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "cannot be opened (" + DescribeErrno(errno) + ")";
  if (S_ISDIR(status.st_mode)) return "is a directory";
  if (S_ISFIFO(status.st_mode)) return "is not a regular file (a FIFO)";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "is not a regular file (a device)";
  if (S_ISSOCK(status.st_mode)) return "is not a regular file (a socket)";
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  // Non-blocking, should the path have been swapped for a FIFO since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "cannot be opened (" + DescribeErrno(errno) + ")";
  ::close(fd);
  return {};
}

std::string CheckOutputFolder(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "cannot be written (" + DescribeErrno(errno) + ")";
  return S_ISDIR(status.st_mode) ? std::string() : "is not a directory";
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> folder(4096);
  // ERANGE means the buffer is too small, so it doubles from 4096 bytes up to 2 MiB before giving
  // up.
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE || folder.size() > (1u << 20)) return path;  // the player then sees it as given
    folder.resize(folder.size() * 2);
  }
  std::string absolute = folder.data();
  // In the root folder getcwd already ends in a slash, so "a.png" becomes "/a.png" and not
  // "//a.png".
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute + path;
}

}  // namespace pictavo
