// Every platform call of the main paths failed in turn: each path is run once to count the calls it
// makes, then once more for every one of those calls with exactly that call failing. Each run must end
// in the path's own failure result or in success, with no crash and no sanitizer report, and with every
// GDI object it made given back. Linux only: the faults are the platform's.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "player/IPlayer.h"
#include "player/Player.h"
#include "tests/support/picture_files.h"
#include "text/TextConvert.h"

namespace {

// The platform's operations that can be failed.
constexpr const char* kOperations[] = {
    "AlphaBlend", "BitBlt", "CombineRgn", "CreateBitmap", "CreateCompatibleBitmap", "CreateCompatibleDC",
    "CreateDIBSection", "CreateRectRgn", "CreateSolidBrush", "CreateStreamOnHGlobal", "DeleteDC", "DeleteObject",
    "DispatchMessageA", "ExtCreateRegion", "FillRect", "GetClientRect", "GetCurrentObject", "GetDC", "GetDIBits",
    "GetDeviceCaps", "GetHGlobalFromStream", "GetMessageA", "GetObjectA", "GetObjectType", "GetPixel",
    "GetStretchBltMode", "GlobalAlloc", "GlobalFlags", "GlobalFree", "GlobalLock", "GlobalReAlloc", "GlobalSize",
    "GlobalUnlock", "KillTimer", "MultiByteToWideChar", "OleLoadPicture", "OleLoadPicturePath", "PeekMessageA",
    "PostMessageA", "ReleaseDC", "SelectObject", "SetBrushOrgEx", "SetDIBits", "SetStretchBltMode", "SetTimer",
    "StretchBlt", "SysAllocString", "SysAllocStringByteLen", "SysAllocStringLen", "SysFreeString",
    "WideCharToMultiByte", "CoTaskMemAlloc", "CoTaskMemFree", "CoTaskMemRealloc"};
constexpr DWORD kObjectKinds[] = {OBJ_PEN, OBJ_BRUSH, OBJ_DC, OBJ_PAL, OBJ_FONT, OBJ_BITMAP, OBJ_REGION, OBJ_MEMDC};
constexpr char kWindowClass[] = "PictavoFailureSweep";
constexpr int kAnimationTicks = 3;
constexpr UINT kWatchdogMs = 60000;
constexpr int kMaxMessages = 200;

// The calls that give an object back; when one of them fails, its object stays.
bool IsRelease(const std::string& operation) {
  return operation == "DeleteDC" || operation == "DeleteObject" || operation == "ReleaseDC" ||
         operation == "SysFreeString" || operation == "GlobalFree" || operation == "CoTaskMemFree" ||
         operation == "GlobalUnlock";
}

std::vector<unsigned> LiveObjects() {
  std::vector<unsigned> live;
  for (DWORD kind : kObjectKinds) live.push_back(PvLiveObjects(kind));
  return live;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Dispatches messages until `ticks` timer ticks have come or a watchdog fires.
void PumpTicks(int ticks) {
  const UINT_PTR watchdog = SetTimer(nullptr, 0, kWatchdogMs, nullptr);
  int seen = 0;
  for (int i = 0; i < kMaxMessages && seen < ticks; ++i) {
    MSG msg{};
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == watchdog) break;
    if (msg.message == WM_TIMER) ++seen;
    DispatchMessageA(&msg);
  }
  if (watchdog != 0) KillTimer(nullptr, watchdog);
}

// What one run gave: OpenFile's result, error value and picture size, and every step's result as text.
struct RunResult {
  HRESULT opened = E_FAIL;
  ULONG error = 0;
  USHORT width = 0;
  USHORT height = 0;
  bool described = false;  // GetInputFileInfo gave the record (it fails without memory for it)
  std::string text;
};

struct SweepCase {
  const char* label;
  const char* sample;  // in samples/, or one of the pictures written below
  bool play;
};

// The formats that have no sample of their own, written once for the whole run.
const pv::test::CTempDir& WrittenPictures() {
  static const pv::test::CTempDir dir("failure-sweep");
  static const bool written = [] {
    // Few colours, so that one GIF colour table holds them all.
    const pv::test::BgrPicture picture = pv::test::Painted(
        23, 17, [](int x, int y) { return uint32_t(x / 4 * 40) << 16 | uint32_t(y / 4 * 50) << 8 | 0x40; });
    return pv::test::WriteBytes(dir.File("still.bmp"), pv::test::BmpBytes(picture)) &&
           pv::test::WriteBytes(dir.File("still.gif"), pv::test::GifBytes(picture));
  }();
  EXPECT_TRUE(written);
  return dir;
}

std::string PathOf(const char* sample) {
  const std::string name = sample;
  if (name == "still.bmp" || name == "still.gif") return WrittenPictures().File(name);
  return std::string(PICTAVO_SOURCE_DIR "/samples/") + name;
}

RunResult RunPlayer(const SweepCase& c, HWND window) {
  RunResult run;
  std::ostringstream out;
  CPlayer* player = new CPlayer();
  player->AddRef();
  WCHAR* wide = MultiToWideAlloc(PathOf(c.sample).c_str(), CP_ACP);
  BSTR name = wide != nullptr ? SysAllocString(wide) : nullptr;
  delete[] wide;
  BYTE fileType = 0;
  ULONG error = 0;
  run.opened = player->OpenFile(name, &fileType, &error);
  run.error = error;
  out << "open " << std::hex << run.opened << " error " << error;
  FileInfoStruct_s* info = nullptr;
  if (run.opened == S_OK && player->GetInputFileInfo(&info) == S_OK && info != nullptr) {
    run.described = true;
    run.width = info->imageWidth;
    run.height = info->imageHeight;
    out << " " << std::dec << run.width << "x" << run.height << std::hex;
    SysFreeString(info->videoName);
    SysFreeString(info->audioName);
    CoTaskMemFree(info);
  }
  player->SetPlayerWindowHandle(window);
  player->SetVideoWindowDimensions(0, 0, 37, 29);
  out << " redraw " << player->ReDraw();
  player->SetVideoWindowDimensions(0, 0, 90, 61);
  out << " redraw " << player->ReDraw();
  if (c.play) {
    out << " play " << player->Play(0, &error);
    PumpTicks(kAnimationTicks);
    out << " stop " << player->Stop();
  }
  out << " close " << player->CloseFile();
  if (name != nullptr) SysFreeString(name);
  player->Release();
  run.text = out.str();
  return run;
}

class FailureSweep : public testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = WindowProc;
      wc.lpszClassName = kWindowClass;
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    PvSetVirtualClock(TRUE);
    window_ = CreateWindowExA(0, kWindowClass, "sweep", WS_POPUP, 0, 0, 128, 96, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    PvClearFaults();
    DestroyWindow(window_);
    PvSetVirtualClock(FALSE);
  }
  HWND window_ = nullptr;
};

