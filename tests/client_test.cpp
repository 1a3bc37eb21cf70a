// A host of the module written as any host would be: against the public player header and Win32
// alone, so that one source runs on our platform and on Windows with the same checks. It registers
// the module, makes players by class through COM, drives every IPlayer method through the vtable,
// plays an animation on the real window timer in its own message loop, and draws a picture of every
// format that the module opens into its own window and reads the window back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win32.h"
#include "player/IPlayer.h"
#include "tests/support/gif_builder.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"

namespace {

namespace fs = std::filesystem;
using OleText = std::basic_string<OLECHAR>;

// {F9D48630-FB94-4C8E-8FD3-D09DC882C094}, as the host knows the class.
constexpr CLSID kPlayerClass = {0xF9D48630, 0xFB94, 0x4C8E, {0x8F, 0xD3, 0xD0, 0x9D, 0xC8, 0x82, 0xC0, 0x94}};
constexpr const char* kPlayerProgIds[] = {"PictavoModule.Player", "PictavoModule.Player.1"};

constexpr char kWindowClass[] = "PictavoClientTest";
constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
// What the client paints its window with before the player draws: no picture has this colour.
constexpr COLORREF kBackground = RGB(0x5A, 0x3C, 0x1E);
constexpr UINT_PTR kWatchdogTimer = 77;

// Timers are checked against the real clock. A message may not come before its due time, except by
// the granularity of the platform's timers and tick count; the upper bound only keeps a hung player
// from passing.
constexpr DWORD kTimerGranularityMs = 15;
constexpr DWORD kHangGuardMs = 2000;
constexpr DWORD kWatchdogMs = 10000;
// How long a player that should post nothing is watched: longer than any delay of the animation.
constexpr DWORD kQuietMs = 500;

// The animation: three frames of one colour each (0xRRGGBB), 100, 200 and 300 ms, drawn at twice its
// size; a pixel inside it is probed.
constexpr int kFrameWidth = 8, kFrameHeight = 6;
const std::vector<uint32_t> kPalette = {0x000000, 0xE01020, 0x20C040, 0x3050F0};
constexpr int kFrameDelays[] = {10, 20, 30};  // hundredths of a second, as the file has them
constexpr SHORT kLeft = 4, kTop = 4, kWidth = 16, kHeight = 12;
constexpr int kProbeX = 10, kProbeY = 9;

COLORREF AsColorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Text for OLE from ASCII, built at run time: OLECHAR is char16_t on our platform and wchar_t on
// Windows, both UTF-16.
OleText Ole(const std::string& ascii) { return OleText(ascii.begin(), ascii.end()); }
OleText Ole(const fs::path& path) {
  const std::u16string units = path.u16string();
  return OleText(units.begin(), units.end());
}

std::string GuidText(const GUID& guid) {
  char text[39];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid.Data1),
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

template <class Proc>
Proc Export(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using ServerProc = HRESULT(STDAPICALLTYPE*)();

// The module registered once for the whole program, COM initialised around it, and the module kept
// loaded so that every test can ask it whether it may unload.
class ModuleRegistration : public ::testing::Environment {
 public:
  void SetUp() override {
#if !defined(_WIN32)
    // Our platform keeps HKEY_CLASSES_ROOT in the file that PICTAVO_REGISTRY names: the program
    // registers into a fresh one of its own, as into a fresh prefix on Windows.
    std::random_device random;
    registryFolder_ = fs::temp_directory_path() / ("pictavo-client-registry-" + std::to_string(random()));
    fs::create_directories(registryFolder_);
    ASSERT_EQ(setenv("PICTAVO_REGISTRY", (registryFolder_ / "registry.reg").string().c_str(), 1), 0);
#endif
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    initialized_ = true;
    module_ = LoadLibraryA(PICTAVO_MODULE_PATH);
    ASSERT_NE(module_, nullptr) << PICTAVO_MODULE_PATH;
    const auto registerServer = Export<ServerProc>(module_, "DllRegisterServer");
    canUnloadNow_ = Export<LPFNCANUNLOADNOW>(module_, "DllCanUnloadNow");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    registered_ = true;
  }

  void TearDown() override {
    if (registered_) {
      const auto unregisterServer = Export<ServerProc>(module_, "DllUnregisterServer");
      EXPECT_NE(unregisterServer, nullptr);
      if (unregisterServer != nullptr) {
        EXPECT_EQ(unregisterServer(), S_OK);
      }
    }
    if (module_ != nullptr) FreeLibrary(module_);
    if (initialized_) CoUninitialize();
    std::error_code ignored;
    if (!registryFolder_.empty()) fs::remove_all(registryFolder_, ignored);
  }

  LPFNCANUNLOADNOW CanUnloadNow() const { return canUnloadNow_; }

 private:
  fs::path registryFolder_;
  bool initialized_ = false;
  bool registered_ = false;
  HMODULE module_ = nullptr;
  LPFNCANUNLOADNOW canUnloadNow_ = nullptr;
};

ModuleRegistration* const registration =
    static_cast<ModuleRegistration*>(::testing::AddGlobalTestEnvironment(new ModuleRegistration));

struct Event {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD at;  // milliseconds since the clock's mark
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  const char* name = e.message == WM_PLAYER_PROGRESS ? "WM_PLAYER_PROGRESS"
                     : e.message == WM_PLAYER_END    ? "WM_PLAYER_END"
                                                     : "another message";
  return out << name << "(" << e.wParam << ", " << e.lParam << ") at " << e.at << " ms";
}

using GetClassObjectProc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);

// A message as it must come: `dueMs` after the clock's mark at the earliest.
struct Due {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD dueMs;
};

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

std::string Listing(const std::vector<Event>& list) {
  std::string text = list.empty() ? " none" : "";
  for (const Event& e : list) text += "\n  " + testing::PrintToString(e);
  return text;
}

// The messages in order with their exact parameters, each no earlier than its due time.
void ExpectEvents(const std::vector<Event>& got, const std::vector<Due>& want) {
  ASSERT_EQ(got.size(), want.size()) << "the messages:" << Listing(got);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "message " << i << ": " << got[i]);
    EXPECT_EQ(got[i].message, want[i].message);
    EXPECT_EQ(got[i].wParam, want[i].wParam);
    EXPECT_EQ(got[i].lParam, want[i].lParam);
    EXPECT_GE(got[i].at + kTimerGranularityMs, want[i].dueMs) << "before its due time";
    EXPECT_LE(got[i].at, want[i].dueMs + kHangGuardMs) << "long after its due time";
  }
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    watchdogFired = false;
    static const bool classRegistered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = ClientWindowProc;
      wc.lpszClassName = kWindowClass;
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(classRegistered);
    // A pop-up window has no frame: its client area is the whole window, of the size asked for on
    // every platform.
    window_ = CreateWindowExA(0, kWindowClass, "client", WS_POPUP, 0, 0, kWindowWidth, kWindowHeight, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    // Shown before anything is drawn: on Windows a hidden window has no visible region, and all that
    // is drawn into it is clipped away.
    EXPECT_FALSE(ShowWindow(window_, SW_SHOWNOACTIVATE)) << "a new window is hidden";
    EXPECT_TRUE(IsWindowVisible(window_));
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr);
    HBRUSH brush = CreateSolidBrush(kBackground);
    const RECT all{0, 0, kWindowWidth, kWindowHeight};
    EXPECT_NE(FillRect(dc, &all, brush), 0);
    DeleteObject(brush);
    ReleaseDC(window_, dc);
  }

  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    if (registration->CanUnloadNow() != nullptr) {
      EXPECT_EQ(registration->CanUnloadNow()(), S_OK) << "the client gave everything back";
    }
  }

  // A player as a host makes one: by class, through COM.
  static IPlayer* NewPlayer(REFCLSID clsid = kPlayerClass) {
    IPlayer* player = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPlayer, reinterpret_cast<void**>(&player)),
              S_OK);
    return player;
  }

  static HRESULT Open(IPlayer* player, const fs::path& path, ULONG* error) {
    BSTR name = SysAllocString(Ole(path).c_str());
    BYTE fileType = 0;
    const HRESULT result = player->OpenFile(name, &fileType, error);
    SysFreeString(name);
    return result;
  }

  fs::path WriteAnimation() {
    pv::test::CGifBuilder gif(kFrameWidth, kFrameHeight, kPalette);
    for (int frame = 0; frame < 3; ++frame) {
      gif.Control(pv::test::kDisposalKeep, kFrameDelays[frame])
          .Image(pv::test::Filled(0, 0, kFrameWidth, kFrameHeight, uint8_t(frame + 1)));
    }
    const fs::path path = files_.Path() / "anim.gif";
    EXPECT_TRUE(pv::test::WriteBytes(path.string(), gif.Trailer().Bytes()));
    return path;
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

  pv::test::CTempDir files_{"client-test"};
  HWND window_ = nullptr;
};

