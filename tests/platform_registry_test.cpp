// The registry: the .reg file it lives in (format, round trip, atomic replacement, other writers),
// keys without regard to case, values and their sizes, deleting and listing keys, handles and rights.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "tests/support/temp_registry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes a std::string so that embedded and trailing NULs survive; a plain literal would be cut at
// its first NUL.
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Makes the key (and those on the way) and sets one value in it.
LSTATUS SetValue(HKEY root, const char* path, const char* name, DWORD type, const Bytes& data) {
  // Creating a key that already exists just opens it, so the helper also serves to overwrite a
  // value.
  HKEY key = nullptr;
  LSTATUS result = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExA(key, name, 0, type, data.data(), DWORD(data.size()));
  // Closes the key whether or not the value was set, and the result of the set call is what the
  // caller sees.
  RegCloseKey(key);
  return result;
}

// Appends the NUL that belongs to a REG_SZ value, so the stored size is the text's length plus
// one.
LSTATUS SetText(HKEY root, const char* path, const char* name, const std::string& text) {
  return SetValue(root, path, name, REG_SZ, BytesOf(text + '\0'));
}

// A value's type and bytes, read through a key opened afresh.
LSTATUS QueryValue(HKEY root, const char* path, const char* name, DWORD* type, Bytes* data) {
  // On failure data keeps its earlier contents, so callers must check the result before looking at
  // it.
  HKEY key = nullptr;
  LSTATUS result = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
  if (result != ERROR_SUCCESS) return result;
  DWORD size = 0;
  // The first query passes no buffer and learns the size; the second one below fetches the bytes.
  result = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    // The filler 0xEE makes bytes that the second query fails to write show up in comparisons,
    // where zeros could pass for real data.
    data->assign(size, 0xEE);
    result = RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
  }
  RegCloseKey(key);
  return result;
}

