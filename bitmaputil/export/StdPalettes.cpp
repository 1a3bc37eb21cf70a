// The standard palettes of the GIF export's frame images (2, 16 and 256 colours), the nearest palette
// entry to a colour, and the building of the table that finds the nearest standard colour fast.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

#include "bitmaputil/export/PaletteImage.h"
#include "bitmaputil/export/StdNearest.h"

namespace {

struct Rgb {
  BYTE red, green, blue;
};

// The 16 colours of 4-bit frames: black and the six mixes of the primaries at half strength, light
// grey; then dark grey and the six mixes at full strength, white.
constexpr std::array<Rgb, 16> BuildStd16() {
  std::array<Rgb, 16> palette{};
  for (int i = 0; i < 16; ++i) {
    const int mix = i & 7;
    const BYTE level = i < 8 ? 128 : 255;
    palette[i] = {BYTE(mix & 1 ? level : 0), BYTE(mix & 2 ? level : 0), BYTE(mix & 4 ? level : 0)};
  }
  palette[7] = {192, 192, 192};
  palette[8] = {128, 128, 128};
  return palette;
}
constexpr std::array<Rgb, 16> kStd16 = BuildStd16();

// One channel of a hue group's tint k (1 to 6, palest first) from its value v in the pure colour.
constexpr BYTE TintChannel(int v, int k) {
  if (v >= 254) return 255;
  if (v == 170) return BYTE(170 + 14 * (6 - k));
  if (v == 85) return BYTE(87 + 28 * (6 - k));
  return BYTE(247 - 35 * k);
}
// One channel of a hue group's shade k (1 to 5, the pure colour darkened k steps).
constexpr BYTE ShadeChannel(int v, int k) {
  if (v >= 254) return BYTE(255 - 35 * k);
  if (v == 170) return BYTE(170 - 24 * k);
  if (v == 85) return BYTE(85 - 12 * k);
  return 0;
}

// The 256 colours of 8-bit frames: the eight dark system colours and two pale ones, eighteen hue
// groups of six tints, the pure colour and five shades, twenty greys, and ten system colours.
constexpr std::array<Rgb, 256> BuildStd256() {
  constexpr Rgb kPures[18] = {{255, 170, 0}, {255, 85, 0},  {254, 0, 0},   {255, 0, 85},   {255, 0, 170},
                              {254, 0, 254}, {170, 0, 255}, {85, 0, 255},  {0, 0, 254},    {0, 85, 255},
                              {0, 170, 255}, {0, 254, 254}, {0, 255, 170}, {0, 255, 85},   {0, 254, 0},
                              {85, 255, 0},  {170, 255, 0}, {254, 254, 0}};
  constexpr int kFirstGroupEntry = 10;
  constexpr int kGroupEntries = 12;
  constexpr int kTints = 6;
  constexpr int kFirstGrey = 226;
  constexpr int kGreys = 20;
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 8; ++i) palette[i] = kStd16[i];
  palette[8] = {192, 220, 192};
  palette[9] = {166, 202, 240};
  for (int g = 0; g < 18; ++g) {
    const Rgb pure = kPures[g];
    const int first = kFirstGroupEntry + kGroupEntries * g;
    for (int k = 1; k <= kTints; ++k) {
      palette[first + k - 1] = {TintChannel(pure.red, k), TintChannel(pure.green, k), TintChannel(pure.blue, k)};
    }
    palette[first + kTints] = pure;
    for (int k = 1; k < kGroupEntries - kTints; ++k) {
      palette[first + kTints + k] = {ShadeChannel(pure.red, k), ShadeChannel(pure.green, k), ShadeChannel(pure.blue, k)};
    }
  }
  for (int i = 0; i < kGreys; ++i) {
    const BYTE grey = BYTE(242 - 12 * i);
    palette[kFirstGrey + i] = {grey, grey, grey};
  }
  palette[246] = {255, 251, 240};
  palette[247] = {160, 160, 164};
  palette[248] = {128, 128, 128};
  for (int i = 249; i < 256; ++i) palette[i] = kStd16[i - 249 + 9];
  return palette;
}
constexpr std::array<Rgb, 256> kStd256 = BuildStd256();

constexpr Rgb kStd2[2] = {{0, 0, 0}, {255, 255, 255}};

}  // namespace

BYTE NearestByScan(const RGBQUAD* palette, int entries, int red, int green, int blue) {
  int best = kNoDistanceYet;
  int bestIndex = 0;
  for (int i = 0; i < entries; ++i) {
    const int db = blue - palette[i].rgbBlue;
    const int dg = green - palette[i].rgbGreen;
    const int dr = red - palette[i].rgbRed;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance < best) {
      best = distance;
      bestIndex = i;
      if (distance == 0) break;
    }
  }
  return BYTE(bestIndex);
}

// Null when there is no memory; callers then scan.
const CStdNearestTable* CStdNearestTable::Get() {
  // Built once, on first use; C++ makes the initialisation safe when two threads save at once.
  static const CStdNearestTable* const table = Build();
  return table;
}