TEST_F(ClientTest, TheProgIdsNameTheClassThatMakesPlayers) {
  for (const char* progId : kPlayerProgIds) {
    SCOPED_TRACE(progId);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(Ole(std::string(progId)).c_str(), &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, kPlayerClass)) << GuidText(clsid);
    IPlayer* player = NewPlayer(clsid);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Release(), 0u);
  }
}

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
  EXPECT_EQ(OleText(info->videoName), Ole(std::string("anim.gif")));
  SysFreeString(info->videoName);
  SysFreeString(info->audioName);
  CoTaskMemFree(info);

  ASSERT_EQ(player->SetVideoWindowDimensions(kLeft, kTop, kWidth, kHeight), S_OK);
  EXPECT_EQ(Probe(), frameColour[0]);

  // Played to its end: a message after each new frame, then the end; the last frame stays.
  MarkClock();
  ASSERT_EQ(player->Play(0, &error), S_OK);
  Pump(WM_PLAYER_END, kWatchdogMs);
  EXPECT_FALSE(watchdogFired) << "the animation did not end";
  ExpectEvents(events,
               {{WM_PLAYER_PROGRESS, 100, 1, 100}, {WM_PLAYER_PROGRESS, 300, 1, 300}, {WM_PLAYER_END, 0, 0, 600}});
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
  Pump(WM_PLAYER_PROGRESS, kWatchdogMs);
  EXPECT_EQ(player->Pause(), S_OK);
  EXPECT_EQ(Probe(), frameColour[1]);
  Pump(WM_PLAYER_END, kQuietMs);
  EXPECT_TRUE(watchdogFired) << "a paused player went on";
  EXPECT_EQ(events.size(), 1u) << "the messages:" << Listing(events);
  MarkClock();
  ASSERT_EQ(player->Play(0, &error), S_OK);
  Pump(WM_PLAYER_END, kWatchdogMs);
  {
    SCOPED_TRACE("times after the pause count from the second Play");
    ExpectEvents(events,
                 {{WM_PLAYER_PROGRESS, 100, 1, 100}, {WM_PLAYER_PROGRESS, 300, 1, 200}, {WM_PLAYER_END, 0, 0, 500}});
  }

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
  const fs::path path = files_.Path() / "still.bmp";
  ASSERT_TRUE(pv::test::WriteBytes(path.string(), pv::test::BmpBytes(pv::test::Painted(
                                                      kFrameWidth, kFrameHeight, [](int, int) { return 0x4080C0; }))));
  ULONG error = 99;
  ASSERT_EQ(player->SetPlayerWindowHandle(window_), S_OK);
  ASSERT_EQ(Open(player, path, &error), S_OK);
  ASSERT_EQ(player->SetVideoWindowDimensions(kLeft, kTop, kWidth, kHeight), S_OK);
  MarkClock();
  ASSERT_EQ(player->Play(0, &error), S_OK);
  EXPECT_EQ(Probe(), RGB(0x40, 0x80, 0xC0));
  Pump(WM_PLAYER_END, kQuietMs);
  EXPECT_TRUE(watchdogFired);
  EXPECT_TRUE(events.empty()) << "the messages:" << Listing(events);
  EXPECT_EQ(player->Release(), 0u);
}

