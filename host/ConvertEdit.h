// The edit steps of pictavo convert: what the options ask for, how their values are read, and the
// steps applied through the image store's own operations between load and save.
//
// A picture with transparency carries its alpha as frames of slot 1 (kAlphaSlot) at the indices of
// its colour frames in slot 0: grey frames, the alpha in all three bytes. Every step keeps the two
// alike; --background lays the colours over the background by the alpha and removes it.
#pragma once

#include <optional>
#include <string>

#include "bitmaputil/ZBitmapUtil.h"

namespace pictavo {

constexpr int kPictureSlot = 0;
constexpr int kAlphaSlot = 1;

// --resize: WxH fits inside W x H keeping the shape, WxH! is exactly W x H, W alone a width with the
// height following.
struct ResizeStep {
  enum Mode { kNone, kFit, kExact, kWidth };
  Mode mode = kNone;
  int width = 0;
  int height = 0;
};

struct EditSteps {
  std::optional<COLORREF> background;  // --background, as Win32's RGB macro makes it
  int scaleHorizontal = 0;             // --scale, percent; 0 for no scaling
  int scaleVertical = 0;
  ResizeStep resize;                   // --resize
  bool mirrorHorizontal = false;       // --mirror
  bool mirrorVertical = false;
  int tileWidth = 0;                   // --tile; 0 for no tiling
  int tileHeight = 0;

  bool Any() const {
    return background || scaleHorizontal > 0 || resize.mode != ResizeStep::kNone || mirrorHorizontal ||
           mirrorVertical || tileWidth > 0;
  }
};

// The values of the options; false for a value that is none.
// "#RGB", "#RRGGBB" or "RRGGBB" (hexadecimal in either case), or a CSS basic colour name ("white",
// "grey"/"gray", "red", ...) in any case.
[[nodiscard]] bool ParseColour(const std::string& text, COLORREF* colour);
// "P" (both ways) or "PxQ", each a whole percentage from 1 on, with or without "%".
[[nodiscard]] bool ParseScale(const std::string& text, int* horizontal, int* vertical);
// "WxH", "WxH!" or "W", each from 1 to 32767.
[[nodiscard]] bool ParseResize(const std::string& text, ResizeStep* resize);
// "h", "v" or "hv".
[[nodiscard]] bool ParseMirror(const std::string& text, bool* horizontal, bool* vertical);

// The size that --resize gives a picture of width x height: shapes kept to the nearest pixel, at
// least 1 x 1.
void ResizedSize(const ResizeStep& resize, int width, int height, int* resizedWidth, int* resizedHeight);

// Applies the steps, in the order background, scale, resize, mirror, tile, to frames first to
// first + count - 1 of slot 0, which all hold a bitmap, and to their alpha when `*alpha` (true when the
// picture's alpha frames are in slot 1; false after --background); each frame keeps its delay. Empty
// when every step succeeded, else the reason, naming the step.
[[nodiscard]] std::string ApplyEditSteps(CZBitmapUtil& store, const EditSteps& steps, int first, int count,
                                         bool* alpha);

// Lays every pixel over the colour by its alpha, each channel round((c * a + b * (255 - a)) / 255), into
// `bgr` (3 bytes a pixel, blue first) from `alpha` (1 byte a pixel).
void LayOver(COLORREF background, const uint8_t* alpha, size_t pixels, uint8_t* bgr);

}  // namespace pictavo
