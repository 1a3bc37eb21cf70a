// The loadable module as a COM server, reached the way a host reaches it: loaded with LoadLibraryA
// and called through the exports that GetProcAddress finds. The class object and its arguments, the
// lock count, aggregation, out-of-memory paths, and self-registration into a registry file of the
// test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "player/IPlayer.h"

// Allocation faults: while armed, the next nothrow allocation fails. The module makes its class
// object and its players with nothrow new, which comes to these replacements from the program.
namespace {

bool failNextAllocation = false;

}  // namespace

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (failNextAllocation) {
    failNextAllocation = false;
    return nullptr;
  }
  try {
    return ::operator new(bytes);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  if (failNextAllocation) {
    failNextAllocation = false;
    return nullptr;
  }
  try {
    return ::operator new[](bytes);
  } catch (...) {
    return nullptr;
  }
}

namespace {

namespace fs = std::filesystem;

// {F9D48630-FB94-4C8E-8FD3-D09DC882C094}: the class as the host knows it, written here once more so
// that a changed identifier in the module shows.
constexpr CLSID kPlayerClass = {0xF9D48630, 0xFB94, 0x4C8E, {0x8F, 0xD3, 0xD0, 0x9D, 0xC8, 0x82, 0xC0, 0x94}};
constexpr char kPlayerClassText[] = "{F9D48630-FB94-4C8E-8FD3-D09DC882C094}";
constexpr char kLibIdText[] = "{FA300B73-C989-48EA-B704-CCE8FD002749}";
constexpr char kProxyStubText[] = "{00020424-0000-0000-C000-000000000046}";
// An interface that only the test's outer object has.
constexpr IID kOuterOnly = {0x0D0E0A0D, 0x0B0E, 0x0E0F, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};

using CanUnloadNowProc = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectProc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using RegisterServerProc = HRESULT(STDAPICALLTYPE*)();

std::string GuidText(const GUID& guid) {
  char text[39];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid.Data1),
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteTextFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// ---- The registry as the test reads and writes it ----

bool KeyExists(const std::string& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// A string value of a key under HKEY_CLASSES_ROOT; the default value when `name` is null.
std::optional<std::string> ReadString(const std::string& key, const char* name = nullptr) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  std::optional<std::string> result;
  if (RegQueryValueExA(opened, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
    std::vector<char> data(bytes + 1, '\0');
    if (RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) ==
        ERROR_SUCCESS)
      result = std::string(data.data());
  }
  RegCloseKey(opened);
  return result;
}

void WriteString(const std::string& key, const char* name, const std::string& value) {
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                            nullptr),
            ERROR_SUCCESS)
      << key;
  ASSERT_EQ(RegSetValueExA(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD(value.size() + 1)),
            ERROR_SUCCESS)
      << key;
  RegCloseKey(created);
}

// ---- The module ----

// An export as the function it is; through the generic function type, since FARPROC stands for any.
template <class Proc>
Proc Export(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A loaded copy of the module and its exports.
class CLoadedModule {
 public:
  explicit CLoadedModule(const std::string& path) : handle_(LoadLibraryA(path.c_str())) {
    if (handle_ == nullptr) return;
    canUnloadNow = Export<CanUnloadNowProc>(handle_, "DllCanUnloadNow");
    getClassObject = Export<GetClassObjectProc>(handle_, "DllGetClassObject");
    registerServer = Export<RegisterServerProc>(handle_, "DllRegisterServer");
    unregisterServer = Export<RegisterServerProc>(handle_, "DllUnregisterServer");
  }
  ~CLoadedModule() {
    if (handle_ != nullptr) FreeLibrary(handle_);
  }
  CLoadedModule(const CLoadedModule&) = delete;
  CLoadedModule& operator=(const CLoadedModule&) = delete;

  bool Loaded() const { return handle_ != nullptr && canUnloadNow && getClassObject && registerServer && unregisterServer; }
  HMODULE handle() const { return handle_; }

  // The path as the loader knows it, which self-registration writes.
  std::string FileName() const {
    char path[4096] = {};
    const DWORD length = GetModuleFileNameA(handle_, path, sizeof(path));
    return std::string(path, length);
  }

  IClassFactory* ClassObject() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(getClassObject(kPlayerClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }

  CanUnloadNowProc canUnloadNow = nullptr;
  GetClassObjectProc getClassObject = nullptr;
  RegisterServerProc registerServer = nullptr;
  RegisterServerProc unregisterServer = nullptr;

 private:
  HMODULE handle_;
};

// An outer object of the test's own that aggregates a player: it answers IUnknown and kOuterOnly
// itself and everything else through the player's inner IUnknown, and counts its own references.
class COuter final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kOuterOnly)) {
      *ppvObject = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (inner == nullptr) {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    return inner->QueryInterface(riid, ppvObject);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }

