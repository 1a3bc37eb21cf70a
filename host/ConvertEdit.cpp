// The edit steps of pictavo convert, each through the image store's own operations: a derived frame
// is made in the slot that the operation fills (2 and 3 for compositing, 4 for scaling, 3 for tiling)
// and copied back into slot 0, the loaded picture, which SaveFrame then writes.
#include "host/ConvertEdit.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pictavo {
namespace {

constexpr int kImageSlot = 0;
// The PNG loader's mask of a picture with alpha: 255 - alpha, in the frame of the same index.
constexpr int kMaskSlot = 1;
constexpr int kComposedSlot = 3;
constexpr int kScaledSlot = 4;  // ScaleFrame's target for slot 0
constexpr int kTiledSlot = 3;
constexpr int kFirstSet = 0;
constexpr int kComposeThenRelease = 2;
constexpr int kSmooth = 1;
constexpr int64_t kPercent = 100;
// A percentage of at most this many digits fits in the operations' int.
constexpr size_t kMaxPercentDigits = 9;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParsePercent(const std::string& text, int* percent) {
  if (text.empty() || text.size() > kMaxPercentDigits) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1) return false;
  *percent = value;
  return true;
}

std::string Reason(int32_t code) {
  // 14: a bitmap could not be made or drawn (the platform's ceiling for bitmaps among the causes);
  // 21: no memory for the copy's pixels.
  if (code == kErrorDrawingFailed || code == kErrorNoTable) return "not enough memory";
  return "the image store's code " + std::to_string(code);
}

std::string Failed(const std::string& step, int32_t code) { return step + " failed (" + Reason(code) + ")"; }

// Copies the derived frames into slot 0 once every one of them is made: a copy of another size than
// slot 0's first empties slot 0's whole table, frames not yet derived with it.
std::string CopyBack(CZBitmapUtil& store, int derivedSlot, const std::vector<int>& frames, const std::string& step) {
  for (int index : frames) {
    if (store.CopyFrame(derivedSlot, index, kImageSlot, index) == 0) return Failed(step, store.lastError);
  }
  return {};
}

std::string Background(CZBitmapUtil& store, COLORREF colour, const std::vector<int>& frames, const std::string& step) {
  // Only a frame with the loader's mask has transparent parts; any other is opaque over the
  // background and stays as it is (through a mask of zeros the blend would darken it by 1/256).
  const bool maskFits = store.GetWidth(kMaskSlot) == store.GetWidth(kImageSlot) &&
                        store.GetHeight(kMaskSlot) == store.GetHeight(kImageSlot);
  std::vector<int> composed;
  for (int index : frames) {
    if (!maskFits || store.GetFrameBitmap(kMaskSlot, index) == nullptr) continue;
    if (store.FillBackgroundFrame(colour, kFirstSet, index) == 0) return Failed(step, store.lastError);
    if (store.ComposeFrame(kComposeThenRelease, kFirstSet, index) != store.GetHeight(kImageSlot)) {
      return Failed(step, store.lastError);
    }
    composed.push_back(index);
  }
  return CopyBack(store, kComposedSlot, composed, step);
}

std::string Scale(CZBitmapUtil& store, int horizontal, int vertical, const std::vector<int>& frames,
                  const std::string& step) {
  const int64_t width = horizontal * int64_t{store.GetWidth(kImageSlot)} / kPercent;
  const int64_t height = vertical * int64_t{store.GetHeight(kImageSlot)} / kPercent;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
    return step + " makes a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  }
  for (int index : frames) {
    if (store.ScaleFramePercent(kImageSlot, index, horizontal, vertical, kSmooth) == 0) {
      return Failed(step, store.lastError);
    }
  }
  return CopyBack(store, kScaledSlot, frames, step);
}

std::string Mirror(CZBitmapUtil& store, bool horizontal, bool vertical, const std::vector<int>& frames,
                   const std::string& step) {
  const int width = store.GetWidth(kImageSlot);
  const int height = store.GetHeight(kImageSlot);
  for (int index : frames) {
    if (store.MirrorFrameRect(kImageSlot, index, 0, 0, width, height, horizontal ? 1 : 0, vertical ? 1 : 0) == 0) {
      return Failed(step, store.lastError);
    }
  }
  return {};
}

std::string Tile(CZBitmapUtil& store, int width, int height, const std::vector<int>& frames, const std::string& step) {
  for (int index : frames) {
    if (store.TileFrame(width, height, kImageSlot, index) == 0) return Failed(step, store.lastError);
  }
  return CopyBack(store, kTiledSlot, frames, step);
}

}  // namespace

bool ParseColour(const std::string& text, COLORREF* colour) {
  constexpr size_t kDigits = 6;
  if (text.size() != kDigits + 1 || text[0] != '#') return false;
  int channels[3] = {0, 0, 0};
  for (size_t i = 0; i < kDigits; ++i) {
    const int digit = HexDigit(text[1 + i]);
    if (digit < 0) return false;
    channels[i / 2] = channels[i / 2] * 16 + digit;
  }
  *colour = RGB(channels[0], channels[1], channels[2]);
  return true;
}

bool ParseScale(const std::string& text, int* horizontal, int* vertical) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) {
    if (!ParsePercent(text, horizontal)) return false;
    *vertical = *horizontal;
    return true;
  }
  return ParsePercent(text.substr(0, x), horizontal) && ParsePercent(text.substr(x + 1), vertical);
}

bool ParseMirror(const std::string& text, bool* horizontal, bool* vertical) {
  if (text != "h" && text != "v" && text != "hv") return false;
  *horizontal = text.find('h') != std::string::npos;
  *vertical = text.find('v') != std::string::npos;
  return true;
}

std::string ApplyEditSteps(CZBitmapUtil& store, const EditSteps& steps, int first, int count) {
  std::vector<int> frames;
  std::vector<int> delays;
  for (int index = first; index < first + count; ++index) {
    frames.push_back(index);
    delays.push_back(store.GetFrameDelay(kImageSlot, index));
  }
  std::string reason;
  if (steps.background) {
    char shown[8];
    std::snprintf(shown, sizeof shown, "#%02X%02X%02X", GetRValue(*steps.background), GetGValue(*steps.background),
                  GetBValue(*steps.background));
    reason = Background(store, *steps.background, frames, std::string("--background ") + shown);
  }
  if (reason.empty() && steps.scaleHorizontal > 0) {
    reason = Scale(store, steps.scaleHorizontal, steps.scaleVertical, frames,
                   "--scale " + std::to_string(steps.scaleHorizontal) + "x" + std::to_string(steps.scaleVertical));
  }
  if (reason.empty() && (steps.mirrorHorizontal || steps.mirrorVertical)) {
    reason = Mirror(store, steps.mirrorHorizontal, steps.mirrorVertical, frames,
                    std::string("--mirror ") + (steps.mirrorHorizontal ? "h" : "") + (steps.mirrorVertical ? "v" : ""));
  }
  if (reason.empty() && steps.tileWidth > 0) {
    reason = Tile(store, steps.tileWidth, steps.tileHeight, frames,
                  "--tile " + std::to_string(steps.tileWidth) + "x" + std::to_string(steps.tileHeight));
  }
  if (!reason.empty()) return reason;
  // A frame copied into slot 0 starts without a delay.
  for (size_t k = 0; k < frames.size(); ++k) store.SetFrameDelay(kImageSlot, frames[k], delays[k]);
  return {};
}

}  // namespace pictavo
