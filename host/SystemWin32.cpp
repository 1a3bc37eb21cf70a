// What pictavo needs of Windows beyond Win32's drawing: memory, processors, the standard streams and
// worker processes. A worker is pictavo.exe again, started by CreateProcessW with the same command line
// and the number of its job in PICTAVO_WORKER_JOB: it builds the same list of jobs, runs its own one
// and ends, with its standard error through a pipe to the parent.
#include <fcntl.h>
#include <io.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/Interrupt.h"
#include "host/System.h"
#include "host/TextWin32.h"
#include "platform/win32.h"

namespace pictavo {
namespace {

// Set only around the start of a worker; its presence is what makes RunWorkers act as one.
constexpr const wchar_t* kWorkerVariable = L"PICTAVO_WORKER_JOB";
// The parent reads a worker's text after the worker has ended, so until then it waits in this
// buffer.
constexpr DWORD kErrorPipeBytes = 1 << 16;
constexpr size_t kCopyBlock = 1 << 16;

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE handle = GetStdHandle(which);
  // GetConsoleMode fails for files, pipes and the NUL device, which tells them from a console.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The job of this process when it is a worker, else -1.
long WorkerJob() {
  wchar_t value[32] = {};
  const DWORD length = GetEnvironmentVariableW(kWorkerVariable, value, 32);
  // 0 means not set or empty; 32 or more means the value did not fit.
  if (length == 0 || length >= 32) return -1;
  wchar_t* end = nullptr;
  const long job = std::wcstol(value, &end, 10);
  // The whole value must be a number: "7" gives 7, while "7x", "-2" and an empty text give -1.
  return end != value && *end == L'\0' && job >= 0 ? job : -1;
}

// Reads until ReadFile fails, which it does once all write ends of the pipe are closed and the
// text is used up.
std::string ReadAll(HANDLE pipe) {
  std::string text;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(pipe, block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
  return text;
}

// Holds two open handles, which RunWorkers closes when the worker has ended.
struct Running {
  size_t index;
  HANDLE process;
  HANDLE errorText;
};

// Starts the worker of job `index`; false when it cannot be started.
bool StartWorker(size_t index, Running* running) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, kErrorPipeBytes)) return false;
  // Both ends were created inheritable, but only the write end is meant for the worker.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = writeEnd;
  for (HANDLE shared : {startup.hStdInput, startup.hStdOutput}) {
    // With STARTF_USESTDHANDLES the worker can use these streams only if their handles are
    // inheritable.
    if (shared != nullptr && shared != INVALID_HANDLE_VALUE) SetHandleInformation(shared, HANDLE_FLAG_INHERIT, 1);
  }
  wchar_t program[MAX_PATH * 4] = {};
  const DWORD programLength = GetModuleFileNameW(nullptr, program, DWORD(sizeof program / sizeof program[0]));
  std::vector<wchar_t> commandLine;
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  for (const wchar_t* at = GetCommandLineW(); *at != L'\0'; ++at) commandLine.push_back(*at);
  commandLine.push_back(L'\0');
  // The worker receives a copy of this process's environment, so the job's number is set just
  // before the start. The environment belongs to the whole process, so two threads must not start
  // workers at once.
  SetEnvironmentVariableW(kWorkerVariable, std::to_wstring(index).c_str());
  PROCESS_INFORMATION process{};
  // A length equal to the buffer's size means the program's path was cut, and no start is tried
  // with it.
  const bool started = programLength > 0 && programLength < sizeof program / sizeof program[0] &&
                       CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process) != 0;
  // Removed at once, or the next RunWorkers in this process would take itself for a worker.
  SetEnvironmentVariableW(kWorkerVariable, nullptr);
  // The parent's copy must go whether or not the start worked: while it is open, ReadAll would
  // never see the end of the text. Closing it here also keeps it from the next worker.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  CloseHandle(process.hThread);
  *running = {index, process.hProcess, readEnd};
  return true;
}

}  // namespace

size_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  // A 32-bit build cannot hold larger amounts, so it gets the largest size_t.
  return status.ullTotalPhys > SIZE_MAX ? SIZE_MAX : size_t(status.ullTotalPhys);
}

int ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors >= 1 && info.dwNumberOfProcessors <= INT_MAX ? int(info.dwNumberOfProcessors) : 1;
}

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