  // Gives the inner object back, as an outer object does when it goes.
  void DropInner() {
    if (inner != nullptr) inner->Release();
    inner = nullptr;
  }

  ULONG count = 1;  // the test's own reference
  IUnknown* inner = nullptr;
};

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("pictavo-module-test-" + std::to_string(random()));
    fs::create_directories(dir_);
    // Nothing here touches the user's registry.
    registry_ = dir_ / "registry.reg";
    setenv("PICTAVO_REGISTRY", registry_.c_str(), 1);
    failNextAllocation = false;
    ASSERT_TRUE(module_.Loaded()) << "cannot load " << PICTAVO_MODULE_PATH;
  }

  void TearDown() override {
    failNextAllocation = false;
    EXPECT_EQ(module_.canUnloadNow(), S_OK) << "a player, a lock or a class object reference was left";
    unsetenv("PICTAVO_REGISTRY");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A copy of the module file in `folder` under the test's folder: loaded from there, it is a module
  // of its own, with a fresh state and a path of its own.
  std::string CopyModule(const std::string& folder) {
    const fs::path target = dir_ / folder / "PictavoModule.so";
    fs::create_directories(target.parent_path());
    fs::copy_file(PICTAVO_MODULE_PATH, target);
    return target.string();
  }

  fs::path dir_;
  fs::path registry_;
  CLoadedModule module_{PICTAVO_MODULE_PATH};
};

// ---- The exports ----

TEST_F(ModuleTest, ShowsOnlyTheServerExports) {
  EXPECT_NE(GetProcAddress(module_.handle(), "DllMain"), nullptr);
  // The module's own copies of the player's process-wide state must not be bound to a host's.
  for (const char* hidden : {"currentPlayer", "lastDrawWidth", "lastDrawHeight", "lastDrawFrame",
                             "kRegistryScript", "kTypeLibText"}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(GetProcAddress(module_.handle(), hidden), nullptr);
  }
}

TEST_F(ModuleTest, GetClassObjectChecksTheClassAndTheInterface) {
  EXPECT_EQ(module_.getClassObject(kPlayerClass, IID_IClassFactory, nullptr), E_POINTER);

  const struct {
    const char* label;
    const CLSID* clsid;
    const IID* iid;
    HRESULT result;
  } refused[] = {
      {"another class", &IID_IPlayer, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"the null class", &GUID_NULL, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {"an interface the class object lacks", &kPlayerClass, &IID_IPlayer, E_NOINTERFACE},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    void* out = &out;
    EXPECT_EQ(module_.getClassObject(*c.clsid, *c.iid, &out), c.result);
    EXPECT_EQ(out, nullptr) << "the out pointer is cleared";
  }

  // One class object, whichever interface is asked for.
  void* asUnknown = nullptr;
  void* asFactory = nullptr;
  ASSERT_EQ(module_.getClassObject(kPlayerClass, IID_IUnknown, &asUnknown), S_OK);
  ASSERT_EQ(module_.getClassObject(kPlayerClass, IID_IClassFactory, &asFactory), S_OK);
  EXPECT_EQ(asUnknown, asFactory);
  static_cast<IUnknown*>(asUnknown)->Release();
  static_cast<IUnknown*>(asFactory)->Release();
}

TEST_F(ModuleTest, CreateInstanceChecksItsArguments) {
  IClassFactory* factory = module_.ClassObject();
  ASSERT_NE(factory, nullptr);
  COuter outer;

  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPlayer, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, nullptr), E_POINTER);
  const struct {
    const char* label;
    IUnknown* outer;
    const IID* iid;
    HRESULT result;
  } refused[] = {
      {"an outer object asking for IPlayer", &outer, &IID_IPlayer, CLASS_E_NOAGGREGATION},
      {"an outer object asking for IMessageInfo", &outer, &IID_IMessageInfo, CLASS_E_NOAGGREGATION},
      {"an interface the player lacks", nullptr, &IID_IPicture, E_NOINTERFACE},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    void* out = &out;
    EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &out), c.result);
    EXPECT_EQ(out, nullptr) << "the out pointer is cleared";
  }
  EXPECT_EQ(outer.count, 1u) << "a refused aggregation keeps no reference to the outer object";

  for (const IID* iid : {&IID_IUnknown, &IID_IPlayer, &IID_IMessageInfo, &IID_IPlayerInfo}) {
    SCOPED_TRACE(GuidText(*iid));
    IUnknown* made = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, *iid, reinterpret_cast<void**>(&made)), S_OK);
    // The pointer is the one that the player itself gives for that interface.
    void* again = nullptr;
    ASSERT_EQ(made->QueryInterface(*iid, &again), S_OK);
    EXPECT_EQ(again, made);
    static_cast<IUnknown*>(again)->Release();
    EXPECT_EQ(made->Release(), 0u) << "a new player has one reference, the caller's";
  }
  factory->Release();
}

