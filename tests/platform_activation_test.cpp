// COM activation and modules: GUID texts, apartments, CoCreateInstance through the registry into a
// real module (PvTestModule, tests/modules) with its DllMain, resources, self-registration and
// unloading, the platform's own modules, and type libraries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "tests/modules/test_module.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_registry.h"

namespace {

// Checks what the platform layer's calls return, what they leave in output parameters after a
// failure, and which error code they set. Tests that touch the registry derive from TempRegistry:
// they write entries through SetClassesText or a registration call, read them back through
// ClassesText, and compare FileText from before and after to show that unregistering restored the
// earlier state. The module tests load a private copy of PvTestModule and follow its unloading
// through WatchModule, which fills the shared detachSeen list. What happens at process exit is
// observed from outside, in a child process whose modules write their detaches to a log.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Narrows one code unit at a time by a plain cast, which is enough for GUID texts because they are
// pure ASCII. The text must be non-null and end in a zero unit.
std::string Text(const OLECHAR* text) {
  std::string out;
  for (; *text; ++text) out.push_back(char(*text));
  return out;
}

std::string GuidText(const GUID& guid) {
  // A GUID text has 38 characters, braces and dashes included, and the terminator makes 39.
  // StringFromGUID2 counts the terminator in its result, so 39 is the one value that means success
  // here.
  OLECHAR text[39];
  return StringFromGUID2(guid, text, 39) == 39 ? Text(text) : "<none>";
}

// A text value of HKEY_CLASSES_ROOT ("" for the default), or "<missing>".
std::string ClassesText(const std::string& path, const char* name = "") {
  HKEY key = nullptr;
  // A key that cannot be opened and a value that cannot be read give the same "<missing>", so a
  // test that expects it does not learn which of the two was absent.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
  char text[1024] = {};
  // One byte less than the buffer is offered, so the last of the 1024 zeroed bytes stays zero and
  // the std::string made below ends inside the buffer even if the stored value has no terminator.
  DWORD size = sizeof text - 1;
  const LSTATUS result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::string(text) : "<missing>";
}

// Sets a text value of HKEY_CLASSES_ROOT (the default when `name` is null), making the key as needed.
void SetClassesText(const std::string& path, const std::string& text, const char* name = nullptr) {
  HKEY key = nullptr;
  // A failed ASSERT inside a void helper leaves this helper only; the calling test records the
  // failure and goes on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A REG_SZ size counts the terminating zero, hence the extra 1: "1.0" is stored as 4 bytes.
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Keys that every system has, with an entry of someone else's in each: unregistering must leave them.
void MakeSystemKeys() {
  // Call this before taking the FileText snapshot. It also brings the parents CLSID, TypeLib and
  // Interface into being, so a registration that adds below them and an unregistration that leaves
  // the parents in place can still end in the same text.
  SetClassesText("CLSID\\{00000000-1111-2222-3333-444444444444}", "another class");
  SetClassesText("TypeLib\\{00000000-1111-2222-3333-555555555555}\\1.0", "another library");
  SetClassesText("Interface\\{00000000-1111-2222-3333-666666666666}", "IAnother");
}

constexpr char kPlayerClass[] = "{F9D48630-FB94-4C8E-8FD3-D09DC882C094}";
// The binary form of kPlayerClass; the two must change together. The first three groups are
// numbers as written, and the last two groups, 8FD3 and D09DC882C094, become the eight single
// bytes in reading order.
constexpr GUID kPlayerClassId = {0xF9D48630, 0xFB94, 0x4C8E, {0x8F, 0xD3, 0xD0, 0x9D, 0xC8, 0x82, 0xC0, 0x94}};
// The same GUID as on the library line of the type library texts below, so UnRegisterTypeLib can
// be called with it directly.
constexpr GUID kPlayerLibId = {0xFA300B73, 0xC989, 0x48EA, {0xB7, 0x04, 0xCC, 0xE8, 0xFD, 0x00, 0x27, 0x49}};

class ActivationTest : public pvtest::TempRegistry {};

// ------------------------------------------------------------------------------------------------
// GUID texts and apartments.

TEST(GuidTextTest, CLSIDFromStringAndStringFromGUID2RoundTrip) {
  // The texts are in upper case because the result is compared character for character and
  // StringFromGUID2 writes upper-case digits. The last two set all 128 bits to zero and to one,
  // which would show a lost leading zero or a sign extension.
  const char* texts[] = {kPlayerClass, "{FA300B73-C989-48EA-B704-CCE8FD002749}", "{132CE672-8582-11D5-AD52-00B0D0797201}",
                         "{00000000-0000-0000-0000-000000000000}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString(Wide(text).c_str(), &clsid), S_OK);
    EXPECT_EQ(GuidText(clsid), text);
  }
  CLSID clsid;
  // Lower-case digits are accepted on input, although the output is in upper case.
  ASSERT_EQ(CLSIDFromString(Wide("{f9d48630-fb94-4c8e-8fd3-d09dc882c094}").c_str(), &clsid), S_OK);
  EXPECT_TRUE(clsid == kPlayerClassId);
  // A null text is no error: it succeeds and gives GUID_NULL, unlike the empty text in the next
  // test, which is refused.
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
  EXPECT_TRUE(clsid == GUID_NULL);

  // StringFromCLSID allocates the text itself and passes ownership to the caller, who has to give
  // it back with CoTaskMemFree.
  LPOLESTR allocated = nullptr;
  ASSERT_EQ(StringFromCLSID(kPlayerClassId, &allocated), S_OK);
  EXPECT_EQ(Text(allocated), kPlayerClass);
  CoTaskMemFree(allocated);
  // Room for the 38 characters but not for the terminator: the call returns 0 instead of a
  // shortened text.
  OLECHAR small[38];
  EXPECT_EQ(StringFromGUID2(kPlayerClassId, small, 38), 0);
}

TEST(GuidTextTest, MalformedTextsAreNoClass) {
  const char* texts[] = {
      "{F9D48630-FB94-4C8E-8FD3-D09DC882C09}",    // a digit short
      "{F9D48630-FB94-4C8E-8FD3-D09DC882C0944}",  // a digit over
      "{F9D48630FB94-4C8E-8FD3-D09DC882C0944}",   // a dash moved
      "{F9D48630-FB94-4C8E-8FD3-D09DC882C09G}",   // not hex
      "{F9D48630-FB94-4C8E-8FD3-D09DC882C094",    // no closing brace
      "{ 9D48630-FB94-4C8E-8FD3-D09DC882C094}",   // a space
      "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Starts from a valid id, so finding GUID_NULL afterwards proves that the failed call cleared
    // the output and did not merely leave it alone.
    CLSID clsid = kPlayerClassId;
    EXPECT_EQ(CLSIDFromString(Wide(text).c_str(), &clsid), CO_E_CLASSSTRING);
    EXPECT_TRUE(clsid == GUID_NULL);
  }
}

TEST(ApartmentTest, InitialisationIsCountedPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE is still a success and raises the thread's count, so it needs a CoUninitialize of its
  // own.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  // The refused change of mode adds nothing to the count. Of the three calls two succeeded, so two
  // CoUninitialize calls bring the thread back to zero, and the other mode is accepted after that.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // the count is back at zero
  CoUninitialize();
}

// ------------------------------------------------------------------------------------------------
// Activation without a module.

TEST_F(ActivationTest, AnUnregisteredClassIsClassNotRegistered) {
  // A non-null start value makes the later null check meaningful: the failing call itself must
  // have reset the pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kPlayerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(kPlayerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

  SetClassesText(std::string("CLSID\\") + kPlayerClass, "Player Class");  // a class without InprocServer32
  // The class key alone is not enough. Without InprocServer32 there is no server to load, so the
  // result is the same as for an unknown class.
  EXPECT_EQ(CoCreateInstance(kPlayerClassId, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  SetClassesText(std::string("CLSID\\") + kPlayerClass + "\\InprocServer32", (Folder() / "missing.so").string());
  // The entry now names an in-process server, but the caller asks for a local one. The lookup
  // therefore ends as "not registered" before the missing file matters.
  EXPECT_EQ(CoCreateInstance(kPlayerClassId, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  // With the matching context the lookup gets as far as loading the file, and the loader's own
  // error comes back wrapped as an HRESULT instead of REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CoCreateInstance(kPlayerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(object, nullptr);

  CLSID clsid;
  // An unknown ProgID and one whose CLSID value is not a GUID both give CO_E_CLASSSTRING, so a
  // caller cannot tell them apart by the code.
  EXPECT_EQ(CLSIDFromProgID(u"PictavoModule.Player", &clsid), CO_E_CLASSSTRING);
  SetClassesText("PictavoModule.Player\\CLSID", "not a guid");
  EXPECT_EQ(CLSIDFromProgID(u"PictavoModule.Player", &clsid), CO_E_CLASSSTRING);
  SetClassesText("PictavoModule.Player\\CLSID", kPlayerClass);
  // The key was written as "PictavoModule.Player"; registry key names ignore case, so the
  // lower-case spelling finds it as well.
  ASSERT_EQ(CLSIDFromProgID(u"pictavomodule.player", &clsid), S_OK);
  EXPECT_TRUE(clsid == kPlayerClassId);
  ASSERT_EQ(CLSIDFromString(u"PictavoModule.Player", &clsid), S_OK);  // a ProgID in place of a GUID
  EXPECT_TRUE(clsid == kPlayerClassId);
}

// ------------------------------------------------------------------------------------------------
// The platform's own modules.

TEST(PlatformModuleTest, OleAutomationExportsTheTypeLibraryCalls) {
  // Names are matched without regard to case, and the extension may be left out. The type library
  // calls are expected from kernel32.dll and ole32.dll too, not just from the OLE Automation
  // module.
  for (const char* name : {"oleaut32.dll", "OLEAUT32.DLL", "oleaut32", "kernel32.dll", "ole32.dll"}) {
    SCOPED_TRACE(name);
    const HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA(name), module);
    // Compares addresses: the export has to be the very function this program is linked to, so
    // that calls made either way share one implementation. The casts to void* allow functions of
    // different types to be compared.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "UnRegisterTypeLib")),
              reinterpret_cast<void*>(&UnRegisterTypeLib));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "RegisterTypeLib")),
              reinterpret_cast<void*>(&RegisterTypeLib));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "LoadTypeLib")), reinterpret_cast<void*>(&LoadTypeLib));
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);  // no ordinals
    char path[MAX_PATH];
    EXPECT_GT(GetModuleFileNameA(module, path, sizeof path), 0u);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(LoadLibraryA(name), module);  // always loaded
  }
  EXPECT_EQ(GetModuleHandleA("PictavoModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST(PlatformModuleTest, TheProgramAndBadHandles) {
  const HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  char path[MAX_PATH];
  // The returned length leaves out the terminator when the path fits. A null handle stands for the
  // program, and the call through its real handle below must give the same length.
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(path), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(GetModuleFileNameA(program, path, sizeof path), length);

  // Filled with 'x' so that a missing terminator would show. On a short buffer the call returns
  // the buffer size, 4, and writes three characters and a zero: a path that begins with /usr would
  // be read as "/us".
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetModuleFileNameA(program, small, sizeof small), DWORD(sizeof small));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), std::string(path, 3));

  // An address that belongs to no module. The calls must report failure and must not read through
  // the handle as if it were a pointer.
  const HMODULE bogus = reinterpret_cast<HMODULE>(0x7777);
  EXPECT_EQ(GetModuleFileNameA(bogus, path, sizeof path), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(bogus));
  EXPECT_EQ(GetProcAddress(bogus, "DllMain"), nullptr);
  EXPECT_EQ(LoadLibraryA("/nonexistent/library.so"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

// ------------------------------------------------------------------------------------------------
// Resources of a host.

BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR into) {
  // The LONG_PTR is the caller's own argument handed through unchanged; here it carries the
  // address of the vector to fill.
  auto* types = reinterpret_cast<std::vector<std::string>*>(into);
  // A type is either a text or a small number stored in the pointer itself. It has to be tested
  // before it is read as a string; a number such as 10 is recorded as "#10".
  types->push_back(IS_INTRESOURCE(type) ? "#" + std::to_string(ULONG_PTR(type)) : std::string(type));
  return types->size() < 2;  // stops after the second
}

TEST(ResourceTest, AHostRegistersAndFindsItsOwnResources) {
  const HMODULE self = GetModuleHandleA(nullptr);
  const char text[] = "resource text";
  // Registered under a null module and looked up through the program's handle further down: both
  // mean the same module.
  ASSERT_TRUE(PvRegisterResource(nullptr, "TEXTS", MAKEINTRESOURCEA(5), text, sizeof text));
  ASSERT_TRUE(PvRegisterResource(self, RT_RCDATA, "Named", "", 0));
  ASSERT_TRUE(PvRegisterResource(self, "OTHER", "Named", "x", 1));
  // Type texts ignore case and "#5" is another spelling of the number 5, so this is the first
  // resource again and is refused as a duplicate.
  EXPECT_FALSE(PvRegisterResource(self, "texts", "#5", "again", 5));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

  struct Case {
    const char* label;
    LPCSTR name;
    LPCSTR type;
  };
  // Each pair reaches a registered resource, the last two by another spelling than the one it was
  // registered with: "#5" for the number 5, "texts" for "TEXTS" and "named" for "Named".
  const Case found[] = {{"id", MAKEINTRESOURCEA(5), "TEXTS"}, {"#id", "#5", "texts"}, {"id type", "named", RT_RCDATA}};
  for (const Case& c : found) {
    SCOPED_TRACE(c.label);
    HRSRC resource = FindResourceA(self, c.name, c.type);
    ASSERT_NE(resource, nullptr);
    // This holds for the last case too, whose resource has no bytes: an empty resource still locks
    // to a non-null pointer, and its length has to be taken from SizeofResource.
    EXPECT_NE(LockResource(LoadResource(self, resource)), nullptr);
  }
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(5), "TEXTS");
  ASSERT_NE(resource, nullptr);
  // sizeof counts the terminator, so 14 bytes are stored for the 13 characters. That is also why
  // the data can be compared as a C string on the next line.
  EXPECT_EQ(SizeofResource(nullptr, resource), DWORD(sizeof text));
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(nullptr, resource))), text);
  // FALSE is the success value of FreeResource.
  EXPECT_FALSE(FreeResource(LoadResource(nullptr, resource)));
  EXPECT_EQ(SizeofResource(self, FindResourceA(self, "Named", RT_RCDATA)), 0u);

  // Two different errors: here the type exists but has no such name, while "NOTYPE" below fails
  // already at the type.
  EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(6), "TEXTS"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(5), "NOTYPE"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(LoadResource(GetModuleHandleA("kernel32.dll"), resource), nullptr);  // another module's handle

  std::vector<std::string> types;
  // The callback's FALSE ends the enumeration early, which makes the whole call fail with the
  // user-stop error. Types come in the order of registration, so "OTHER", the third, is not
  // reached.
  EXPECT_FALSE(EnumResourceTypesA(self, CollectType, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_ENUM_USER_STOP));
  EXPECT_EQ(types, (std::vector<std::string>{"TEXTS", "#10"}));
  // A module without resources gives another error than a stopped enumeration, so the two FALSE
  // results can be told apart.
  EXPECT_FALSE(EnumResourceTypesA(GetModuleHandleA("gdi32.dll"), CollectType, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
}

// ------------------------------------------------------------------------------------------------
// Type libraries from text files.

constexpr char kTypeLibText[] =
    "pictavo-typelib 1\n"
    "# the player module's library\n"
    "library {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 PICTAVOMODULELib\n"
    "helpstring Orvane Pictavo Module 1.0 Type Library\n"
    "interface {132CE672-8582-11D5-AD52-00B0D0797201} IPlayer\n"
    "interface {9659A427-6C18-4A31-A0D0-2D4848AAD919} IPlayerInfo\n"
    "interface {ACDC2D67-371F-43C0-9E7C-BC5E31639327} IMessageInfo\n";

TEST_F(ActivationTest, ATypeLibraryFileRegistersAndUnregisters) {
  const std::string file = (Folder() / "PictavoModule.tlb").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before LoadTypeLib reads it.
  std::ofstream(file) << kTypeLibText;
  MakeSystemKeys();
  // The snapshot has to come after MakeSystemKeys and before RegisterTypeLib, since the test ends
  // by comparing the registry with it.
  const std::string before = FileText();

  ITypeLib* typeLib = nullptr;
  ASSERT_EQ(LoadTypeLib(Wide(file).c_str(), &typeLib), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(typeLib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(GuidText(attr->guid), "{FA300B73-C989-48EA-B704-CCE8FD002749}");
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(typeLib->GetTypeInfoCount(), 3u);
  TYPEKIND kind;
  // The text declares three interfaces, so the valid indexes are 0 to 2. Index 2 is the last that
  // works and index 3 the first that fails.
  EXPECT_EQ(typeLib->GetTypeInfoType(2, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_INTERFACE);
  EXPECT_EQ(typeLib->GetTypeInfoType(3, &kind), TYPE_E_ELEMENTNOTFOUND);
  // A call that is not implemented must still clear its output, so the pointer starts as non-null.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(typeLib->GetTypeInfo(0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);

  // The path that gets registered is the one passed in, not that of the .tlb file the library was
  // read from.
  ASSERT_EQ(RegisterTypeLib(typeLib, u"/opt/pictavo/PictavoModule.so", u"/opt/pictavo/"), S_OK);
  const std::string lib = "TypeLib\\{FA300B73-C989-48EA-B704-CCE8FD002749}\\1.0";
  EXPECT_EQ(ClassesText(lib), "Orvane Pictavo Module 1.0 Type Library");
  // The "0" in the key is the library's lcid and "win32" its syskind, both checked above in the
  // attributes.
  EXPECT_EQ(ClassesText(lib + "\\0\\win32"), "/opt/pictavo/PictavoModule.so");
  EXPECT_EQ(ClassesText(lib + "\\FLAGS"), "0");
  EXPECT_EQ(ClassesText(lib + "\\HELPDIR"), "/opt/pictavo/");
  // None of the three is an automation interface, so none has an Interface key.
  for (const char* iid : {"{132CE672-8582-11D5-AD52-00B0D0797201}", "{9659A427-6C18-4A31-A0D0-2D4848AAD919}",
                          "{ACDC2D67-371F-43C0-9E7C-BC5E31639327}"}) {
    EXPECT_EQ(ClassesText(std::string("Interface\\") + iid), "<missing>") << iid;
  }

  // Unregistering works from the library's identity alone and takes no ITypeLib. The attributes
  // are still in use here, so they are released after this call.
  ASSERT_EQ(UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind), S_OK);
  EXPECT_EQ(FileText(), before);
  // The first call removed the version's key, so a repeated one reports an error instead of
  // succeeding quietly.
  EXPECT_EQ(UnRegisterTypeLib(attr->guid, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
  // The attributes go back to the library that handed them out before its last reference is
  // dropped. The zero from Release shows that registering kept no reference of its own.
  typeLib->ReleaseTLibAttr(attr);
  EXPECT_EQ(typeLib->Release(), 0u);
}

// Marked interfaces get Interface keys, plain ones none; unregistering removes every Interface key of
// the library and version, whoever wrote it.
TEST_F(ActivationTest, OnlyAutomationInterfacesGetInterfaceKeys) {
  const std::string file = (Folder() / "Mixed.tlb").string();
  // The third line separates its fields with tabs and ends in a space and a carriage return. The
  // name must still be read as "IDual", and its mark must still be recognised.
  std::ofstream(file) << "pictavo-typelib 1\n"
                         "library {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 MIXEDLib\n"
                         "interface {00000000-AAAA-0000-0000-000000000001} IPlain\n"
                         "interface {00000000-AAAA-0000-0000-000000000002} IAutomation oleautomation\n"
                         "interface {00000000-AAAA-0000-0000-000000000003}\tIDual\tdual \r\n";
  MakeSystemKeys();
  // Another version of the same library owns this one; it stays.
  const std::string otherVersion = "Interface\\{00000000-AAAA-0000-0000-000000000009}";
  SetClassesText(otherVersion, "IOfVersionTwo");
  SetClassesText(otherVersion + "\\TypeLib", "{FA300B73-C989-48EA-B704-CCE8FD002749}");
  // The library GUID is the same and just the version differs, so unregistering 1.0 has to compare
  // the Version value and not the GUID alone.
  SetClassesText(otherVersion + "\\TypeLib", "2.0", "Version");
  const std::string before = FileText();

  ITypeLib* typeLib = nullptr;
  ASSERT_EQ(LoadTypeLib(Wide(file).c_str(), &typeLib), S_OK);
  EXPECT_EQ(typeLib->GetTypeInfoCount(), 3u);
  // The help folder is optional: null is accepted.
  ASSERT_EQ(RegisterTypeLib(typeLib, u"/opt/mixed.so", nullptr), S_OK);
  EXPECT_EQ(ClassesText("Interface\\{00000000-AAAA-0000-0000-000000000001}"), "<missing>");
  const struct {
    const char* key;
    const char* name;
  } marked[] = {{"Interface\\{00000000-AAAA-0000-0000-000000000002}", "IAutomation"},
                {"Interface\\{00000000-AAAA-0000-0000-000000000003}", "IDual"}};
  for (const auto& m : marked) {
    SCOPED_TRACE(m.name);
    const std::string interfaceKey = m.key;
    EXPECT_EQ(ClassesText(interfaceKey), m.name);
    // Both marked interfaces get the same proxy class, whether the mark is oleautomation or dual.
    EXPECT_EQ(ClassesText(interfaceKey + "\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(ClassesText(interfaceKey + "\\TypeLib"), "{FA300B73-C989-48EA-B704-CCE8FD002749}");
    EXPECT_EQ(ClassesText(interfaceKey + "\\TypeLib", "Version"), "1.0");
  }

  // The plain interface's key as an earlier registration wrote it: it goes with the library too.
  const std::string plain = "Interface\\{00000000-AAAA-0000-0000-000000000001}";
  // These keys are not in the snapshot, so the comparison below fails unless they are removed. As
  // IPlain carries no mark, they have to be found through their TypeLib and Version entries and
  // not by asking which interfaces would be registered today.
  SetClassesText(plain, "IPlain");
  SetClassesText(plain + "\\ProxyStubClsid32", "{00020424-0000-0000-C000-000000000046}");
  SetClassesText(plain + "\\TypeLib", "{FA300B73-C989-48EA-B704-CCE8FD002749}");
  SetClassesText(plain + "\\TypeLib", "1.0", "Version");
  ASSERT_EQ(UnRegisterTypeLib(kPlayerLibId, 1, 0, 0, SYS_WIN32), S_OK);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(typeLib->Release(), 0u);
}

TEST_F(ActivationTest, UnreadableTypeLibrariesAndForeignOnes) {
  struct Case {
    const char* label;
    std::string text;
  };
  // Each text breaks one rule of the format. The bad GUID lacks its last digit, 65536 is the first
  // number that does not fit the 16-bit version fields, and the overlong text consists of valid
  // lines with a very long comment, so its size is the sole reason to refuse it.
  const Case cases[] = {
      {"no format line", "library {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 Lib\n"},
      {"no library", "pictavo-typelib 1\nhelpstring x\n"},
      {"two libraries", "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 A\n"
                        "library {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 B\n"},
      {"bad guid", "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD00274} 1.0 A\n"},
      {"bad version", "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD002749} 1.x A\n"},
      {"version over 16 bits", "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD002749} 65536.0 A\n"},
      {"unknown line", "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 A\ncoclass x\n"},
      {"interface without name",
       "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 A\ninterface {132CE672-8582-11D5-AD52-00B0D0797201}\n"},
      {"interface with an unknown mark",
       "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 A\n"
       "interface {132CE672-8582-11D5-AD52-00B0D0797201} IPlayer local\n"},
      {"interface with two marks",
       "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 A\n"
       "interface {132CE672-8582-11D5-AD52-00B0D0797201} IPlayer dual oleautomation\n"},
      {"too long", "pictavo-typelib 1\nlibrary {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 A\n# " + std::string(70000, 'x')},
  };
  const std::string file = (Folder() / "bad.tlb").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One file is used for every case, so the text of the case before must be cut off; a shorter
    // text would otherwise keep the old tail.
    std::ofstream(file, std::ios::trunc) << c.text;
    ITypeLib* typeLib = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadTypeLib(Wide(file).c_str(), &typeLib), TYPE_E_UNSUPFORMAT);
    EXPECT_EQ(typeLib, nullptr);
  }
  ITypeLib* typeLib = nullptr;
  // A path that cannot be read as a file gives a different error from a file that was read but is
  // not in the format.
  EXPECT_EQ(LoadTypeLib(Wide((Folder() / "missing.tlb").string()).c_str(), &typeLib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(Wide(Folder().string()).c_str(), &typeLib), TYPE_E_CANTLOADLIBRARY);  // a folder

  // An ITypeLib of someone else's cannot be registered: there is nothing to read its interfaces from.
  struct Foreign : ITypeLib {
    // Says yes to whatever interface it is asked for. RegisterTypeLib can therefore not recognise
    // the platform's own libraries by a successful query alone.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
      *ppv = this;
      return S_OK;
    }
    // The object lives on the stack, so the counts are constants and Release destroys nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT, TYPEKIND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDocumentation(INT, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override {}
  } foreign;
  EXPECT_EQ(RegisterTypeLib(&foreign, u"/x.so", nullptr), E_INVALIDARG);
  // Neither the refused files nor the foreign library may have left an entry behind.
  EXPECT_EQ(FileText(), "");
}

// ------------------------------------------------------------------------------------------------
// A real module: PvTestModule.

#ifdef PV_TEST_MODULE_PATH

std::vector<DWORD> detachSeen;
// Runs in the test program, and so does the list it fills; the record of a detach therefore
// outlives the module that reported it.
void WatchModule(DWORD reason) { detachSeen.push_back(reason); }

class TestModuleTest : public pvtest::TempRegistry {
 protected:
  void SetUp() override {
    // The base class goes first because the steps below use its Folder(). The list is cleared next
    // because it is a global that the tests of this fixture share.
    TempRegistry::SetUp();
    detachSeen.clear();
    // The module from a folder with a quote in its name, as a user's home can be.
    const std::filesystem::path folder = Folder() / "o'brien";
    std::filesystem::create_directory(folder);
    modulePath_ = (folder / "PvTestModule.so").string();
    std::filesystem::copy_file(PV_TEST_MODULE_PATH, modulePath_);
    // Resolves symbolic links so that the path can be compared with what GetModuleFileNameA and
    // the registry report. The file has to exist for this, so it comes after the copy.
    modulePath_ = std::filesystem::canonical(modulePath_).string();
  }

  // Adds one load, to be matched by a FreeLibrary. The watch is set after LoadLibraryA has
  // returned, so the attach has already happened and is not recorded in detachSeen.
  HMODULE Load() {
    const HMODULE module = LoadLibraryA(modulePath_.c_str());
    if (module) Export<PvTestModuleWatchProc>(module, "PvTestModuleWatch")(WatchModule);
    return module;
  }
  // The state belongs to the module, so the tests read it just while the module is loaded.
  static TestModuleState* State(HMODULE module) { return Export<PvTestModuleStateProc>(module, "PvTestModuleState")(); }
  template <class Proc>
  static Proc Export(HMODULE module, const char* name) {
    // Goes through void (*)(void), the neutral function type, because a direct cast between unlike
    // function types draws a compiler warning.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
  }

  std::string modulePath_;
};

TEST_F(TestModuleTest, LoadingCallsDllMainOnceAndTheLastFreeDetaches) {
  const HMODULE module = Load();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(LoadLibraryA(modulePath_.c_str()), module);  // a second load of the same module
  TestModuleState* state = State(module);
  // Two loads have been made by now but DllMain saw one attach: a repeated load raises the count
  // and returns the same handle.
  EXPECT_EQ(state->attaches, 1);
  EXPECT_EQ(state->instance, module);
  EXPECT_EQ(std::string(state->path), modulePath_);  // GetModuleFileNameA inside DllMain

  char path[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(module, path, sizeof path), DWORD(modulePath_.size()));
  EXPECT_EQ(std::string(path), modulePath_);
  EXPECT_EQ(GetModuleHandleA(modulePath_.c_str()), module);
  // The file is named PvTestModule.so, yet it is found under the .dll name, and without an
  // extension in lower case.
  EXPECT_EQ(GetModuleHandleA("PvTestModule.dll"), module);
  EXPECT_EQ(GetModuleHandleA("pvtestmodule"), module);
  EXPECT_NE(GetProcAddress(module, "DllGetClassObject"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr);  // the C library's, not the module's

  EXPECT_TRUE(FreeLibrary(module));
  // The first free takes back one of the two loads, so the module stays. The second takes back the
  // last and brings the single detach.
  EXPECT_TRUE(detachSeen.empty());
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(detachSeen, (std::vector<DWORD>{DLL_PROCESS_DETACH}));
  EXPECT_EQ(GetModuleHandleA(modulePath_.c_str()), nullptr);
  EXPECT_FALSE(FreeLibrary(module));  // a stale handle
  EXPECT_EQ(GetProcAddress(module, "DllGetClassObject"), nullptr);
}

TEST_F(TestModuleTest, ADllMainThatRefusesFailsTheLoad) {
  // DllMain looks at the variable while the module is loading, so it is set before the load and
  // removed straight after, or the later tests would be refused as well.
  ASSERT_EQ(::setenv(kRefuseAttachVariable, "1", 1), 0);
  EXPECT_EQ(LoadLibraryA(modulePath_.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
  ::unsetenv(kRefuseAttachVariable);
  // A refused module must not stay behind half loaded: its path no longer leads to a handle.
  EXPECT_EQ(GetModuleHandleA(modulePath_.c_str()), nullptr);
}

TEST_F(TestModuleTest, ResourcesRegisteredInDllMainGoWithTheModule) {
  const HMODULE module = Load();
  ASSERT_NE(module, nullptr);
  HRSRC script = FindResourceA(module, MAKEINTRESOURCEA(101), "REGISTRY");
  ASSERT_NE(script, nullptr);
  // The text is built from the pointer and the explicit size, since resource data need not end in
  // a zero. It is a copy, so it does not depend on the module staying loaded.
  const std::string text(static_cast<const char*>(LockResource(LoadResource(module, script))),
                         SizeofResource(module, script));
  EXPECT_EQ(text.substr(0, 4), "HKCR");
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), "TYPELIB"), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(101), "REGISTRY"), nullptr);  // not the program's

  EXPECT_TRUE(FreeLibrary(module));
  // Both lookups use handles from before the unloading. They must fail cleanly, as the module's
  // resources were dropped along with it.
  EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(101), "REGISTRY"), nullptr);
  EXPECT_EQ(LoadResource(module, script), nullptr);
}

TEST_F(TestModuleTest, SelfRegistrationThenCreationByClassAndProgIdThenUnloading) {
  MakeSystemKeys();
  const std::string before = FileText();

  const HMODULE module = Load();
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(Export<LPFNREGISTERSERVER>(module, "DllRegisterServer")(), S_OK);
  const std::string classKey = "CLSID\\" + GuidText(kTestClassId);
  EXPECT_EQ(ClassesText(classKey + "\\InprocServer32"), modulePath_);  // the quote came through undoubled
  EXPECT_EQ(ClassesText(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(ClassesText("TypeLib\\" + GuidText(kTestLibId) + "\\1.0\\0\\win32"), modulePath_);
  // Of the module's two interfaces checked here, kIidTestCounter gets a key that points to the
  // library and kIidTestPlain gets none, the same rule as for type libraries read from text files.
  EXPECT_EQ(ClassesText("Interface\\" + GuidText(kIidTestCounter) + "\\TypeLib"), GuidText(kTestLibId));
  EXPECT_EQ(ClassesText("Interface\\" + GuidText(kIidTestPlain)), "<missing>");

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(Wide(kTestProgId).c_str(), &clsid), S_OK);
  EXPECT_TRUE(clsid == kTestClassId);
  // The class id found through the version-independent ProgID is the one used for the creation
  // below, so that path is tested from name to object.
  ASSERT_EQ(CLSIDFromProgID(Wide(kTestIndependentProgId).c_str(), &clsid), S_OK);
  ITestCounter* counter = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidTestCounter, reinterpret_cast<void**>(&counter)),
            S_OK);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->Answer(), 42);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(CoCreateInstance(kTestClassId, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // The two successful creations are alive at this point. The count is read before the failing
  // ones, which must hand out nothing.
  EXPECT_EQ(State(module)->liveObjects, 2);
  EXPECT_EQ(State(module)->serverLocks, 0);  // the class object was released again
  void* none = reinterpret_cast<void*>(1);
  // Passing an outer object asks for aggregation, which this class refuses; the output pointer is
  // cleared although it started as non-null.
  EXPECT_EQ(CoCreateInstance(kTestClassId, unknown, CLSCTX_ALL, IID_IUnknown, &none), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CoCreateInstance(kTestClassId, nullptr, CLSCTX_ALL, IID_IClassFactory, &none), E_NOINTERFACE);

  // A server whose objects live stays; once they are gone the last load goes and the module detaches.
  EXPECT_TRUE(FreeLibrary(module));
  CoFreeUnusedLibraries();
  EXPECT_TRUE(detachSeen.empty());
  counter->Release();
  unknown->Release();

  // CoFreeUnusedLibraries has not run since the objects were released, so the module is still
  // loaded. That is why the same handle comes back and no detach has been recorded.
  const HMODULE again = Load();  // for unregistering; the registry must end as it began
  ASSERT_EQ(again, module);
  ASSERT_EQ(Export<LPFNREGISTERSERVER>(module, "DllUnregisterServer")(), S_OK);
  EXPECT_EQ(FileText(), before);
  EXPECT_TRUE(FreeLibrary(module));
  // With the objects gone and the test's load returned, this call drops COM's load. The list then
  // holds exactly one detach for the whole test.
  CoFreeUnusedLibraries();
  EXPECT_EQ(detachSeen, (std::vector<DWORD>{DLL_PROCESS_DETACH}));
  EXPECT_EQ(GetModuleHandleA(modulePath_.c_str()), nullptr);
}

TEST_F(TestModuleTest, LoadTypeLibOfAModuleThatIsNotLoadedLoadsItForTheTime) {
  ITypeLib* typeLib = nullptr;
  ASSERT_EQ(LoadTypeLib(Wide(modulePath_).c_str(), &typeLib), S_OK);
  // The module is already unloaded while the library object is still in use below, so its
  // attributes must not point into the module's memory.
  EXPECT_EQ(GetModuleHandleA(modulePath_.c_str()), nullptr);  // freed again
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(typeLib->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == kTestLibId);
  typeLib->ReleaseTLibAttr(attr);
  typeLib->Release();
}

// ---- Process exit ----

// What the host does, with A and B for two copies of the module, and the lines the modules' DllMain
// writes at DLL_PROCESS_DETACH (kDetachLogVariable): "exit" when the process terminates, "free" for
// FreeLibrary.
struct ExitCase {
  const char* label;
  // Arguments for the host program, carried out in order. A final A or B stands for the path of
  // that copy, while "exit" names no module.
  std::vector<std::string> steps;
  // The expected log lines in the order they are written, with the same A and B at the end.
  std::vector<std::string> detaches;
};

// Detaching runs in the reverse order of the first loads. In LoadedTwiceDetachesOnce the second
// load of A does not move it behind B, so B still goes first and A follows once.
const ExitCase kExitCases[] = {
    {"ReturnFromMain", {"load:A", "load:B"}, {"exit B", "exit A"}},
    {"ExitCalled", {"load:A", "load:B", "exit"}, {"exit B", "exit A"}},
    {"FreedBeforeTheEnd", {"load:A", "load:B", "free:A"}, {"free A", "exit B"}},
    {"LoadedTwiceDetachesOnce", {"load:A", "load:B", "load:A"}, {"exit B", "exit A"}},
    {"NothingLeft", {"load:A", "free:A"}, {"free A"}},
    // The host's exit handler runs after the detach: its FreeLibrary unloads and detaches no more.
    {"FreedDuringExit", {"free-at-exit:A", "load:A"}, {"exit A"}},
};

// The modules that a host leaves loaded get DLL_PROCESS_DETACH when it ends normally, the last loaded
// first, once each, with lpReserved set; the platform still works for them then (the log line says
// so otherwise).
TEST_F(TestModuleTest, ModulesLeftLoadedAreDetachedWhenTheProcessEnds) {
  std::filesystem::create_directory(Folder() / "b");
  // The same file name in another folder: the two copies must count as separate modules, told
  // apart by their full paths.
  const std::string second = (Folder() / "b" / "PvTestModule.so").string();
  std::filesystem::copy_file(PV_TEST_MODULE_PATH, second);
  const std::string log = (Folder() / "detach.log").string();
  // A step or a line with its last letter, A or B, as that module's path.
  const auto named = [&](std::string text) {
    // Turns "load:A" into "load:" and the first module's path. A replaced text ends in ".so", so
    // the test for B cannot match it again, and "exit" passes through unchanged. The text must not
    // be empty, because its last character is read.
    if (text.back() == 'A') text.replace(text.size() - 1, 1, modulePath_);
    if (text.back() == 'B') text.replace(text.size() - 1, 1, second);
    return text;
  };
  for (const ExitCase& c : kExitCases) {
    SCOPED_TRACE(c.label);
    // Removes the log of the case before, so that the comparison sees just the lines of this one.
    std::filesystem::remove(log);
    // The steps run in a process of their own, because a detach at process exit can be checked
    // only once that process has ended.
    std::vector<std::string> command = {PV_EXIT_HOST_PATH};
    for (const std::string& step : c.steps) command.push_back(named(step));
    const pv::test::ChildResult result = pv::test::RunChild(
        command, pv::test::EnvironmentWith({kDetachLogVariable}, {std::string(kDetachLogVariable) + "=" + log}),
        (Folder() / "out.txt").string(), (Folder() / "err.txt").string());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The whole log is compared as one text, so a missing, repeated or misplaced line fails the
    // case. ReturnFromMain expects two lines: "exit" with the second path, then "exit" with the
    // first.
    std::string expected;
    for (const std::string& line : c.detaches) expected += named(line) + "\n";
    EXPECT_EQ(pv::test::ReadText(log), expected);
  }
}

#else

// Keeps the suite's name in a build without the test modules, so the gap is reported as a skipped
// test instead of going unnoticed.
TEST(TestModuleTest, NeedsTheTestModules) {
  GTEST_SKIP() << "tests/modules is not part of this build (add_subdirectory(modules) in tests/CMakeLists.txt)";
}

#endif

}  // namespace
