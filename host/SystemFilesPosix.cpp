/*
 * Implements the file and path helpers with POSIX calls, passing UTF-8 paths to the system
 * unchanged. Functions that can fail mostly return the reason as text, with an empty string for
 * success. Each reason is built from an errno, which has to be read before another call replaces
 * it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/FileCheck.h"
#include "host/SystemFiles.h"

namespace pictavo {

std::vector<std::string> CommandArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string ProgramFolder() {
  std::vector<char> path(4096);
  // readlink adds no terminating zero, so the string is built from the returned length.
  // "/opt/pictavo/bin/run" gives "/opt/pictavo/bin".
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return ".";
  std::string program(path.data(), size_t(length));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A path that ends in a slash gives an empty name: "a/b/" has nothing after its last separator.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* ModuleFileName() { return "PictavoModule.so"; }

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

HMODULE LoadModuleFile(const std::string& path) { return LoadLibraryA(path.c_str()); }

std::string MakeFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  // Kept because the stat below may overwrite errno.
  const int error = errno;
  struct stat status {};
  // An existing folder counts as success, also through a link, since stat follows links.
  if (error == EEXIST && ::stat(folder.c_str(), &status) == 0) {
    return S_ISDIR(status.st_mode) ? std::string() : "is not a directory";
  }
  return "cannot be made (" + DescribeErrno(error) + ")";
}

bool MakeTemporaryFolder(std::string* folder, std::string* reason) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like a missing one.
  const std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pictavo-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy with its own terminator.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    *folder = pattern;
    *reason = "cannot be made (" + DescribeErrno(errno) + ")";
    return false;
  }
  *folder = name.data();
  return true;
}

std::string WriteNewFile(const std::string& path, const unsigned char* bytes, size_t size) {
  // O_EXCL makes the open fail when the name exists, so no file is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  size_t done = 0;
  while (fd >= 0 && done < size) {
    const ssize_t written = ::write(fd, bytes + done, size - done);
    // A signal before any byte was written only means trying again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += size_t(written);
  }
  int error = errno;
  bool written = fd >= 0 && done == size;
  // Some file systems report a failed write only at close, so that result can still turn success
  // into failure.
  if (fd >= 0 && ::close(fd) != 0) {
    error = errno;
    written = false;
  }
  return written ? std::string() : "cannot be written (" + DescribeErrno(error) + ")";
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// The platform's code page is UTF-8, which holds every name.
std::string ModulePath(const std::string& path, std::string* bytes) {
  *bytes = path;
  return {};
}

}  // namespace pictavo