// ---- The lock count ----

TEST_F(ModuleTest, CanUnloadOnlyWhenNoPlayerLockOrHeldClassObjectIsLeft) {
  ASSERT_EQ(module_.canUnloadNow(), S_OK) << "a fresh module";
  {
    SCOPED_TRACE("the class object, held twice");
    IClassFactory* first = module_.ClassObject();
    IClassFactory* second = module_.ClassObject();
    EXPECT_EQ(module_.canUnloadNow(), S_FALSE);
    first->Release();
    EXPECT_EQ(module_.canUnloadNow(), S_FALSE);
    second->Release();
    EXPECT_EQ(module_.canUnloadNow(), S_OK);
  }
  {
    SCOPED_TRACE("a server lock outlives the class object's reference");
    IClassFactory* factory = module_.ClassObject();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(module_.canUnloadNow(), S_FALSE);
    factory = module_.ClassObject();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(module_.canUnloadNow(), S_OK);
  }
  {
    SCOPED_TRACE("a player outlives the class object's reference");
    IClassFactory* factory = module_.ClassObject();
    IPlayer* player = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPlayer, reinterpret_cast<void**>(&player)), S_OK);
    factory->Release();
    EXPECT_EQ(module_.canUnloadNow(), S_FALSE);
    IPlayerInfo* info = nullptr;
    ASSERT_EQ(player->QueryInterface(IID_IPlayerInfo, reinterpret_cast<void**>(&info)), S_OK);
    player->Release();
    EXPECT_EQ(module_.canUnloadNow(), S_FALSE) << "one reference is left, through IPlayerInfo";
    info->Release();
    EXPECT_EQ(module_.canUnloadNow(), S_OK);
  }
  {
    SCOPED_TRACE("an aggregated player outlives the class object's reference");
    IClassFactory* factory = module_.ClassObject();
    COuter outer;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    factory->Release();
    EXPECT_EQ(module_.canUnloadNow(), S_FALSE);
    outer.DropInner();
    EXPECT_EQ(module_.canUnloadNow(), S_OK);
  }
}

// ---- Aggregation ----

TEST_F(ModuleTest, AnAggregatedPlayerHandsIUnknownToItsOuterObject) {
  IClassFactory* factory = module_.ClassObject();
  COuter outer;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  factory->Release();
  ASSERT_NE(outer.inner, nullptr);
  EXPECT_EQ(outer.count, 1u) << "the inner object does not count on its outer object";

  // The inner IUnknown answers IUnknown with itself, and counts its own references.
  void* innerAgain = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, &innerAgain), S_OK);
  EXPECT_EQ(innerAgain, outer.inner);
  EXPECT_EQ(outer.count, 1u);
  EXPECT_EQ(outer.inner->Release(), 1u);

  // The player's interfaces, reached through the outer object: each reference is the outer object's.
  IPlayer* player = nullptr;
  IMessageInfo* message = nullptr;
  IPlayerInfo* info = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IPlayer, reinterpret_cast<void**>(&player)), S_OK);
  ASSERT_EQ(outer.QueryInterface(IID_IMessageInfo, reinterpret_cast<void**>(&message)), S_OK);
  ASSERT_EQ(outer.QueryInterface(IID_IPlayerInfo, reinterpret_cast<void**>(&info)), S_OK);
  EXPECT_EQ(outer.count, 4u);

  const struct {
    const char* label;
    IUnknown* from;
  } interfaces[] = {{"IPlayer", player}, {"IMessageInfo", message}, {"IPlayerInfo", info}};
  for (const auto& c : interfaces) {
    SCOPED_TRACE(c.label);
    const ULONG before = outer.count;
    EXPECT_EQ(c.from->AddRef(), before + 1) << "AddRef goes to the outer object";
    EXPECT_EQ(c.from->Release(), before) << "Release goes to the outer object";
    // QueryInterface goes to the outer object too: its identity and its own interface.
    void* identity = nullptr;
    ASSERT_EQ(c.from->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    void* own = nullptr;
    ASSERT_EQ(c.from->QueryInterface(kOuterOnly, &own), S_OK);
    EXPECT_EQ(own, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.count, before + 2);
    outer.Release();
    outer.Release();
  }

  // The aggregated player works.
  BSTR filter = nullptr;
  ASSERT_EQ(info->GetImageFilters(&filter), S_OK);
  EXPECT_EQ(SysStringLen(filter), 63u);
  SysFreeString(filter);
  BSTR title = nullptr;
  EXPECT_EQ(message->GetTitle(&title), E_FAIL) << "no file is open";

  player->Release();
  message->Release();
  info->Release();
  EXPECT_EQ(outer.count, 1u);
  EXPECT_EQ(module_.canUnloadNow(), S_FALSE) << "the outer object still holds the player";
  outer.DropInner();
}

