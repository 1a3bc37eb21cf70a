// Running the built pictavo in a child process as a user would: stdin from /dev/null, stdout and
// stderr into files (never a terminal), an environment of the test's choosing. Linux only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace pv::test {

struct ChildResult {
  int exitCode = -1;  // 128 + the signal for a child that a signal ended
  std::string out;
  std::string err;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// This process's environment without the variables whose names are in `dropped`, then `added`
// ("NAME=value" each).
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& dropped,
                                                const std::vector<std::string>& added) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    bool drop = false;
    for (const std::string& name : dropped) drop = drop || entry.rfind(name + "=", 0) == 0;
    if (!drop) environment.push_back(entry);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

// The texts as the null-terminated list of C strings that exec takes; valid while `texts` lives.
inline std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// Starts command[0] with the rest as its arguments and does not wait for it. `outPath` and `errPath`
// receive its output; -1 when it cannot be started.
inline pid_t SpawnChild(std::vector<std::string> command, std::vector<std::string> environment,
                        const std::string& outPath, const std::string& errPath) {
  std::vector<char*> argv = CStrings(command);
  std::vector<char*> envp = CStrings(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Runs command[0] with the rest as its arguments and waits for it. `outPath` and `errPath` receive
// its output; an exit code of -1 when it cannot be started.
inline ChildResult RunChild(std::vector<std::string> command, std::vector<std::string> environment,
                            const std::string& outPath, const std::string& errPath) {
  ChildResult result;
  const pid_t child = SpawnChild(std::move(command), std::move(environment), outPath, errPath);
  if (child < 0) return result;
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

}  // namespace pv::test