// ---- Unloading the module ----

// What a host does to a player before it gives the module back.
enum class Step { kSetWindow, kSetOtherWindow, kPlay, kPause };

struct UnloadCase {
  const char* label;
  std::vector<Step> steps;
};

void PrintTo(const UnloadCase& c, std::ostream* out) { *out << c.label; }

// Three times the first delay of the animated sample (200 ms): every timer that a player left would
// tick in that time.
constexpr DWORD kAfterUnloadMs = 600;

const UnloadCase kUnloadCases[] = {
    // A timer on no window gets an identifier of the system's choosing; Pause must find it all the same.
    {"PausedWithoutAWindow", {Step::kPlay, Step::kPause}},
    {"PlayedTwiceWithoutAWindow", {Step::kPlay, Step::kPlay}},
    {"LeftItsWindowWhilePlaying", {Step::kSetWindow, Step::kPlay, Step::kSetOtherWindow}},
    {"ReleasedWhilePlaying", {Step::kSetWindow, Step::kPlay}},
};

// The module loaded from a copy of its own, so that nothing else of the program holds it and
// FreeLibrary really unmaps it. Once its last player is gone, no tick of a timer it armed may arrive:
// the timer's procedure is no longer there, and a host that dispatched such a tick would crash.
class UnloadTest : public ClientTest, public ::testing::WithParamInterface<UnloadCase> {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    PvSetVirtualClock(TRUE);  // on our platform the quiet time passes at once; Windows waits for it
  }
  void TearDown() override {
    PvSetVirtualClock(FALSE);
    ClientTest::TearDown();
  }

  // Runs the message loop for `ms` and gives the number of timer ticks that came for a procedure,
  // which only the module's timers have. They are not dispatched but killed: the module is gone.
  int StrayTicksIn(DWORD ms) {
    watchdogFired = false;
    EXPECT_NE(SetTimer(window_, kWatchdogTimer, ms, nullptr), 0u);
    int stray = 0;
    MSG msg;
    while (!watchdogFired && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_TIMER && msg.lParam != 0) {
        ++stray;
        KillTimer(msg.hwnd, msg.wParam);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    KillTimer(window_, kWatchdogTimer);
    return stray;
  }
};