// ---- Out of memory ----

TEST_F(ModuleTest, NoMemoryForAPlayerIsOutOfMemoryAndLeavesNothing) {
  IClassFactory* factory = module_.ClassObject();
  COuter outer;
  const struct {
    const char* label;
    IUnknown* outer;
    const IID* iid;
  } cases[] = {{"a plain player", nullptr, &IID_IPlayer}, {"an aggregated player", &outer, &IID_IUnknown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    void* out = &out;
    failNextAllocation = true;
    EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &out), E_OUTOFMEMORY);
    EXPECT_FALSE(failNextAllocation) << "the allocation fault was not reached";
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(outer.count, 1u);
  factory->Release();
  EXPECT_EQ(module_.canUnloadNow(), S_OK) << "no player was counted";
}

TEST_F(ModuleTest, NoMemoryForTheClassObjectIsOutOfMemoryAndTheNextRequestMakesIt) {
  CLoadedModule fresh(CopyModule("fresh"));
  ASSERT_TRUE(fresh.Loaded());
  void* out = &out;
  failNextAllocation = true;
  EXPECT_EQ(fresh.getClassObject(kPlayerClass, IID_IClassFactory, &out), E_OUTOFMEMORY);
  EXPECT_FALSE(failNextAllocation) << "the allocation fault was not reached";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(fresh.canUnloadNow(), S_OK);
  ASSERT_EQ(fresh.getClassObject(kPlayerClass, IID_IClassFactory, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(fresh.canUnloadNow(), S_OK);
}

// ---- Self-registration ----

// A registry that already holds other classes, type libraries and interfaces, as a real one does.
class RegistrationTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    WriteString("CLSID\\{0F0E0D0C-0B0A-0908-0706-050403020100}", nullptr, "Another Class");
    WriteString("TypeLib\\{1F0E0D0C-0B0A-0908-0706-050403020100}", nullptr, "Another Library");
    WriteString("Interface\\{2F0E0D0C-0B0A-0908-0706-050403020100}", nullptr, "IAnother");
    WriteString("Another.Class", nullptr, "Another Class");
    baseline_ = ReadFile(registry_);
    ASSERT_FALSE(baseline_.empty());
  }

  void TearDown() override {
    // Whatever a test registered goes again, and the module that CoCreateInstance loaded with it.
    (void)module_.unregisterServer();
    CoFreeUnusedLibraries();
    ModuleTest::TearDown();
  }

  std::string baseline_;
};

struct RegistryEntry {
  std::string key;
  const char* valueName;  // null: the default value
  std::string value;
};

