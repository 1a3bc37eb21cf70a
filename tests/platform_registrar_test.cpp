// The registrar script: registering and removing the player's entries, NoRemove, ForceRemove, Delete,
// val, %MODULE% with its doubled quotes, and scripts with errors, which change nothing; and the system
// registrar object that runs the same scripts from UTF-16 text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "tests/support/temp_registry.h"

namespace {

using pvtest::RegistryText;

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

// Path of the class key below HKEY_CLASSES_ROOT. Its GUID must stay the same as the one in
// kPlayerScript, because the tests append subkey names to this text to find what the script wrote.
constexpr char kPlayerKey[] = "CLSID\\{F9D48630-FB94-4C8E-8FD3-D09DC882C094}";

// Passes the script's length without its terminating NUL and defines one replacement, MODULE. The
// module text goes in unchanged, so a path with a single quote must already have it doubled. The
// HRESULT is returned unchecked so that tests can also expect failures.
HRESULT RunScript(const std::string& script, bool registerMode, const char* module = "/opt/pictavo/PictavoModule.so") {
  const PV_REGISTRAR_REPLACEMENT replacements[] = {{"MODULE", module}};
  return PvRegistrarRun(script.data(), DWORD(script.size()), replacements, 1, registerMode ? TRUE : FALSE);
}


// Any failure to open counts as absent, not just a missing key, so a false result alone does not
// prove that the key was deleted.
bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Creates missing parent keys too. Without a value the key exists but has no default value. A
// failed ASSERT here leaves this helper only; the calling test goes on with the failure recorded.
void MakeKey(const char* path, const char* value = nullptr) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating NUL, which belongs to the data of a REG_SZ value.
  if (value) {
    ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1)),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

// Supplies the registry file that FileText and WriteFileText work on. Tests below rely on starting
// with an empty one: some expect FileText() to be "" when nothing has been written.
class RegistrarTest : public pvtest::TempRegistry {};

TEST_F(RegistrarTest, RegisterWritesThePlayersEntries) {
  ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
  EXPECT_EQ(RegistryText("PictavoModule.Player.1"), "Player Class");
  EXPECT_EQ(RegistryText("PictavoModule.Player.1\\CLSID"), "{F9D48630-FB94-4C8E-8FD3-D09DC882C094}");
  EXPECT_EQ(RegistryText("PictavoModule.Player\\CurVer"), "PictavoModule.Player.1");
  EXPECT_EQ(RegistryText(kPlayerKey), "Player Class");
  EXPECT_EQ(RegistryText((std::string(kPlayerKey) + "\\ProgID").c_str()), "PictavoModule.Player.1");
  EXPECT_EQ(RegistryText((std::string(kPlayerKey) + "\\VersionIndependentProgID").c_str()), "PictavoModule.Player");
  // The script gives Programmable no value, so there is no text to compare and the key's presence
  // is the thing to test.
  EXPECT_TRUE(KeyExists((std::string(kPlayerKey) + "\\Programmable").c_str()));
  // This is RunScript's default module path, put in place of %MODULE%.
  EXPECT_EQ(RegistryText((std::string(kPlayerKey) + "\\InprocServer32").c_str()), "/opt/pictavo/PictavoModule.so");
  // ThreadingModel comes from a val line, so it is a named value of InprocServer32 and not a
  // subkey with a default value.
  EXPECT_EQ(RegistryText((std::string(kPlayerKey) + "\\InprocServer32").c_str(), "ThreadingModel"), "Apartment");
  EXPECT_EQ(RegistryText((std::string(kPlayerKey) + "\\TypeLib").c_str()), "{FA300B73-C989-48EA-B704-CCE8FD002749}");
  EXPECT_EQ(RegistryText("CLSID"), "<missing>");  // NoRemove CLSID writes no value
}

