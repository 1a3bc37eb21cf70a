// A registry of a test's own: a fresh folder with PICTAVO_REGISTRY pointing at registry.reg in it,
// removed again with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32.h"

namespace pvtest {

// A text value of a key under HKEY_CLASSES_ROOT ("" names the default value), or "<missing>" when
// there is no such key or no text value of that name.
inline std::string RegistryText(const std::string& path, const char* name = "") {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
  char text[512] = {};
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  const LSTATUS result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : "<missing>";
}

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = (std::filesystem::temp_directory_path() / "pv-registry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    folder_ = folder;
    ASSERT_EQ(::setenv("PICTAVO_REGISTRY", File().c_str(), 1), 0);
  }
  void TearDown() override {
    ::unsetenv("PICTAVO_REGISTRY");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& Folder() const { return folder_; }
  std::string File() const { return (folder_ / "registry.reg").string(); }

  // The file's bytes; "" when there is no file.
  std::string FileText() const {
    std::ifstream in(File(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteFileText(const std::string& text) const {
    std::ofstream out(File(), std::ios::binary | std::ios::trunc);
    out << text;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace pvtest
