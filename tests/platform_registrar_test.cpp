// The registrar script: registering and removing the player's entries, NoRemove, ForceRemove, Delete,
// val, %MODULE% with its doubled quotes, and scripts with errors, which change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "tests/support/temp_registry.h"

namespace {

// The player module's registry script, as its resource holds it.
constexpr char kPlayerScript[] = R"(HKCR
{
  PictavoModule.Player.1 = s 'Player Class'
  {
    CLSID = s '{F9D48630-FB94-4C8E-8FD3-D09DC882C094}'
  }
  PictavoModule.Player = s 'Player Class'
  {
    CLSID = s '{F9D48630-FB94-4C8E-8FD3-D09DC882C094}'
    CurVer = s 'PictavoModule.Player.1'
  }
  NoRemove CLSID
  {
    ForceRemove {F9D48630-FB94-4C8E-8FD3-D09DC882C094} = s 'Player Class'
    {
      ProgID = s 'PictavoModule.Player.1'
      VersionIndependentProgID = s 'PictavoModule.Player'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'TypeLib' = s '{FA300B73-C989-48EA-B704-CCE8FD002749}'
    }
  }
}
)";

constexpr char kPlayerKey[] = "CLSID\\{F9D48630-FB94-4C8E-8FD3-D09DC882C094}";

HRESULT RunScript(const std::string& script, bool registerMode, const char* module = "/opt/pictavo/PictavoModule.so") {
  const PV_REGISTRAR_REPLACEMENT replacements[] = {{"MODULE", module}};
  return PvRegistrarRun(script.data(), DWORD(script.size()), replacements, 1, registerMode ? TRUE : FALSE);
}

// A text value ("" for the default), or "<missing>".
std::string Text(const char* path, const char* name = "") {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
  char text[512] = {};
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  const LSTATUS result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : "<missing>";
}

bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void MakeKey(const char* path, const char* value = nullptr) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value) {
    ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1)),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

class RegistrarTest : public pvtest::TempRegistry {};

TEST_F(RegistrarTest, RegisterWritesThePlayersEntries) {
  ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
  EXPECT_EQ(Text("PictavoModule.Player.1"), "Player Class");
  EXPECT_EQ(Text("PictavoModule.Player.1\\CLSID"), "{F9D48630-FB94-4C8E-8FD3-D09DC882C094}");
  EXPECT_EQ(Text("PictavoModule.Player\\CurVer"), "PictavoModule.Player.1");
  EXPECT_EQ(Text(kPlayerKey), "Player Class");
  EXPECT_EQ(Text((std::string(kPlayerKey) + "\\ProgID").c_str()), "PictavoModule.Player.1");
  EXPECT_EQ(Text((std::string(kPlayerKey) + "\\VersionIndependentProgID").c_str()), "PictavoModule.Player");
  EXPECT_TRUE(KeyExists((std::string(kPlayerKey) + "\\Programmable").c_str()));
  EXPECT_EQ(Text((std::string(kPlayerKey) + "\\InprocServer32").c_str()), "/opt/pictavo/PictavoModule.so");
  EXPECT_EQ(Text((std::string(kPlayerKey) + "\\InprocServer32").c_str(), "ThreadingModel"), "Apartment");
  EXPECT_EQ(Text((std::string(kPlayerKey) + "\\TypeLib").c_str()), "{FA300B73-C989-48EA-B704-CCE8FD002749}");
  EXPECT_EQ(Text("CLSID"), "<missing>");  // NoRemove CLSID writes no value
}

