#include "host/PlayLoop.h"

#include <map>

#include "host/Commands.h"
#include "host/FitSize.h"
#include "host/HostWindow.h"
#include "host/LoadFailure.h"
#include "host/LoopCount.h"
#include "host/PlatformExtras.h"
#include "host/SystemFiles.h"
#include "host/WideText.h"

namespace pictavo {
namespace {

// A picture whose play time is 0 is either a still one (the player arms no timer) or an animation
// whose delays are all 0 (its first tick comes after the system's 10 ms minimum). A host timer due
// later than that first tick tells the two apart: if it fires before the player has said anything,
// no animation is running.
constexpr UINT_PTR kStillCheckTimer = 0x5049;  // any id but the player's own timer 1
constexpr UINT kStillCheckMs = 2 * USER_TIMER_MINIMUM;

// The player stops after its last frame with no frame to draw again, so that a resize after the end
// would show nothing. The loop pauses it on that frame instead and counts the frame's delay itself.
constexpr UINT_PTR kLastFrameTimer = 0x504A;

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
  return DefaultWindowProcedure(window, message, wParam, lParam);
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
  std::string systemName;
  if (std::string why = ModulePath(path, &systemName); !why.empty()) {
    *reason = std::move(why);
    return false;
  }
  BSTR name = nullptr;
  if (!Utf8ToBstr(path, &name)) {
    *reason = "its name is not valid UTF-8";
    return false;
  }
  // The file's own count of images and loops, walked before the player holds its frames, so that the
  // file's bytes and the frames are never in memory at once.
  const GifWalk walk = WalkGifFile(path);
  BYTE fileType = 0;
  ULONG error = 0;
  const unsigned endedEarlyBefore = PicturesEndedEarly();
  const HRESULT opened = player->OpenFile(name, &fileType, &error);
  SysFreeString(name);
  if (FAILED(opened)) {
    // The load chain tells only that no decoder took the file; a look at its bytes tells why.
    *reason = error == kOpenNoDecoder     ? DescribeLoadFailure(path, BitmapCeiling())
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
  // The title as a media player shows it, where the player tells one.
  IMessageInfo* message = nullptr;
  if (SUCCEEDED(player->QueryInterface(IID_IMessageInfo, reinterpret_cast<void**>(&message))) && message != nullptr) {
    BSTR title = nullptr;
    if (SUCCEEDED(message->GetTitle(&title)) && title != nullptr && SysStringLen(title) > 0) {
      facts->title = BstrToUtf8(title);
    }
    SysFreeString(title);
    message->Release();
  }
  SysFreeString(info->videoName);
  SysFreeString(info->audioName);
  CoTaskMemFree(info);
  facts->endsEarly = PicturesEndedEarly() != endedEarlyBefore;
  facts->framesInFile = walk.images > 1 ? walk.images : 1;
  facts->loopCount = walk.images > 1 ? walk.loopCount : kLoopOnce;
  playTimeMs = facts->playTimeMs;
  pictureWidth = facts->width;
  pictureHeight = facts->height;
  fileLoopCount = facts->loopCount;
  lastFrame = walk.images > 1 ? walk.images - 1 : 0;
  return true;
}

std::string PlayLoop::ImageFilter() {
  std::string filter;
  IPlayerInfo* info = nullptr;
  if (SUCCEEDED(player->QueryInterface(IID_IPlayerInfo, reinterpret_cast<void**>(&info))) && info != nullptr) {
    BSTR filters = nullptr;
    if (SUCCEEDED(info->GetImageFilters(&filters)) && filters != nullptr) filter = BstrToUtf8(filters);
    SysFreeString(filters);
    info->Release();
  }
  return filter;
}

bool PlayLoop::MakeWindow(int width, int height, std::string* reason) {
  if (window == nullptr) {
    window = CreateHostWindow(HostWindowProcedure, width, height);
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

bool PlayLoop::SetLayout(int width, int height) {
  clientWidth = width;
  clientHeight = height;
  const PlacedPicture placed = stretch ? PlacedPicture{0, 0, width, height}
                                       : PlaceInside(pictureWidth, pictureHeight, width, height);
  if (placed.width < width || placed.height < height) {
    // The bands first; the player then draws over the middle.
    if (HDC dc = GetDC(window); dc != nullptr) {
      if (HBRUSH band = CreateSolidBrush(kBandColour); band != nullptr) {
        const RECT whole{0, 0, width, height};
        FillRect(dc, &whole, band);
        DeleteObject(band);
      }
      ReleaseDC(window, dc);
    }
  }
  return SUCCEEDED(player->SetVideoWindowDimensions(SHORT(placed.left), SHORT(placed.top), SHORT(placed.width),
                                                    SHORT(placed.height)));
}

PlayOutcome PlayLoop::Play(FrameObserver& frameObserver, bool hold, int loops, ViewEvents* events,
                           bool virtualClock) {
  observer = &frameObserver;
  holdAtEnd = hold;
  loopCount = loops == kFileLoopCount ? fileLoopCount : loops;
  playsDone = 0;
  quitting = false;
  outcome = PlayOutcome::kEnded;
  Start();

  MSG message;
  while (!quitting) {
    if (events != nullptr) {
      if (!Serve(events, virtualClock)) break;
      continue;
    }
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  KillTimer(window, kStillCheckTimer);
  LetLastFrameGo();
  if (outcome != PlayOutcome::kEnded) player->Stop();
  observer = nullptr;
  return outcome;
}

// One turn of the loop that shares its thread with a view: what the platform has queued, then the
// view's wait, no longer than until the next timer is due. False at WM_QUIT.
bool PlayLoop::Serve(ViewEvents* events, bool virtualClock) {
  MSG message;
  while (!quitting && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (quitting) return true;
  events->WaitAndServe(WaitBeforeNextTimer(virtualClock));
  return true;
}

bool PlayLoop::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PLAYER_PROGRESS:
      heardFromPlayer = true;
      if (observer == nullptr || finished || quitting) return true;
      ++framesShown;
      if (!observer->FrameShown(window, framesShown, GetTickCount() - startTick, wParam)) {
        Quit(PlayOutcome::kObserverStop);
      } else if (framesShown == lastFrame) {
        HoldLastFrame(wParam);
      }
      return true;
    case WM_PLAYER_END:
      // The player ran to its end on its own (it holds fewer frames than the file, or its last tick
      // came before the loop could pause it).
      heardFromPlayer = true;
      if (observer == nullptr || quitting || finished) return true;
      if (framesShown < lastFrame) observer->FramesMissing(framesShown + 1, lastFrame + 1);
      LetLastFrameGo();
      Ended();
      return true;
    case WM_TIMER:
      if (wParam == kLastFrameTimer) {
        KillTimer(window, kLastFrameTimer);
        if (observer != nullptr && holdingLast && !finished && !quitting) Ended();
        return true;
      }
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
    case kPauseRequest:
      TogglePause();
      return true;
    case kRestartRequest:
      // From the first frame, with the plays of the loop count counted anew.
      if (observer != nullptr && !quitting) {
        playsDone = 0;
        Restart();
      }
      return true;
    case kNextRequest:
      Quit(PlayOutcome::kNextFile);
      return true;
    case kPreviousRequest:
      Quit(PlayOutcome::kPreviousFile);
      return true;
    case kOtherRequest:
      Quit(PlayOutcome::kOtherFile);
      return true;
    case kResizeRequest:
      Resize(LOWORD(lParam), HIWORD(lParam));
      return true;
    case kStretchRequest:
      ToggleStretch();
      return true;
    case kTerminalResized: {
      int width = 0;
      int height = 0;
      if (observer != nullptr && observer->TerminalResized(&width, &height)) Resize(width, height);
      return true;
    }
    default:
      return false;
  }
}

// The end of one play: again while the loop count asks for more, else the end.
void PlayLoop::Ended() {
  ++playsDone;
  if (loopCount == kLoopForEver || playsDone < loopCount) {
    Restart();
  } else {
    Finish();
  }
}

// The last frame is on screen: the player is paused there, so that every redraw shows it, and the
// frame's delay (the play time that is left) is counted by the loop.
void PlayLoop::HoldLastFrame(WPARAM elapsedMs) {
  player->Pause();
  holdingLast = true;
  lastFrameMs = elapsedMs < playTimeMs ? UINT(playTimeMs - elapsedMs) : 0;
  if (!paused) SetTimer(window, kLastFrameTimer, lastFrameMs, nullptr);
}

void PlayLoop::LetLastFrameGo() {
  if (!holdingLast) return;
  holdingLast = false;
  KillTimer(window, kLastFrameTimer);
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

// Play from the first frame, with the times and the end counted anew; a failure ends the loop.
void PlayLoop::Start() {
  const bool wasPaused = paused;
  paused = false;
  if (wasPaused) observer->PauseChanged(false);
  finished = false;
  framesShown = 0;
  heardFromPlayer = false;
  ULONG error = 0;
  if (FAILED(player->Play(0, &error))) {
    Quit(PlayOutcome::kFailed);
    return;
  }
  // Play has drawn the first frame; the times of the others count from it.
  startTick = GetTickCount();
  if (!observer->FrameShown(window, 0, 0, 0)) {
    Quit(PlayOutcome::kObserverStop);
    return;
  }
  if (playTimeMs == 0) SetTimer(window, kStillCheckTimer, kStillCheckMs, nullptr);
}

// Stop and Play: the first frame again.
void PlayLoop::Restart() {
  LetLastFrameGo();
  player->Stop();
  // A frame message of the play before would count as one of this play.
  MSG stale;
  while (PeekMessageA(&stale, window, WM_PLAYER_END, WM_PLAYER_PROGRESS, PM_REMOVE)) {
  }
  Start();
}

// Pause keeps the frame on screen; Play goes on from it with that frame's whole delay. A picture that
// has ended has nothing to pause.
void PlayLoop::TogglePause() {
  if (observer == nullptr || finished || quitting) return;
  paused = !paused;
  observer->PauseChanged(paused);
  if (holdingLast) {
    // On the last frame the loop's own timer stands for the player's.
    if (paused) {
      KillTimer(window, kLastFrameTimer);
    } else {
      SetTimer(window, kLastFrameTimer, lastFrameMs, nullptr);
    }
    return;
  }
  if (paused) {
    player->Pause();
    return;
  }
  ULONG error = 0;
  if (FAILED(player->Play(0, &error))) Quit(PlayOutcome::kFailed);
}

// Between the picture's shape kept and the whole window filled.
void PlayLoop::ToggleStretch() {
  stretch = !stretch;
  if (observer == nullptr || quitting || clientWidth < 1) return;
  SetLayout(clientWidth, clientHeight);
  if (!observer->Resized(window, clientWidth, clientHeight)) Quit(PlayOutcome::kObserverStop);
}

// The client area follows the view's size, and the player stretches the current frame to it.
void PlayLoop::Resize(int width, int height) {
  if (observer == nullptr || quitting || width < 1 || height < 1 || width > kMaxExtent || height > kMaxExtent) return;
  if (!SetClientSize(window, width, height)) return;  // the old size stays, and so does its picture
  SetLayout(width, height);
  if (!observer->Resized(window, width, height)) Quit(PlayOutcome::kObserverStop);
}

void PlayLoop::Close() {
  LetLastFrameGo();
  player->Stop();
  player->CloseFile();
  if (window == nullptr) return;
  // Nothing of this file may reach the next one's play.
  MSG leftover;
  while (PeekMessageA(&leftover, window, 0, 0, PM_REMOVE)) {
    // A paint stays in the queue until the window has answered it.
    if (leftover.message == WM_PAINT) DispatchMessageA(&leftover);
  }
}

}  // namespace pictavo
