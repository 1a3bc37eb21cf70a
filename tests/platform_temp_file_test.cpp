// GetTempPathA and GetTempFileNameA: the temporary directory from the environment with Win32's
// return convention, and unique names created exclusively, never through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/extensions.h"
#include "platform/win32.h"

namespace {

// A fresh directory of the test's own, removed with everything in it.
class TempDirectory {
 public:
  // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable array. If
  // it fails, path_ stays empty, which each test checks before it builds names on it.
  TempDirectory() {
    char pattern[] = "/tmp/pictavo-tempfile-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~TempDirectory() {
    // With an empty path_ nothing was made, so nothing is removed.
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

bool Exists(const std::string& path) {
  // lstat looks at the name itself, so a link counts as existing even when its target is missing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(GetTempPath, TakesTmpdirEndingInTheSeparator) {
  struct Case {
    const char* label;
    const char* tmpdir;  // null: unset
    const char* expected;
  };
  const Case cases[] = {
      {"unset", nullptr, "/tmp/"},
      {"empty", "", "/tmp/"},
      {"without separator", "/var/spool/x", "/var/spool/x/"},
      {"with separator", "/var/spool/x/", "/var/spool/x/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The environment belongs to the whole process, so each case sets or clears TMPDIR itself
    // instead of inheriting the value of the case before.
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    // The length leaves out the NUL. For "/tmp/" it is 5: a size query or a buffer of 5 answers 6,
    // the size needed, and a buffer of 6 answers 5, the characters written.
    const DWORD length = DWORD(std::strlen(c.expected));
    EXPECT_EQ(GetTempPathA(0, nullptr), length + 1);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetTempPathA(length, buffer), length + 1) << "no room for the NUL";
    EXPECT_EQ(buffer[0], '#') << "a buffer too small stays untouched";
    EXPECT_EQ(GetTempPathA(length + 1, buffer), length);
    EXPECT_STREQ(buffer, c.expected);
  }
  unsetenv("TMPDIR");
  // Eight bytes hold "/tmp/" and its NUL, so the two failures below come from the null pointer and
  // the injected fault, not from a lack of room.
  char buffer[8];
  EXPECT_EQ(GetTempPathA(sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  PvInjectFault("GetTempPathA", 0, 1);
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u);
}

TEST(GetTempFileName, CreatesAnEmptyPrivateFileUnderAFreshNumber) {
  TempDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string backslashed = dir.Path() + "\\";
  const std::string slashed = dir.Path() + "/";
  // Three spellings of one directory. Each has to give the same form of name, with a single
  // forward slash before the prefix.
  const char* paths[] = {dir.Path().c_str(), slashed.c_str(), backslashed.c_str()};
  std::string previous;
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    char name[MAX_PATH];
    // The number 0 asks for a free number to be picked and the file to be created; the return
    // value is that number, and 0 means failure.
    const UINT number = GetTempFileNameA(path, "pictavo", 0, name);
    ASSERT_NE(number, 0u);
    ASSERT_LE(number, 0xFFFFu);
    char expected[MAX_PATH];
    std::snprintf(expected, sizeof expected, "%s/pic%X.tmp", dir.Path().c_str(), number);
    EXPECT_STREQ(name, expected) << "three characters of the prefix, the number in hex";
    // The files of earlier rounds are still there, so their numbers are taken. In the first round
    // previous is empty and the check passes trivially.
    EXPECT_NE(previous, name);
    previous = name;
    struct stat st;
    ASSERT_EQ(lstat(name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    // The mask covers the permission bits of group and others; those of the owner are not checked.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "nobody else may read or write it";
  }
}

TEST(GetTempFileName, WithAGivenNumberOnlyFormsTheName) {
  TempDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  struct Case {
    const char* label;
    const char* prefix;
    UINT unique;
    const char* file;
  };
  const Case cases[] = {
      {"low 16 bits", "tmp", 0x1ABCD, "tmpABCD.tmp"},
      {"long prefix cut", "prefix", 0x7, "pre7.tmp"},
      {"short prefix", "a", 0xF00, "aF00.tmp"},
      {"null prefix", nullptr, 0x10, "10.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char name[MAX_PATH];
    // The whole number comes back although the name takes its low 16 bits: 0x1ABCD is returned as
    // it is, while the file is called tmpABCD.tmp.
    EXPECT_EQ(GetTempFileNameA(dir.Path().c_str(), c.prefix, c.unique, name), c.unique);
    EXPECT_EQ(std::string(name), dir.Path() + "/" + c.file);
    EXPECT_FALSE(Exists(name)) << "nothing is created";
  }
}

// Every name but one is taken by a link that points at a file not yet there: the free name is found
// however far the search has to go round, no link is followed, and then every number is taken.
TEST(GetTempFileName, SkipsTakenNamesAndNeverFollowsALink) {
  TempDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string target = dir.Path() + "/target";
  constexpr UINT kFree = 0x1234;
  char name[MAX_PATH];
  // Numbers start at 1 because 0 is the failure value. Leaving out 0x1234 makes 65534 links, all
  // to a target that does not exist, so creating a file through one of them would make the target
  // appear.
  for (UINT n = 1; n <= 0xFFFF; ++n) {
    if (n == kFree) continue;
    std::snprintf(name, sizeof name, "%s/ln%X.tmp", dir.Path().c_str(), n);
    ASSERT_EQ(symlink(target.c_str(), name), 0) << name;
  }
  EXPECT_EQ(GetTempFileNameA(dir.Path().c_str(), "ln", 0, name), kFree);
  EXPECT_EQ(std::string(name), dir.Path() + "/ln1234.tmp");
  EXPECT_FALSE(Exists(target));
  // The call before created a file under the last free number, so this search finds all 65535
  // names taken and has to give up.
  EXPECT_EQ(GetTempFileNameA(dir.Path().c_str(), "ln", 0, name), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_FALSE(Exists(target));
}

TEST(GetTempFileName, FailsCleanly) {
  TempDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string missing = dir.Path() + "/missing";
  const std::string tooLong = dir.Path() + "/" + std::string(MAX_PATH, 'x');
  // With MAX_PATH at 260 this is 250 characters; "/pre1.tmp" adds 9, and the NUL fills the last
  // place. One more character no longer fits.
  const std::string justFits = std::string(MAX_PATH - 1 - std::strlen("/pre1.tmp"), 'y');
  const std::string oneMore = justFits + "y";
  struct Case {
    const char* label;
    const char* path;
    const char* prefix;
    UINT unique;
    DWORD error;
  };
  // The table holds bare pointers into the strings above, so those must be named variables that
  // outlive it.
  const Case cases[] = {
      {"missing directory", missing.c_str(), "pre", 0, ERROR_PATH_NOT_FOUND},
      {"null path", nullptr, "pre", 0, ERROR_INVALID_PARAMETER},
      {"empty path", "", "pre", 0, ERROR_INVALID_PARAMETER},
      {"separator in the prefix", dir.Path().c_str(), "a/b", 0, ERROR_INVALID_PARAMETER},
      {"name longer than MAX_PATH", tooLong.c_str(), "pre", 0, ERROR_BUFFER_OVERFLOW},
      {"one more than fits", oneMore.c_str(), "pre", 1, ERROR_BUFFER_OVERFLOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char name[MAX_PATH] = "untouched";
    SetLastError(0);
    EXPECT_EQ(GetTempFileNameA(c.path, c.prefix, c.unique, name), 0u);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_STREQ(name, "untouched");
  }
  char name[MAX_PATH];
  // No directory of this name was made. The call still succeeds because a given number just forms
  // the name and creates nothing.
  EXPECT_EQ(GetTempFileNameA(justFits.c_str(), "pre", 1, name), 1u) << "MAX_PATH - 1 characters fit";
  EXPECT_EQ(GetTempFileNameA(dir.Path().c_str(), "pre", 0, nullptr), 0u);
  PvInjectFault("GetTempFileNameA", 0, 1);
  EXPECT_EQ(GetTempFileNameA(dir.Path().c_str(), "pre", 0, name), 0u);
}

}  // namespace

// MoveFileExA: a rename that replaces an existing file only when asked to, never a directory, and
// a link of the new name itself.
namespace {

bool WriteText(const std::string& path, const char* text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fputs(text, file) >= 0;
  // Closing comes first so that the file is closed even after a failed write, and its result
  // counts because buffered text may reach the disk only then.
  return std::fclose(file) == 0 && written;
}

// Gives at most the first 64 bytes, and an empty string for a file that cannot be opened, so a
// missing file and an empty one look the same.
std::string ReadText(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[64];
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.assign(buffer, got);
    std::fclose(file);
  }
  return text;
}

TEST(MoveFileEx, ReplacesAnExistingFileOnlyWhenAsked) {
  TempDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string from = dir.Path() + "/from";
  const std::string to = dir.Path() + "/to";
  ASSERT_TRUE(WriteText(from, "new"));
  ASSERT_TRUE(WriteText(to, "old"));
  SetLastError(0);
  // Without the flag the existing file wins: the call fails and the old text must still be there.
  EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadText(to), "old");
  EXPECT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadText(to), "new");
  EXPECT_FALSE(Exists(from));
  // A new name that is not there needs no flag.
  EXPECT_TRUE(MoveFileExA(to.c_str(), from.c_str(), 0));
  EXPECT_EQ(ReadText(from), "new");
}

TEST(MoveFileEx, FailsCleanly) {
  TempDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string file = dir.Path() + "/file";
  const std::string folder = dir.Path() + "/folder";
  ASSERT_TRUE(WriteText(file, "kept"));
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    const char* label;
    const char* from;
    const char* to;
    DWORD flags;
    DWORD error;
  };
  const std::string missing = dir.Path() + "/missing";
  const std::string noFolder = dir.Path() + "/no/such";
  // The copy case moves to a name that is free, so its refusal comes from the flag and not from a
  // file in the way.
  const Case cases[] = {
      {"no such file", missing.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING, ERROR_FILE_NOT_FOUND},
      {"onto a directory", file.c_str(), folder.c_str(), MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {"into no folder", file.c_str(), noFolder.c_str(), 0, ERROR_FILE_NOT_FOUND},
      {"copy asked for", file.c_str(), missing.c_str(), MOVEFILE_COPY_ALLOWED, ERROR_INVALID_PARAMETER},
      {"null name", nullptr, file.c_str(), 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetLastError(0);
    EXPECT_FALSE(MoveFileExA(c.from, c.to, c.flags));
    EXPECT_EQ(GetLastError(), c.error);
    // The file is the target in some cases and the source in others; a failed move must leave it
    // alone in both roles.
    EXPECT_EQ(ReadText(file), "kept");
  }
}

TEST(MoveFileEx, ALinkOfTheNewNameIsReplacedItself) {
  TempDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string from = dir.Path() + "/from";
  const std::string target = dir.Path() + "/target";
  const std::string link = dir.Path() + "/link";
  ASSERT_TRUE(WriteText(from, "new"));
  ASSERT_TRUE(WriteText(target, "old"));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The rename acts on the name of the link. Had it followed the link, the target would now read
  // "new".
  EXPECT_TRUE(MoveFileExA(from.c_str(), link.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_EQ(ReadText(link), "new");
  // lstat is needed here: stat would follow a surviving link and report a regular file too.
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
