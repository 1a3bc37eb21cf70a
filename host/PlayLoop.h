// One player in one host window: opening a file, the window and the rectangle, Play, and the message
// loop that receives the player's WM_PLAYER_PROGRESS and WM_PLAYER_END and a viewer's requests
// (pause, restart, another file, a new size).
#pragma once

#include <string>

#include "platform/win32.h"
#include "player/IPlayer.h"

namespace pictavo {

// What GetInputFileInfo tells of an open file.
struct PictureFacts {
  int width = 0;
  int height = 0;
  ULONG playTimeMs = 0;
  std::string title;  // the file's name as the player reports it, UTF-8
  int framesInFile = 1;  // the images of a GIF as the store's block walk finds them, else 1
  int loopCount = 1;  // how often the file asks to be played: 0 for ever, 1 once, n times
  bool endsEarly = false;  // the picture decoder found the file's picture data cut short
};

// Told of every frame that the player has drawn in the window.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  // Frame `index` (in drawing order, 0 first) is in the window, `timeMs` after Play; `wParam` is that
  // of its WM_PLAYER_PROGRESS (0 for the first frame). False ends the play at once.
  virtual bool FrameShown(HWND window, int index, DWORD timeMs, WPARAM wParam) = 0;
  // The window's client area is now width x height and the player has drawn the current frame in it.
  virtual bool Resized(HWND, int, int) { return true; }
  // The player ended a play after `made` frames of the file's `held` images: the rest could not be
  // made.
  virtual void FramesMissing(int /*made*/, int /*held*/) {}
  // The play was paused (true) or goes on (false).
  virtual void PauseChanged(bool) {}
  // The terminal has a new size: the client area it wants now, or false to keep the one it has.
  virtual bool TerminalResized(int*, int*) { return false; }
};

// Events of a view that has its own event queue (a desktop window). The loop serves the platform's
// queue and these on one thread: it drains the platform's messages, then lets the view wait.
class ViewEvents {
 public:
  virtual ~ViewEvents() = default;
  // Waits up to timeoutMs (INFINITE: until an event comes; 0: not at all) for the view's events and
  // handles those that came, posting the loop's requests to the window.
  virtual void WaitAndServe(DWORD timeoutMs) = 0;
};

enum class PlayOutcome {
  kEnded,        // the animation ran to WM_PLAYER_END, or the picture is a still one
  kQuit,         // the user asked to quit (q or the end of input while holding)
  kObserverStop, // an observer returned false
  kFailed,       // Play failed
  kNextFile,     // the viewer asked for the next file on the command line
  kPreviousFile, // ... or the one before
  kOtherFile,    // ... or a file of its own (dropped on the window)
};

// Messages that a host thread may post to the window (PostMessageA is safe from any thread).
constexpr UINT kQuitRequest = WM_APP + 1;      // a key asked to quit
constexpr UINT kInputClosed = WM_APP + 2;      // standard input has ended: no key can come any more
constexpr UINT kPauseRequest = WM_APP + 3;     // pause, or go on when paused
constexpr UINT kRestartRequest = WM_APP + 4;   // from the first frame again
constexpr UINT kNextRequest = WM_APP + 5;      // the next file
constexpr UINT kPreviousRequest = WM_APP + 6;  // the file before
constexpr UINT kOtherRequest = WM_APP + 7;     // a file that the view holds (a drop)
constexpr UINT kResizeRequest = WM_APP + 8;    // lParam: MAKELPARAM(width, height) of the new client area
constexpr UINT kStretchRequest = WM_APP + 9;   // fill the whole window, or keep the picture's shape again
constexpr UINT kTerminalResized = WM_APP + 10; // the terminal has a new size

// Play as often as the file asks.
constexpr int kFileLoopCount = -1;

// The colour of the bands beside a picture whose shape is kept: a dark neutral grey.
constexpr COLORREF kBandColour = RGB(0x20, 0x20, 0x20);

class PlayLoop {
 public:
  // Takes over one reference to `player`.
  explicit PlayLoop(IPlayer* player);
  ~PlayLoop();
  PlayLoop(const PlayLoop&) = delete;
  PlayLoop& operator=(const PlayLoop&) = delete;

  // Opens the file (a UTF-8 path) in the player and reads its facts; false with a reason.
  bool Open(const std::string& path, PictureFacts* facts, std::string* reason);

  // The file filter the player reports through IPlayerInfo ("*.JPG;*.GIF;..."), UTF-8; empty when it
  // reports none.
  std::string ImageFilter();

  // Makes the host window with a client area of width x height (once) and hands it to the player.
  bool MakeWindow(int width, int height, std::string* reason);
  HWND Window() const { return window; }

  // Lays the picture out in a client area of width x height: with its shape kept, centred between
  // bands of kBandColour, or stretched to the whole area. Sets the player's rectangle, which draws
  // the current frame.
  bool SetLayout(int width, int height);
  void SetStretch(bool on) { stretch = on; }

  // Plays the open file to its end. With `holdAtEnd` the loop goes on after the last frame (or at
  // once for a still picture) until a kQuitRequest, or a kInputClosed, arrives. An animation plays
  // `loopCount` times (0: for ever), or as often as the file asks. With `events` the loop also serves
  // a view's events; on the virtual clock it then moves the clock to the next timer instead of
  // waiting for it.
  PlayOutcome Play(FrameObserver& observer, bool holdAtEnd, int loopCount = kFileLoopCount,
                   ViewEvents* events = nullptr, bool virtualClock = false);

  // Stops the player and closes its file, ready for the next Open.
  void Close();

  // The window procedure's share: true when the message was the loop's.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Finish();
  void Ended();
  void Quit(PlayOutcome outcome);
  void Start();
  void Restart();
  void TogglePause();
  void ToggleStretch();
  void Resize(int width, int height);
  void HoldLastFrame(WPARAM elapsedMs);
  void LetLastFrameGo();
  bool Serve(ViewEvents* events, bool virtualClock);

  IPlayer* player;
  HWND window = nullptr;
  ULONG playTimeMs = 0;  // of the open file
  int pictureWidth = 1;
  int pictureHeight = 1;
  int fileLoopCount = 1;
  int lastFrame = 0;     // the index of the animation's last frame as the file holds it; 0 for a still
  int clientWidth = 0;   // the client area of the last layout
  int clientHeight = 0;
  bool stretch = false;

  // The state of one Play.
  FrameObserver* observer = nullptr;
  DWORD startTick = 0;
  int framesShown = 0;
  bool heardFromPlayer = false;
  bool holdAtEnd = false;
  int loopCount = 1;
  int playsDone = 0;
  bool holdingLast = false;  // the player is paused on the last frame, whose delay a host timer counts
  UINT lastFrameMs = 0;      // that delay
  bool paused = false;
  bool finished = false;
  bool inputClosed = false;
  bool quitting = false;
  PlayOutcome outcome = PlayOutcome::kEnded;
};

}  // namespace pictavo
