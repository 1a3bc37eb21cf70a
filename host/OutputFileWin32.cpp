// The output file on Windows: a hidden file beside OUT, which the console's control handler removes
// on Ctrl-C, moved over OUT at the end with the system's replace, which keeps OUT's attributes and
// access rights.
#include <vector>

#include "host/FileCheck.h"
#include "host/Interrupt.h"
#include "host/OutputFile.h"
#include "host/SystemFiles.h"
#include "host/TextWin32.h"

namespace pictavo {
namespace {

constexpr size_t kCopyBlock = 1 << 16;

std::string CannotWrite(DWORD error) { return "cannot be written (" + DescribeSystemError(error) + ")"; }

// The root keeps its slash, since "C:" alone would mean the drive's current folder: "C:\a.gif"
// gives "C:\", "C:\x\a.gif" gives "C:\x", and a bare "a.gif" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1) : path.substr(0, slash);
}

}  // namespace

// Commit leaves the unfinished file in place when it fails, so this is what removes it then.
OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::Open(const std::string& out) {
  if (out == "-") {
    toStandardOutput_ = true;
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    // A length over MAX_PATH is the size the call would have needed, with no path written to the
    // buffer.
    folder_ = length > 0 && length <= MAX_PATH ? WideToUtf8(base) : ".";
  } else {
    destination_ = out;
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(out).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      // A missing OUT is fine, and a missing folder is left to the folder check below, which names
      // it.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return CannotWrite(error);
    } else {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "is a directory";
      // A file the user may not write is not replaced either.
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return CannotWrite(ERROR_ACCESS_DENIED);
      // Opening for writing tests the access rights, which the attributes don't show;
      // OPEN_EXISTING neither creates nor empties OUT.
      HANDLE probe = CreateFileW(Utf8ToWide(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe == INVALID_HANDLE_VALUE) return CannotWrite(GetLastError());
      const DWORD type = GetFileType(probe);
      CloseHandle(probe);
      if (type != FILE_TYPE_DISK) return "is not a regular file";
      existed_ = true;
    }
    folder_ = FolderOf(destination_);
  }
  const DWORD folderAttributes = GetFileAttributesW(Utf8ToWide(folder_).c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return "cannot be written (the directory " + folder_ + " does not exist)";
  }
  wchar_t name[MAX_PATH + 16] = {};
  // The number 0 makes the system choose an unused name and create the empty file, which reserves
  // it.
  if (GetTempFileNameW(Utf8ToWide(folder_).c_str(), L"pv", 0, name) == 0) return CannotWrite(GetLastError());
  temporaryName_ = WideToUtf8(name);
  SetFileAttributesW(name, FILE_ATTRIBUTE_HIDDEN);
  writePath_ = temporaryName_;
  NoteTemporaryFile(temporaryName_.c_str(), nullptr);
  return {};
}

std::string OutputFile::Commit() {
  const std::wstring temporary = Utf8ToWide(temporaryName_);
  if (toStandardOutput_) {
    // Sharing for reading only makes this fail while a writer still has the file open, so the
    // writer must close it before Commit.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return CannotWrite(GetLastError());
    std::vector<char> block(kCopyBlock);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, block.data(), DWORD(block.size()), &got, nullptr)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        return CannotWrite(error);
      }
      if (got == 0) break;
      // A write may take less than it is given: with 65536 bytes read and 4096 taken, the next
      // starts at 4096 with 61440 left. One that takes nothing ends the copy, which would
      // otherwise never finish.
      for (DWORD done = 0; done < got;) {
        DWORD put = 0;
        if (!WriteFile(output, block.data() + done, got - done, &put, nullptr) || put == 0) {
          const DWORD error = GetLastError();
          CloseHandle(file);
          return CannotWrite(error);
        }
        done += put;
      }
    }
    CloseHandle(file);
    Discard();
    return {};
  }
  // A renamed file keeps its attributes, so a new OUT would stay hidden.
  SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  const std::wstring destination = Utf8ToWide(destination_);
  // An existing OUT is replaced keeping its attributes and rights; a new one is the file renamed.
  bool moved = existed_ && ReplaceFileW(destination.c_str(), temporary.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
  // Reached for a new OUT and when the replace fails; in the second case OUT gets the attributes
  // of the new file.
  if (!moved) moved = MoveFileExW(temporary.c_str(), destination.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) return CannotWrite(GetLastError());
  NoteOutputInPlace(true);
  NoteTemporaryFile(nullptr, nullptr);
  // With the name emptied, Discard has nothing to delete and only clears the write path.
  temporaryName_.clear();
  Discard();
  return {};
}

// An empty name means no file is left to remove, so a second call, such as the destructor's after
// Commit, does nothing.
void OutputFile::Discard() {
  if (!temporaryName_.empty()) {
    DeleteFileW(Utf8ToWide(temporaryName_).c_str());
    temporaryName_.clear();
    NoteTemporaryFile(nullptr, nullptr);
  }
  writePath_.clear();
}

}  // namespace pictavo
