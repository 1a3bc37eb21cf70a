#include "platform/registry/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/core/calls.h"
#include "platform/registry/regfile.h"

namespace pv::reg {
namespace {

constexpr const char* kPathVariable = "PICTAVO_REGISTRY";
constexpr const char* kFileBelowDataHome = "/pictavo/registry.reg";
constexpr const char* kDataHomeBelowHome = "/.local/share";
constexpr const char* kLockSuffix = ".lock";

// The point between writing the new file and putting it in place of the old one, where a fault can
// be injected to show that a failed write leaves the old file and no stray temporary file.
constexpr const char* kWriteFaultPoint = "PvRegistryWrite";

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now and reports whether the close went well (a late write error shows here).
  [[nodiscard]] bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

[[nodiscard]] bool ReadAll(int fd, std::string* out) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (out->size() + size_t(got) > kMaxRegistryFileBytes) return false;
    out->append(chunk, size_t(got));
  }
}

[[nodiscard]] bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += size_t(put);
  }
  return true;
}

// The registry the file at `path` holds; a missing file is an empty registry.
[[nodiscard]] LSTATUS Load(const std::string& path, Tree* tree) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
  struct stat info;
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return ERROR_CANTREAD;
  if (size_t(info.st_size) > kMaxRegistryFileBytes) return ERROR_BADDB;
  std::string text;
  if (!ReadAll(fd.Get(), &text)) return ERROR_BADDB;
  return ParseRegFile(text, tree) ? ERROR_SUCCESS : ERROR_BADDB;
}

void SyncFolder(const std::string& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) (void)::fsync(fd.Get());  // the rename is durable as far as the file system makes it
}

// Writes `text` beside `path` and renames it over `path`.
[[nodiscard]] LSTATUS Save(const std::string& path, const std::string& folder, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0) return ERROR_CANTWRITE;
  struct stat old;
  if (::stat(path.c_str(), &old) == 0) (void)::fchmod(fd.Get(), old.st_mode & 07777);
  const bool written = WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0 && fd.Close() && !EnterCall(kWriteFaultPoint) &&
                       ::rename(temp.c_str(), path.c_str()) == 0;
  if (!written) {
    ::unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  SyncFolder(folder);
  return ERROR_SUCCESS;
}

// The writers' lock: an exclusive lock on `<path>.lock`, held while it lives.
class WriterLock {
 public:
  explicit WriterLock(const std::string& path)
      : fd_(::open((path + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_.Get() < 0) return;
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) return;
    }
    held_ = true;
  }
  ~WriterLock() {
    if (held_) (void)::flock(fd_.Get(), LOCK_UN);
  }
  bool Held() const { return held_; }

 private:
  Descriptor fd_;
  bool held_ = false;
};

// Changes within this process go one at a time; the file lock orders them against other processes.
std::mutex& WriterMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

std::string RegistryPath() {
  const char* configured = std::getenv(kPathVariable);
  if (configured && *configured) return configured;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') return std::string(dataHome) + kFileBelowDataHome;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + kDataHomeBelowHome + kFileBelowDataHome;
  return {};
}

LSTATUS ReadRegistry(const std::function<LSTATUS(const Tree&)>& look) {
  const std::string path = RegistryPath();
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  Tree tree;
  const LSTATUS loaded = Load(path, &tree);
  return loaded == ERROR_SUCCESS ? look(tree) : loaded;
}

LSTATUS UpdateRegistry(const std::function<LSTATUS(Tree&, bool* changed)>& change) {
  const std::string path = RegistryPath();
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  std::lock_guard inProcess(WriterMutex());
  WriterLock lock(path);
  if (!lock.Held()) return ERROR_CANTWRITE;
  Tree tree;
  const LSTATUS loaded = Load(path, &tree);
  if (loaded != ERROR_SUCCESS) return loaded;
  bool changed = false;
  const LSTATUS result = change(tree, &changed);
  if (result != ERROR_SUCCESS || !changed) return result;
  const std::string text = FormatRegFile(tree);
  if (text.size() > kMaxRegistryFileBytes) return ERROR_NOT_ENOUGH_MEMORY;
  return Save(path, folder.empty() ? std::string(".") : folder, text);
}

}  // namespace pv::reg