// What the registry script writes, with the module at `modulePath`.
std::vector<RegistryEntry> ScriptEntries(const std::string& modulePath) {
  const std::string clsidKey = std::string("CLSID\\") + kPlayerClassText;
  return {
      {"PictavoModule.Player.1", nullptr, "Player Class"},
      {"PictavoModule.Player.1\\CLSID", nullptr, kPlayerClassText},
      {"PictavoModule.Player", nullptr, "Player Class"},
      {"PictavoModule.Player\\CLSID", nullptr, kPlayerClassText},
      {"PictavoModule.Player\\CurVer", nullptr, "PictavoModule.Player.1"},
      {clsidKey, nullptr, "Player Class"},
      {clsidKey + "\\ProgID", nullptr, "PictavoModule.Player.1"},
      {clsidKey + "\\VersionIndependentProgID", nullptr, "PictavoModule.Player"},
      {clsidKey + "\\InprocServer32", nullptr, modulePath},
      {clsidKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {clsidKey + "\\TypeLib", nullptr, kLibIdText},
  };
}

// What RegisterTypeLib writes for the module's library, loaded from `libraryPath`.
std::vector<RegistryEntry> TypeLibEntries(const std::string& libraryPath) {
  const std::string version = std::string("TypeLib\\") + kLibIdText + "\\1.0";
  return {
      {version, nullptr, "Orvane Pictavo Module 1.0 Type Library"},
      {version + "\\0\\win32", nullptr, libraryPath},
      {version + "\\FLAGS", nullptr, "0"},
      {version + "\\HELPDIR", nullptr, fs::path(libraryPath).parent_path().string() + "/"},
  };
}

// The module's interfaces derive from IUnknown and are neither oleautomation nor dual.
const struct {
  const IID* iid;
  const char* name;
} kModuleInterfaces[] = {
    {&IID_IPlayer, "IPlayer"}, {&IID_IMessageInfo, "IMessageInfo"}, {&IID_IPlayerInfo, "IPlayerInfo"}};

void ExpectEntries(const std::vector<RegistryEntry>& entries) {
  for (const RegistryEntry& e : entries) {
    SCOPED_TRACE(e.key + (e.valueName ? std::string(" value ") + e.valueName : std::string(" default value")));
    EXPECT_EQ(ReadString(e.key, e.valueName), std::optional<std::string>(e.value));
  }
}

TEST_F(RegistrationTest, RegisterWritesTheClassTheProgIdsAndTheTypeLibrary) {
  ASSERT_EQ(module_.registerServer(), S_OK);
  const std::string path = module_.FileName();
  ASSERT_TRUE(fs::equivalent(path, PICTAVO_MODULE_PATH));
  ExpectEntries(ScriptEntries(path));
  // The library is the module's own resource, so it is registered under the module's path.
  ExpectEntries(TypeLibEntries(path));
  // Their proxies are not the type library's marshaller, so none of them has an Interface key.
  for (const auto& i : kModuleInterfaces) {
    EXPECT_FALSE(KeyExists("Interface\\" + GuidText(*i.iid))) << i.name;
  }
  EXPECT_TRUE(KeyExists(std::string("CLSID\\") + kPlayerClassText + "\\Programmable"));
  // Registering again changes nothing.
  const std::string once = ReadFile(registry_);
  ASSERT_EQ(module_.registerServer(), S_OK);
  EXPECT_EQ(ReadFile(registry_), once);
}

TEST_F(RegistrationTest, RegisterReplacesTheClassKeyWithEverythingBelowIt) {
  const std::string clsidKey = std::string("CLSID\\") + kPlayerClassText;
  WriteString(clsidKey + "\\Stale", nullptr, "left by an older version");
  WriteString(clsidKey + "\\Programmable\\Stale", nullptr, "left by an older version");
  WriteString(clsidKey + "\\InprocServer32", "Stale", "left by an older version");
  ASSERT_EQ(module_.registerServer(), S_OK);
  EXPECT_FALSE(KeyExists(clsidKey + "\\Stale"));
  EXPECT_FALSE(KeyExists(clsidKey + "\\Programmable\\Stale"));
  EXPECT_EQ(ReadString(clsidKey + "\\InprocServer32", "Stale"), std::nullopt);
  ExpectEntries(ScriptEntries(module_.FileName()));
}

TEST_F(RegistrationTest, UnregisterLeavesTheRegistryAsItWas) {
  ASSERT_EQ(module_.registerServer(), S_OK);
  ASSERT_NE(ReadFile(registry_), baseline_);
  EXPECT_EQ(module_.unregisterServer(), S_OK);
  EXPECT_EQ(ReadFile(registry_), baseline_) << "CLSID, TypeLib and Interface keep only what they held before";
  EXPECT_TRUE(KeyExists("CLSID"));
  // Nothing left to remove is no failure.
  EXPECT_EQ(module_.unregisterServer(), S_OK);
  EXPECT_EQ(ReadFile(registry_), baseline_);
}

TEST_F(RegistrationTest, UnregisterRemovesTheInterfaceKeysThatAnOlderBuildWrote) {
  ASSERT_EQ(module_.registerServer(), S_OK);
  for (const auto& i : kModuleInterfaces) {
    const std::string key = "Interface\\" + GuidText(*i.iid);
    WriteString(key, nullptr, i.name);
    WriteString(key + "\\ProxyStubClsid32", nullptr, kProxyStubText);
    WriteString(key + "\\TypeLib", nullptr, kLibIdText);
    WriteString(key + "\\TypeLib", "Version", "1.0");
  }
  EXPECT_EQ(module_.unregisterServer(), S_OK);
  EXPECT_EQ(ReadFile(registry_), baseline_);
}

TEST_F(RegistrationTest, TheModulesPathIsWrittenAsItIs) {
  const std::string longName(150, 'x');
  const struct {
    const char* label;
    std::string folder;
  } cases[] = {
      // The script takes the path inside quotes, so its own quotes must not end it.
      {"with quotes", "o'brien's modules"},
      {"longer than MAX_PATH", longName + "/" + longName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoadedModule copy(CopyModule(c.folder));
    ASSERT_TRUE(copy.Loaded());
    const std::string path = copy.FileName();
    ASSERT_NE(path.find(c.folder), std::string::npos) << path;
    ASSERT_EQ(copy.registerServer(), S_OK);
    ExpectEntries(ScriptEntries(path));
    ExpectEntries(TypeLibEntries(path));
    EXPECT_EQ(copy.unregisterServer(), S_OK);
    EXPECT_EQ(ReadFile(registry_), baseline_);
  }
}

// The type library that the module carries, as the test finds it among the module's resources.
std::string TypeLibResource(HMODULE module) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), "TYPELIB");
  if (found == nullptr) return {};
  const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return data != nullptr ? std::string(data, SizeofResource(module, found)) : std::string();
}

