// A host of the module written as any host would be: against the public player header and Win32
// alone. It loads the module, makes a player through the class object, drives every IPlayer method
// through the vtable, and plays an animation in its own window through the message loop on the
// virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/extensions.h"  // the virtual clock only
#include "platform/win32.h"
#include "player/IPlayer.h"
#include "tests/support/bmp_file.h"
#include "tests/support/gif_builder.h"

namespace {

namespace fs = std::filesystem;

// {F9D48630-FB94-4C8E-8FD3-D09DC882C094}, as the host knows the class.
constexpr CLSID kPlayerClass = {0xF9D48630, 0xFB94, 0x4C8E, {0x8F, 0xD3, 0xD0, 0x9D, 0xC8, 0x82, 0xC0, 0x94}};

constexpr char kWindowClass[] = "PictavoClientTest";
constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
// Where the picture goes in the window, and a pixel inside it.
constexpr SHORT kLeft = 4, kTop = 4, kWidth = 16, kHeight = 12;
constexpr int kProbeX = 10, kProbeY = 9;
constexpr UINT_PTR kWatchdogTimer = 77;

// The animation: three frames of one colour each (0xRRGGBB), 100, 200 and 300 ms.
constexpr int kFrameWidth = 8, kFrameHeight = 6;
const std::vector<uint32_t> kPalette = {0x000000, 0xE01020, 0x20C040, 0x3050F0};
constexpr int kFrameDelays[] = {10, 20, 30};  // hundredths of a second, as the file has them

COLORREF AsColorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

struct Event {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD at;  // milliseconds since the clock's mark

