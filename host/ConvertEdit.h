// The edit steps of pictavo convert: what the options ask for, how their values are read, and the
// steps applied through the image store's own operations between load and save.
#pragma once

#include <optional>
#include <string>

#include "bitmaputil/ZBitmapUtil.h"

namespace pictavo {

struct EditSteps {
  std::optional<COLORREF> background;  // --background, as Win32's RGB macro makes it
  int scaleHorizontal = 0;             // --scale, percent; 0 for no scaling
  int scaleVertical = 0;
  bool mirrorHorizontal = false;       // --mirror
  bool mirrorVertical = false;
  int tileWidth = 0;                   // --tile; 0 for no tiling
  int tileHeight = 0;

  bool Any() const {
    return background || scaleHorizontal > 0 || mirrorHorizontal || mirrorVertical || tileWidth > 0;
  }
};

// The values of the options; false for a value that is none.
// "#RRGGBB", hexadecimal in either case.
[[nodiscard]] bool ParseColour(const std::string& text, COLORREF* colour);
// "P" (both ways) or "PxQ", each a whole percentage from 1 on.
[[nodiscard]] bool ParseScale(const std::string& text, int* horizontal, int* vertical);
// "h", "v" or "hv".
[[nodiscard]] bool ParseMirror(const std::string& text, bool* horizontal, bool* vertical);

// Applies the steps, in the order background, scale, mirror, tile, to frames first to
// first + count - 1 of slot 0, which all hold a bitmap; each frame keeps its delay. Empty when every
// step succeeded, else the reason, naming the step.
[[nodiscard]] std::string ApplyEditSteps(CZBitmapUtil& store, const EditSteps& steps, int first, int count);

}  // namespace pictavo