TEST_F(RegistrationTest, WithoutItsOwnTypeLibraryTheModuleRegistersTheFileBesideIt) {
  CLoadedModule copy(CopyModule("fallback"));
  ASSERT_TRUE(copy.Loaded());
  const std::string modulePath = copy.FileName();
  const std::string library = TypeLibResource(copy.handle());
  ASSERT_NE(library.find("library {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 PICTAVOMODULELib"), std::string::npos)
      << library;
  // From the last dot on: PictavoModule.so becomes PictavoModule.tlb.
  const std::string tlbPath = (fs::path(modulePath).parent_path() / "PictavoModule.tlb").string();
  {
    std::ofstream out(tlbPath, std::ios::binary);
    out << library;
  }
  // The module's own library cannot be loaded; the file beside it can.
  PvInjectFault("LoadTypeLib", 0, 1);
  EXPECT_EQ(copy.registerServer(), S_OK);
  PvClearFaults();
  ExpectEntries(ScriptEntries(modulePath));
  ExpectEntries(TypeLibEntries(tlbPath));
  EXPECT_EQ(copy.unregisterServer(), S_OK);
  EXPECT_EQ(ReadFile(registry_), baseline_);
}

#ifdef PV_CMAKE_COMMAND
// The build makes the module's type library text from its .idl; the same script, run on small
// definitions of the test's own, shows which attributes it carries over.
TEST_F(ModuleTest, TheTypeLibraryOfAnIdlMarksOnlyAutomationInterfaces) {
  const struct {
    const char* label;
    const char* attributes;  // of the one interface
    const char* mark;        // after its name in the type library text
  } cases[] = {
      {"plain", "object, uuid(0A1B2C3D-0000-4000-8000-000000000001), pointer_default(unique)", ""},
      {"oleautomation", "object, oleautomation, uuid(0A1B2C3D-0000-4000-8000-000000000001)", " oleautomation"},
      {"dual, one attribute a line", "\n\tobject,\n\tdual,\n\tuuid(0A1B2C3D-0000-4000-8000-000000000001)\n", " dual"},
      {"the words inside a helpstring",
       "object, uuid(0A1B2C3D-0000-4000-8000-000000000001), helpstring(\"a dual oleautomation twin\")", ""},
      {"the word inside a comment", "object, uuid(0A1B2C3D-0000-4000-8000-000000000001) /* dual */", ""},
  };
  const fs::path idl = dir_ / "Test.idl";
  const fs::path tlb = dir_ / "Test.tlb";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      std::ofstream out(idl, std::ios::binary | std::ios::trunc);
      out << "[" << c.attributes << "]\ninterface ITest : IUnknown\n{\n\tHRESULT Run([in] long how);\n};\n"
          << "[uuid(0A1B2C3D-0000-4000-8000-0000000000FF), version(1.0)]\nlibrary TESTLib\n{\n};\n";
    }
    const std::string command = std::string("\"") + PV_CMAKE_COMMAND + "\" \"-DINPUT=" + idl.string() +
                                "\" \"-DOUTPUT=" + tlb.string() + "\" -P \"" + PICTAVO_SOURCE_DIR +
                                "/module/IdlToTypeLib.cmake\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = ReadFile(tlb);
    EXPECT_NE(text.find(std::string("\ninterface {0A1B2C3D-0000-4000-8000-000000000001} ITest") + c.mark + "\n"),
              std::string::npos)
        << text;
  }
}
#endif