TEST_P(UnloadTest, NoTickReachesTheModuleAfterItsLastPlayerWent) {
  const fs::path original(PICTAVO_MODULE_PATH);
  const fs::path copy = files_.Path() / ("UnloadedModule" + original.extension().string());
  ASSERT_TRUE(fs::copy_file(original, copy));
  HMODULE module = LoadLibraryA(copy.string().c_str());
  ASSERT_NE(module, nullptr) << copy;
  const auto getClassObject = Export<GetClassObjectProc>(module, "DllGetClassObject");
  const auto canUnloadNow = Export<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(kPlayerClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IPlayer* player = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPlayer, reinterpret_cast<void**>(&player)), S_OK);
  factory->Release();
  ULONG error = 99;
  ASSERT_EQ(Open(player, fs::path(PICTAVO_SOURCE_DIR) / "samples" / "anim.gif", &error), S_OK);

  HWND otherWindow = CreateWindowExA(0, kWindowClass, "other", WS_POPUP, 0, 0, kWindowWidth, kWindowHeight, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(otherWindow, nullptr);
  for (Step step : GetParam().steps) {
    switch (step) {
      case Step::kSetWindow:
        EXPECT_EQ(player->SetPlayerWindowHandle(window_), S_OK);
        break;
      case Step::kSetOtherWindow:
        EXPECT_EQ(player->SetPlayerWindowHandle(otherWindow), S_OK);
        break;
      case Step::kPlay:
        EXPECT_EQ(player->Play(0, &error), S_OK);
        break;
      case Step::kPause:
        EXPECT_EQ(player->Pause(), S_OK);
        break;
    }
  }
  EXPECT_EQ(player->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_OK);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA(copy.string().c_str()), nullptr) << "the copy is unloaded";

  EXPECT_EQ(StrayTicksIn(kAfterUnloadMs), 0) << "ticks of timers that the unloaded module armed";
  DestroyWindow(otherWindow);
}

INSTANTIATE_TEST_SUITE_P(Hosts, UnloadTest, ::testing::ValuesIn(kUnloadCases),
                         [](const ::testing::TestParamInfo<UnloadCase>& info) { return info.param.label; });

