// The external test suites beside the checkout: their files and the rows of expectations.tsv, which
// say what a correct decoder does with each file.
#pragma once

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
  friend void PrintTo(const CorpusRow& row, std::ostream* os) { *os << row.path << " (" << row.expect << ")"; }
};

// The rows of one suite, in the order of the file.
inline std::vector<CorpusRow> CorpusRows(const std::string& suite) {
  std::vector<CorpusRow> rows;
  std::ifstream in(kExternal + "expectations.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string rowSuite, path, expect;
    if (std::getline(fields, rowSuite, '\t') && std::getline(fields, path, '\t') &&
        std::getline(fields, expect, '\t') && rowSuite == suite) {
      rows.push_back({path, expect});
    }
  }
  return rows;
}

// A whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pv::test
