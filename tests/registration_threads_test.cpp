// Self-registration while another writer changes the same registry file: on two threads of one
// process and in two processes. The module registers and unregisters itself over and over, ending
// registered, while the other writer adds classes of its own beside it under CLSID; afterwards the
// file reads back whole and holds the module's entries and every class of the other writer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "tests/support/temp_registry.h"

namespace {

using pvtest::RegistryText;

using RegisterServerProc = HRESULT(STDAPICALLTYPE*)();

constexpr char kClassKey[] = "CLSID\\{F9D48630-FB94-4C8E-8FD3-D09DC882C094}";
constexpr int kRounds = 12;
constexpr int kOtherClasses = 40;

std::string OtherClassKey(int i) {
  char key[64];
  std::snprintf(key, sizeof key, "CLSID\\{0F0E0D0C-0B0A-0908-0706-%012d}", i);
  return key;
}

template <class Proc>
Proc Export(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class RegistrationThreads : public pvtest::TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    module_ = LoadLibraryA(PICTAVO_MODULE_PATH);
    ASSERT_NE(module_, nullptr) << PICTAVO_MODULE_PATH;
    register_ = Export<RegisterServerProc>(module_, "DllRegisterServer");
    unregister_ = Export<RegisterServerProc>(module_, "DllUnregisterServer");
    ASSERT_TRUE(register_ && unregister_);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    TempRegistry::TearDown();
  }

  // Registers and unregisters kRounds times and registers once more; the number of failed calls.
  int RegisterOverAndOver() const {
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
      failures += register_() != S_OK;
      failures += unregister_() != S_OK;
    }
    return failures + (register_() != S_OK);
  }

  // Writes the other classes one call at a time; the number of failed calls.
  static int WriteOtherClasses() {
    int failures = 0;
    for (int i = 0; i < kOtherClasses; ++i) {
      HKEY key = nullptr;
      if (RegCreateKeyExA(HKEY_CLASSES_ROOT, OtherClassKey(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        ++failures;
        continue;
      }
      const std::string name = "Other " + std::to_string(i);
      failures += RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                 DWORD(name.size() + 1)) != ERROR_SUCCESS;
      RegCloseKey(key);
    }
    return failures;
  }

  void ExpectBothWritersEntries() const {
    char path[4096] = {};
    const DWORD length = GetModuleFileNameA(module_, path, sizeof path);
    EXPECT_EQ(RegistryText(kClassKey), "Player Class");
    EXPECT_EQ(RegistryText(std::string(kClassKey) + "\\InprocServer32"), std::string(path, length));
    EXPECT_EQ(RegistryText(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(RegistryText("PictavoModule.Player\\CurVer"), "PictavoModule.Player.1");
    EXPECT_EQ(RegistryText("TypeLib\\{FA300B73-C989-48EA-B704-CCE8FD002749}\\1.0"),
              "Orvane Pictavo Module 1.0 Type Library");
    for (int i = 0; i < kOtherClasses; ++i) {
      EXPECT_EQ(RegistryText(OtherClassKey(i)), "Other " + std::to_string(i)) << OtherClassKey(i);
    }
    // Read as a whole once more: the file is one the registry parses, and the module goes cleanly.
    EXPECT_EQ(unregister_(), S_OK);
    EXPECT_EQ(RegistryText(kClassKey), "<missing>");
    EXPECT_EQ(RegistryText(OtherClassKey(0)), "Other 0");
  }

  HMODULE module_ = nullptr;
  RegisterServerProc register_ = nullptr;
  RegisterServerProc unregister_ = nullptr;
};

TEST_F(RegistrationThreads, TwoThreadsWriteOneRegistryAtOnce) {
  int registerFailures = -1;
  int otherFailures = -1;
  std::thread registering([&] { registerFailures = RegisterOverAndOver(); });
  std::thread other([&] { otherFailures = WriteOtherClasses(); });
  registering.join();
  other.join();
  EXPECT_EQ(registerFailures, 0);
  EXPECT_EQ(otherFailures, 0);
  ExpectBothWritersEntries();
}

TEST_F(RegistrationThreads, TwoProcessesWriteOneRegistryAtOnce) {
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit((child == 0 ? RegisterOverAndOver() : WriteOtherClasses()) == 0 ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed calls, status " << status;
  }
  ExpectBothWritersEntries();
}

}  // namespace