TEST_F(RegistrationTest, RegisterReportsTheStepThatFailed) {
  const struct {
    const char* label;
    const char* operation;  // its first call fails
    HRESULT result;         // 0: any failure
    bool registryUnchanged;
  } cases[] = {
      {"the module's path", "GetModuleFileNameA", 0, true},
      {"the registry script's resource", "FindResourceA", 0, true},
      {"no type library, neither inside nor beside", "LoadTypeLib", TYPE_E_CANTLOADLIBRARY, false},
      {"the type library's registration", "RegisterTypeLib", TYPE_E_REGISTRYACCESS, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The second LoadTypeLib (of the .tlb file) fails of itself: there is no such file.
    PvInjectFault(c.operation, 0, 1);
    const HRESULT result = module_.registerServer();
    PvClearFaults();
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    if (c.result != 0) {
      EXPECT_EQ(result, c.result) << std::hex << result;
    }
    if (c.registryUnchanged) {
      EXPECT_EQ(ReadFile(registry_), baseline_);
    }
    EXPECT_EQ(module_.unregisterServer(), S_OK);
    EXPECT_EQ(ReadFile(registry_), baseline_);
  }
}

TEST_F(RegistrationTest, UnregisterSucceedsWhateverFails) {
  const std::string libraryKey = std::string("TypeLib\\") + kLibIdText;
  const std::string classKey = std::string("CLSID\\") + kPlayerClassText;
  const struct {
    const char* label;
    const char* operation;
    bool classRemoved;
    bool libraryRemoved;
  } cases[] = {
      {"the module's path", "GetModuleFileNameA", false, false},
      {"the type library", "LoadTypeLib", true, false},
      {"the automation library", "LoadLibraryA", true, false},
      {"its UnRegisterTypeLib", "GetProcAddress", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(module_.registerServer(), S_OK);
    // LoadTypeLib fails twice: the module's own library and the file beside it.
    PvInjectFault(c.operation, 0, 2);
    EXPECT_EQ(module_.unregisterServer(), S_OK);
    PvClearFaults();
    EXPECT_EQ(KeyExists(classKey), !c.classRemoved);
    EXPECT_EQ(KeyExists(libraryKey), !c.libraryRemoved);
    EXPECT_EQ(module_.unregisterServer(), S_OK);
    EXPECT_EQ(ReadFile(registry_), baseline_);
  }
}

TEST_F(RegistrationTest, AnUnreadableRegistryFailsRegistrationAndIsLeftAlone) {
  const std::string broken = "this is no registry file\n[HKEY_CLASSES_ROOT\\";
  {
    std::ofstream out(registry_, std::ios::binary | std::ios::trunc);
    out << broken;
  }
  const HRESULT result = module_.registerServer();
  EXPECT_TRUE(FAILED(result)) << std::hex << result;
  EXPECT_EQ(module_.unregisterServer(), S_OK) << "removal always succeeds";
  EXPECT_EQ(ReadFile(registry_), broken);
  fs::remove(registry_);
}

TEST_F(RegistrationTest, CoCreateInstanceFindsTheRegisteredClassByClsidAndByProgId) {
  IPlayer* player = nullptr;
  EXPECT_EQ(CoCreateInstance(kPlayerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPlayer,
                             reinterpret_cast<void**>(&player)),
            REGDB_E_CLASSNOTREG)
      << "not registered yet";
  ASSERT_EQ(module_.registerServer(), S_OK);

  for (const char* progId : {"PictavoModule.Player", "PictavoModule.Player.1"}) {
    SCOPED_TRACE(progId);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(Wide(progId).c_str(), &clsid), S_OK);
    EXPECT_EQ(GuidText(clsid), kPlayerClassText);
  }
  ASSERT_EQ(CoCreateInstance(kPlayerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPlayer,
                             reinterpret_cast<void**>(&player)),
            S_OK);
  ASSERT_NE(player, nullptr);
  // The player came from this very module: it counts there.
  EXPECT_EQ(module_.canUnloadNow(), S_FALSE);
  IPlayerInfo* info = nullptr;
  ASSERT_EQ(player->QueryInterface(IID_IPlayerInfo, reinterpret_cast<void**>(&info)), S_OK);
  BSTR filter = nullptr;
  EXPECT_EQ(info->GetImageFilters(&filter), S_OK);
  SysFreeString(filter);
  info->Release();
  EXPECT_EQ(player->Release(), 0u);
}

}  // namespace