// ---- One picture of every format, drawn into the window ----

// Every picture is kSide x kSide pixels of four flat quadrants (8 x 8, whole JPEG blocks), drawn at
// twice its size: a wider destination takes single source pixels, so each picture pixel becomes a
// block of kScale x kScale window pixels on every platform.
constexpr int kSide = 16;
constexpr int kHalf = kSide / 2;
constexpr int kScale = 2;
constexpr int kDrawnSide = kSide * kScale;
constexpr int kReportedPixels = 8;

// The quadrants: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
int QuadrantOf(int x, int y) { return (y >= kHalf ? 2 : 0) + (x >= kHalf ? 1 : 0); }

// 0xRRGGBB of each quadrant of the colour pictures.
constexpr uint32_t kQuadrants[4] = {0xE01020, 0x20C040, 0x3050F0, 0xF0E060};
uint32_t ColourQuadrants(int x, int y) { return kQuadrants[QuadrantOf(x, y)]; }
// The monochrome pictures: white top left and bottom right, black elsewhere.
uint32_t MonoQuadrants(int x, int y) { return QuadrantOf(x, y) % 3 == 0 ? 0xFFFFFF : 0x000000; }

pv::test::BgrPicture ColourPicture() { return pv::test::Painted(kSide, kSide, ColourQuadrants); }
pv::test::BgrPicture MonoPicture() { return pv::test::Painted(kSide, kSide, MonoQuadrants); }

// The animation: frame 0 is the quadrants, frames 1 and 2 one other colour each.
const std::vector<uint32_t> kAnimationPalette = {0x000000, kQuadrants[0], kQuadrants[1], kQuadrants[2],
                                                 kQuadrants[3], 0x808080, 0xFFFFFF};
std::vector<uint8_t> AnimationBytes() {
  pv::test::CGifBuilder gif(kSide, kSide, kAnimationPalette);
  gif.Control(pv::test::kDisposalKeep, kFrameDelays[0])
      .Image(pv::test::Indexed(0, 0, kSide, kSide, [](int x, int y) { return uint8_t(1 + QuadrantOf(x, y)); }));
  gif.Control(pv::test::kDisposalKeep, kFrameDelays[1]).Image(pv::test::Filled(0, 0, kSide, kSide, 5));
  gif.Control(pv::test::kDisposalKeep, kFrameDelays[2]).Image(pv::test::Filled(0, 0, kSide, kSide, 6));
  return gif.Trailer().Bytes();
}

// The PNG with alpha: an opaque, a fully transparent, a half transparent and an opaque quadrant.
//
// Our PNG decoder keeps the colour samples of every pixel, whatever its alpha, and puts 255 - alpha
// into the same frame of slot 1 as a mask that the player never draws; the player then copies the
// frame into the window as it is. So a transparent pixel shows its own colour samples, exactly as an
// opaque one does, and nothing of the window's background shows through anywhere. The samples go
// through the decoder's colour curve 255 * (v * k), truncated, with k the double just below 1/255:
// most values come back as they are, some one lower, among them 0xA4 and 0xF4 of the last quadrant.
constexpr uint8_t kPngAlpha[4] = {255, 0, 128, 255};
constexpr uint32_t kPngQuadrants[4] = {0xE01020, 0x20C040, 0x3050F0, 0x10A4F4};
constexpr uint32_t kPngDrawn[4] = {0xE01020, 0x20C040, 0x3050F0, 0x10A3F3};
std::vector<uint8_t> PngWithAlphaBytes() {
  return pv::test::PngRgbaBytes(
      pv::test::Painted(kSide, kSide, [](int x, int y) { return kPngQuadrants[QuadrantOf(x, y)]; }),
      [](int x, int y) { return kPngAlpha[QuadrantOf(x, y)]; });
}
uint32_t PngDrawn(int x, int y) { return kPngDrawn[QuadrantOf(x, y)]; }

struct PictureCase {
  const char* label;
  const char* fileName;
  std::vector<uint8_t> (*bytes)();
  uint32_t (*drawn)(int x, int y);  // 0xRRGGBB that the window shows of picture pixel (x, y)
  int tolerance;                    // per channel
  ULONG playbackTime;
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.label; }