TEST_F(RegistrarTest, RegisterThenRemoveLeavesTheRegistryAsItWas) {
  // Someone else's class and an unrelated key, which both runs must leave alone.
  MakeKey("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "/usr/lib/other.so");
  MakeKey(".gif", "giffile");
  // The snapshot must follow the MakeKey calls. They also create CLSID, which NoRemove leaves in
  // place; had the script been the first to create it, an empty CLSID would remain after removal
  // and the final comparison would fail.
  const std::string before = FileText();
  ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
  // Makes sure that registering changed the file; otherwise the round trip would also succeed if
  // neither run did anything.
  ASSERT_NE(FileText(), before);
  ASSERT_EQ(RunScript(kPlayerScript, false), S_OK);
  EXPECT_EQ(FileText(), before);
}

TEST_F(RegistrarTest, RemovalReachesTheClassesBelowASoftwareKeyThatIsAlreadyGone) {
  // The first block's removal takes away HKLM\Software itself; the second block's classes, which
  // live in HKEY_CLASSES_ROOT, must go all the same.
  const char* script =
      "HKLM { Software { Classes { First.Class = s 'one' } } }\n"
      "HKLM { Software { Classes { Second.Class = s 'two' { Inner } } } }\n";
  // HKLM\Software\Classes is the same tree as HKEY_CLASSES_ROOT, so .gif sits beside the script's
  // classes. A removal that dropped Classes as a whole would take it along.
  MakeKey(".gif", "giffile");
  const std::string before = FileText();
  ASSERT_EQ(RunScript(script, true), S_OK);
  EXPECT_EQ(RegistryText("Second.Class"), "two");
  // Second.Class has a subkey, Inner, so its removal has to work from the bottom up: RegDeleteKeyA
  // refuses a key that still has subkeys.
  ASSERT_EQ(RunScript(script, false), S_OK);
  EXPECT_FALSE(KeyExists("First.Class"));
  EXPECT_FALSE(KeyExists("Second.Class"));
  // The comparison covers the whole file, so it also shows that no HKLM\Software section is left
  // over from registering.
  EXPECT_EQ(FileText(), before);
}

TEST_F(RegistrarTest, NoRemoveKeepsClsidEvenWhenEmpty) {
  // The registry starts empty, so the script itself creates CLSID, and nothing else lives below it
  // when the removal comes.
  ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
  ASSERT_EQ(RunScript(kPlayerScript, false), S_OK);
  // NoRemove protects the key it is written on but not the entries in its block: CLSID stays while
  // the player's key below it goes.
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_FALSE(KeyExists(kPlayerKey));
  EXPECT_FALSE(KeyExists("PictavoModule.Player"));
  EXPECT_FALSE(KeyExists("PictavoModule.Player.1"));
  // A second removal finds nothing to remove and is no error.
  EXPECT_EQ(RunScript(kPlayerScript, false), S_OK);
}

TEST_F(RegistrarTest, ForceRemoveDeletesOldSubkeysAndPlainKeysKeepWhatOthersMade) {
  // Two levels are made below the player's key, so ForceRemove has to clear a whole subtree and
  // not just one empty subkey.
  MakeKey((std::string(kPlayerKey) + "\\Stale\\Deeper").c_str(), "old");
  MakeKey((std::string(kPlayerKey) + "\\Programmable\\Leftover").c_str());
  // This subkey lies below a key that the script declares without ForceRemove, so neither
  // registering nor removing may touch it.
  MakeKey("PictavoModule.Player\\Extra", "someone else's");
  ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
  EXPECT_FALSE(KeyExists((std::string(kPlayerKey) + "\\Stale").c_str()));
  EXPECT_FALSE(KeyExists((std::string(kPlayerKey) + "\\Programmable\\Leftover").c_str()));
  // ForceRemove deletes the key and then makes it again, so Programmable is present but its
  // Leftover subkey is gone.
  EXPECT_TRUE(KeyExists((std::string(kPlayerKey) + "\\Programmable").c_str()));
  EXPECT_EQ(RegistryText("PictavoModule.Player\\Extra"), "someone else's");  // a plain key is only opened

  // Removal takes the subkeys that the script names, CLSID and CurVer, but PictavoModule.Player
  // has to stay because Extra still lives in it.
  ASSERT_EQ(RunScript(kPlayerScript, false), S_OK);
  EXPECT_FALSE(KeyExists(kPlayerKey));
  EXPECT_EQ(RegistryText("PictavoModule.Player\\Extra"), "someone else's");
  EXPECT_FALSE(KeyExists("PictavoModule.Player\\CLSID"));
  EXPECT_FALSE(KeyExists("PictavoModule.Player\\CurVer"));
}

TEST_F(RegistrarTest, ModulePathQuotesAreDoubledByTheCallerAndUndoubledByTheScript) {
  // The replacement text is read as part of the quoted text around it, so the doubled quote in the
  // path becomes one quote, just as it would if written in the script.
  ASSERT_EQ(RunScript(kPlayerScript, true, "/home/o''brien/lib/PictavoModule.so"), S_OK);
  EXPECT_EQ(RegistryText((std::string(kPlayerKey) + "\\InprocServer32").c_str()), "/home/o'brien/lib/PictavoModule.so");
  // Removal gets the same doubled path because the script is parsed in full in this mode too, and
  // a syntax error would stop it as well.
  ASSERT_EQ(RunScript(kPlayerScript, false, "/home/o''brien/lib/PictavoModule.so"), S_OK);
  EXPECT_FALSE(KeyExists(kPlayerKey));

  // A quote left single ends the text early: the rest of the path is a syntax error, and nothing is written.
  EXPECT_EQ(RunScript(kPlayerScript, true, "/home/o'brien/lib/PictavoModule.so"), DISP_E_EXCEPTION);
  // PictavoModule.Player stands before the faulty line in the script. Its absence shows that no
  // entry is written until the whole text has been parsed.
  EXPECT_FALSE(KeyExists("PictavoModule.Player"));
}

TEST_F(RegistrarTest, DeleteValKeywordsNumbersAndReplacements) {
  // The child makes Doomed a key that a plain RegDeleteKeyA would refuse, so Delete has to remove
  // the subtree.
  MakeKey("Doomed\\Child", "x");
  // Keywords and the root name are written in mixed case on purpose. In the noremove line the bare
  // word is the keyword, while the quoted 'NoRemove' after it is an ordinary key name.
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
  // The script writes the number in hexadecimal: 0x2A is 2 * 16 + 10 = 42. Count below uses the
  // decimal form.
  EXPECT_EQ(number, 42u);
  // The size is read as the buffer's capacity and overwritten with the value's length, so it has
  // to be set again before each query.
  size = sizeof number;
  ASSERT_EQ(RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, 7u);
  // Larger than the three bytes expected, so a value that came out too long would show in the
  // returned size instead of failing the query.
  BYTE blob[8];
  size = sizeof blob;
  ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(std::vector<BYTE>(blob, blob + size), (std::vector<BYTE>{0x00, 0xFF, 0x10}));
  RegCloseKey(key);
  // A doubled percent sign stands for one, so 100%% gives 100% and does not begin a replacement.
  EXPECT_EQ(RegistryText("Settings", "Percent"), "100% sure");
  // Two substitutions meet here: the doubled quote becomes one, and %Module% finds the replacement
  // named MODULE regardless of case, giving m.
  EXPECT_EQ(RegistryText("Settings", "Name"), "it's m");
  EXPECT_EQ(RegistryText("Settings\\NoRemove"), "a key named as a keyword");

  // Removal deletes the named values and skips Delete; the NoRemove subkey keeps Settings alive.
  MakeKey("Doomed", "back");
  ASSERT_EQ(RunScript(script, false, "m"), S_OK);
  // Delete acts when registering and is passed over when removing, so the key made again above
  // keeps its value.
  EXPECT_EQ(RegistryText("Doomed"), "back");
  EXPECT_EQ(RegistryText("Settings", "Count"), "<missing>");
  EXPECT_TRUE(KeyExists("Settings\\NoRemove"));
}

TEST_F(RegistrarTest, AScriptWithAnErrorWritesNothing) {
  MakeKey("Existing", "kept");
  const std::string before = FileText();
  // The root's brace and 64 K blocks make 65 open blocks, and 65 closing braces follow. The text
  // is balanced, so its depth is the one thing wrong with it.
  std::string deep = "HKCR {";
  for (int i = 0; i < 64; ++i) deep += " K {";
  for (int i = 0; i < 65; ++i) deep += " }";
  struct Case {
    const char* label;
    std::string script;
  };
  // Each script breaks one rule. 4294967296 is 2 to the power of 32, one more than a DWORD holds;
  // 'abc' has three hex digits and so no whole number of bytes; the last script has a valid first
  // root that must not be written either.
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
    // Removal parses the script just as strictly, so a bad script fails in both modes and deletes
    // nothing.
    EXPECT_EQ(RunScript(c.script, false), DISP_E_EXCEPTION);
    EXPECT_EQ(FileText(), before);
  }
  // 64 blocks deep is still fine.
  std::string deepest = "HKCR {";
  // With the root's own brace these 63 blocks reach a depth of exactly 64, the deepest that is
  // accepted.
  for (int i = 0; i < 63; ++i) deepest += " K {";
  for (int i = 0; i < 64; ++i) deepest += " }";
  EXPECT_EQ(RunScript(deepest, true), S_OK);
}

