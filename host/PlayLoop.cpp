#include "host/PlayLoop.h"

#include <map>

#include "host/WideText.h"

namespace pictavo {
namespace {

constexpr const char* kWindowClass = "PictavoHostWindow";

// A picture whose play time is 0 is either a still one (the player arms no timer) or an animation
// whose delays are all 0 (its first tick comes after the system's 10 ms minimum). A host timer due
// later than that first tick tells the two apart: if it fires before the player has said anything,
// no animation is running.
constexpr UINT_PTR kStillCheckTimer = 0x5049;  // any id but the player's own timer 1
constexpr UINT kStillCheckMs = 2 * USER_TIMER_MINIMUM;

// OpenFile's error values.
constexpr ULONG kOpenBadArguments = 1;
constexpr ULONG kOpenNoDecoder = 2;

std::map<HWND, PlayLoop*>& Loops() {
  static std::map<HWND, PlayLoop*> loops;
  return loops;
}

LRESULT CALLBACK HostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto found = Loops().find(window);
  if (found != Loops().end() && found->second->HandleMessage(message, wParam, lParam)) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterWindowClass() {
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HostWindowProcedure;
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

PlayLoop::PlayLoop(IPlayer* player) : player(player) {}

PlayLoop::~PlayLoop() {
  Close();
  // The player goes before its window, so that nothing draws into a window that is gone.
  player->Release();
  if (window != nullptr) {
    Loops().erase(window);
    DestroyWindow(window);
  }
}

bool PlayLoop::Open(const std::string& path, PictureFacts* facts, std::string* reason) {
  BSTR name = nullptr;
  if (!Utf8ToBstr(path, &name)) {
    *reason = "its name is not valid UTF-8";
    return false;
  }
  BYTE fileType = 0;
  ULONG error = 0;
  const HRESULT opened = player->OpenFile(name, &fileType, &error);
  SysFreeString(name);
  if (FAILED(opened)) {
    *reason = error == kOpenNoDecoder     ? "no decoder accepted it"
              : error == kOpenBadArguments ? "the player refused its name"
                                           : "the player cannot open it";
    return false;
  }
  FileInfoStruct_s* info = nullptr;
  if (FAILED(player->GetInputFileInfo(&info)) || info == nullptr) {
    *reason = "the player gives no facts about it";
    return false;
  }
  facts->width = info->imageWidth;
  facts->height = info->imageHeight;
  facts->playTimeMs = info->playbackTime;
  facts->title = BstrToUtf8(info->videoName);
  SysFreeString(info->videoName);
  SysFreeString(info->audioName);
  CoTaskMemFree(info);
  playTimeMs = facts->playTimeMs;
  return true;
}

bool PlayLoop::MakeWindow(int width, int height, std::string* reason) {
  if (window == nullptr) {
    if (!RegisterWindowClass()) {
      *reason = "the window class cannot be registered";
      return false;
    }
    window = CreateWindowExA(0, kWindowClass, "pictavo", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                             nullptr, nullptr);
    if (window == nullptr) {
      *reason = "a window of " + std::to_string(width) + "x" + std::to_string(height) + " cannot be made";
      return false;
    }
    Loops()[window] = this;
  }
  if (FAILED(player->SetPlayerWindowHandle(window))) {
    *reason = "the player does not take the window";
    return false;
  }
  return true;
}

bool PlayLoop::SetRectangle(int width, int height) {
  return SUCCEEDED(player->SetVideoWindowDimensions(0, 0, SHORT(width), SHORT(height)));
}

PlayOutcome PlayLoop::Play(FrameObserver& frameObserver, bool hold) {
  observer = &frameObserver;
  framesShown = 0;
  heardFromPlayer = false;
  holdAtEnd = hold;
  finished = false;
  quitting = false;
  outcome = PlayOutcome::kEnded;

  ULONG error = 0;
  if (FAILED(player->Play(0, &error))) return PlayOutcome::kFailed;
  // Play has drawn the first frame; the times of the others count from it.
  startTick = GetTickCount();
  if (!observer->FrameShown(window, 0, 0, 0)) {
    player->Stop();
    return PlayOutcome::kObserverStop;
  }
  if (playTimeMs == 0) SetTimer(window, kStillCheckTimer, kStillCheckMs, nullptr);

  MSG message;
  while (!quitting) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  KillTimer(window, kStillCheckTimer);
  if (outcome != PlayOutcome::kEnded) player->Stop();
  observer = nullptr;
  return outcome;
}

bool PlayLoop::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PLAYER_PROGRESS:
      heardFromPlayer = true;
      if (observer == nullptr || finished || quitting) return true;
      ++framesShown;
      if (!observer->FrameShown(window, framesShown, GetTickCount() - startTick, wParam)) {
        Quit(PlayOutcome::kObserverStop);
      }
      return true;
    case WM_PLAYER_END:
      heardFromPlayer = true;
      if (observer != nullptr) Finish();
      return true;
    case WM_TIMER:
      if (wParam != kStillCheckTimer) return false;
      KillTimer(window, kStillCheckTimer);
      if (observer != nullptr && !heardFromPlayer) {
        MSG pending;
        if (!PeekMessageA(&pending, window, WM_PLAYER_END, WM_PLAYER_PROGRESS, PM_NOREMOVE)) Finish();
      }
      return true;
    case kQuitRequest:
      Quit(PlayOutcome::kQuit);
      return true;
    case kInputClosed:
      inputClosed = true;
      if (finished) Quit(PlayOutcome::kEnded);
      return true;
    default:
      return false;
  }
}

void PlayLoop::Finish() {
  if (finished) return;
  finished = true;
  if (!holdAtEnd || inputClosed) Quit(PlayOutcome::kEnded);
}

void PlayLoop::Quit(PlayOutcome why) {
  if (quitting) return;
  quitting = true;
  outcome = why;
}

void PlayLoop::Close() {
  player->Stop();
  player->CloseFile();
  if (window == nullptr) return;
  // Nothing of this file may reach the next one's play.
  MSG leftover;
  while (PeekMessageA(&leftover, window, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace pictavo