  bool operator==(const Event& other) const {
    return message == other.message && wParam == other.wParam && lParam == other.lParam && at == other.at;
  }
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  const char* name = e.message == WM_PLAYER_PROGRESS ? "WM_PLAYER_PROGRESS"
                     : e.message == WM_PLAYER_END    ? "WM_PLAYER_END"
                                                     : "another message";
  return out << name << "(" << e.wParam << ", " << e.lParam << ") at " << e.at << " ms";
}

// What the window procedure saw.
std::vector<Event> events;
bool watchdogFired = false;
DWORD clockMark = 0;

LRESULT CALLBACK ClientWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PLAYER_PROGRESS || msg == WM_PLAYER_END) {
    events.push_back({msg, wParam, lParam, GetTickCount() - clockMark});
    return 0;
  }
  if (msg == WM_TIMER && wParam == kWatchdogTimer) {
    watchdogFired = true;
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

template <class Proc>
Proc Export(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("pictavo-client-test-" + std::to_string(random()));
    fs::create_directories(dir_);
    events.clear();
    watchdogFired = false;

    module_ = LoadLibraryA(PICTAVO_MODULE_PATH);
    ASSERT_NE(module_, nullptr) << PICTAVO_MODULE_PATH;
    getClassObject_ = Export<LPFNGETCLASSOBJECT>(module_, "DllGetClassObject");
    canUnloadNow_ = Export<LPFNCANUNLOADNOW>(module_, "DllCanUnloadNow");
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);

    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = ClientWindowProc;
      wc.lpszClassName = kWindowClass;
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    window_ = CreateWindowExA(0, kWindowClass, "client", WS_OVERLAPPEDWINDOW, 0, 0, kWindowWidth, kWindowHeight,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    PvSetVirtualClock(TRUE);
  }

  void TearDown() override {
    PvSetVirtualClock(FALSE);
    if (window_ != nullptr) DestroyWindow(window_);
    if (module_ != nullptr) {
      EXPECT_EQ(canUnloadNow_(), S_OK) << "the client gave everything back";
      FreeLibrary(module_);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A player as a host makes one: class object, CreateInstance, the class object given back.
  IPlayer* NewPlayer() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(getClassObject_(kPlayerClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    if (factory == nullptr) return nullptr;
    IPlayer* player = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPlayer, reinterpret_cast<void**>(&player)), S_OK);
    factory->Release();
    return player;
  }

  std::string WriteAnimation() {
    pv::test::CGifBuilder gif(kFrameWidth, kFrameHeight, kPalette);
    for (int frame = 0; frame < 3; ++frame) {
      gif.Control(pv::test::kDisposalKeep, kFrameDelays[frame])
          .Image(pv::test::Filled(0, 0, kFrameWidth, kFrameHeight, uint8_t(frame + 1)));
    }
    const std::string path = (dir_ / "anim.gif").string();
    EXPECT_TRUE(pv::test::WriteFileBytes(path, gif.Trailer().Bytes()));
    return path;
  }

  HRESULT Open(IPlayer* player, const std::string& path, ULONG* error) {
    BSTR name = SysAllocString(Wide(path).c_str());
    BYTE fileType = 0;
    const HRESULT result = player->OpenFile(name, &fileType, error);
    SysFreeString(name);
    return result;
  }

  COLORREF Probe() {
    HDC dc = GetDC(window_);
    const COLORREF colour = GetPixel(dc, kProbeX, kProbeY);
    ReleaseDC(window_, dc);
    return colour;
  }

  // Runs the message loop until the window gets `last` or, `watchdogMs` after the start, the test's
  // own timer: the player's timers are dispatched on the way.
  void Pump(UINT last, DWORD watchdogMs) {
    watchdogFired = false;
    ASSERT_NE(SetTimer(window_, kWatchdogTimer, watchdogMs, nullptr), 0u);
    const size_t before = events.size();
    MSG msg;
    while (!watchdogFired && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      bool done = false;
      for (size_t i = before; i < events.size(); ++i) done = done || events[i].message == last;
      if (done) break;
    }
    KillTimer(window_, kWatchdogTimer);
  }

  void MarkClock() { clockMark = GetTickCount(); }

  fs::path dir_;
  HMODULE module_ = nullptr;
  LPFNGETCLASSOBJECT getClassObject_ = nullptr;
  LPFNCANUNLOADNOW canUnloadNow_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(ClientTest, PlaysAnAnimationThroughEveryMethodOfIPlayer) {
  IPlayer* player = NewPlayer();
  ASSERT_NE(player, nullptr);
  const COLORREF frameColour[] = {AsColorRef(kPalette[1]), AsColorRef(kPalette[2]), AsColorRef(kPalette[3])};

  // Nothing is open yet.
  FileInfoStruct_s* info = nullptr;
  ULONG error = 99;
  EXPECT_EQ(player->GetInputFileInfo(&info), E_FAIL);
  EXPECT_EQ(player->ReDraw(), E_FAIL);
  EXPECT_EQ(player->Play(0, &error), E_FAIL);
  EXPECT_EQ(error, 0u);

  EXPECT_EQ(player->SetPlayerWindowHandle(nullptr), E_FAIL);
  ASSERT_EQ(player->SetPlayerWindowHandle(window_), S_OK);
  error = 99;
  ASSERT_EQ(Open(player, WriteAnimation(), &error), S_OK);
  EXPECT_EQ(error, 0u);

  ASSERT_EQ(player->GetInputFileInfo(&info), S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->playbackTime, 600u);
  EXPECT_EQ(info->videoExists, 1);
  EXPECT_EQ(info->imageWidth, kFrameWidth);
  EXPECT_EQ(info->imageHeight, kFrameHeight);
  ASSERT_NE(info->videoName, nullptr);
  EXPECT_EQ(std::u16string(info->videoName), u"anim.gif");
  SysFreeString(info->videoName);
  SysFreeString(info->audioName);
  CoTaskMemFree(info);

  ASSERT_EQ(player->SetVideoWindowDimensions(kLeft, kTop, kWidth, kHeight), S_OK);
  EXPECT_EQ(Probe(), frameColour[0]);

  // Played to its end: a message after each new frame, then the end; the last frame stays.
  MarkClock();
  ASSERT_EQ(player->Play(0, &error), S_OK);
  Pump(WM_PLAYER_END, 10000);
  EXPECT_FALSE(watchdogFired) << "the animation did not end";
  const std::vector<Event> played = {
      {WM_PLAYER_PROGRESS, 100, 1, 100}, {WM_PLAYER_PROGRESS, 300, 1, 300}, {WM_PLAYER_END, 0, 0, 600}};
  EXPECT_EQ(events, played);
  EXPECT_EQ(Probe(), frameColour[2]);

  // Stop goes back to the start without drawing; ReDraw shows frame 0.
  EXPECT_EQ(player->Stop(), S_OK);
  EXPECT_EQ(Probe(), frameColour[2]);
  EXPECT_EQ(player->ReDraw(), S_OK);
  EXPECT_EQ(Probe(), frameColour[0]);

  // Paused on frame 1, nothing happens; played again, frame 1 gets its whole delay anew.
  events.clear();
  MarkClock();
  ASSERT_EQ(player->Play(0, &error), S_OK);
  Pump(WM_PLAYER_PROGRESS, 10000);
  EXPECT_EQ(player->Pause(), S_OK);
  EXPECT_EQ(Probe(), frameColour[1]);
  Pump(WM_PLAYER_END, 1000);
  EXPECT_TRUE(watchdogFired) << "a paused player went on";
  MarkClock();
  ASSERT_EQ(player->Play(0, &error), S_OK);
  Pump(WM_PLAYER_END, 10000);
  const std::vector<Event> resumed = {
      {WM_PLAYER_PROGRESS, 100, 1, 100}, {WM_PLAYER_PROGRESS, 300, 1, 200}, {WM_PLAYER_END, 0, 0, 500}};
  EXPECT_EQ(events, resumed) << "times after the pause count from the second Play";

  // What the module does not support fails and writes nothing.
  ULONG value = 42;
  EXPECT_EQ(player->GetPlayerEvent(&value), E_FAIL);
  EXPECT_EQ(player->SetPlayPosition(100), E_FAIL);
  EXPECT_EQ(player->GetAudioVolumeLevel(&value), E_FAIL);
  EXPECT_EQ(player->SetAudioVolumeLevel(50), E_FAIL);
  EXPECT_EQ(value, 42u);
  BYTE* formats = nullptr;
  BYTE count = 7;
  EXPECT_EQ(player->GetSupportedfileFormatList(&formats, &count), E_FAIL);
  EXPECT_EQ(formats, nullptr);
  EXPECT_EQ(count, 7);

  // Closed, the player has nothing to tell.
  EXPECT_EQ(player->CloseFile(), S_OK);
  EXPECT_EQ(player->GetInputFileInfo(&info), E_FAIL);
  EXPECT_EQ(player->ReDraw(), E_FAIL);
  EXPECT_EQ(player->Release(), 0u);
}

TEST_F(ClientTest, AStillPictureIsDrawnAndPostsNothing) {
  IPlayer* player = NewPlayer();
  ASSERT_NE(player, nullptr);
  const std::string path = (dir_ / "still.bmp").string();
  ASSERT_TRUE(pv::test::WriteFileBytes(path, pv::test::Bmp24(kFrameWidth, kFrameHeight, [](int, int) {
                                         return RGB(0x40, 0x80, 0xC0);
                                       })));
  ULONG error = 99;
  ASSERT_EQ(player->SetPlayerWindowHandle(window_), S_OK);
  ASSERT_EQ(Open(player, path, &error), S_OK);
  ASSERT_EQ(player->SetVideoWindowDimensions(kLeft, kTop, kWidth, kHeight), S_OK);
  MarkClock();
  ASSERT_EQ(player->Play(0, &error), S_OK);
  EXPECT_EQ(Probe(), RGB(0x40, 0x80, 0xC0));
  Pump(WM_PLAYER_END, 1000);
  EXPECT_TRUE(watchdogFired);
  EXPECT_TRUE(events.empty()) << events.size() << " messages, the first " << events.front();
  EXPECT_EQ(player->Release(), 0u);
}

}  // namespace