// Least and greatest squared distance of a channel value to the levels [low, low + size).
int CStdNearestTable::Least(int v, int low, int size) {
  const int high = low + size - 1;
  const int outside = v < low ? low - v : (v > high ? v - high : 0);
  return outside * outside;
}
int CStdNearestTable::Greatest(int v, int low, int size) {
  const int farthest = std::max(v - low, low + size - 1 - v);
  return farthest * farthest;
}

// Of `count` entries, those that can be nearest within the box of `size` levels at (r, g, b) into
// `kept`, in the order given; their number.
int CStdNearestTable::Narrow(const BYTE* entries, int count, int r, int g, int b, int size, BYTE* kept) const {
  int least[256];
  int bound = kNoDistanceYet;
  for (int k = 0; k < count; ++k) {
    const int i = entries[k];
    const Entry& e = entries_[i];
    least[k] = Least(e.red, r, size) + Least(e.green, g, size) + Least(e.blue, b, size);
    bound = std::min(bound, Greatest(e.red, r, size) + Greatest(e.green, g, size) + Greatest(e.blue, b, size));
  }
  int n = 0;
  for (int k = 0; k < count; ++k) {
    if (least[k] <= bound) kept[n++] = entries[k];
  }
  return n;
}

const CStdNearestTable* CStdNearestTable::Build() {
  auto* table = new (std::nothrow) CStdNearestTable;
  if (table == nullptr) return nullptr;
  if (!table->Fill()) {
    delete table;
    return nullptr;
  }
  return table;
}

// Lays out every box's entry; lists go into a buffer that grows as needed. False without memory.
bool CStdNearestTable::Fill() {
  for (int i = 0; i < 256; ++i) {
    entries_[i] = {kStd256[i].red, kStd256[i].green, kStd256[i].blue, i};
  }
  BYTE all[256];
  for (int i = 0; i < 256; ++i) all[i] = BYTE(i);
  capacity_ = size_t(1) << 19;
  candidates_ = new (std::nothrow) BYTE[capacity_];
  if (candidates_ == nullptr) return false;
  return Refine(all, 256, 0, 0, 0, 256);
}

// Narrows `entries` to the box of `size` levels at (r, g, b) and goes on into its eight halves, or
// records the box's entry once it has the size of one.
bool CStdNearestTable::Refine(const BYTE* entries, int count, int r, int g, int b, int size) {
  BYTE kept[256];
  const int n = Narrow(entries, count, r, g, b, size, kept);
  // Never empty: the entry of the least greatest distance passes its own bound.
  if (n == 0) return false;
  if (size > kBoxLevels) {
    const int half = size / 2;
    for (int k = 0; k < 8; ++k) {
      if (!Refine(kept, n, r + (k & 1) * half, g + (k >> 1 & 1) * half, b + (k >> 2) * half, half)) return false;
    }
    return true;
  }
  uint32_t& entry = boxes_[BoxOf(r, g, b)];
  if (n <= kHeldCandidates) {
    const uint32_t first = kept[0];
    const uint32_t second = n > 1 ? kept[1] : first;
    const uint32_t third = n > 2 ? kept[2] : first;
    entry = first | second << 8 | third << 16;
    return true;
  }
  if (used_ + size_t(n) > capacity_) {
    BYTE* larger = new (std::nothrow) BYTE[capacity_ * 2];
    if (larger == nullptr) return false;
    std::copy(candidates_, candidates_ + used_, larger);
    delete[] candidates_;
    candidates_ = larger;
    capacity_ *= 2;
  }
  // The fields of the entry hold every count and offset that this palette needs.
  if (uint32_t(n) > kCountMask || used_ + size_t(n) > kOffsetMask) return false;
  std::copy(kept, kept + n, candidates_ + used_);
  entry = kListed | (uint32_t(n) << kCountShift) | uint32_t(used_);
  used_ += size_t(n);
  return true;
}

BYTE PaletteImage::GetNearestIndex(COLORREF colour) const {
  return NearestByScan(palette_, paletteSize_, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

void PaletteImage::SetStdPalette() {
  const Rgb* colours = paletteSize_ == 256 ? kStd256.data() : paletteSize_ == 16 ? kStd16.data() : kStd2;
  for (int i = 0; i < paletteSize_; ++i) {
    palette_[i] = RGBQUAD{colours[i].blue, colours[i].green, colours[i].red, 0};
  }
}
BYTE PaletteImage::GetNearestStdIndex(int red, int green, int blue) {
  static const std::array<RGBQUAD, 256> kQuads = [] {
    std::array<RGBQUAD, 256> quads{};
    for (int i = 0; i < 256; ++i) quads[i] = RGBQUAD{kStd256[i].blue, kStd256[i].green, kStd256[i].red, 0};
    return quads;
  }();
  return CStdNearest(kQuads.data())(red, green, blue);
}

