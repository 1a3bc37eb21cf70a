// The interrupt handler of the pictavo command, in child processes that a signal ends: what it puts
// right and the exit code it leaves with, before and after the command's output is in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/InterruptPosix.h"
#include "tests/support/picture_files.h"

namespace {

// Runs `body` in a child process and gives its exit code (128 + the signal for one a signal ended).
int InChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(99);  // the body was to end by a signal
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Interrupts : public testing::Test {
 protected:
  pv::test::CTempDir dir_{"interrupt"};
};

TEST_F(Interrupts, EverySignalRemovesTheTemporaryFilesAndExits130) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const std::string output = dir_.File(".out.partial");
    const std::string input = dir_.File(".in.copy");
    std::ofstream(output) << "partial";
    std::ofstream(input) << "copy";
    EXPECT_EQ(InChild([&] {
                pictavo::InstallInterruptHandler();
                pictavo::NoteTemporaryFile(output.c_str(), nullptr);
                pictavo::NoteTemporaryInput(input.c_str());
                ::raise(signal);
              }),
              130);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(input));
  }
}

TEST_F(Interrupts, OnceTheOutputIsInPlaceASignalExits0) {
  EXPECT_EQ(InChild([] {
              pictavo::InstallInterruptHandler();
              pictavo::NoteOutputInPlace(true);
              ::raise(SIGTERM);
            }),
            0);
}

TEST_F(Interrupts, HeldSignalsWaitAndWorkersAreEnded) {
  EXPECT_EQ(InChild([] {
              pictavo::InstallInterruptHandler();
              {
                pictavo::InterruptsHeld held;
                ::raise(SIGINT);
                pictavo::NoteOutputInPlace(true);  // the signal comes only once this is noted
              }
            }),
            0);
  // A worker of the interrupted command gets SIGTERM: it leaves a mark, then ends.
  static std::string mark;
  mark = dir_.File("ended");
  EXPECT_EQ(InChild([&] {
              const pid_t worker = ::fork();
              if (worker == 0) {
                ::signal(SIGTERM, [](int) {
                  ::close(::open(mark.c_str(), O_CREAT | O_WRONLY, 0600));
                  ::_exit(0);
                });
                for (;;) ::pause();
              }
              pictavo::InstallInterruptHandler();
              pictavo::NoteWorker(worker, true);
              ::usleep(100 * 1000);  // the worker has set its handler
              ::raise(SIGINT);
            }),
            130);
  for (int wait = 0; wait < 100 && !std::filesystem::exists(mark); ++wait) ::usleep(10 * 1000);
  EXPECT_TRUE(std::filesystem::exists(mark));
}

}  // namespace
