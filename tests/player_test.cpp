// The player object and its file session: OpenFile's argument checks and their order, the base name,
// the file information record, closing, the window and rectangle setters, ReDraw with its cache, the
// stubs, IUnknown, and that nothing is left behind when the player goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/platform_probes.h"
#include "player/FileName.h"
#include "player/IPlayer.h"
#include "player/PlayTime.h"
#include "player/Player.h"
#include "tests/support/bmp_file.h"
#include "tests/support/picture_files.h"
#include "text/TextConvert.h"

// Allocation faults: the next nothrow allocation of exactly the armed size and form fails. OpenFile
// makes its name buffer (an array) and its store (a single object) with nothrow new, so this reaches
// both of its out-of-memory paths; everything else is allocated as usual.
namespace {

struct AllocationFault {
  size_t bytes = 0;
  bool array = false;
  bool armed = false;
};
AllocationFault allocationFault;

bool TakeAllocationFault(size_t bytes, bool array) {
  if (!allocationFault.armed || allocationFault.bytes != bytes || allocationFault.array != array) return false;
  allocationFault.armed = false;
  return true;
}

void ArmAllocationFault(size_t bytes, bool array) { allocationFault = {bytes, array, true}; }

}  // namespace

// Through the ordinary allocation functions, so that every block is freed by its matching delete.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (TakeAllocationFault(bytes, false)) return nullptr;
  try {
    return ::operator new(bytes);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  if (TakeAllocationFault(bytes, true)) return nullptr;
  try {
    return ::operator new[](bytes);
  } catch (...) {
    return nullptr;
  }
}

namespace {

namespace fs = std::filesystem;

constexpr BYTE kFileTypeUntouched = 0xAB;
constexpr ULONG kErrorUntouched = 77;
constexpr int kPictureWidth = 30;
constexpr int kPictureHeight = 20;
constexpr int kWindowWidth = 200;
constexpr int kWindowHeight = 150;
constexpr char kWindowClass[] = "PictavoPlayerTest";

// A picture in which neighbouring pixels differ in every channel.
uint32_t PatternPixel(int x, int y) { return RGB(x * 8 + 3, y * 12 + 5, (x + y) * 3 + 7); }
// What the window shows before the player draws: no pixel of the pattern has this colour.
constexpr COLORREF kBackground = RGB(250, 0, 250);

using WideText = std::basic_string<OLECHAR>;

WideText Widen(const std::string& text) {
  WCHAR* wide = MultiToWideAlloc(text.c_str(), CP_ACP);
  WideText result = wide ? WideText(wide) : WideText();
  delete[] wide;
  return result;
}

std::string Narrow(BSTR text) {
  char* multi = WideToMultiAlloc(text, CP_ACP);
  std::string result = multi ? std::string(multi) : std::string();
  delete[] multi;
  return result;
}

// A BSTR freed at the end of the scope.
class Bstr {
 public:
  explicit Bstr(const std::string& text) : value_(SysAllocString(Widen(text).c_str())) {}
  explicit Bstr(const WideText& text) : value_(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// The file information record with its strings, released as the host releases them.
class FileInfo {
 public:
  ~FileInfo() { Free(); }
  FileInfoStruct_s** out() {
    Free();
    return &info_;
  }
  const FileInfoStruct_s* operator->() const { return info_; }
  const FileInfoStruct_s* get() const { return info_; }

 private:
  void Free() {
    if (info_ == nullptr) return;
    SysFreeString(info_->videoName);
    SysFreeString(info_->audioName);
    CoTaskMemFree(info_);
    info_ = nullptr;
  }
  FileInfoStruct_s* info_ = nullptr;
};

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Every test gets a temporary folder, a host window and a player, and ends with the player released,
// the window destroyed and no bitmap or device context left over.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PvClearFaults();
    allocationFault = {};
    bitmapsAtStart_ = PvLiveObjects(OBJ_BITMAP);
    memoryDcsAtStart_ = PvLiveObjects(OBJ_MEMDC);
    dcsAtStart_ = PvLiveObjects(OBJ_DC);
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("pictavo-player-test-" + std::to_string(random()));
    fs::create_directories(dir_);
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = TestWindowProc;
      wc.lpszClassName = kWindowClass;
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // A pop-up window has no frame, so its client area is the size asked for on every platform. It is
    // shown before anything is drawn: on Windows a hidden window has no visible region, and whatever is
    // drawn into it is clipped away.
    window_ = CreateWindowExA(0, kWindowClass, "player", WS_POPUP, 0, 0, kWindowWidth, kWindowHeight, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    FillWindow();
    player_ = NewPlayer();
  }

  void TearDown() override {
    if (player_ != nullptr) {
      EXPECT_EQ(player_->Release(), 0u);
      player_ = nullptr;
    }
    if (window_ != nullptr) DestroyWindow(window_);
    PvClearFaults();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsAtStart_) << "bitmaps left after the player went";
    EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcsAtStart_) << "memory DCs left";
    EXPECT_EQ(PvLiveObjects(OBJ_DC), dcsAtStart_) << "window DCs left";
  }

  virtual CPlayer* NewPlayer() {
    CPlayer* player = new CPlayer();
    player->AddRef();
    return player;
  }

