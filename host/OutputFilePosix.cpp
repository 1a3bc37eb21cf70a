// The output file on Linux: an unnamed file (O_TMPFILE) in OUT's folder that the writer reaches
// through /proc/self/fd and that is linked under a hidden name and renamed over OUT at the end, so
// that even SIGKILL leaves nothing behind; where the system makes no unnamed file, a hidden named one
// that the interrupt handler removes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/FileCheck.h"
#include "host/InterruptPosix.h"
#include "host/OutputFile.h"
#include "host/SystemFiles.h"

namespace pictavo {
namespace {

// The hidden name ".OUT.XXXXXX" keeps this much of OUT's name, so that it stays a valid name.
constexpr size_t kMaxTemporaryStem = 200;
constexpr int kNameAttempts = 100;
constexpr mode_t kPermissionBits = 0777;  // never the set-user, set-group or sticky bit
constexpr size_t kCopyBlock = 1 << 16;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CannotWrite(int error) { return "cannot be written (" + DescribeErrno(error) + ")"; }

std::string HiddenName(const std::string& destination, unsigned number) {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i, number /= 36) suffix += kDigits[number % 36];
  return FolderOf(destination) + "/." + BaseName(destination).substr(0, kMaxTemporaryStem) + "." + suffix;
}

int WriteAll(int fd, const char* bytes, size_t count) {
  for (size_t done = 0; done < count;) {
    const ssize_t put = ::write(fd, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += size_t(put);
  }
  return 0;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::Open(const std::string& out) {
  if (out == "-") {
    toStandardOutput_ = true;
    const char* folder = std::getenv("TMPDIR");
    folder_ = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
  } else {
    destination_ = out;
    struct stat link {};
    const bool present = ::lstat(out.c_str(), &link) == 0;
    if (!present && errno != ENOENT) return CannotWrite(errno);
    struct stat status {};
    if (present && ::stat(out.c_str(), &status) != 0) {
      // A link to nothing: a plain write would make a file where it points, somewhere else.
      if (errno == ENOENT && S_ISLNK(link.st_mode)) return "is a symbolic link to a missing file";
      return CannotWrite(errno);
    }
    if (present) {
      if (S_ISDIR(status.st_mode)) return "is a directory";
      if (!S_ISREG(status.st_mode)) return "is not a regular file";
      // A file the user may not write is not replaced either.
      if (::access(out.c_str(), W_OK) != 0) return CannotWrite(errno);
      if (S_ISLNK(link.st_mode)) {
        char* target = ::realpath(out.c_str(), nullptr);
        if (target == nullptr) return CannotWrite(errno);
        destination_ = target;
        std::free(target);
      }
      existed_ = true;
      mode_ = status.st_mode & kPermissionBits;
      owner_ = status.st_uid;
      group_ = status.st_gid;
    } else {
      // A new file gets the mode that creating it would give.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode_ = 0666 & ~mask;
    }
    folder_ = FolderOf(destination_);
  }
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    writePath_ = "/proc/self/fd/" + std::to_string(fd_);
    if (::access(writePath_.c_str(), W_OK) == 0) return {};
    ::close(fd_);
    fd_ = -1;
  } else if (errno == ENOENT) {
    return "cannot be written (the directory " + folder_ + " does not exist)";
  } else if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT) {
    return CannotWrite(errno);
  }
  std::string pattern = folder_ + "/." + BaseName(toStandardOutput_ ? "pictavo-output" : destination_)
                                              .substr(0, kMaxTemporaryStem) + ".XXXXXX";
  InterruptsHeld held;
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    if (errno == ENOENT) return "cannot be written (the directory " + folder_ + " does not exist)";
    return CannotWrite(errno);
  }
  ::close(fd);
  temporaryName_ = pattern;
  writePath_ = pattern;
  NoteTemporaryFile(temporaryName_.c_str(), nullptr);
  return {};
}

std::string OutputFile::Commit() {
  const int fd = fd_ >= 0 ? fd_ : ::open(temporaryName_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return CannotWrite(errno);
  const auto closeOwn = [&] {
    if (fd != fd_) ::close(fd);
  };
  if (toStandardOutput_) {
    std::vector<char> block(kCopyBlock);
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
      const ssize_t got = ::read(fd, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int error = errno;
        closeOwn();
        return CannotWrite(error);
      }
      if (got == 0) break;
      if (const int error = WriteAll(STDOUT_FILENO, block.data(), size_t(got)); error != 0) {
        closeOwn();
        return CannotWrite(error);
      }
    }
    closeOwn();
    Discard();
    return {};
  }
  // The owner first: changing it clears the mode's set bits, which are not kept anyway.
  if (existed_ && ::fchown(fd, owner_, group_) != 0) {
    const int ignored = ::fchown(fd, uid_t(-1), group_);
    (void)ignored;
  }
  if (::fchmod(fd, mode_) != 0 || ::fsync(fd) != 0) {
    const int error = errno;
    closeOwn();
    return CannotWrite(error);
  }
  closeOwn();
  InterruptsHeld held;
  if (fd_ >= 0) {
    // An unnamed file gets a hidden name in the folder, then the rename puts it over OUT at once.
    std::random_device random;
    bool linked = false;
    for (int attempt = 0; attempt < kNameAttempts && !linked; ++attempt) {
      temporaryName_ = HiddenName(destination_, random());
      linked = ::linkat(AT_FDCWD, writePath_.c_str(), AT_FDCWD, temporaryName_.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) return CannotWrite(errno);
    }
    if (!linked) return CannotWrite(EEXIST);
    NoteTemporaryFile(temporaryName_.c_str(), nullptr);
  }
  if (::rename(temporaryName_.c_str(), destination_.c_str()) != 0) return CannotWrite(errno);
  NoteOutputInPlace(true);
  NoteTemporaryFile(nullptr, nullptr);
  temporaryName_.clear();
  Discard();
  return {};
}

void OutputFile::Discard() {
  InterruptsHeld held;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporaryName_.empty()) {
    ::unlink(temporaryName_.c_str());
    temporaryName_.clear();
    NoteTemporaryFile(nullptr, nullptr);
  }
  writePath_.clear();
}

}  // namespace pictavo