TEST_F(RegistrarTest, RegisterThenRemoveLeavesTheRegistryAsItWas) {
  // Someone else's class and an unrelated key, which both runs must leave alone.
  MakeKey("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "/usr/lib/other.so");
  MakeKey(".gif", "giffile");
  const std::string before = FileText();
  ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
  ASSERT_NE(FileText(), before);
  ASSERT_EQ(RunScript(kPlayerScript, false), S_OK);
  EXPECT_EQ(FileText(), before);
}

TEST_F(RegistrarTest, NoRemoveKeepsClsidEvenWhenEmpty) {
  ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
  ASSERT_EQ(RunScript(kPlayerScript, false), S_OK);
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_FALSE(KeyExists(kPlayerKey));
  EXPECT_FALSE(KeyExists("PictavoModule.Player"));
  EXPECT_FALSE(KeyExists("PictavoModule.Player.1"));
  // A second removal finds nothing to remove and is no error.
  EXPECT_EQ(RunScript(kPlayerScript, false), S_OK);
}

TEST_F(RegistrarTest, ForceRemoveDeletesOldSubkeysAndPlainKeysKeepWhatOthersMade) {
  MakeKey((std::string(kPlayerKey) + "\\Stale\\Deeper").c_str(), "old");
  MakeKey((std::string(kPlayerKey) + "\\Programmable\\Leftover").c_str());
  MakeKey("PictavoModule.Player\\Extra", "someone else's");
  ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
  EXPECT_FALSE(KeyExists((std::string(kPlayerKey) + "\\Stale").c_str()));
  EXPECT_FALSE(KeyExists((std::string(kPlayerKey) + "\\Programmable\\Leftover").c_str()));
  EXPECT_TRUE(KeyExists((std::string(kPlayerKey) + "\\Programmable").c_str()));
  EXPECT_EQ(Text("PictavoModule.Player\\Extra"), "someone else's");  // a plain key is only opened

  ASSERT_EQ(RunScript(kPlayerScript, false), S_OK);
  EXPECT_FALSE(KeyExists(kPlayerKey));
  EXPECT_EQ(Text("PictavoModule.Player\\Extra"), "someone else's");
  EXPECT_FALSE(KeyExists("PictavoModule.Player\\CLSID"));
  EXPECT_FALSE(KeyExists("PictavoModule.Player\\CurVer"));
}

TEST_F(RegistrarTest, ModulePathQuotesAreDoubledByTheCallerAndUndoubledByTheScript) {
  ASSERT_EQ(RunScript(kPlayerScript, true, "/home/o''brien/lib/PictavoModule.so"), S_OK);
  EXPECT_EQ(Text((std::string(kPlayerKey) + "\\InprocServer32").c_str()), "/home/o'brien/lib/PictavoModule.so");
  ASSERT_EQ(RunScript(kPlayerScript, false, "/home/o''brien/lib/PictavoModule.so"), S_OK);
  EXPECT_FALSE(KeyExists(kPlayerKey));

  // A quote left single ends the text early: the rest of the path is a syntax error, and nothing is written.
  EXPECT_EQ(RunScript(kPlayerScript, true, "/home/o'brien/lib/PictavoModule.so"), DISP_E_EXCEPTION);
  EXPECT_FALSE(KeyExists("PictavoModule.Player"));
}

TEST_F(RegistrarTest, DeleteValKeywordsNumbersAndReplacements) {
  MakeKey("Doomed\\Child", "x");
  const std::string script = R"(hkey_classes_root {
    delete Doomed
    Settings = d '0x2A' {
      VAL Count = d '7'
      val Blob = b '00ff10'
      val 'Percent' = s '100%% sure'
      val Name = s 'it''s %Module%'
      noremove 'NoRemove' = s 'a key named as a keyword'
    }
  })";
  ASSERT_EQ(RunScript(script, true, "m"), S_OK);
  EXPECT_FALSE(KeyExists("Doomed"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Settings", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD number = 0, size = sizeof number, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(number, 42u);
  size = sizeof number;
  ASSERT_EQ(RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, 7u);
  BYTE blob[8];
  size = sizeof blob;
  ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(std::vector<BYTE>(blob, blob + size), (std::vector<BYTE>{0x00, 0xFF, 0x10}));
  RegCloseKey(key);
  EXPECT_EQ(Text("Settings", "Percent"), "100% sure");
  EXPECT_EQ(Text("Settings", "Name"), "it's m");
  EXPECT_EQ(Text("Settings\\NoRemove"), "a key named as a keyword");

  // Removal deletes the named values and skips Delete; the NoRemove subkey keeps Settings alive.
  MakeKey("Doomed", "back");
  ASSERT_EQ(RunScript(script, false, "m"), S_OK);
  EXPECT_EQ(Text("Doomed"), "back");
  EXPECT_EQ(Text("Settings", "Count"), "<missing>");
  EXPECT_TRUE(KeyExists("Settings\\NoRemove"));
}

TEST_F(RegistrarTest, AScriptWithAnErrorWritesNothing) {
  MakeKey("Existing", "kept");
  const std::string before = FileText();
  std::string deep = "HKCR {";
  for (int i = 0; i < 64; ++i) deep += " K {";
  for (int i = 0; i < 65; ++i) deep += " }";
  struct Case {
    const char* label;
    std::string script;
  };
  const Case cases[] = {
      {"block never closes", "HKCR { Good = s 'x' { }"},
      {"root without block", "HKCR Good = s 'x'"},
      {"unknown root", "HKEY_USERS { Good = s 'x' }"},
      {"text never closes", "HKCR { Good = s 'x }"},
      {"unknown value type", "HKCR { Good = x 'x' }"},
      {"number that is none", "HKCR { Good = d '12a' }"},
      {"number over 32 bits", "HKCR { Good = d '4294967296' }"},
      {"odd hex digits", "HKCR { Good = b 'abc' }"},
      {"val without value", "HKCR { Good { val Name } }"},
      {"value without type", "HKCR { Good = 'x' }"},
      {"unknown replacement", "HKCR { Good = s '%UNKNOWN%' }"},
      {"lone percent", "HKCR { Good = s '100%' }"},
      {"name with a backslash", "HKCR { 'A\\B' = s 'x' }"},
      {"brace for a name", "HKCR { { } }"},
      {"Delete without name", "HKCR { Delete }"},
      {"blocks over 64 deep", deep},
      {"a good root, then a bad one", "HKCR { Good = s 'x' } HKCR { Bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RunScript(c.script, true), DISP_E_EXCEPTION);
    EXPECT_EQ(RunScript(c.script, false), DISP_E_EXCEPTION);
    EXPECT_EQ(FileText(), before);
  }
  // 64 blocks deep is still fine.
  std::string deepest = "HKCR {";
  for (int i = 0; i < 63; ++i) deepest += " K {";
  for (int i = 0; i < 64; ++i) deepest += " }";
  EXPECT_EQ(RunScript(deepest, true), S_OK);
}

TEST_F(RegistrarTest, AFailedCommitLeavesTheRegistryAsItWas) {
  MakeKey("Existing", "kept");
  const std::string before = FileText();
  PvInjectFault("PvRegistryWrite", 0, 1);
  EXPECT_EQ(RunScript(kPlayerScript, true), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
  PvClearFaults();
  EXPECT_EQ(FileText(), before);
}

TEST_F(RegistrarTest, ArgumentsAndAScriptEndingInItsNul) {
  const char script[] = "HKCR { Nul = s 'ends here' }";
  EXPECT_EQ(PvRegistrarRun(script, sizeof script, nullptr, 0, TRUE), S_OK);  // with the NUL a resource keeps
  EXPECT_EQ(Text("Nul"), "ends here");
  EXPECT_EQ(PvRegistrarRun(nullptr, 4, nullptr, 0, TRUE), E_INVALIDARG);
  EXPECT_EQ(PvRegistrarRun(script, sizeof script, nullptr, 1, TRUE), E_INVALIDARG);
  const PV_REGISTRAR_REPLACEMENT noValue[] = {{"MODULE", nullptr}};
  EXPECT_EQ(PvRegistrarRun(script, sizeof script, noValue, 1, TRUE), E_INVALIDARG);
  EXPECT_EQ(PvRegistrarRun("", 0, nullptr, 0, TRUE), S_OK);  // an empty script does nothing
}

}  // namespace
