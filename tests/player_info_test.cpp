// The player's two other interfaces as the host reaches them, through QueryInterface and their own
// vtables: the file filters of IPlayerInfo, the title of IMessageInfo and the methods of both that
// fail without writing anything, and the interface table of QueryInterface.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/platform_probes.h"
#include "player/IPlayer.h"
#include "player/Player.h"
#include "tests/support/bmp_file.h"
#include "tests/support/picture_files.h"
#include "text/TextConvert.h"

namespace {

namespace fs = std::filesystem;

using WideText = std::basic_string<OLECHAR>;

constexpr char kImageFilter[] = "*.JPG;*.JPEG;*.JFIF;*.GIF;*.BMP;*.PNG;*.OBM;*.OTB;*.WBMP;*.WBM;";

WideText Widen(const std::string& text) {
  WCHAR* wide = MultiToWideAlloc(text.c_str(), CP_ACP);
  WideText result = wide ? WideText(wide) : WideText();
  delete[] wide;
  return result;
}

std::string Narrow(const OLECHAR* text, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) out += text[i] < 0x80 ? char(text[i]) : '?';
  return out;
}

// A BSTR that the test owns, freed at the end of the scope.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::string& text) : value_(SysAllocString(Widen(text).c_str())) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }
  BSTR* out() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }

 private:
  BSTR value_ = nullptr;
};

// A value that a failing method must leave in place.
BSTR Untouched() { return reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x5A5A5A5A)); }

// A player reached the way a host reaches it: made, counted once, and asked for its two other
// interfaces. Ends with every reference given back and no bitmap left.
class PlayerInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bitmapsAtStart_ = PvLiveObjects(OBJ_BITMAP);
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("pictavo-player-info-test-" + std::to_string(random()));
    fs::create_directories(dir_);
    player_ = new CPlayer();
    player_->AddRef();
    ASSERT_EQ(player_->QueryInterface(IID_IPlayerInfo, reinterpret_cast<void**>(&info_)), S_OK);
    ASSERT_EQ(player_->QueryInterface(IID_IMessageInfo, reinterpret_cast<void**>(&message_)), S_OK);
    asPlayer_ = player_;
  }

  void TearDown() override {
    if (info_ != nullptr) info_->Release();
    if (message_ != nullptr) message_->Release();
    if (player_ != nullptr) {
      EXPECT_EQ(asPlayer_->Release(), 0u);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsAtStart_) << "bitmaps left after the player went";
  }

  // Writes a small BMP file at `name` under the temporary folder (folders made as needed) and returns
  // its full path, or "" when the file system takes no such name. The name's bytes are kept as they
  // are: MinGW's std::filesystem::path changes bytes beyond ASCII on their way through it.
  std::string TryWritePicture(const std::string& name) {
    const std::string path = dir_.string() + "/" + name;
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    const bool written = pv::test::WriteFileBytes(path, pv::test::Bmp24(4, 3, [](int x, int y) {
      return RGB(x * 40, y * 60, 90);
    }));
    return written ? path : std::string();
  }

  std::string WritePicture(const std::string& name) {
    const std::string path = TryWritePicture(name);
    EXPECT_FALSE(path.empty()) << "cannot write " << name;
    return path;
  }

  // Opens `path`; its title is `title` converted to wide text.
  void ExpectTitleOf(const std::string& path, const std::string& title) {
    ASSERT_EQ(Open(path), S_OK);
    Bstr got;
    ASSERT_EQ(message_->GetTitle(got.out()), S_OK);
    ASSERT_NE(got.get(), nullptr);
    EXPECT_EQ(SysStringLen(got.get()), Widen(title).size());
    EXPECT_EQ(WideText(got.get()), Widen(title)) << "title " << Narrow(got.get(), SysStringLen(got.get()));
  }

  HRESULT Open(const std::string& path) {
    Bstr name(path);
    BYTE fileType = 0;
    ULONG error = 99;
    return asPlayer_->OpenFile(name.get(), &fileType, &error);
  }

  fs::path dir_;
  CPlayer* player_ = nullptr;
  IPlayer* asPlayer_ = nullptr;
  IPlayerInfo* info_ = nullptr;
  IMessageInfo* message_ = nullptr;
  unsigned bitmapsAtStart_ = 0;
};