TEST_F(RegistrarTest, AFailedCommitLeavesTheRegistryAsItWas) {
  MakeKey("Existing", "kept");
  const std::string before = FileText();
  // Makes the write of the registry file fail once, after the correct script has been parsed and
  // its changes worked out.
  PvInjectFault("PvRegistryWrite", 0, 1);
  // A failed write comes back as the Win32 error wrapped in an HRESULT, which tells it apart from
  // DISP_E_EXCEPTION, the result for a faulty script.
  EXPECT_EQ(RunScript(kPlayerScript, true), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
  PvClearFaults();
  EXPECT_EQ(FileText(), before);
}

TEST_F(RegistrarTest, ArgumentsAndAScriptEndingInItsNul) {
  // Kept as an array so that sizeof counts the terminating NUL; RunScript, by contrast, passes the
  // length without it.
  const char script[] = "HKCR { Nul = s 'ends here' }";
  EXPECT_EQ(PvRegistrarRun(script, sizeof script, nullptr, 0, TRUE), S_OK);  // with the NUL a resource keeps
  EXPECT_EQ(RegistryText("Nul"), "ends here");
  EXPECT_EQ(PvRegistrarRun(nullptr, 4, nullptr, 0, TRUE), E_INVALIDARG);
  // A null table with a count of 1 is refused, while the same null pointer with a count of 0 is
  // accepted above.
  EXPECT_EQ(PvRegistrarRun(script, sizeof script, nullptr, 1, TRUE), E_INVALIDARG);
  const PV_REGISTRAR_REPLACEMENT noValue[] = {{"MODULE", nullptr}};
  EXPECT_EQ(PvRegistrarRun(script, sizeof script, noValue, 1, TRUE), E_INVALIDARG);
  EXPECT_EQ(PvRegistrarRun("", 0, nullptr, 0, TRUE), S_OK);  // an empty script does nothing
}

// ------------------------------------------------------------------------------------------------
// The registrar object of CoCreateInstance(CLSID_Registrar).

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Lets a unique_ptr give back its COM reference through Release instead of delete. No null check
// is needed, since unique_ptr does not call its deleter for a null pointer.
struct ReleaseInterface {
  void operator()(IUnknown* object) const { object->Release(); }
};
using RegistrarPtr = std::unique_ptr<IRegistrar, ReleaseInterface>;

// Takes over the reference that CoCreateInstance hands out, without another AddRef. EXPECT is used
// because ASSERT cannot leave a function that returns a value; on failure the pointer stays null,
// so callers check it.
RegistrarPtr NewRegistrar() {
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, IID_IRegistrar, &object), S_OK);
  return RegistrarPtr(static_cast<IRegistrar*>(object));
}