QuietStandardError::QuietStandardError() {
  // Text buffered earlier still belongs on the real standard error.
  std::fflush(stderr);
  const int nowhere = _open("NUL", _O_WRONLY);
  if (nowhere < 0) return;
  saved_ = _dup(2);
  // Redirected only when a copy exists to return to.
  if (saved_ >= 0) _dup2(nowhere, 2);
  _close(nowhere);
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  // Sends what is still buffered to NUL before the old target comes back.
  std::fflush(stderr);
  _dup2(saved_, 2);
  _close(saved_);
}

StandardInputCopy::~StandardInputCopy() {
  // The name is set only once GetTempFileNameW has made the file, so nothing else can be deleted
  // here.
  if (named_) {
    DeleteFileW(Utf8ToWide(path_).c_str());
    NoteTemporaryInput(nullptr);
  }
}

std::string StandardInputCopy::Make() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return "cannot be copied (no folder for temporary files)";
  wchar_t name[MAX_PATH + 16] = {};
  // With the number 0 the call picks a free name and creates an empty file under it, which
  // reserves the name.
  if (GetTempFileNameW(folder, L"pvi", 0, name) == 0) {
    return "cannot be copied to " + WideToUtf8(folder) + " (" + DescribeSystemError(GetLastError()) + ")";
  }
  path_ = WideToUtf8(name);
  // Set before the file is opened and filled, so the destructor removes it after a failure as
  // well.
  named_ = true;
  NoteTemporaryInput(path_.c_str());
  // CREATE_ALWAYS because the reserved file already exists.
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "cannot be copied to " + WideToUtf8(folder) + " (" + DescribeSystemError(GetLastError()) + ")";
  }
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::vector<char> block(kCopyBlock);
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, block.data(), DWORD(block.size()), &got, nullptr)) {
      // A pipe whose writer has closed ends with this error, which is the normal end of the input
      // and no failure.
      if (GetLastError() != ERROR_BROKEN_PIPE) error = GetLastError();
      break;
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(file, block.data(), got, &put, nullptr) || put != got) {
      error = GetLastError();
      break;
    }
  }
  CloseHandle(file);
  if (error != ERROR_SUCCESS) {
    return "cannot be copied to " + WideToUtf8(folder) + " (" + DescribeSystemError(error) + ")";
  }
  return {};
}

bool RunWorkers(size_t count, int workers, const Job& job, const JobEnded& finished, std::string* reason) {
  // A worker runs the same program from its start, so whatever the command does before this call
  // happens in each worker too. From here it never returns to the caller. A job number outside the
  // list ends with code 1.
  if (const long own = WorkerJob(); own >= 0) {
    // This process is a worker: its job, and the end.
    const int code = size_t(own) < count ? job(size_t(own)) : 1;
    std::fflush(nullptr);
    ExitProcess(UINT(code));
  }
  // WaitForMultipleObjects takes at most 64 handles, so 100 workers become 64, and 0 or less
  // becomes 1.
  const size_t most = std::min<size_t>(size_t(workers < 1 ? 1 : workers), MAXIMUM_WAIT_OBJECTS);
  std::vector<Running> running;
  size_t next = 0;
  // Puts the parent's earlier output ahead of what the workers write to the shared standard
  // output.
  std::fflush(nullptr);
  while (next < count || !running.empty()) {
    while (next < count && running.size() < most) {
      Running started{};
      // The job's number moves on only after a successful start, so a job that failed to start is
      // tried again when a running worker ends.
      if (!StartWorker(next, &started)) break;
      running.push_back(started);
      ++next;
    }
    if (running.empty()) {
      *reason = "no worker process can be started (" + DescribeSystemError(GetLastError()) + ")";
      return false;
    }
    std::vector<HANDLE> processes;
    // Built anew each round so that positions match those in `running`; the result of the wait is
    // such a position.
    for (const Running& worker : running) processes.push_back(worker.process);
    const DWORD ended = WaitForMultipleObjects(DWORD(processes.size()), processes.data(), FALSE, INFINITE);
    // Also catches WAIT_FAILED, which is the largest DWORD.
    if (ended >= WAIT_OBJECT_0 + processes.size()) {
      *reason = "the worker processes were lost (" + DescribeSystemError(GetLastError()) + ")";
      return false;
    }
    // Copied out because erasing moves the later entries.
    const Running worker = running[ended - WAIT_OBJECT_0];
    running.erase(running.begin() + (ended - WAIT_OBJECT_0));
    // Stays 1, a failure, if the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(worker.process, &code);
    CloseHandle(worker.process);
    // Safe to read to the end now that the worker and its write end are gone.
    const std::string text = ReadAll(worker.errorText);
    CloseHandle(worker.errorText);
    finished(worker.index, int(code), text);
  }
  return true;
}

}  // namespace pictavo