// ---- IPlayerInfo ----

struct FilterCase {
  const char* label;
  HRESULT (STDMETHODCALLTYPE IPlayerInfo::*method)(BSTR*);
  const char* text;
};

const FilterCase kFilterCases[] = {
    {"GetAudioFilters", &IPlayerInfo::GetAudioFilters, ""},
    {"GetImageFilters", &IPlayerInfo::GetImageFilters, kImageFilter},
    {"GetVideoFilters", &IPlayerInfo::GetVideoFilters, ""},
    {"GetMessageFilters", &IPlayerInfo::GetMessageFilters, ""},
};

TEST_F(PlayerInfoTest, FiltersAreNewStringsOfTheirExactText) {
  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(c.label);
    Bstr first;
    Bstr second;
    ASSERT_EQ((info_->*c.method)(first.out()), S_OK);
    ASSERT_EQ((info_->*c.method)(second.out()), S_OK);
    // An empty filter is an empty string, not a null one.
    ASSERT_NE(first.get(), nullptr);
    EXPECT_NE(first.get(), second.get()) << "each call hands out a string of its own";
    const std::string want = c.text;
    ASSERT_EQ(SysStringLen(first.get()), want.size());
    EXPECT_EQ(Narrow(first.get(), SysStringLen(first.get())), want);
    EXPECT_EQ(first.get()[want.size()], OLECHAR('\0'));
  }
}

TEST_F(PlayerInfoTest, TheImageFilterHasItsSixtyThreeCharactersAndClosingSemicolon) {
  Bstr filter;
  ASSERT_EQ(info_->GetImageFilters(filter.out()), S_OK);
  ASSERT_EQ(SysStringLen(filter.get()), 63u);
  EXPECT_EQ(filter.get()[62], OLECHAR(';'));
}

TEST_F(PlayerInfoTest, FiltersFailForANullPlace) {
  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ((info_->*c.method)(nullptr), E_FAIL);
  }
}

// No memory for the string fails like a null place: nothing is written.
TEST_F(PlayerInfoTest, NoStringIsNoSuccess) {
  PV_NEEDS_PROBES();
  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(c.label);
    BSTR filter = Untouched();
    PvInjectFault("SysAllocString", 0, 1);
    EXPECT_EQ((info_->*c.method)(&filter), E_FAIL);
    PvClearFaults();
    EXPECT_EQ(filter, Untouched());
  }
  ASSERT_EQ(Open(WritePicture("title.bmp")), S_OK);
  BSTR title = Untouched();
  PvInjectFault("SysAllocString", 0, 1);
  EXPECT_EQ(message_->GetTitle(&title), E_FAIL);
  PvClearFaults();
  EXPECT_EQ(title, Untouched());
}

TEST_F(PlayerInfoTest, IsTypeSupportedFailsEvenForTheFilterEntries) {
  for (const char* type : {"*.JPG", "*.GIF", "JPG", ".png", "*.JPG;*.JPEG;", kImageFilter, ""}) {
    SCOPED_TRACE(type);
    Bstr fileType(type);
    EXPECT_EQ(info_->IsTypeSupported(fileType.get()), E_FAIL);
  }
  EXPECT_EQ(info_->IsTypeSupported(nullptr), E_FAIL);
}

// ---- IMessageInfo: the title ----

