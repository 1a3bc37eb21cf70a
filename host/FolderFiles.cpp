/*
 * Picks the pictures out of a folder and puts them in the order a person expects. ListPictures
 * reads the entries, passes each regular file's name through MatchesFilter, sorts the names with
 * NaturalLess and only then joins them to the folder. Errors come back as a reason, not as
 * exceptions from opening or stepping through the folder.
 */
#include "host/FolderFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/FileCheck.h"
#include "host/SystemFiles.h"

namespace pictavo {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Pattern and name from these positions on; `*` tries the shortest run first.
bool Matches(const std::string& pattern, size_t p, const std::string& name, size_t n) {
  for (; p < pattern.size(); ++p, ++n) {
    if (pattern[p] == '*') {
      // For "*.gif" and "a.gif.gif" the run "a" fails, since the pattern ends at 5 of 9
      // characters; the run "a.gif" then matches. The run may be empty or take the whole rest.
      for (size_t rest = n; rest <= name.size(); ++rest) {
        if (Matches(pattern, p + 1, name, rest)) return true;
      }
      return false;
    }
    if (n >= name.size()) return false;
    if (pattern[p] != '?' && Lower(pattern[p]) != Lower(name[n])) return false;
  }
  return n == name.size();
}

}  // namespace

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(FileSystemPath(path), error);
}

bool MatchesFilter(const std::string& name, const std::string& filter) {
  for (size_t start = 0; start < filter.size();) {
    size_t end = filter.find(';', start);
    if (end == std::string::npos) end = filter.size();
    const std::string pattern = filter.substr(start, end - start);
    if (!pattern.empty() && Matches(pattern, 0, name, 0)) return true;
    start = end + 1;
  }
  return false;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Two numbers: without their leading zeros, the longer one is larger, else the digits decide.
      size_t ia = i;
      size_t jb = j;
      while (ia < a.size() && a[ia] == '0') ++ia;
      while (jb < b.size() && b[jb] == '0') ++jb;
      size_t ea = ia;
      size_t eb = jb;
      while (ea < a.size() && IsDigit(a[ea])) ++ea;
      while (eb < b.size() && IsDigit(b[eb])) ++eb;
      // No number is computed, so a run of digits of any length cannot overflow. "img2" against
      // "img10" has 1 digit against 2 and comes first; a run of zeros alone has length 0.
      if (ea - ia != eb - jb) return ea - ia < eb - jb;
      const int digits = a.compare(ia, ea - ia, b, jb, eb - jb);
      if (digits != 0) return digits < 0;
      i = ea;
      j = eb;
      continue;
    }
    const char ca = Lower(a[i]);
    const char cb = Lower(b[j]);
    // Compared as unsigned, so the bytes of UTF-8 letters sort after ASCII where char is signed.
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  // Names such as "img01" and "img1" reach this line; the bytes put "img01" first and keep the
  // order definite for the sort.
  return a < b;
}

bool ListPictures(const std::string& folder, const std::string& filter, std::vector<std::string>* paths,
                  std::string* reason) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(FileSystemPath(folder), error);
  if (error) {
    *reason = "cannot be read (" + DescribeErrno(error.value()) + ")";
    return false;
  }
  std::vector<std::string> names;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const std::string name = Utf8Path(entries->path().filename());
    std::error_code kind;
    if (name.empty() || name[0] == '.' || !entries->is_regular_file(kind)) continue;
    if (MatchesFilter(name, filter)) names.push_back(name);
  }
  // A failed increment makes the iterator equal to end, so the loop can stop just as after the
  // last entry; only the error code tells the two apart.
  if (error) {
    *reason = "cannot be read (" + DescribeErrno(error.value()) + ")";
    return false;
  }
  if (names.empty()) {
    *reason = "holds no picture that the player opens";
    return false;
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  // The caller's list is replaced only here, so a failure leaves it as it was.
  paths->clear();
  for (const std::string& name : names) paths->push_back(JoinPath(folder, name));
  return true;
}

}  // namespace pictavo