// Makes a new object for each run, so replacements cannot carry over from one case to the next.
// This gives the function the same shape as RunScript, and the results can be compared directly.
HRESULT RunThroughObject(const std::string& script, bool registerMode,
                         const char16_t* module = u"/opt/pictavo/PictavoModule.so") {
  RegistrarPtr registrar = NewRegistrar();
  if (!registrar) return E_UNEXPECTED;
  EXPECT_EQ(registrar->AddReplacement(u"MODULE", module), S_OK);
  // Wide copies char by char, which suits ASCII scripts. The named variable keeps the buffer alive
  // while the registrar reads it through c_str().
  const std::u16string text = Wide(script);
  return registerMode ? registrar->StringRegister(text.c_str()) : registrar->StringUnregister(text.c_str());
}

using RegistrarObjectTest = RegistrarTest;

TEST_F(RegistrarObjectTest, GivesTheResultsAndEntriesOfTheScriptRunner) {
  // Puts CLSID into the base state, so that the register and remove pair at the end can return to
  // exactly that text although NoRemove keeps CLSID.
  MakeKey("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "/usr/lib/other.so");
  const std::string base = FileText();
  struct Case {
    const char* label;
    std::string script;
    bool registerMode;
    const char* fault;  // a platform operation made to fail once, or null
  };
  // The expected results are not listed here: each comes from running the case through RunScript
  // first.
  const Case cases[] = {
      {"the player's script", kPlayerScript, true, nullptr},
      {"its removal after registering", kPlayerScript, false, nullptr},
      {"an empty script", "", true, nullptr},
      {"a syntax error", "HKCR { Good = s 'x' ", true, nullptr},
      {"an unknown replacement", "HKCR { Good = s '%OTHER%' }", true, nullptr},
      {"a name outside the registry's rules", "HKCR { 'A\\B' = s 'x' }", true, nullptr},
      {"a failed commit", kPlayerScript, true, "PvRegistryWrite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removal starts from the registered state; everything else from the base.
    auto prepare = [&] {
      // Both runs of a case must start from the same bytes, because the resulting files are
      // compared as whole texts.
      WriteFileText(base);
      if (!c.registerMode) {
        // Registers through the direct runner in both rounds, so the object under test does no
        // more than the removal.
        ASSERT_EQ(RunScript(kPlayerScript, true), S_OK);
      }
      // The fault is armed last. Armed earlier, it could be used up by the registration above
      // instead of the run being measured.
      if (c.fault) PvInjectFault(c.fault, 0, 1);
    };
    prepare();
    const HRESULT expected = RunScript(c.script, c.registerMode);
    PvClearFaults();
    // Must be saved before the second prepare, which overwrites the file with the base again.
    const std::string expectedFile = FileText();
    prepare();
    EXPECT_EQ(RunThroughObject(c.script, c.registerMode), expected);
    PvClearFaults();
    EXPECT_EQ(FileText(), expectedFile);
  }
  WriteFileText(base);
  ASSERT_EQ(RunThroughObject(kPlayerScript, true), S_OK);
  ASSERT_EQ(RunThroughObject(kPlayerScript, false), S_OK);
  EXPECT_EQ(FileText(), base);
}

TEST_F(RegistrarObjectTest, ReplacementsAreConvertedKeptReplacedAndCleared) {
  RegistrarPtr registrar = NewRegistrar();
  ASSERT_TRUE(registrar);
  const std::u16string script = Wide(kPlayerScript);
  const std::string inproc = std::string(kPlayerKey) + "\\InprocServer32";

  // Non-ASCII text, including a character outside the BMP (a surrogate pair), reaches the registry as
  // UTF-8; the name compares without regard to case; a name given again takes its new item.
  ASSERT_EQ(registrar->AddReplacement(u"module", u"/opt/old/PictavoModule.so"), S_OK);
  // Differs from the first name in case only, so it has to replace the earlier path instead of
  // adding a second entry.
  ASSERT_EQ(registrar->AddReplacement(u"Module", u"/opt/m\u00fcde/\u6a21\U0001F600/PictavoModule.so"), S_OK);
  ASSERT_EQ(registrar->StringRegister(script.c_str()), S_OK);
  // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
  // and the d and e of "de" are hex digits. The bytes are UTF-8: C3 BC for U+00FC, E6 A8 A1 for
  // U+6A21, F0 9F 98 80 for U+1F600.
  EXPECT_EQ(RegistryText(inproc.c_str()), "/opt/m\xc3\xbc" "de/\xe6\xa8\xa1\xf0\x9f\x98\x80/PictavoModule.so");

  // The pairs stay for the next script, until they are cleared: then %MODULE% is unknown, which is a
  // script error that writes nothing.
  ASSERT_EQ(registrar->StringUnregister(script.c_str()), S_OK);
  EXPECT_FALSE(KeyExists(kPlayerKey));
  ASSERT_EQ(registrar->ClearReplacements(), S_OK);
  const std::string before = FileText();
  EXPECT_EQ(registrar->StringRegister(script.c_str()), DISP_E_EXCEPTION);
  EXPECT_EQ(registrar->StringUnregister(script.c_str()), DISP_E_EXCEPTION);
  EXPECT_EQ(FileText(), before);
  // Clearing does not wear the object out: a pair added afterwards serves the next script.
  ASSERT_EQ(registrar->AddReplacement(u"MODULE", u"/again.so"), S_OK);
  ASSERT_EQ(registrar->StringRegister(script.c_str()), S_OK);
  EXPECT_EQ(RegistryText(inproc.c_str()), "/again.so");
}

TEST_F(RegistrarObjectTest, BadArgumentsAndOperationsItDoesNotOffer) {
  RegistrarPtr registrar = NewRegistrar();
  ASSERT_TRUE(registrar);
  // A high surrogate has to be followed by a low one. Here an x follows, so the text is not valid
  // UTF-16.
  const char16_t loneHigh[] = {u'/', 0xD800, u'x', 0};
  const char16_t loneLow[] = {u'/', 0xDC00, 0};
  EXPECT_EQ(registrar->AddReplacement(nullptr, u"x"), E_INVALIDARG);
  EXPECT_EQ(registrar->AddReplacement(u"MODULE", nullptr), E_INVALIDARG);
  EXPECT_EQ(registrar->AddReplacement(loneHigh, u"x"), E_INVALIDARG);
  EXPECT_EQ(registrar->AddReplacement(u"MODULE", loneLow), E_INVALIDARG);
  EXPECT_EQ(registrar->StringRegister(nullptr), E_INVALIDARG);
  EXPECT_EQ(registrar->StringUnregister(nullptr), E_INVALIDARG);

  // A refused replacement is not kept, and scripts that are no UTF-16 or longer than the interpreter
  // reads are script errors.
  const std::u16string script = u"HKCR { Lone = s '%MODULE%' }";
  // MODULE was offered twice above, with a null item and with a lone surrogate, and refused both
  // times, so the name is unknown here.
  EXPECT_EQ(registrar->StringRegister(script.c_str()), DISP_E_EXCEPTION);
  const std::u16string badText = u"HKCR { Lone = s '" + std::u16string(loneLow) + u"' }";
  EXPECT_EQ(registrar->StringRegister(badText.c_str()), DISP_E_EXCEPTION);
  EXPECT_EQ(FileText(), "");  // nothing was written
  // The script itself has 21 characters, and the spaces fill it up to exactly 2 to the power of
  // 20, the longest text accepted.
  const std::u16string longest = u"HKCR { Long = s 'x' }" + std::u16string((size_t(1) << 20) - 21, u' ');
  // One more space changes nothing in the syntax, so the failure comes from the length alone.
  EXPECT_EQ(registrar->StringRegister((longest + u" ").c_str()), DISP_E_EXCEPTION);
  EXPECT_FALSE(KeyExists("Long"));
  EXPECT_EQ(registrar->StringRegister(longest.c_str()), S_OK);
  EXPECT_EQ(RegistryText("Long"), "x");

  const char16_t* file = u"/opt/pictavo/PictavoModule.so";
  struct Case {
    const char* label;
    HRESULT result;
  };
  // The calls are made while the array is built, so their results are already fixed when the loop
  // compares them.
  const Case unoffered[] = {
      {"ResourceRegisterSz", registrar->ResourceRegisterSz(file, u"101", u"REGISTRY")},
      {"ResourceUnregisterSz", registrar->ResourceUnregisterSz(file, u"101", u"REGISTRY")},
      {"FileRegister", registrar->FileRegister(file)},
      {"FileUnregister", registrar->FileUnregister(file)},
      {"ResourceRegister", registrar->ResourceRegister(file, 101, u"REGISTRY")},
      {"ResourceUnregister", registrar->ResourceUnregister(file, 101, u"REGISTRY")},
  };
  for (const Case& c : unoffered) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.result, E_NOTIMPL);
  }
}

