// The player over many pictures in one process, as a media player runs for days: 10 000 cycles of
// open, draw at a size, play a few frames on the animation timer, stop and close, over every sample
// in turn (JPEG, GIF animation, PNG with alpha, WBMP, OTA bitmap). It prints the peak resident memory,
// and the live GDI objects of each kind before and after, which must be the same. The virtual clock
// lets the animation's ticks come at once. Not a timing: the figure is the memory, which must stay
// flat, and the objects, which must all be given back.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "player/IPlayer.h"
#include "player/Player.h"
#include "text/TextConvert.h"

namespace {

constexpr int kCycles = 10000;
constexpr int kTicksPerCycle = 3;
// A watchdog so that a cycle whose animation has ended never waits for a tick that does not come.
constexpr UINT kWatchdogMs = 60000;
constexpr int kMaxMessagesPerCycle = 1000;
constexpr char kWindowClass[] = "PictavoSoakBench";
constexpr const char* kSamples[] = {"photo.jpg", "anim.gif", "alpha.png", "mono.wbmp", "logo.otb"};
// The object kinds the platform counts (GetObjectType values).
constexpr DWORD kObjectKinds[] = {OBJ_PEN, OBJ_BRUSH, OBJ_DC, OBJ_PAL, OBJ_FONT, OBJ_BITMAP, OBJ_REGION, OBJ_MEMDC};

std::vector<unsigned> LiveObjects() {
  std::vector<unsigned> live;
  for (DWORD kind : kObjectKinds) live.push_back(PvLiveObjects(kind));
  return live;
}

long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

BSTR NewBstr(const std::string& text) {
  WCHAR* wide = MultiToWideAlloc(text.c_str(), CP_ACP);
  BSTR value = SysAllocString(wide);
  delete[] wide;
  return value;
}

// Dispatches the thread's messages until `ticks` animation ticks have come, or the watchdog fires.
void PumpTicks(int ticks) {
  const UINT_PTR watchdog = SetTimer(nullptr, 0, kWatchdogMs, nullptr);
  int seen = 0;
  for (int i = 0; i < kMaxMessagesPerCycle && seen < ticks; ++i) {
    MSG msg{};
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == watchdog) break;
    if (msg.message == WM_TIMER) ++seen;
    DispatchMessageA(&msg);
  }
  KillTimer(nullptr, watchdog);
}

void BM_Soak(benchmark::State& state) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassA(&windowClass);
  PvSetVirtualClock(TRUE);

  std::vector<BSTR> names;
  for (const char* sample : kSamples) names.push_back(NewBstr(std::string(PICTAVO_SAMPLES_DIR "/") + sample));

  for (auto _ : state) {
    const std::vector<unsigned> before = LiveObjects();
    const long rssBefore = PeakResidentKilobytes();
    HWND window = CreateWindowExA(0, kWindowClass, "soak", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                  nullptr, nullptr);
    CPlayer* player = new CPlayer();
    player->AddRef();
    player->SetPlayerWindowHandle(window);
    int failed = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      BYTE fileType = 0;
      ULONG error = 0;
      if (player->OpenFile(names[size_t(cycle) % names.size()], &fileType, &error) != S_OK) {
        ++failed;
        continue;
      }
      // Sizes that change from cycle to cycle, so that each draw stretches anew.
      player->SetVideoWindowDimensions(0, 0, SHORT(100 + cycle % 7 * 20), SHORT(80 + cycle % 5 * 16));
      player->ReDraw();
      player->Play(0, &error);
      PumpTicks(kTicksPerCycle);
      player->Stop();
      player->CloseFile();
    }
    player->Release();
    DestroyWindow(window);
    const std::vector<unsigned> after = LiveObjects();

    std::printf("soak: %d cycles (%d failed to open), peak RSS %ld KB (%ld KB before)\n", kCycles, failed,
                PeakResidentKilobytes(), rssBefore);
    bool same = true;
    for (size_t k = 0; k < after.size(); ++k) {
      std::printf("soak: GDI objects of kind %lu: %u before, %u after\n", static_cast<unsigned long>(kObjectKinds[k]),
                  before[k], after[k]);
      same = same && after[k] == before[k];
    }
    state.counters["peak_rss_kb"] = double(PeakResidentKilobytes());
    state.counters["failed_opens"] = failed;
    if (!same) state.SkipWithError("GDI objects were left behind");
    if (failed != 0) state.SkipWithError("a sample failed to open");
  }
  for (BSTR name : names) SysFreeString(name);
  PvSetVirtualClock(FALSE);
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