// ---- Registration with every platform call failed in turn ----

namespace {

// The platform's operations that registration may call.
constexpr const char* kRegistrationOperations[] = {
    "RegCloseKey", "RegCreateKeyExA", "RegDeleteKeyA", "RegDeleteValueA", "RegEnumKeyExA", "RegOpenKeyExA",
    "RegQueryValueExA", "RegSetValueExA", "RegisterTypeLib", "UnRegisterTypeLib", "LoadTypeLib", "PvRegistrarRun",
    "GetModuleFileNameA", "GetModuleHandleA", "FindResourceA", "LoadResource", "LockResource", "SizeofResource",
    "FreeResource", "StringFromCLSID", "StringFromGUID2", "CLSIDFromString", "CoTaskMemAlloc", "CoTaskMemFree",
    "CoTaskMemRealloc", "SysAllocString", "SysAllocStringByteLen", "SysAllocStringLen", "SysFreeString",
    "MultiByteToWideChar", "WideCharToMultiByte", "GlobalAlloc", "GlobalLock", "GlobalUnlock", "GlobalFree",
    "CoInitialize", "CoInitializeEx", "CoUninitialize"};

}  // namespace

// Each call of a registration failed in turn: DllRegisterServer then either succeeds and has written
// everything, or fails and leaves the registry file as it was. DllUnregisterServer always succeeds and
// takes away what it can; what a failed call left behind, the next removal takes away.
TEST_F(RegistrationTest, EveryFailedCallLeavesTheRegistryAsItWasOrWhole) {
  struct Step {
    const char* label;
    bool registering;
  };
  for (const Step& step : {Step{"register", true}, Step{"unregister", false}}) {
    SCOPED_TRACE(step.label);
    const auto run = [&] { return step.registering ? module_.registerServer() : module_.unregisterServer(); };
    // Unregistering starts from a registered module.
    const auto prepare = [&] {
      WriteTextFile(registry_, baseline_);
      if (!step.registering) {
        ASSERT_EQ(module_.registerServer(), S_OK);
      }
    };
    prepare();
    const std::string before = ReadFile(registry_);
    PvResetCallCounts();
    ASSERT_EQ(run(), S_OK);
    const std::string whole = ReadFile(registry_);
    ASSERT_NE(whole, before);
    std::vector<unsigned> counts;
    for (const char* operation : kRegistrationOperations) counts.push_back(PvCallCount(operation));

    int runs = 0;
    int failures = 0;
    for (size_t k = 0; k < std::size(kRegistrationOperations); ++k) {
      for (unsigned call = 0; call < counts[k]; ++call) {
        prepare();
        PvInjectFault(kRegistrationOperations[k], call, 1);
        const HRESULT hr = run();
        PvClearFaults();
        ++runs;
        const std::string after = ReadFile(registry_);
        const std::string what = std::string(kRegistrationOperations[k]) + " call " + std::to_string(call);
        if (step.registering) {
          if (hr == S_OK) {
            EXPECT_EQ(after, whole) << what << ": success with a registry half written";
          } else {
            ++failures;
            EXPECT_EQ(after, before) << what << ": a failed registration changed the registry";
          }
        } else {
          EXPECT_EQ(hr, S_OK) << what;
          if (after != whole) ++failures;
          EXPECT_EQ(module_.unregisterServer(), S_OK);
          EXPECT_EQ(ReadFile(registry_), whole) << what << ": a second removal left something behind";
        }
      }
    }
    EXPECT_GT(failures, 0) << "no failed call changed the outcome";
    std::printf("[ sweep    ] %s: %d runs, each with one call failed, %d of them not done at once\n", step.label,
                runs, failures);
  }
}
