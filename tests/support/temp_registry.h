// A registry of a test's own: a fresh folder with PICTAVO_REGISTRY pointing at registry.reg in it,
// removed again with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pvtest {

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