TEST_P(FailureSweep, EveryCallFailedInTurnEndsCleanly) {
  const SweepCase& c = GetParam();
  const std::vector<unsigned> start = LiveObjects();
  PvResetCallCounts();
  const RunResult clean = RunPlayer(c, window_);
  ASSERT_EQ(clean.opened, S_OK) << clean.text;
  std::vector<unsigned> counts;
  for (const char* operation : kOperations) counts.push_back(PvCallCount(operation));
  EXPECT_EQ(LiveObjects(), start) << "the clean run left objects behind";

  int runs = 0;
  int refused = 0;
  for (size_t k = 0; k < std::size(kOperations); ++k) {
    for (unsigned call = 0; call < counts[k]; ++call) {
      const std::vector<unsigned> before = LiveObjects();
      PvClearFaults();
      PvInjectFault(kOperations[k], call, 1);
      const RunResult result = RunPlayer(c, window_);
      PvClearFaults();
      ++runs;
      const std::string what = std::string(kOperations[k]) + " call " + std::to_string(call) + " failed: " + result.text;
      // Either the picture opened, as it is, or OpenFile says it could not be loaded (or, when the name
      // itself could not be converted, that there was none).
      if (result.opened == S_OK) {
        EXPECT_EQ(result.error, kOpenFileLoaded) << what;
        if (result.described) {
          EXPECT_EQ(result.width, clean.width) << what;
          EXPECT_EQ(result.height, clean.height) << what;
        }
      } else {
        ++refused;
        EXPECT_TRUE(result.error == kOpenFileNotLoaded || result.error == kOpenFileNoName) << what;
      }
      // A release that fails keeps its object by definition.
      if (IsRelease(kOperations[k])) continue;
      EXPECT_EQ(LiveObjects(), before) << what;
    }
  }
  // The faults reach the path: some of them keep the picture from opening.
  EXPECT_GT(refused, 0);
  std::printf("[ sweep    ] %s: %d runs, each with one call failed, %d of them refused the file (clean: %s)\n",
              c.label, runs, refused, clean.text.c_str());
}

INSTANTIATE_TEST_SUITE_P(Paths, FailureSweep,
                         testing::Values(SweepCase{"Jpeg", "photo.jpg", false}, SweepCase{"Animation", "anim.gif", true},
                                         SweepCase{"Bmp", "still.bmp", false}, SweepCase{"StillGif", "still.gif", false},
                                         SweepCase{"PngWithAlpha", "alpha.png", false},
                                         SweepCase{"Wbmp", "mono.wbmp", false}, SweepCase{"Ota", "logo.otb", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