bool KeyExists(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Returns the names in the order of enumeration, unsorted, so tests can check that order. A key
// that cannot be opened gives an empty list, the same as a key without subkeys.
std::vector<std::string> SubkeyNames(HKEY root, const char* path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  // Long enough for a name with its NUL, since RegCreateKeyExA refuses a name of 256 bytes.
  char name[256];
  for (DWORD i = 0;; ++i) {
    // Goes in as the capacity and comes out as the name's length without its NUL, so it must be
    // reset for each index.
    DWORD size = sizeof name;
    // Any error ends the loop; the ordinary end is ERROR_NO_MORE_ITEMS at the index after the last
    // subkey.
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  return names;
}

// Gives each test a registry file of its own, reached through FileText, WriteFileText and Folder.
class RegistryTest : public pvtest::TempRegistry {};

// ------------------------------------------------------------------------------------------------
// The file.

TEST_F(RegistryTest, ReadsEveryFormOfTheFileAndWritesItBackCanonically) {
  // The input mixes forms the reader must accept: a byte order mark, CRLF line ends, a comment,
  // upper-case hex digits, a hex list continued on the next line, a value deleted with a minus and
  // a section deleted with a leading minus.
  WriteFileText(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment, then sections out of order\r\n"
      "[HKEY_CLASSES_ROOT\\Zeta\\Inner]\r\n"
      "\"Count\"=dword:0000002A\r\n"
      "\r\n"
      "[HKEY_CLASSES_ROOT\\Alpha]\r\n"
      "@=\"Default \\\"quoted\\\" C:\\\\path\"\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "  03\r\n"
      "\"Expand\"=hex(2):25,41,25,00\r\n"
      "\"Gone\"=\"soon\"\r\n"
      "\"Gone\"=-\r\n"
      "\r\n"
      "[HKEY_CLASSES_ROOT\\Dropped]\r\n"
      "[-HKEY_CLASSES_ROOT\\Dropped]\r\n"
      "[HKEY_CURRENT_USER\\Software\\Pictavo]\r\n"
      "\"Empty\"=hex:\r\n");

  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(QueryValue(HKEY_CLASSES_ROOT, "Alpha", nullptr, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  // In the file a backslash protects a quote or another backslash, so the stored text has neither
  // of the protecting backslashes.
  EXPECT_EQ(data, BytesOf(std::string("Default \"quoted\" C:\\path") + '\0'));
  ASSERT_EQ(QueryValue(HKEY_CLASSES_ROOT, "Alpha", "Blob", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(data, (Bytes{1, 2, 3}));
  ASSERT_EQ(QueryValue(HKEY_CLASSES_ROOT, "Alpha", "Expand", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(data, BytesOf(std::string("%A%") + '\0'));
  ASSERT_EQ(QueryValue(HKEY_CLASSES_ROOT, "Zeta\\Inner", "Count", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  // The file writes the number with its highest digit first, while the value's bytes are
  // little-endian: 0000002A becomes 2A 00 00 00.
  EXPECT_EQ(data, (Bytes{0x2A, 0, 0, 0}));
  EXPECT_EQ(QueryValue(HKEY_CLASSES_ROOT, "Alpha", "Gone", &type, &data), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Dropped"));

  // Any change writes the whole tree in its one canonical form, which reads back as the same tree.
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Beta", "", "b"), ERROR_SUCCESS);
  // Compared with the input, the mark, the comment and the CRLF ends are gone, hex digits are
  // lower case and sections are sorted. Zeta and Software, which the input named only as parts of
  // longer paths, get sections of their own, and the deleted entries leave no trace.
  const std::string canonical =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_CLASSES_ROOT\\Alpha]\n"
      "@=\"Default \\\"quoted\\\" C:\\\\path\"\n"
      "\"Blob\"=hex:01,02,03\n"
      "\"Expand\"=hex(2):25,41,25,00\n"
      "\n"
      "[HKEY_CLASSES_ROOT\\Beta]\n"
      "@=\"b\"\n"
      "\n"
      "[HKEY_CLASSES_ROOT\\Zeta]\n"
      "\n"
      "[HKEY_CLASSES_ROOT\\Zeta\\Inner]\n"
      "\"Count\"=dword:0000002a\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Pictavo]\n"
      "\"Empty\"=hex:\n"
      "\n";
  EXPECT_EQ(FileText(), canonical);
  // Setting the same value again makes the registry read its own output and write it once more, so
  // equal text shows that the canonical form is stable.
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Beta", "", "b"), ERROR_SUCCESS);
  EXPECT_EQ(FileText(), canonical);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytesThroughTheFile) {
  // written and read differ where the registry completes or cuts text, so both are listed.
  struct Case {
    const char* label;
    DWORD type;
    Bytes written;
    Bytes read;        // what a query gives back
    const char* line;  // the value's line in the file
  };
  // Thirty bytes are enough to make the hex list wrap once.
  const Bytes longBlob(30, 0xAB);
  std::string longLine = "\"V\"=hex:";
  // Builds the expected line: the break comes before index 25, so 25 bytes stand on the first line
  // and the other five on the next, indented by two spaces.
  for (int i = 0; i < 30; ++i) longLine += (i == 0 ? "" : (i % 25 == 0 ? ",\\\n  " : ",")) + std::string("ab");
  // The number in hex(n) is the value's type, such as 1 for REG_SZ or 4 for REG_DWORD. Text falls
  // back to that form when it holds a line end, and a dword when it is not four bytes long.
  const Case cases[] = {
      {"text", REG_SZ, BytesOf(std::string("Player Class") + '\0'), BytesOf(std::string("Player Class") + '\0'),
       "\"V\"=\"Player Class\""},
      {"text with quote and backslash", REG_SZ, BytesOf(std::string("a\"b\\c") + '\0'),
       BytesOf(std::string("a\"b\\c") + '\0'), "\"V\"=\"a\\\"b\\\\c\""},
      {"text without its NUL gets one", REG_SZ, BytesOf("abc"), BytesOf(std::string("abc") + '\0'), "\"V\"=\"abc\""},
      {"text ends at its first NUL", REG_SZ, BytesOf(std::string("ab\0cd", 5)), BytesOf(std::string("ab") + '\0'),
       "\"V\"=\"ab\""},
      {"text with a line end goes as hex(1)", REG_SZ, BytesOf(std::string("a\nb") + '\0'),
       BytesOf(std::string("a\nb") + '\0'), "\"V\"=hex(1):61,0a,62,00"},
      {"UTF-8 text stays text", REG_SZ, BytesOf(std::string("gr\xC3\xBC\xC3\x9F") + '\0'),
       BytesOf(std::string("gr\xC3\xBC\xC3\x9F") + '\0'), "\"V\"=\"gr\xC3\xBC\xC3\x9F\""},
      {"dword", REG_DWORD, Bytes{0x78, 0x56, 0x34, 0x12}, Bytes{0x78, 0x56, 0x34, 0x12}, "\"V\"=dword:12345678"},
      {"dword of odd size", REG_DWORD, Bytes{1, 2}, Bytes{1, 2}, "\"V\"=hex(4):01,02"},
      {"binary", REG_BINARY, Bytes{0, 0xFF, 0x10}, Bytes{0, 0xFF, 0x10}, "\"V\"=hex:00,ff,10"},
      {"long binary wraps", REG_BINARY, longBlob, longBlob, longLine.c_str()},
      {"empty binary", REG_BINARY, Bytes{}, Bytes{}, "\"V\"=hex:"},
      {"expandable text", REG_EXPAND_SZ, BytesOf(std::string("%H%") + '\0'), BytesOf(std::string("%H%") + '\0'),
       "\"V\"=hex(2):25,48,25,00"},
      {"multi text", REG_MULTI_SZ, BytesOf(std::string("a\0b\0\0", 5)), BytesOf(std::string("a\0b\0\0", 5)),
       "\"V\"=hex(7):61,00,62,00,00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one value name, so each write also replaces the type and length left by the
    // case before.
    ASSERT_EQ(SetValue(HKEY_CLASSES_ROOT, "Values", "V", c.type, c.written), ERROR_SUCCESS);
    // The line ends on both sides force a match of the complete line; without them the short line
    // for empty binary data would also match a longer list.
    EXPECT_NE(FileText().find(std::string("\n") + c.line + "\n"), std::string::npos) << FileText();
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(QueryValue(HKEY_CLASSES_ROOT, "Values", "V", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.read);
  }
}

TEST_F(RegistryTest, AReplacedFileIsEitherTheOldOneOrTheNewOneNeverHalf) {
  // Values big enough that writing the file takes many write calls.
  const std::string a(300000, 'a');
  // Same length as the other value but different in each byte, so a mixture of the two files would
  // equal neither saved text.
  const std::string b(300000, 'b');
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Big", "V", a), ERROR_SUCCESS);
  const std::string oldText = FileText();
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Big", "V", b), ERROR_SUCCESS);
  const std::string newText = FileText();

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  // Reads the file directly, not through the registry calls, and so without whatever ordering
  // those calls provide.
  std::thread reader([&] {
    while (!done) {
      const std::string seen = FileText();
      ++reads;
      // A read is good if it equals either complete text; a shortened, empty or mixed file counts
      // as torn.
      if (seen != oldText && seen != newText) ++torn;
    }
  });
  // The file holds b at this point and i = 0 writes a, so every round really changes the contents.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Big", "V", i % 2 ? b : a), ERROR_SUCCESS);
  done = true;
  // Joining before the counters are checked makes sure that the last read has been counted.
  reader.join();
  // Without a single read, a count of zero torn files would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(RegistryTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Kept", "", "old"), ERROR_SUCCESS);
  const std::string before = FileText();
  // Makes the next write of the file fail once; the setup above had to succeed first so that there
  // is an old file to keep.
  PvInjectFault("PvRegistryWrite", 0, 1);
  EXPECT_EQ(SetText(HKEY_CLASSES_ROOT, "Kept", "", "new"), ERROR_CANTWRITE);
  PvClearFaults();
  EXPECT_EQ(FileText(), before);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) files.push_back(entry.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  // The lock file stays beside the registry file between calls and is expected here; any third
  // name would be a leftover of the failed write.
  EXPECT_EQ(files, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryTest, ChangesOfAnotherWriterShowAtOnce) {
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Shared", "", "mine"), ERROR_SUCCESS);
  HKEY key = nullptr;
  // Opened before the file is rewritten: the handle must lead to the file's present contents and
  // not to a copy taken when it was opened.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Another program rewrites the file, here by hand.
  WriteFileText("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\Shared]\n@=\"theirs\"\n");
  char text[16] = {};
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "theirs");
  RegCloseKey(key);
}

// Two writers at once, each setting values of its own in one key, each value a change of the whole
// file: afterwards the file holds every value of both.
constexpr int kValuesEach = 40;

// The writer's number is part of the name, so the two writers never set the same value and a
// missing name can be traced to the writer that lost it.
std::string WriterValueName(int writer, int i) { return "w" + std::to_string(writer) + "-" + std::to_string(i); }

// The number of values that writer `writer` failed to set.
int WriteValuesOf(int writer) {
  // Failures are counted instead of asserted, because this runs in forked children, whose test
  // results would not reach the parent.
  int failures = 0;
  for (int i = 0; i < kValuesEach; ++i) {
    failures += SetText(HKEY_CLASSES_ROOT, "Both", WriterValueName(writer, i).c_str(), "x") != ERROR_SUCCESS;
  }
  return failures;
}

// Looks for all 2 * 40 = 80 names. A writer that saved the file from an outdated copy would have
// dropped values of the other one.
void ExpectValuesOfBothWriters() {
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kValuesEach; ++i) {
      const std::string name = WriterValueName(writer, i);
      DWORD type;
      Bytes data;
      EXPECT_EQ(QueryValue(HKEY_CLASSES_ROOT, "Both", name.c_str(), &type, &data), ERROR_SUCCESS) << name;
    }
  }
}

TEST_F(RegistryTest, WritersInTwoProcessesLoseNothing) {
  std::vector<pid_t> children;
  for (int process = 0; process < 2; ++process) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit so that it neither returns into the test framework nor runs
    // the fixture's cleanup on the folder it shares with the parent. Its exit status carries the
    // result.
    if (pid == 0) ::_exit(WriteValuesOf(process) == 0 ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status of its own, so WIFEXITED has to be checked
    // first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectValuesOfBothWriters();
}

TEST_F(RegistryTest, WritersOnTwoThreadsLoseNothing) {
  // Starts at -1 so that a thread that never stored its result is not taken for one without
  // failures. Each thread writes its own element, so the array needs no lock.
  int failures[2] = {-1, -1};
  std::thread first([&] { failures[0] = WriteValuesOf(0); });
  std::thread second([&] { failures[1] = WriteValuesOf(1); });
  // Both threads must have ended before their counts and the shared key are read.
  first.join();
  second.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  ExpectValuesOfBothWriters();
}

TEST_F(RegistryTest, AnUnreadableFileFailsEveryCallAndIsNeverOverwritten) {
  // Except for the first, each text has a valid header and then a single fault, such as a value
  // before any section, nine digits in a dword or a continued hex list that stops at the end of
  // the file.
  const char* broken[] = {
      "not a registry file\n",
      "Windows Registry Editor Version 5.00\n\"NoSection\"=\"x\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\X]\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\X]\n\"V\"=\"unterminated\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\X]\n\"V\"=\"bad \\n escape\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\X]\n\"V\"=dword:123456789\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\X]\n\"V\"=hex:1,zz\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\X]\n\"V\"=hex:01,\\\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\\\X]\n",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    WriteFileText(text);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "X", 0, KEY_READ, &key), ERROR_BADDB);
    // Y has nothing to do with the faulty entry, but a change rewrites the whole file, so going
    // ahead would lose what could not be read.
    EXPECT_EQ(SetText(HKEY_CLASSES_ROOT, "Y", "", "y"), ERROR_BADDB);
    EXPECT_EQ(FileText(), text);
  }
}

// ------------------------------------------------------------------------------------------------
// Keys and values.

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepTheirFirstCase) {
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "CLSID\\{F9D48630-FB94-4C8E-8FD3-D09DC882C094}", "ThreadingModel", "Apartment"),
            ERROR_SUCCESS);
  DWORD type;
  Bytes data;
  // Both the path and the value name differ in case from what was stored, and the query must still
  // find them.
  EXPECT_EQ(QueryValue(HKEY_CLASSES_ROOT, "clsid\\{f9d48630-fb94-4c8e-8fd3-d09dc882c094}", "THREADINGMODEL", &type, &data),
            ERROR_SUCCESS);
  EXPECT_EQ(data, BytesOf(std::string("Apartment") + '\0'));

  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Clsid\\{f9d48630-FB94-4c8e-8FD3-d09dc882c094}", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  // A path that differs only in case opens the existing key, so no second key appears.
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  const BYTE both[] = "Both";
  ASSERT_EQ(RegSetValueExA(key, "threadingmodel", 0, REG_SZ, both, sizeof both), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, ""), (std::vector<std::string>{"CLSID"}));
  // The data is the new one, while the key and the value keep the spelling they were first created
  // with.
  EXPECT_NE(FileText().find("[HKEY_CLASSES_ROOT\\CLSID\\{F9D48630-FB94-4C8E-8FD3-D09DC882C094}]\n"
                            "\"ThreadingModel\"=\"Both\"\n"),
            std::string::npos)
      << FileText();
}

TEST_F(RegistryTest, UserAndMachineClassesAreTheClassesRoot) {
  // Written through the user's classes and read back through the other two paths; all three lead
  // to one tree.
  ASSERT_EQ(SetText(HKEY_CURRENT_USER, "Software\\Classes\\PictavoModule.Player", "", "Player Class"), ERROR_SUCCESS);
  DWORD type;
  Bytes data;
  EXPECT_EQ(QueryValue(HKEY_CLASSES_ROOT, "PictavoModule.Player", nullptr, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\classes\\PictavoModule.Player", nullptr, &type, &data),
            ERROR_SUCCESS);
  EXPECT_NE(FileText().find("[HKEY_CLASSES_ROOT\\PictavoModule.Player]"), std::string::npos) << FileText();
  // The path names the classes root itself under another name, and a root cannot be deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes"), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, QueryGivesTheSizeAndRefusesTooSmallABuffer) {
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Q", "", "12345"), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Q", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // With no buffer the call succeeds and reports the size needed: five characters and the NUL make
  // 6.
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, DWORD(REG_SZ));

  char buffer[8] = "xxxxxxx";
  // Room for the characters but not for the NUL, one byte short.
  size = 5;
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
  // The failed call still reports the full size, so a caller can enlarge its buffer and try again.
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(buffer, "xxxxxxx");  // untouched
  size = 6;
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "12345");

  // A buffer without a size is refused, as the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_ACCESS_DENIED);  // opened for reading only
  RegCloseKey(key);

  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "NoDefault", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A key that exists without a default value gives the same error as a missing named value, not
  // an empty text.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyRefusesAKeyWithSubkeys) {
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "Parent\\Child", "", "c"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Parent"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Parent\\Child"));

  HKEY child = nullptr;
  // Held open across the deletion to show what becomes of a handle whose key has gone.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Parent\\Child", 0, KEY_READ, &child), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "parent\\child"), ERROR_SUCCESS);
  // An open handle does not prevent the deletion; afterwards it reports that its key was deleted,
  // but it must still be closed, and closing it succeeds.
  EXPECT_EQ(RegQueryValueExA(child, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
  // Parent could not be deleted while Child existed; now that it is empty the same call succeeds.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Parent"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Parent"));
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Parent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);  // a root stays
}

TEST_F(RegistryTest, EnumKeyListsSubkeysInNameOrder) {
  for (const char* name : {"beta", "Alpha", "gamma"}) ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, (std::string("List\\") + name).c_str(), "", ""), ERROR_SUCCESS);
  // The keys were made in the order beta, Alpha, gamma, so the expected list is not the order of
  // creation.
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, "List"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "List", 0, KEY_ENUMERATE_SUB_KEYS, &key), ERROR_SUCCESS);
  char name[8];
  DWORD size = 5;  // "Alpha" needs 6 with its NUL
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // Exactly enough for the five letters and the NUL. On return the size counts the letters alone.
  size = 6;
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  size = sizeof name;
  // Three subkeys have the indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(RegEnumKeyExA(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, BadPathsNamesAndHandlesFailWithoutWriting) {
  struct Case {
    const char* label;
    std::string path;
    LSTATUS expected;
  };
  // Two kinds of error are kept apart: a path with an empty part is a bad path name, while a part
  // that is too long or holds a control character is an invalid parameter.
  const Case cases[] = {
      {"leading backslash", "\\A", ERROR_BAD_PATHNAME},
      {"empty part", "A\\\\B", ERROR_BAD_PATHNAME},
      {"two trailing backslashes", "A\\\\", ERROR_BAD_PATHNAME},
      {"name of 256 bytes", std::string(256, 'n'), ERROR_INVALID_PARAMETER},
      {"control character", "A\nB", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts non-null so that the test can see the failed call set the handle to null.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              c.expected);
    EXPECT_EQ(key, nullptr);
  }
  std::string deep;
  // Makes a path of 513 one-letter keys. Each name is valid in itself, so the refusal is due to
  // the depth.
  for (int i = 0; i < 513; ++i) deep += "d\\";
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, deep.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  // One byte more than 2 to the power of 20, which is too large for a value.
  const Bytes big((1 << 20) + 1);
  EXPECT_EQ(RegSetValueExA(HKEY_CLASSES_ROOT, "Big", 0, REG_BINARY, big.data(), DWORD(big.size())),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(HKEY_CLASSES_ROOT, "bad\tname", 0, REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER);
  // Null data with a size of 4 promises bytes that are not there.
  EXPECT_EQ(RegSetValueExA(HKEY_CLASSES_ROOT, "V", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "A", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(FileText(), "");  // nothing was ever written

  // KEY_READ limits what the new handle may do, although the call that returned it was able to
  // create the key.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Closed", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_SUCCESS);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Closing ended the handle, so a second close is refused like a made-up handle.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, AnInjectedFaultFailsTheCallAndChangesNothing) {
  // The fault hits the set call itself, not the file write. SetText has already created the key F
  // by then, so the test checks that the value is missing and not the key.
  PvInjectFault("RegSetValueExA", 0, 1);
  EXPECT_EQ(SetText(HKEY_CLASSES_ROOT, "F", "", "x"), ERROR_ACCESS_DENIED);
  PvClearFaults();
  DWORD type;
  Bytes data;
  EXPECT_EQ(QueryValue(HKEY_CLASSES_ROOT, "F", nullptr, &type, &data), ERROR_FILE_NOT_FOUND);
}

}  // namespace
