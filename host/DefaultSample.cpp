/*
 * Copies the embedded sample to disk in one pass: make a unique folder, note file and folder for
 * removal, create the file, write it, close it. A failure after the noting cleans up through
 * RestoreAll; a failed mkdtemp leaves nothing to undo.
 */
#include "host/DefaultSample.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/FileCheck.h"
#include "host/Interrupt.h"

namespace pictavo {

const char kDefaultSampleName[] = PICTAVO_DEFAULT_SAMPLE_NAME;

bool WriteDefaultSample(std::string* path, std::string* subject, std::string* reason) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pictavo-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  if (::mkdtemp(folder.data()) == nullptr) {
    *subject = pattern;
    *reason = "cannot be made (" + DescribeErrno(errno) + ")";
    return false;
  }
  const std::string file = std::string(folder.data()) + "/" + kDefaultSampleName;
  // Noted before the file is created, so that an interrupt during the write still removes both.
  NoteTemporaryFile(file.c_str(), folder.data());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  size_t done = 0;
  while (fd >= 0 && done < kDefaultSampleSize) {
    // A write may take fewer bytes than asked for; the next one goes on from done.
    const ssize_t written = ::write(fd, kDefaultSample + done, kDefaultSampleSize - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += size_t(written);
  }
  int error = errno;
  bool written = fd >= 0 && done == kDefaultSampleSize;
  if (fd >= 0 && ::close(fd) != 0) {
    error = errno;
    written = false;
  }
  if (!written) {
    *subject = file;
    *reason = "cannot be written (" + DescribeErrno(error) + ")";
    RestoreAll();
    return false;
  }
  *path = file;
  return true;
}

}  // namespace pictavo
