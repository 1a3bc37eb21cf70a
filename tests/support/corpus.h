// The external test suites beside the checkout: their files and the rows of expectations.tsv, which
// say what a correct decoder does with each file.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace pv::test {

inline const std::string kExternal = std::string(PICTAVO_SHARED_DIR) + "/testdata/external/";

struct CorpusRow {
  std::string path;    // below testdata/external/
  std::string expect;  // decode, refuse, decode-with-tolerance
  std::string note;    // what the manifest says of the file; may be empty

  // The file's name, without its folders.
  std::string Name() const { return path.substr(path.find_last_of('/') + 1); }
  friend void PrintTo(const CorpusRow& row, std::ostream* os) { *os << row.path << " (" << row.expect << ")"; }
};

// The rows of one suite, in the order of the file.
inline std::vector<CorpusRow> CorpusRows(const std::string& suite) {
  std::vector<CorpusRow> rows;
  std::ifstream in(kExternal + "expectations.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string rowSuite, path, expect, note;
    if (std::getline(fields, rowSuite, '\t') && std::getline(fields, path, '\t') &&
        std::getline(fields, expect, '\t') && rowSuite == suite) {
      std::getline(fields, note, '\t');
      rows.push_back({path, expect, note});
    }
  }
  return rows;
}

// A test's name for a row: its path below the suite's folder, every character that is not a letter
// or a digit made '_'.
inline std::string CorpusCaseName(const testing::TestParamInfo<CorpusRow>& info) {
  const std::string& path = info.param.path;
  std::string name = path.substr(path.find('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pv::test