TEST_F(PlayerInfoTest, TitleIsTheOpenFilesNameWithoutItsDirectory) {
  struct Case {
    const char* label;
    const char* file;   // written under the temporary folder
    const char* title;  // what follows the last backslash or slash of the full path
  };
  const Case cases[] = {
      {"after a slash", "cat.bmp", "cat.bmp"},
      // A backslash separates folders on Windows; on our platform's file system it is part of a name,
      // and the module still takes it for a separator.
      {"after a backslash", "pics\\dog.bmp", "dog.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectTitleOf(WritePicture(c.file), c.title);
  }
}

// Multibyte text converts to wide through the ANSI code page.
TEST_F(PlayerInfoTest, TitleBeyondAsciiIsConvertedToWideText) {
  const std::string name = "k\xC3\xA4tzchen.bmp";
  const std::string path = TryWritePicture(name);
#if defined(_WIN32)
  // Wine in the C locale makes no file whose name goes beyond ASCII.
  if (path.empty()) GTEST_SKIP() << "the file system here takes no name beyond ASCII";
#endif
  ASSERT_FALSE(path.empty()) << "cannot write " << name;
  ExpectTitleOf(path, name);
}

TEST_F(PlayerInfoTest, NoTitleWithoutAnOpenFileOrItsName) {
  BSTR title = Untouched();
  {
    SCOPED_TRACE("before any OpenFile");
    EXPECT_EQ(message_->GetTitle(&title), E_FAIL);
    EXPECT_EQ(title, Untouched());
  }
  {
    SCOPED_TRACE("a null place, with a file open");
    ASSERT_EQ(Open(WritePicture("open.bmp")), S_OK);
    EXPECT_EQ(message_->GetTitle(nullptr), E_FAIL);
  }
  {
    SCOPED_TRACE("after CloseFile");
    ASSERT_EQ(asPlayer_->CloseFile(), S_OK);
    EXPECT_EQ(message_->GetTitle(&title), E_FAIL);
    EXPECT_EQ(title, Untouched());
  }
  {
    SCOPED_TRACE("after an OpenFile that no decoder could load");
    const std::string path = (dir_ / "noise.bmp").string();
    ASSERT_TRUE(pv::test::WriteFileBytes(path, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}));
    EXPECT_EQ(Open(path), E_FAIL);
    EXPECT_EQ(message_->GetTitle(&title), E_FAIL);
    EXPECT_EQ(title, Untouched());
  }
  {
    SCOPED_TRACE("after an OpenFile without a name: an empty store");
    BYTE fileType = 0;
    ULONG error = 99;
    EXPECT_EQ(asPlayer_->OpenFile(nullptr, &fileType, &error), E_FAIL);
    ASSERT_NE(player_->baseName, nullptr);
    EXPECT_EQ(message_->GetTitle(&title), E_FAIL);
    EXPECT_EQ(title, Untouched());
  }
}

// A name with no separator loads all the same, but leaves the base name, and so the title, empty. The
// picture is a PNG, which the module reads itself by a relative name: the system decoder takes only a
// full path on Windows.
TEST_F(PlayerInfoTest, NoTitleForANameWithoutADirectory) {
  ASSERT_TRUE(pv::test::WriteFileBytes(
      (dir_ / "here.png").string(), pv::test::PngBytes(pv::test::Painted(4, 3, [](int, int) { return 0x5080B0u; }))));
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const HRESULT opened = Open("here.png");
  fs::current_path(previous);
  ASSERT_EQ(opened, S_OK);
  ASSERT_NE(player_->imageStore, nullptr);
  BSTR title = Untouched();
  EXPECT_EQ(message_->GetTitle(&title), E_FAIL);
  EXPECT_EQ(title, Untouched());
}

// ---- IMessageInfo: what a picture does not have ----