TEST_F(RegistrarObjectTest, ActivationInterfacesAndReferences) {
  // No registry entry is needed, nor CoInitialize on this thread, and making one writes nothing.
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_ALL, IID_IUnknown, &object), S_OK);
  auto* unknown = static_cast<IUnknown*>(object);
  EXPECT_EQ(FileText(), "");
  void* registrar = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IRegistrar, &registrar), S_OK);
  // The same pointer serves IUnknown, IRegistrar and IRegistrarBase. Each successful
  // QueryInterface still adds a reference of its own.
  EXPECT_EQ(registrar, object);
  void* base = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IRegistrarBase, &base), S_OK);
  EXPECT_EQ(base, object);
  static_cast<IUnknown*>(base)->Release();
  // Starts non-null so that the check below proves that the failed query cleared it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(unknown->QueryInterface(IID_IStream, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Creation and two successful queries made three references, and releasing base left two, so
  // AddRef gives 3. The failed queries took none.
  EXPECT_EQ(unknown->AddRef(), 3u);
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(static_cast<IRegistrar*>(registrar)->Release(), 1u);

  // Refusals leave the result null; the outer object asked to aggregate is left as it was.
  struct Case {
    const char* label;
    IUnknown* outer;
    DWORD context;
    const IID* iid;
    HRESULT result;
  };
  // The first row passes a live object as the outer one, which asks for aggregation; the others
  // pass null and fail for their interface or their context.
  const Case refused[] = {
      {"aggregation", unknown, CLSCTX_INPROC_SERVER, &IID_IUnknown, CLASS_E_NOAGGREGATION},
      {"an interface it lacks", nullptr, CLSCTX_INPROC_SERVER, &IID_IStream, E_NOINTERFACE},
      {"no in-process context", nullptr, CLSCTX_LOCAL_SERVER, &IID_IRegistrar, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    void* made = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Registrar, c.outer, c.context, *c.iid, &made), c.result);
    EXPECT_EQ(made, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, IID_IRegistrar, nullptr), E_POINTER);
  PvInjectFault("CoCreateInstance", 0, 1);
  void* made = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, IID_IRegistrar, &made), E_OUTOFMEMORY);
  EXPECT_EQ(made, nullptr);
  PvClearFaults();

  EXPECT_EQ(unknown->AddRef(), 2u);  // the refusals took no reference
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(unknown->Release(), 0u);  // freed: the sanitizer run reports a leak otherwise
}

}  // namespace
