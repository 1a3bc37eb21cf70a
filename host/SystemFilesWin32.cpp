/*
 * Implements the file and path helpers with the wide-character Windows calls: UTF-8 paths become
 * UTF-16 on the way in, and names from the system become UTF-8 on the way out. ModulePath is the
 * exception, as it produces bytes in the system's code page. Failures come back as text made from
 * GetLastError, which later system calls can overwrite, so several functions save it first.
 */
#include <cerrno>
#include <climits>
#include <cwchar>

#include "host/FileCheck.h"
#include "host/SystemFiles.h"
#include "host/TextWin32.h"

// After the system headers (platform/win32.h).
#include <shellapi.h>

namespace pictavo {

std::vector<std::string> CommandArguments(int, char**) {
  // The arguments as the system holds them, UTF-16: argv would have them in the code page already,
  // with every character that it cannot hold lost.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  // Starts at 1 to leave out the program's name.
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
  // The array and its strings are one block, freed in a single call.
  LocalFree(wide);
  return arguments;
}

std::string ProgramFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) return ".";
    // A result equal to the buffer's size means the path was cut, so the buffer doubles: 260, 520
    // and so on up to 33280, where the search gives up.
    if (length < path.size()) break;
    if (path.size() > 32768) return ".";
    path.resize(path.size() * 2);
  }
  std::string program = WideToUtf8(path.data());
  const size_t slash = program.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + "\\" + name;
}

std::string BaseName(const std::string& path) {
  // The colon counts as a separator for paths such as "C:photo.png", which gives "photo.png".
  const size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

const char* ModuleFileName() { return "PictavoModule.dll"; }

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  // Anything that exists and is not a directory passes.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HMODULE LoadModuleFile(const std::string& path) { return LoadLibraryW(Utf8ToWide(path).c_str()); }

std::string MakeFolder(const std::string& folder) {
  const std::wstring wide = Utf8ToWide(folder);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
  // Read before GetFileAttributesW, which may replace it.
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? std::string() : "is not a directory";
  }
  return "cannot be made (" + DescribeSystemError(error) + ")";
}

bool MakeTemporaryFolder(std::string* folder, std::string* reason) {
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  // A length above MAX_PATH is the size the call would have needed; base does not hold the path
  // then.
  if (length == 0 || length > MAX_PATH) {
    *folder = "%TEMP%";
    *reason = "cannot be found";
    return false;
  }
  // The folder inherits the user's own temporary folder's access: only its user can enter it.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[MAX_PATH + 32];
    // GetTempPathW ends its path with a backslash, so none is added. The rest takes 8 characters
    // of "pictavo-", 8 hex digits and 2 for the attempt (99 is 63 in hex), which with the final
    // zero fits the 32 extra places.
    std::swprintf(name, sizeof name / sizeof name[0], L"%lspictavo-%08lx%02x", base,
                  static_cast<unsigned long>(GetTickCount() ^ (GetCurrentProcessId() << 8)), attempt);
    if (CreateDirectoryW(name, nullptr)) {
      *folder = WideToUtf8(name);
      return true;
    }
    // Only a taken name is worth another attempt; other errors would come back with the next name.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *folder = WideToUtf8(name);
      *reason = "cannot be made (" + DescribeSystemError(GetLastError()) + ")";
      return false;
    }
  }
  *folder = WideToUtf8(base) + "pictavo-*";
  *reason = "cannot be made (every name is taken)";
  return false;
}

std::string WriteNewFile(const std::string& path, const unsigned char* bytes, size_t size) {
  // CREATE_NEW fails when the name exists, and the share mode 0 keeps others from opening the file
  // during the write.
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot be written (" + DescribeSystemError(GetLastError()) + ")";
  size_t done = 0;
  DWORD error = ERROR_SUCCESS;
  while (done < size) {
    // WriteFile counts in 32 bits, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes at
    // least three writes. With size 0 the loop is skipped and an empty file remains.
    const DWORD chunk = size - done > (1u << 30) ? (1u << 30) : DWORD(size - done);
    DWORD written = 0;
    if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      break;
    }
    done += written;
  }
  // A failed close is reported only when no earlier error explains the failure.
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  if (done == size && error == ERROR_SUCCESS) return {};
  return "cannot be written (" + DescribeSystemError(error) + ")";
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}

std::string ModulePath(const std::string& path, std::string* bytes) {
  const std::wstring wide = Utf8ToWide(path);
  // An empty result for a path that is not empty is taken as a failed conversion.
  if (wide.empty()) {
    bytes->clear();
    return path.empty() ? std::string() : "its name is not valid UTF-8";
  }
  // The lengths below are passed as int.
  if (wide.size() >= size_t(INT_MAX)) return "its name is too long";
  BOOL lost = FALSE;
  // The first call only measures and sets `lost` when a character has no equivalent. Without the
  // no-best-fit flag a similar character could be put in silently, and the name would then mean
  // another file.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr, 0,
                                         nullptr, &lost);
  if (length > 0 && !lost) {
    bytes->assign(size_t(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), bytes->data(), length, nullptr,
                        &lost);
  }
  if (length <= 0 || lost) {
    return "its name has characters that the system's code page (" + std::to_string(GetACP()) +
           ") cannot hold, and the module takes names in that code page";
  }
  return {};
}

}  // namespace pictavo