TEST_F(PlayerInfoTest, MessageMethodsFailAndWriteNothing) {
  ASSERT_EQ(Open(WritePicture("message.bmp")), S_OK);
  using Recipients = HRESULT (STDMETHODCALLTYPE IMessageInfo::*)(BSTR*, BSTR*, BSTR*, SHORT*);
  const struct {
    const char* label;
    Recipients method;
  } recipients[] = {
      {"GetNextRecipient", &IMessageInfo::GetNextRecipient},
      {"GetNextCC", &IMessageInfo::GetNextCC},
      {"GetNextBCC", &IMessageInfo::GetNextBCC},
  };
  for (const auto& c : recipients) {
    SCOPED_TRACE(c.label);
    BSTR name = Untouched(), email = Untouched(), number = Untouched();
    SHORT index = 3;
    EXPECT_EQ((message_->*c.method)(&name, &email, &number, &index), E_FAIL);
    EXPECT_EQ(name, Untouched());
    EXPECT_EQ(email, Untouched());
    EXPECT_EQ(number, Untouched());
    EXPECT_EQ(index, 3) << "Index unchanged";
    EXPECT_EQ((message_->*c.method)(nullptr, nullptr, nullptr, nullptr), E_FAIL);
  }

  BSTR name = Untouched(), email = Untouched(), number = Untouched();
  EXPECT_EQ(message_->GetSender(&name, &email, &number), E_FAIL);
  EXPECT_EQ(name, Untouched());
  EXPECT_EQ(email, Untouched());
  EXPECT_EQ(number, Untouched());

  LONG flag = 7;
  EXPECT_EQ(message_->HasAttachments(&flag), E_FAIL);
  EXPECT_EQ(message_->IsMessageFileOpen(&flag), E_FAIL);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(message_->HasAttachments(nullptr), E_FAIL);
  EXPECT_EQ(message_->IsMessageFileOpen(nullptr), E_FAIL);

  // Nothing is extracted anywhere: the target folder stays empty.
  const fs::path target = dir_ / "extract";
  fs::create_directories(target);
  Bstr path(target.string());
  EXPECT_EQ(message_->ExtractFiles(path.get()), E_FAIL);
  EXPECT_EQ(message_->ExtractBody(path.get()), E_FAIL);
  EXPECT_EQ(message_->ExtractFiles(nullptr), E_FAIL);
  EXPECT_TRUE(fs::is_empty(target));

  // None of them changed the session.
  Bstr title;
  ASSERT_EQ(message_->GetTitle(title.out()), S_OK);
  EXPECT_EQ(WideText(title.get()), Widen("message.bmp"));
}

// ---- QueryInterface ----

TEST_F(PlayerInfoTest, EveryInterfaceAnswersTheSameTable) {
  IPlayer* const asPlayer = player_;
  IMessageInfo* const asMessage = player_;
  IPlayerInfo* const asInfo = player_;
  ASSERT_NE(static_cast<void*>(asMessage), static_cast<void*>(asPlayer));
  ASSERT_NE(static_cast<void*>(asInfo), static_cast<void*>(asMessage));
  EXPECT_EQ(info_, asInfo);
  EXPECT_EQ(message_, asMessage);

  const struct {
    const char* label;
    IUnknown* from;
  } sources[] = {{"from IPlayer", asPlayer}, {"from IMessageInfo", asMessage}, {"from IPlayerInfo", asInfo}};
  const struct {
    const char* label;
    const IID* iid;
    void* want;
  } answers[] = {
      {"IUnknown is the IPlayer pointer", &IID_IUnknown, asPlayer},
      {"IPlayer", &IID_IPlayer, asPlayer},
      {"IMessageInfo", &IID_IMessageInfo, asMessage},
      {"IPlayerInfo", &IID_IPlayerInfo, asInfo},
  };
  const ULONG count = player_->refCount;
  for (const auto& source : sources) {
    SCOPED_TRACE(source.label);
    for (const auto& answer : answers) {
      SCOPED_TRACE(answer.label);
      void* out = nullptr;
      ASSERT_EQ(source.from->QueryInterface(*answer.iid, &out), S_OK);
      EXPECT_EQ(out, answer.want);
      EXPECT_EQ(player_->refCount, count + 1) << "one reference added";
      static_cast<IUnknown*>(out)->Release();
    }
    void* out = &out;
    EXPECT_EQ(source.from->QueryInterface(IID_IPicture, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr) << "cleared for an unknown id";
    EXPECT_EQ(source.from->QueryInterface(IID_IMessageInfo, nullptr), E_POINTER);
    EXPECT_EQ(player_->refCount, count);
  }
}

// The last reference may go through any of the three interfaces.
TEST(PlayerInfoObject, ReleaseThroughAnyInterfaceDestroysTheObject) {
  const unsigned bitmaps = PvLiveObjects(OBJ_BITMAP);
  CPlayer* player = new CPlayer();
  player->AddRef();
  IPlayerInfo* info = nullptr;
  ASSERT_EQ(player->QueryInterface(IID_IPlayerInfo, reinterpret_cast<void**>(&info)), S_OK);
  EXPECT_EQ(static_cast<IPlayer*>(player)->Release(), 1u);
  EXPECT_EQ(info->Release(), 0u);
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmaps);
}

}  // namespace