// The system's picture decoder reads JPEG on Windows, libjpeg-turbo on our platform: flat blocks come
// back nearly, not exactly, as they were.
constexpr int kJpegTolerance = 8;

const PictureCase kPictureCases[] = {
    {"Jpeg", "quadrants.jpg", [] { return pv::test::JpegBytes(ColourPicture()); }, ColourQuadrants, kJpegTolerance,
     0},
    {"Bmp", "quadrants.bmp", [] { return pv::test::BmpBytes(ColourPicture()); }, ColourQuadrants, 0, 0},
    {"StillGif", "quadrants.gif", [] { return pv::test::GifBytes(ColourPicture()); }, ColourQuadrants, 0, 0},
    {"AnimatedGif", "animation.gif", AnimationBytes, ColourQuadrants, 0, 600},
    {"PngWithAlpha", "alpha.png", PngWithAlphaBytes, PngDrawn, 0, 0},
    {"Wbmp", "quadrants.wbmp", [] { return pv::test::WbmpBytes(MonoPicture()); }, MonoQuadrants, 0, 0},
    {"OtaBitmap", "quadrants.otb", [] { return pv::test::OtaBytes(MonoPicture()); }, MonoQuadrants, 0, 0},
};

bool Near(COLORREF got, COLORREF want, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int difference = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
    if (difference > tolerance || difference < -tolerance) return false;
  }
  return true;
}

std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", unsigned(c));
  return text;
}

class PictureFileTest : public ClientTest, public ::testing::WithParamInterface<PictureCase> {
 protected:
  // The picture inside the destination, the background in the one-pixel ring around it.
  void ExpectDrawn(const PictureCase& c) {
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr);
    int wrong = 0;
    for (int y = kTop - 1; y <= kTop + kDrawnSide; ++y) {
      for (int x = kLeft - 1; x <= kLeft + kDrawnSide; ++x) {
        const bool inside = x >= kLeft && x < kLeft + kDrawnSide && y >= kTop && y < kTop + kDrawnSide;
        const COLORREF want = inside ? AsColorRef(c.drawn((x - kLeft) / kScale, (y - kTop) / kScale)) : kBackground;
        const COLORREF got = GetPixel(dc, x, y);
        if (!Near(got, want, inside ? c.tolerance : 0) && ++wrong <= kReportedPixels) {
          ADD_FAILURE() << "window pixel (" << x << ", " << y << "): " << Hex(got) << ", expected " << Hex(want);
        }
      }
    }
    ReleaseDC(window_, dc);
    EXPECT_EQ(wrong, 0) << "pixels differ (COLORREF, blue in the high byte)";
  }
};

TEST_P(PictureFileTest, IsOpenedDescribedAndDrawnIntoTheWindow) {
  const PictureCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.bytes();
  ASSERT_FALSE(bytes.empty());
  const fs::path path = files_.Path() / c.fileName;
  ASSERT_TRUE(pv::test::WriteBytes(path.string(), bytes));

  IPlayer* player = NewPlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(player->SetPlayerWindowHandle(window_), S_OK);
  ULONG error = 99;
  ASSERT_EQ(Open(player, path, &error), S_OK);
  EXPECT_EQ(error, 0u);

  FileInfoStruct_s* info = nullptr;
  ASSERT_EQ(player->GetInputFileInfo(&info), S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->imageWidth, kSide);
  EXPECT_EQ(info->imageHeight, kSide);
  EXPECT_EQ(info->videoExists, 1);
  EXPECT_EQ(info->playbackTime, c.playbackTime);
  ASSERT_NE(info->videoName, nullptr);
  EXPECT_EQ(OleText(info->videoName), Ole(std::string(c.fileName)));
  SysFreeString(info->videoName);
  SysFreeString(info->audioName);
  CoTaskMemFree(info);

  // Frame 0, before anything plays.
  ASSERT_EQ(player->SetVideoWindowDimensions(kLeft, kTop, kDrawnSide, kDrawnSide), S_OK);
  ExpectDrawn(c);
  EXPECT_EQ(player->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, PictureFileTest, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.label; });

}  // namespace