  // Writes the test pattern as a BMP file at `name` under the temporary folder (folders made as
  // needed) and returns its full path.
  std::string WritePicture(const std::string& name, int width = kPictureWidth, int height = kPictureHeight) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(pv::test::WriteFileBytes(path.string(), pv::test::Bmp24(width, height, PatternPixel)));
    return path.string();
  }

  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(pv::test::WriteFileBytes(path, bytes));
    return path;
  }

  // OpenFile as a host calls it; returns the HRESULT and leaves the error value in `error`.
  HRESULT Open(const std::string& path, ULONG* error) {
    Bstr name(path);
    BYTE fileType = kFileTypeUntouched;
    const HRESULT hr = player_->OpenFile(name.get(), &fileType, error);
    EXPECT_EQ(fileType, kFileTypeUntouched) << "OpenFile wrote through FileType";
    return hr;
  }

  // Opens the test pattern, which must succeed.
  void OpenPicture(const std::string& name = "picture.bmp") {
    ULONG error = kErrorUntouched;
    ASSERT_EQ(Open(WritePicture(name), &error), S_OK);
    ASSERT_EQ(error, 0u);
  }

  unsigned LiveBitmaps() const { return PvLiveObjects(OBJ_BITMAP) - bitmapsAtStart_; }

  // Paints the whole client area in kBackground.
  void FillWindow() {
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr) << "GetDC of the window";
    HBRUSH brush = CreateSolidBrush(kBackground);
    const RECT all{0, 0, kWindowWidth, kWindowHeight};
    EXPECT_NE(FillRect(dc, &all, brush), 0);
    DeleteObject(brush);
    ReleaseDC(window_, dc);
  }

  // Compares width x height pixels of the window's client area from (left, top) on with want(x, y),
  // counted from that corner; prints the first differing pixels.
  void ExpectWindowShows(int left, int top, int width, int height, const std::function<COLORREF(int, int)>& want,
                         const char* what) {
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr) << "GetDC of the window";
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const COLORREF got = GetPixel(dc, left + x, top + y);
        if (got != want(x, y) && ++mismatches <= 8) {
          ADD_FAILURE() << "window pixel (" << left + x << ", " << top + y << ") is 0x" << std::hex << got << ", "
                        << what << " pixel (" << std::dec << x << ", " << y << ") is 0x" << std::hex << want(x, y);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "pixels differing from the " << what;
    ReleaseDC(window_, dc);
  }

  // The test pattern at its own size at (left, top).
  void ExpectPatternInWindow(int left, int top) {
    ExpectWindowShows(left, top, kPictureWidth, kPictureHeight, PatternPixel, "picture");
  }

  // Nothing was drawn since FillWindow.
  void ExpectWindowUntouched() {
    ExpectWindowShows(0, 0, kWindowWidth, kWindowHeight, [](int, int) { return kBackground; }, "background");
  }

  fs::path dir_;
  HWND window_ = nullptr;
  CPlayer* player_ = nullptr;
  unsigned bitmapsAtStart_ = 0;
  unsigned memoryDcsAtStart_ = 0;
  unsigned dcsAtStart_ = 0;
};

// ---- OpenFile and CloseFile ----

struct RejectedOpen {
  const char* label;
  bool nullName;
  bool emptyName;
  bool nullFileType;
  bool nullError;
};

class OpenFileRejects : public PlayerTest, public ::testing::WithParamInterface<RejectedOpen> {};

