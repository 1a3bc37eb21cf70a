// The picture in a desktop window (SDL2): the host window's client area, copied after every redraw
// into a streaming texture and shown without scaling, since the player has already stretched the
// frame to its place in the window. The window's keys, its resizing, its closing and files dropped on
// it become the play loop's requests, posted to the host window.
#pragma once

#include <memory>
#include <string>

#include "host/PlayLoop.h"

namespace pictavo {

// A window that pictavo sizes for a picture is no larger than this share of the screen's usable area,
// in percent.
constexpr int kScreenSharePercent = 90;

class WindowView : public ViewEvents {
 public:
  // The host window that receives the view's requests.
  virtual void Attach(HWND requests) = 0;
  // The size of the window's drawing area in pixels.
  virtual void ClientSize(int* width, int* height) const = 0;
  // A new picture of width x height: the window takes that size (fitted inside 90 % of the screen
  // when `fit`) unless it is full screen or the person has resized it; the drawing area's size then.
  virtual void FitToPicture(int width, int height, bool fit, int* clientWidth, int* clientHeight) = 0;
  // Shows the top-left width x height of the client area of `window`. False when it cannot be read.
  virtual bool Show(HWND window, int width, int height) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // The file dropped on the window last (UTF-8); empty once taken.
  virtual std::string TakeDroppedFile() = 0;
};

// True when the environment names a display: DISPLAY or WAYLAND_DISPLAY set and not empty.
bool DisplayNamed();

// Opens the window with a drawing area of width x height, or of the largest size of the same aspect
// ratio inside 90 % of the screen when `fit` and the picture is larger. Null with a reason (no
// display, a display that cannot be opened, or this pictavo was built without SDL2); `unreachable`
// is set when the display named cannot be opened.
std::unique_ptr<WindowView> OpenWindowView(const std::string& title, int width, int height, bool fit,
                                           std::string* reason, bool* unreachable);

}  // namespace pictavo
