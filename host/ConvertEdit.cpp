// The edit steps of pictavo convert, each through the image store's own operations: a derived frame
// is made in the slot that the operation fills (4 and 5 for scaling slots 0 and 1, 3 for tiling) and
// copied back into slot 0, the loaded picture that SaveFrame then writes, and slot 1, its alpha. The
// blend of --background is the exact one, worked out here on the frames' pixels.
#include "host/ConvertEdit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/Commands.h"

namespace pictavo {
namespace {

constexpr int kTiledSlot = 3;
constexpr int kScaledSlotOffset = 4;  // ScaleFrame's target for slot s is s + 4
constexpr int kSmooth = 1;            // the area average
constexpr int64_t kPercent = 100;
constexpr int kOpaque = 255;
// A percentage of at most this many digits fits in the operations' int.
constexpr size_t kMaxPercentDigits = 9;

// The basic colours of CSS, the names ImageMagick and the web share.
struct NamedColour {
  const char* name;
  uint32_t rgb;
};
constexpr NamedColour kColourNames[] = {
    {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"grey", 0x808080},    {"white", 0xFFFFFF},
    {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF}, {"magenta", 0xFF00FF},
    {"green", 0x008000},  {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},  {"navy", 0x000080},
    {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF},   {"cyan", 0x00FFFF},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(const std::string& digits, uint32_t* value) {
  uint32_t result = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    result = result * 16 + uint32_t(digit);
  }
  *value = result;
  return true;
}

bool ParsePercent(std::string text, int* percent) {
  if (!text.empty() && text.back() == '%') text.pop_back();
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

// The slots a step works on: the picture, and its alpha when it has one.
std::vector<int> SlotsOf(bool alpha) { return alpha ? std::vector<int>{kPictureSlot, kAlphaSlot} : std::vector<int>{kPictureSlot}; }

// Copies the derived frames into the slot once every one of them is made: a copy of another size than
// the slot's first empties the slot's whole table, frames not yet derived with it.
std::string CopyBack(CZBitmapUtil& store, int derivedSlot, int slot, const std::vector<int>& frames,
                     const std::string& step) {
  for (int index : frames) {
    if (store.CopyFrame(derivedSlot, index, slot, index) == 0) return Failed(step, store.lastError);
  }
  return {};
}

using Pixels = std::unique_ptr<BYTE[]>;

// The frame's pixels, 3 bytes a pixel, top row first; null with the store's code.
Pixels Read(CZBitmapUtil& store, int slot, int index) { return Pixels(store.GetFramePixels(slot, index)); }

// Colours weighted by their alpha before the area average, and back after it, so that the colours
// that a transparent pixel hides do not bleed into its neighbours.
enum class Weighting { kMultiply, kDivide };

std::string Weigh(CZBitmapUtil& store, const std::vector<int>& frames, Weighting weighting, const std::string& step) {
  const size_t pixels = size_t(store.GetWidth(kPictureSlot)) * size_t(store.GetHeight(kPictureSlot));
  for (int index : frames) {
    Pixels colour = Read(store, kPictureSlot, index);
    Pixels alpha = Read(store, kAlphaSlot, index);
    if (colour == nullptr || alpha == nullptr) return Failed(step, store.lastError);
    for (size_t i = 0; i < pixels; ++i) {
      const unsigned a = alpha[3 * i];
      for (size_t c = 3 * i; c < 3 * i + 3; ++c) {
        if (weighting == Weighting::kMultiply) {
          colour[c] = BYTE((colour[c] * a + 127) / 255);
        } else {
          colour[c] = a == 0 ? 0 : BYTE(std::min(255u, (colour[c] * 255u + a / 2) / a));
        }
      }
    }
    if (store.WriteFramePixels(kPictureSlot, index, colour.get()) == 0) return Failed(step, store.lastError);
  }
  return {};
}

std::string Background(CZBitmapUtil& store, COLORREF colour, const std::vector<int>& frames, const std::string& step) {
  const size_t pixels = size_t(store.GetWidth(kPictureSlot)) * size_t(store.GetHeight(kPictureSlot));
  for (int index : frames) {
    Pixels bgr = Read(store, kPictureSlot, index);
    Pixels alpha = Read(store, kAlphaSlot, index);
    if (bgr == nullptr || alpha == nullptr) return Failed(step, store.lastError);
    // The alpha frame is grey: its blue bytes are the alpha.
    for (size_t i = 0; i < pixels; ++i) alpha[i] = alpha[3 * i];
    LayOver(colour, alpha.get(), pixels, bgr.get());
    if (store.WriteFramePixels(kPictureSlot, index, bgr.get()) == 0) return Failed(step, store.lastError);
  }
  return {};
}

std::string Scale(CZBitmapUtil& store, int width, int height, const std::vector<int>& frames, bool alpha,
                  const std::string& step) {
  if (alpha) {
    if (std::string reason = Weigh(store, frames, Weighting::kMultiply, step); !reason.empty()) return reason;
  }
  for (int slot : SlotsOf(alpha)) {
    for (int index : frames) {
      if (store.ScaleFrame(slot, index, width, height, kSmooth) == 0) return Failed(step, store.lastError);
    }
    if (std::string reason = CopyBack(store, slot + kScaledSlotOffset, slot, frames, step); !reason.empty()) {
      return reason;
    }
  }
  return alpha ? Weigh(store, frames, Weighting::kDivide, step) : std::string();
}

std::string Mirror(CZBitmapUtil& store, bool horizontal, bool vertical, const std::vector<int>& frames, bool alpha,
                   const std::string& step) {
  const int width = store.GetWidth(kPictureSlot);
  const int height = store.GetHeight(kPictureSlot);
  for (int slot : SlotsOf(alpha)) {
    for (int index : frames) {
      if (store.MirrorFrameRect(slot, index, 0, 0, width, height, horizontal ? 1 : 0, vertical ? 1 : 0) == 0) {
        return Failed(step, store.lastError);
      }
    }
  }
  return {};
}

std::string Tile(CZBitmapUtil& store, int width, int height, const std::vector<int>& frames, bool alpha,
                 const std::string& step) {
  for (int slot : SlotsOf(alpha)) {
    for (int index : frames) {
      if (store.TileFrame(width, height, slot, index) == 0) return Failed(step, store.lastError);
    }
    if (std::string reason = CopyBack(store, kTiledSlot, slot, frames, step); !reason.empty()) return reason;
  }
  return {};
}

// Rounded to the nearest whole pixel, at least 1.
int64_t Proportion(int64_t value, int64_t numerator, int64_t denominator) {
  return std::max<int64_t>(1, (2 * value * numerator + denominator) / (2 * denominator));
}

}  // namespace

bool ParseColour(const std::string& text, COLORREF* colour) {
  std::string name;
  for (char c : text) name += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  uint32_t rgb = 0;
  bool found = false;
  for (const NamedColour& named : kColourNames) {
    if (name == named.name) {
      rgb = named.rgb;
      found = true;
    }
  }
  const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (!found && digits.size() == 3 && ParseHex(digits, &rgb)) {
    // #RGB: each digit twice.
    rgb = (rgb & 0xF00) * 0x1100 | (rgb & 0x0F0) * 0x110 | (rgb & 0x00F) * 0x11;
    found = text[0] == '#';
  } else if (!found && digits.size() == 6) {
    found = ParseHex(digits, &rgb);
  }
  if (!found) return false;
  *colour = RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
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

bool ParseResize(const std::string& text, ResizeStep* resize) {
  if (text.find_first_of("xX") == std::string::npos) {
    int width = 0;
    int height = 0;
    if (!ParseSize(text + "x1", &width, &height)) return false;
    *resize = {ResizeStep::kWidth, width, 0};
    return true;
  }
  const bool exact = !text.empty() && text.back() == '!';
  int width = 0;
  int height = 0;
  if (!ParseSize(exact ? text.substr(0, text.size() - 1) : text, &width, &height)) return false;
  *resize = {exact ? ResizeStep::kExact : ResizeStep::kFit, width, height};
  return true;
}

bool ParseMirror(const std::string& text, bool* horizontal, bool* vertical) {
  if (text != "h" && text != "v" && text != "hv") return false;
  *horizontal = text.find('h') != std::string::npos;
  *vertical = text.find('v') != std::string::npos;
  return true;
}

void ResizedSize(const ResizeStep& resize, int width, int height, int* resizedWidth, int* resizedHeight) {
  int64_t w = resize.width;
  int64_t h = resize.height;
  if (resize.mode == ResizeStep::kWidth) {
    h = Proportion(height, resize.width, width);
  } else if (resize.mode == ResizeStep::kFit) {
    // The side that reaches its bound first decides; the other follows.
    if (int64_t{resize.width} * height <= int64_t{resize.height} * width) {
      h = Proportion(height, resize.width, width);
    } else {
      w = Proportion(width, resize.height, height);
    }
  }
  *resizedWidth = int(std::min<int64_t>(w, INT32_MAX));
  *resizedHeight = int(std::min<int64_t>(h, INT32_MAX));
}

void LayOver(COLORREF background, const uint8_t* alpha, size_t pixels, uint8_t* bgr) {
  const unsigned under[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned a = alpha[i];
    for (int c = 0; c < 3; ++c) {
      uint8_t& value = bgr[3 * i + size_t(c)];
      // 255 is odd: the quotient never lies halfway, so adding 127 rounds to the nearest.
      value = uint8_t((value * a + under[c] * (kOpaque - a) + 127) / kOpaque);
    }
  }
}

std::string ApplyEditSteps(CZBitmapUtil& store, const EditSteps& steps, int first, int count, bool* alpha) {
  std::vector<int> frames;
  std::vector<int> delays;
  for (int index = first; index < first + count; ++index) {
    frames.push_back(index);
    delays.push_back(store.GetFrameDelay(kPictureSlot, index));
  }
  std::string reason;
  if (steps.background && *alpha) {
    char shown[8];
    std::snprintf(shown, sizeof shown, "#%02X%02X%02X", GetRValue(*steps.background), GetGValue(*steps.background),
                  GetBValue(*steps.background));
    reason = Background(store, *steps.background, frames, std::string("--background ") + shown);
    if (reason.empty()) *alpha = false;
  }
  const auto scaleTo = [&](int64_t width, int64_t height, const std::string& step) {
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
      return step + " makes a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    }
    // The area average at 1:1 is the picture itself; the alpha's weighting would only round.
    if (width == store.GetWidth(kPictureSlot) && height == store.GetHeight(kPictureSlot)) return std::string();
    return Scale(store, int(width), int(height), frames, *alpha, step);
  };
  if (reason.empty() && steps.scaleHorizontal > 0) {
    reason = scaleTo(steps.scaleHorizontal * int64_t{store.GetWidth(kPictureSlot)} / kPercent,
                     steps.scaleVertical * int64_t{store.GetHeight(kPictureSlot)} / kPercent,
                     "--scale " + std::to_string(steps.scaleHorizontal) + "x" + std::to_string(steps.scaleVertical));
  }
  if (reason.empty() && steps.resize.mode != ResizeStep::kNone) {
    int width = 0;
    int height = 0;
    ResizedSize(steps.resize, store.GetWidth(kPictureSlot), store.GetHeight(kPictureSlot), &width, &height);
    reason = scaleTo(width, height, "--resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  if (reason.empty() && (steps.mirrorHorizontal || steps.mirrorVertical)) {
    reason = Mirror(store, steps.mirrorHorizontal, steps.mirrorVertical, frames, *alpha,
                    std::string("--mirror ") + (steps.mirrorHorizontal ? "h" : "") + (steps.mirrorVertical ? "v" : ""));
  }
  if (reason.empty() && steps.tileWidth > 0) {
    reason = Tile(store, steps.tileWidth, steps.tileHeight, frames, *alpha,
                  "--tile " + std::to_string(steps.tileWidth) + "x" + std::to_string(steps.tileHeight));
  }
  if (!reason.empty()) return reason;
  // A frame copied into slot 0 starts without a delay.
  for (size_t k = 0; k < frames.size(); ++k) store.SetFrameDelay(kPictureSlot, frames[k], delays[k]);
  return {};
}

}  // namespace pictavo