TEST_P(OpenFileRejects, ClosesThePreviousFileAndKeepsAnEmptyStore) {
  const RejectedOpen& c = GetParam();
  OpenPicture();
  ASSERT_EQ(player_->imageStore->GetFrameCount(0), 1) << "the previous file is open";

  Bstr path(WritePicture("second.bmp"));
  Bstr empty(WideText{});
  BSTR name = c.nullName ? nullptr : c.emptyName ? empty.get() : path.get();
  BYTE fileType = kFileTypeUntouched;
  ULONG error = kErrorUntouched;
  EXPECT_EQ(player_->OpenFile(name, c.nullFileType ? nullptr : &fileType, c.nullError ? nullptr : &error), E_FAIL);

  EXPECT_EQ(error, c.nullError ? kErrorUntouched : kOpenFileNoName);
  EXPECT_EQ(fileType, kFileTypeUntouched);
  EXPECT_EQ(LiveBitmaps(), 0u) << "the previous file's bitmaps are gone";
  ASSERT_NE(player_->imageStore, nullptr) << "an empty store stays";
  EXPECT_EQ(player_->imageStore->GetFrameCount(0), 0);
  ASSERT_NE(player_->baseName, nullptr);
  EXPECT_STREQ(player_->baseName, "");
  FileInfo info;
  EXPECT_EQ(player_->GetInputFileInfo(info.out()), E_FAIL);
  EXPECT_EQ(info.get(), nullptr);
  EXPECT_EQ(player_->ReDraw(), E_FAIL);
  EXPECT_EQ(player_->CloseFile(), S_OK);
  EXPECT_EQ(player_->imageStore, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Arguments, OpenFileRejects,
                         ::testing::Values(RejectedOpen{"NullErrorPointer", false, false, false, true},
                                           RejectedOpen{"NullFileType", false, false, true, false},
                                           RejectedOpen{"NullName", true, false, false, false},
                                           RejectedOpen{"EmptyName", false, true, false, false},
                                           RejectedOpen{"NullNameAndNullError", true, false, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlayerTest, StillPictureOpensWithOneFrameAndItsFileInformation) {
  OpenPicture("still.bmp");
  EXPECT_EQ(player_->frameCount, 1);
  EXPECT_EQ(player_->totalTime, 0u);
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);

  FileInfo info;
  ASSERT_EQ(player_->GetInputFileInfo(info.out()), S_OK);
  ASSERT_NE(info.get(), nullptr);
  EXPECT_EQ(info->playbackTime, 0u);
  EXPECT_EQ(info->videoExists, 1);
  EXPECT_EQ(info->audioExists, 0);
  ASSERT_NE(info->videoName, nullptr);
  EXPECT_EQ(Narrow(info->videoName), "still.bmp");
  EXPECT_EQ(SysStringLen(info->videoName), 9u);
  ASSERT_NE(info->audioName, nullptr) << "an empty BSTR, not a null one";
  EXPECT_EQ(SysStringLen(info->audioName), 0u);
  EXPECT_EQ(info->videoFrameRate, 0.0);
  EXPECT_EQ(info->imageWidth, kPictureWidth);
  EXPECT_EQ(info->imageHeight, kPictureHeight);
  EXPECT_EQ(info->audioSamplingRate, 0u);
  EXPECT_EQ(info->audioChannels, 0);
  EXPECT_EQ(info->fastFwdOK, 0);
  EXPECT_EQ(info->rewindOK, 0);
}

TEST_F(PlayerTest, OpeningAgainReplacesTheFileAndClosingClearsTheRectangleOnly) {
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture("first.bmp");
  ASSERT_EQ(player_->SetVideoWindowDimensions(0, 0, 40, 40), S_OK);
  ASSERT_NE(player_->imageStore->GetFrameBitmap(4, 0), nullptr) << "the scaled frame";

  OpenPicture("second.bmp");
  EXPECT_STREQ(player_->baseName, "second.bmp");
  EXPECT_EQ(player_->imageStore->GetFrameBitmap(4, 0), nullptr) << "a new store, without the old scaled frame";
  EXPECT_EQ(player_->destRect.right, 0) << "the rectangle is cleared by the close inside OpenFile";

  EXPECT_EQ(player_->CloseFile(), S_OK);
  EXPECT_EQ(player_->baseName, nullptr);
  EXPECT_EQ(player_->imageStore, nullptr);
  EXPECT_EQ(player_->hWnd, window_) << "the window survives the file";
  EXPECT_EQ(player_->frameCount, 1) << "the counters are kept";
  EXPECT_EQ(LiveBitmaps(), 0u);
  EXPECT_EQ(player_->CloseFile(), S_OK) << "closing twice is harmless";
}

TEST_F(PlayerTest, OpeningAgainKeepsOnlyTheNewPicturesBitmap) {
  PV_NEEDS_PROBES();
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture("first.bmp");
  ASSERT_EQ(player_->SetVideoWindowDimensions(0, 0, 40, 40), S_OK);
  const unsigned firstBitmaps = LiveBitmaps();

  OpenPicture("second.bmp");
  EXPECT_EQ(LiveBitmaps(), 1u) << "only the new picture; the old one and its scaled frame are gone";
  EXPECT_GT(firstBitmaps, LiveBitmaps());
  EXPECT_EQ(player_->CloseFile(), S_OK);
  EXPECT_EQ(LiveBitmaps(), 0u);
}

struct UnloadableFile {
  const char* label;
  std::vector<uint8_t> bytes;  // written to the file; no file at all when `missing`
  bool missing;
  bool directory = false;  // the path names a directory
};

class OpenFileNoDecoder : public PlayerTest, public ::testing::WithParamInterface<UnloadableFile> {};

TEST_P(OpenFileNoDecoder, GivesErrorTwoAndLeavesThePlayerClosed) {
  const UnloadableFile& c = GetParam();
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  ASSERT_EQ(player_->SetVideoWindowDimensions(1, 2, 3, 4), S_OK);

  const std::string path = c.directory ? dir_.string()
                           : c.missing ? (dir_ / "missing.bmp").string()
                                       : WriteBytes("unknown.bin", c.bytes);
  ULONG error = kErrorUntouched;
  EXPECT_EQ(Open(path, &error), E_FAIL);
  EXPECT_EQ(error, kOpenFileNotLoaded);
  EXPECT_EQ(player_->imageStore, nullptr);
  EXPECT_EQ(player_->baseName, nullptr);
  EXPECT_EQ(player_->destRect.left, 0);
  EXPECT_EQ(player_->destRect.bottom, 0);
  EXPECT_EQ(player_->frameCount, 0);
  EXPECT_EQ(LiveBitmaps(), 0u);
  FileInfo info;
  EXPECT_EQ(player_->GetInputFileInfo(info.out()), E_FAIL);
  EXPECT_EQ(player_->ReDraw(), E_FAIL);
  EXPECT_EQ(player_->CloseFile(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenFileNoDecoder,
                         ::testing::Values(UnloadableFile{"Text", {'h', 'e', 'l', 'l', 'o', '\n'}, false},
                                           UnloadableFile{"Empty", {}, false},
                                           UnloadableFile{"PngSignatureOnly", {0x89, 'P', 'N', 'G'}, false},
                                           UnloadableFile{"Missing", {}, true},
                                           UnloadableFile{"Directory", {}, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A name too long for any file still goes through the base name without overflowing its buffer.
TEST_F(PlayerTest, OverlongNameFailsToLoadCleanly) {
  ULONG error = kErrorUntouched;
  EXPECT_EQ(Open((dir_ / ("a\\" + std::string(400, 'n'))).string(), &error), E_FAIL);
  EXPECT_EQ(error, kOpenFileNotLoaded);
  EXPECT_EQ(player_->baseName, nullptr);
}

struct AllocationFailure {
  const char* label;
  size_t bytes;
  bool array;
  bool nullError;
};

class OpenFileOutOfMemory : public PlayerTest, public ::testing::WithParamInterface<AllocationFailure> {};

TEST_P(OpenFileOutOfMemory, KeepsNoHalfMadeSession) {
  const AllocationFailure& c = GetParam();
  OpenPicture();
  const std::string path = WritePicture("next.bmp");
  Bstr name(path);
  BYTE fileType = kFileTypeUntouched;

  // Armed only now, so that nothing before OpenFile takes the fault.
  ArmAllocationFault(c.bytes, c.array);
  ULONG error = kErrorUntouched;
  EXPECT_EQ(player_->OpenFile(name.get(), &fileType, c.nullError ? nullptr : &error), E_FAIL);
  EXPECT_FALSE(allocationFault.armed) << "the armed allocation was not made";
  EXPECT_EQ(error, c.nullError ? kErrorUntouched : kOpenFileNotLoaded);
  EXPECT_EQ(player_->baseName, nullptr);
  EXPECT_EQ(player_->imageStore, nullptr);
  EXPECT_EQ(LiveBitmaps(), 0u) << "the previous file is closed";
  FileInfo info;
  EXPECT_EQ(player_->GetInputFileInfo(info.out()), E_FAIL);
  EXPECT_EQ(player_->ReDraw(), E_FAIL);

  // With memory again the same file opens.
  error = kErrorUntouched;
  EXPECT_EQ(Open(path, &error), S_OK);
  EXPECT_EQ(error, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Allocations, OpenFileOutOfMemory,
    ::testing::Values(AllocationFailure{"NameBuffer", kBaseNameBytes, true, false},
                      AllocationFailure{"Store", sizeof(CZBitmapUtil), false, false},
                      AllocationFailure{"StoreWithNullError", sizeof(CZBitmapUtil), false, true}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- the base name ----

struct BaseNameCase {
  const char* label;
  const char* path;
  const char* baseName;
};

// The name buffer as OpenFile hands it over: exactly kBaseNameBytes, zero-filled, so that the
// sanitizer sees any write past it.
std::string BaseNameOf(const std::string& path) {
  std::vector<char> buffer(kBaseNameBytes, '\0');
  ExtractBaseName(path.c_str(), buffer.data());
  EXPECT_EQ(buffer.back(), '\0') << "the terminator stays in the buffer";
  return std::string(buffer.data());
}

TEST(ExtractBaseName, TakesWhatFollowsTheLastSeparatorOfEitherKind) {
  const std::string long259(259, 'x');
  const std::string long260(260, 'y');
  const std::string long400(400, 'z');
  const struct {
    const char* label;
    std::string path;
    std::string baseName;
  } cases[] = {
      {"backslashes", "C:\\pics\\cat.gif", "cat.gif"},
      {"slashes", "C:/pics/dog.png", "dog.png"},
      {"backslash last", "C:/pics\\sub/x\\owl.bmp", "owl.bmp"},
      {"slash last", "C:\\pics/sub\\x/bee.jpg", "bee.jpg"},
      {"no separator", "cat.gif", ""},
      {"only a leading backslash", "\\cat.gif", ""},
      {"only a leading slash", "/cat.gif", ""},
      {"separator second", "a\\cat.gif", "cat.gif"},
      {"trailing separator", "C:\\pics\\", ""},
      {"empty", "", ""},
      {"259 bytes kept whole", "C:\\" + long259, long259},
      {"260 bytes cut to 259", "C:\\" + long260, long260.substr(0, 259)},
      {"400 bytes cut to 259", "C:/" + long400, long400.substr(0, 259)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(BaseNameOf(c.path), c.baseName);
  }
}

struct OpenedName {
  const char* label;
  const char* relativePath;  // opened relative to the temporary folder, which is made current
  const char* baseName;      // "" for an empty base name
};

// Cases that open a name relative to the temporary folder, made the current folder.
class RelativeNameTest : public PlayerTest {
 protected:
  void TearDown() override {
    if (!previousDir_.empty()) fs::current_path(previousDir_);
    PlayerTest::TearDown();
  }
  void EnterFolder() {
    previousDir_ = fs::current_path();
    fs::current_path(dir_);
  }
  fs::path previousDir_;
};

class OpenFileBaseName : public RelativeNameTest, public ::testing::WithParamInterface<OpenedName> {};

// The picture is a PNG, which the module reads itself, by whatever name the C library opens; the
// base name does not depend on the decoder.
TEST_P(OpenFileBaseName, IsKeptAndReportedAsTheVideoName) {
  const OpenedName& c = GetParam();
  const fs::path path = dir_ / c.relativePath;
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(pv::test::WriteFileBytes(
      path.string(), pv::test::PngBytes(pv::test::Painted(kPictureWidth, kPictureHeight, [](int, int) {
        return 0x336699u;
      }))));
  EnterFolder();

  ULONG error = kErrorUntouched;
  ASSERT_EQ(Open(c.relativePath, &error), S_OK);
  EXPECT_EQ(error, 0u);
  ASSERT_NE(player_->baseName, nullptr);
  EXPECT_STREQ(player_->baseName, c.baseName);
  EXPECT_EQ(player_->frameCount, 1) << "the file is loaded whatever its base name";
  FileInfo info;
  ASSERT_EQ(player_->GetInputFileInfo(info.out()), S_OK);
  if (*c.baseName == '\0') {
    EXPECT_EQ(info->videoName, nullptr) << "an empty base name gives a null BSTR";
  } else {
    ASSERT_NE(info->videoName, nullptr);
    EXPECT_EQ(Narrow(info->videoName), c.baseName);
  }
  EXPECT_NE(info->audioName, nullptr);
}

#if defined(_WIN32)
// Both separators make folders on Windows. A leading one names the root of the drive, where the test
// writes nothing: that name is left to ExtractBaseName's own cases.
INSTANTIATE_TEST_SUITE_P(Paths, OpenFileBaseName,
                         ::testing::Values(OpenedName{"Backslashes", "pics\\cat.gif", "cat.gif"},
                                           OpenedName{"Slashes", "pics/dog.png", "dog.png"},
                                           OpenedName{"Mixed", "pics/sub\\bird.jpg", "bird.jpg"},
                                           OpenedName{"NoSeparator", "cat.gif", ""}),
                         [](const auto& info) { return std::string(info.param.label); });
#else
// Backslashes name no folder on this file system, so "C:\pics\cat.gif" is one file in the current
// folder; a slash in a path does make folders.
INSTANTIATE_TEST_SUITE_P(Paths, OpenFileBaseName,
                         ::testing::Values(OpenedName{"Backslashes", "C:\\pics\\cat.gif", "cat.gif"},
                                           OpenedName{"Slashes", "C:/pics/dog.png", "dog.png"},
                                           OpenedName{"Mixed", "C:\\pics/sub\\bird.jpg", "bird.jpg"},
                                           OpenedName{"NoSeparator", "cat.gif", ""},
                                           OpenedName{"OnlyLeadingSeparator", "\\cat.gif", ""}),
                         [](const auto& info) { return std::string(info.param.label); });
#endif

// A BMP goes to the system decoder, which is handed the path as the host gave it.
TEST_F(RelativeNameTest, SystemDecodedPictureByARelativeName) {
  WritePicture("relative.bmp");
  EnterFolder();
  ULONG error = kErrorUntouched;
  const HRESULT result = Open("relative.bmp", &error);
#if defined(_WIN32)
  // Windows' OleLoadPicturePath takes a full path (or a URL) only, and no decoder of the module's
  // own reads BMP: the file is not loaded.
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(error, kOpenFileNotLoaded);
#else
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(player_->frameCount, 1);
#endif
}

// ---- play time and picture size ----

// Frames 1 and up are added to the opened still picture through the store, with the delays an
// animation loader would give, and the total is reckoned as OpenFile reckons it.
TEST_F(PlayerTest, TotalPlayTimeSumsTheDelaysOfMoreThanOneFrame) {
  const struct {
    const char* label;
    std::vector<int32_t> delays;
    uint32_t total;
  } cases[] = {
      {"three frames", {100, 200, 300}, 600},
      {"a single frame keeps 0", {500}, 0},
      {"zero delays", {0, 0}, 0},
      {"512 frames of the longest GIF delay", std::vector<int32_t>(kMaxFrames, 655350), 512u * 655350u},
  };
  const std::vector<BYTE> pixels(size_t(kPictureWidth) * kPictureHeight * 3, 0x40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenPicture();
    CZBitmapUtil& store = *player_->imageStore;
    FrameTable* table = store.GetFrameTable(0);
    for (size_t i = 1; i < c.delays.size(); ++i)
      ASSERT_EQ(store.SetFrameFromData(kPictureWidth, kPictureHeight, pixels.data(), 0, int(i)), 1);
    for (size_t i = 0; i < c.delays.size(); ++i) table->delays[i] = c.delays[i];
    const int frames = store.GetFrameCount(0);
    ASSERT_EQ(frames, int(c.delays.size()));
    EXPECT_EQ(TotalPlayTime(store, frames), c.total);
  }
}

TEST_F(PlayerTest, FileInformationCutsThePictureSizeToSixteenBits) {
  const struct {
    int width;
    int height;
    USHORT imageWidth;
    USHORT imageHeight;
  } cases[] = {
      {70000, 1, 70000 - 65536, 1},
      {1, 65537, 1, 1},
      {65536, 2, 0, 2},
      {65535, 1, 65535, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    OpenPicture();
    const std::vector<BYTE> pixels(size_t(c.width) * c.height * 3, 0x80);
    ASSERT_EQ(player_->imageStore->SetFrameFromData(c.width, c.height, pixels.data(), 0, 0), 1);
    FileInfo info;
    ASSERT_EQ(player_->GetInputFileInfo(info.out()), S_OK);
    EXPECT_EQ(info->imageWidth, c.imageWidth);
    EXPECT_EQ(info->imageHeight, c.imageHeight);
  }
}

TEST_F(PlayerTest, FileInformationFailsWithoutWritingAnything) {
  FileInfoStruct_s sentinel{};
  FileInfoStruct_s* out = &sentinel;
  EXPECT_EQ(player_->GetInputFileInfo(&out), E_FAIL) << "no file";
  EXPECT_EQ(out, &sentinel);

  OpenPicture();
  EXPECT_EQ(player_->GetInputFileInfo(nullptr), E_FAIL) << "no place for the record";
}

TEST_F(PlayerTest, FileInformationFailsWithoutTaskMemory) {
  PV_NEEDS_PROBES();
  OpenPicture();
  FileInfoStruct_s sentinel{};
  FileInfoStruct_s* out = &sentinel;
  PvInjectFault("CoTaskMemAlloc", 0, 1);
  EXPECT_EQ(player_->GetInputFileInfo(&out), E_FAIL) << "no task memory";
  EXPECT_EQ(out, &sentinel);
  PvClearFaults();

  FileInfo info;
  EXPECT_EQ(player_->GetInputFileInfo(info.out()), S_OK) << "with memory again";
}

// ---- the window and the rectangle ----

TEST_F(PlayerTest, WindowHandleIsStoredEvenWhenNull) {
  EXPECT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  EXPECT_EQ(player_->hWnd, window_);
  EXPECT_EQ(player_->SetPlayerWindowHandle(nullptr), E_FAIL);
  EXPECT_EQ(player_->hWnd, nullptr);
}

// Counts the calls that the player makes through its own interface.
class CountingPlayer : public CPlayer {
 public:
  HRESULT STDMETHODCALLTYPE ReDraw() override {
    ++redraws;
    return CPlayer::ReDraw();
  }
  HRESULT STDMETHODCALLTYPE CloseFile() override {
    ++closes;
    return CPlayer::CloseFile();
  }
  int redraws = 0;
  int closes = 0;
};

class CountingPlayerTest : public PlayerTest {
 protected:
  CPlayer* NewPlayer() override {
    counting_ = new CountingPlayer();
    counting_->AddRef();
    return counting_;
  }
  CountingPlayer* counting_ = nullptr;
};

TEST_F(CountingPlayerTest, SetVideoWindowDimensionsSetsTheRectangleOrKeepsItAndRedrawsEitherWay) {
  const struct {
    const char* label;
    SHORT x, y, width, height;
    HRESULT result;
    RECT rect;  // after the call, from {10, 20, 60, 60}
  } cases[] = {
      {"plain", 4, 6, 100, 50, S_OK, {4, 6, 104, 56}},
      {"negative corner", -5, -5, 100, 100, S_OK, {-5, -5, 95, 95}},
      {"sums in 32 bits", 32000, 32100, 1000, 900, S_OK, {32000, 32100, 33000, 33000}},
      {"zero width", 0, 0, 0, 10, E_FAIL, {10, 20, 60, 60}},
      {"zero height", 0, 0, 10, 0, E_FAIL, {10, 20, 60, 60}},
      {"negative width", 0, 0, -1, 10, E_FAIL, {10, 20, 60, 60}},
      {"negative height", 0, 0, 10, -32768, E_FAIL, {10, 20, 60, 60}},
  };
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(player_->SetVideoWindowDimensions(10, 20, 50, 40), S_OK);
    counting_->redraws = 0;
    EXPECT_EQ(player_->SetVideoWindowDimensions(c.x, c.y, c.width, c.height), c.result);
    EXPECT_EQ(counting_->redraws, 1) << "ReDraw is called through the object's interface";
    EXPECT_EQ(player_->destRect.left, c.rect.left);
    EXPECT_EQ(player_->destRect.top, c.rect.top);
    EXPECT_EQ(player_->destRect.right, c.rect.right);
    EXPECT_EQ(player_->destRect.bottom, c.rect.bottom);
  }
}

TEST_F(CountingPlayerTest, OpenFileClosesThroughTheObjectsInterface) {
  OpenPicture();
  EXPECT_EQ(counting_->closes, 1) << "a successful open closes once, first";
  counting_->closes = 0;
  ULONG error = kErrorUntouched;
  EXPECT_EQ(Open((dir_ / "missing.bmp").string(), &error), E_FAIL);
  EXPECT_EQ(counting_->closes, 2) << "a failed load closes again";
}

// ---- ReDraw ----

// Rectangles without a positive width or height.
constexpr RECT kUnusableRects[] = {{10, 10, 10, 50}, {10, 10, 50, 10}, {50, 10, 10, 50}, {10, 50, 50, 10}};

TEST_F(PlayerTest, ReDrawFailsWithoutAPictureOrAPositiveRectangle) {
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  EXPECT_EQ(player_->ReDraw(), E_FAIL) << "no file";
  EXPECT_EQ(player_->SetVideoWindowDimensions(0, 0, 40, 40), S_OK) << "the rectangle is taken without a file";
  EXPECT_EQ(player_->destRect.right, 40);

  OpenPicture();
  EXPECT_EQ(player_->ReDraw(), E_FAIL) << "right after OpenFile: the rectangle was cleared";
  for (const RECT& r : kUnusableRects) {
    SCOPED_TRACE(testing::Message() << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom);
    player_->destRect = r;
    EXPECT_EQ(player_->ReDraw(), E_FAIL);
  }
  EXPECT_EQ(player_->imageStore->GetFrameBitmap(4, 0), nullptr);
  ExpectWindowUntouched();
}

// A frame index past the picture's frames (as after the last frame of an animation) draws nothing
// but still counts as drawn.
TEST_F(PlayerTest, ReDrawOfAMissingFrameDrawsNothingAndSucceeds) {
  for (int32_t frame : {1, kMaxFrames - 1, kMaxFrames}) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
    OpenPicture();
    player_->currentFrame = frame;
    EXPECT_EQ(player_->SetVideoWindowDimensions(0, 0, 16, 16), S_OK);
    EXPECT_EQ(player_->imageStore->lastError, kErrorNoBitmap);
    EXPECT_EQ(player_->imageStore->GetFrameBitmap(4, 0), nullptr);
    ExpectWindowUntouched();
  }
}

TEST_F(PlayerTest, ReDrawCopiesNothingWhenRefusedOrWithoutAFrame) {
  PV_NEEDS_PROBES();
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  PvResetCallCounts();
  EXPECT_EQ(player_->ReDraw(), E_FAIL) << "no file";
  OpenPicture();
  EXPECT_EQ(player_->ReDraw(), E_FAIL) << "no rectangle";
  for (const RECT& r : kUnusableRects) {
    player_->destRect = r;
    EXPECT_EQ(player_->ReDraw(), E_FAIL);
  }
  EXPECT_EQ(PvCallCount("StretchBlt"), 0u);
  EXPECT_EQ(PvCallCount("BitBlt"), 0u);

  for (int32_t frame : {1, kMaxFrames - 1, kMaxFrames}) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    OpenPicture();
    player_->currentFrame = frame;
    PvResetCallCounts();
    EXPECT_EQ(player_->SetVideoWindowDimensions(0, 0, 16, 16), S_OK);
    EXPECT_EQ(PvCallCount("BitBlt"), 0u);
  }
}

// The first redraw scales the frame into slot 4 and copies it; a redraw at the same size, or at a
// moved rectangle of that size, copies the cached frame.
TEST_F(PlayerTest, ReDrawShowsThePictureAgainAndWhereTheRectangleMoved) {
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  ASSERT_EQ(player_->SetVideoWindowDimensions(0, 0, kPictureWidth, kPictureHeight), S_OK);
  EXPECT_NE(player_->imageStore->GetFrameBitmap(4, 0), nullptr);
  ExpectPatternInWindow(0, 0);

  FillWindow();
  EXPECT_EQ(player_->ReDraw(), S_OK);
  ExpectPatternInWindow(0, 0);

  EXPECT_EQ(player_->SetVideoWindowDimensions(70, 50, kPictureWidth, kPictureHeight), S_OK);
  ExpectPatternInWindow(70, 50);
}

TEST_F(PlayerTest, SecondReDrawAtTheSameSizeOnlyCopies) {
  PV_NEEDS_PROBES();
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  PvResetCallCounts();
  ASSERT_EQ(player_->SetVideoWindowDimensions(0, 0, kPictureWidth, kPictureHeight), S_OK);
  EXPECT_EQ(PvCallCount("StretchBlt"), 1u) << "the first redraw after OpenFile scales";
  EXPECT_EQ(PvCallCount("BitBlt"), 1u);

  PvResetCallCounts();
  EXPECT_EQ(player_->ReDraw(), S_OK);
  EXPECT_EQ(PvCallCount("StretchBlt"), 0u) << "the cached redraw does not scale";
  EXPECT_EQ(PvCallCount("BitBlt"), 1u);
}

TEST_F(PlayerTest, MovedRectangleIsCopiedWithoutScaling) {
  PV_NEEDS_PROBES();
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  ASSERT_EQ(player_->SetVideoWindowDimensions(0, 0, kPictureWidth, kPictureHeight), S_OK);

  PvResetCallCounts();
  EXPECT_EQ(player_->SetVideoWindowDimensions(70, 50, kPictureWidth, kPictureHeight), S_OK);
  EXPECT_EQ(PvCallCount("StretchBlt"), 0u);
  EXPECT_EQ(PvCallCount("BitBlt"), 1u);
}

TEST_F(PlayerTest, NegativeLeftIsScaledButNotDrawn) {
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  EXPECT_EQ(player_->SetVideoWindowDimensions(-5, 3, 33, 22), S_OK);
  EXPECT_EQ(player_->imageStore->lastError, kErrorBadX) << "DrawFrame refuses the position";
  EXPECT_NE(player_->imageStore->GetFrameBitmap(4, 0), nullptr) << "the frame is scaled into slot 4";

  // The cache took the size: the next redraw goes the cached way and is refused the same way.
  player_->imageStore->lastError = kErrorNone;
  EXPECT_EQ(player_->ReDraw(), S_OK);
  EXPECT_EQ(player_->imageStore->lastError, kErrorBadX);
  ExpectWindowUntouched();
}

TEST_F(PlayerTest, NegativeLeftIsScaledOnceAndNeverCopied) {
  PV_NEEDS_PROBES();
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  PvResetCallCounts();
  EXPECT_EQ(player_->SetVideoWindowDimensions(-5, 3, 33, 22), S_OK);
  EXPECT_EQ(PvCallCount("StretchBlt"), 1u);
  EXPECT_EQ(PvCallCount("BitBlt"), 0u);

  PvResetCallCounts();
  EXPECT_EQ(player_->ReDraw(), S_OK);
  EXPECT_EQ(PvCallCount("StretchBlt"), 0u);
  EXPECT_EQ(PvCallCount("BitBlt"), 0u);
}

// The smooth flag follows the widths alone: HALFTONE (with its brush origin reset) unless the picture
// is made wider.
TEST_F(PlayerTest, ReDrawAveragesUnlessThePictureIsMadeWider) {
  PV_NEEDS_PROBES();
  const struct {
    SHORT width, height;
    unsigned brushOriginResets;
  } cases[] = {
      {kPictureWidth / 2, kPictureHeight / 2, 1},
      {kPictureWidth, kPictureHeight * 3, 1},
      {kPictureWidth + 1, kPictureHeight / 4, 0},
      {kPictureWidth * 4, kPictureHeight * 4, 0},
  };
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    PvResetCallCounts();
    EXPECT_EQ(player_->SetVideoWindowDimensions(0, 0, c.width, c.height), S_OK);
    EXPECT_EQ(PvCallCount("StretchBlt"), 1u);
    EXPECT_EQ(PvCallCount("SetBrushOrgEx"), c.brushOriginResets);
  }
}

// ---- the stubs and IUnknown ----

TEST_F(PlayerTest, UnsupportedMethodsFailAndWriteNothing) {
  OpenPicture();
  ULONG value = kErrorUntouched;
  EXPECT_EQ(player_->GetPlayerEvent(&value), E_FAIL);
  EXPECT_EQ(player_->GetAudioVolumeLevel(&value), E_FAIL);
  EXPECT_EQ(value, kErrorUntouched);
  EXPECT_EQ(player_->SetPlayPosition(100), E_FAIL);
  EXPECT_EQ(player_->SetAudioVolumeLevel(50), E_FAIL);
  BYTE marker = 1;
  BYTE* formats = &marker;
  BYTE count = 9;
  EXPECT_EQ(player_->GetSupportedfileFormatList(&formats, &count), E_FAIL);
  EXPECT_EQ(formats, &marker);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(player_->GetPlayerEvent(nullptr), E_FAIL);
  EXPECT_EQ(player_->GetSupportedfileFormatList(nullptr, nullptr), E_FAIL);
}

TEST_F(PlayerTest, QueryInterfaceAnswersIUnknownAndIPlayerOnly) {
  IPlayer* asPlayer = player_;
  void* out = nullptr;
  ASSERT_EQ(player_->QueryInterface(IID_IPlayer, &out), S_OK);
  EXPECT_EQ(out, asPlayer);
  ASSERT_EQ(player_->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, asPlayer) << "IUnknown is the IPlayer pointer";
  EXPECT_EQ(player_->refCount, 3u);
  EXPECT_EQ(player_->Release(), 2u);
  EXPECT_EQ(player_->Release(), 1u);

  out = &out;
  EXPECT_EQ(player_->QueryInterface(IID_IPicture, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(player_->QueryInterface(IID_IPlayer, nullptr), E_POINTER);
  EXPECT_EQ(player_->refCount, 1u);
}

TEST(PlayerObject, StartsEmptyWithACountOfZero) {
  CPlayer* player = new CPlayer();
  EXPECT_EQ(player->refCount, 0u);
  EXPECT_EQ(player->baseName, nullptr);
  EXPECT_EQ(player->imageStore, nullptr);
  EXPECT_EQ(player->hWnd, nullptr);
  EXPECT_EQ(player->destRect.left | player->destRect.top | player->destRect.right | player->destRect.bottom, 0);
  EXPECT_EQ(player->frameCount, 0);
  EXPECT_EQ(player->totalTime, 0u);
  EXPECT_EQ(player->currentFrame, 0);
  EXPECT_EQ(player->elapsedTime, 0u);
  EXPECT_EQ(player->AddRef(), 1u);
  EXPECT_EQ(player->Release(), 0u);
}

// The whole session leaves nothing behind once the host lets the player go.
TEST_F(PlayerTest, ReleasingThePlayerReleasesEveryBitmapAndDeviceContext) {
  PV_NEEDS_PROBES();
  ASSERT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  OpenPicture();
  ASSERT_EQ(player_->SetVideoWindowDimensions(5, 5, 50, 50), S_OK);
  ASSERT_EQ(player_->SetVideoWindowDimensions(9, 9, 50, 50), S_OK);
  ASSERT_EQ(player_->SetVideoWindowDimensions(0, 0, 10, 80), S_OK);
  FileInfo info;
  ASSERT_EQ(player_->GetInputFileInfo(info.out()), S_OK);
  EXPECT_GE(LiveBitmaps(), 2u) << "the picture and its scaled frame";
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcsAtStart_) << "no memory DC outlives a call";
  EXPECT_EQ(PvLiveObjects(OBJ_DC), dcsAtStart_) << "no window DC outlives a call";

  EXPECT_EQ(player_->Release(), 0u);
  player_ = nullptr;
  EXPECT_EQ(LiveBitmaps(), 0u);
}

}  // namespace
