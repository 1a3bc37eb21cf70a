// The standard palette's nearest-colour search that the reduction of 24-bit frames runs for every
// pixel: a table of colour boxes, each with the entries that can be nearest to a colour in it, and the
// plain scan over a palette that it must agree with exactly.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/win32.h"

// More than the largest distance of two colours (3 * 255^2 = 195075): any entry beats it.
constexpr int kNoDistanceYet = 200000;

// GetNearestIndex's rule over a palette: the first entry with a smaller distance than the best so far
// wins, and an exact match ends the scan.
BYTE NearestByScan(const RGBQUAD* palette, int entries, int red, int green, int blue);

// A chosen palette entry and the colour's differences to it (colour - entry) by channel.
struct NearestChoice {
  int index;
  int red, green, blue;
};

// The nearest standard colour through a table of colour boxes of 4 levels a channel. For each box we
// keep the entries that can be nearest to some colour in it: if e is nearest to a colour c of the box
// (a nearest, when several tie), then for any entry f, least(e) <= dist(e, c) <= dist(f, c) <=
// greatest(f), the least and greatest distances to the box. So an entry whose least distance exceeds
// some greatest distance is never nearest in the box, and the entries that remain, scanned in index
// order with the plain rule, give exactly the plain scan's answer: they include every entry that ties
// for nearest, and the lowest index among those wins in both.
//
// Built from the top down: the whole colour space, then its eight halves, and so on down to the
// boxes, each against the entries kept for the box around it. A box inside another can keep no entry
// that the outer one dropped, and a bound taken over fewer entries is a looser one, which drops
// nothing that can be nearest.
class CStdNearestTable {
 public:
  static constexpr int kBoxShift = 2;
  static constexpr int kBoxLevels = 1 << kBoxShift;
  static constexpr int kBoxesPerAxis = 256 >> kBoxShift;
  static constexpr int kBoxes = kBoxesPerAxis * kBoxesPerAxis * kBoxesPerAxis;

  // Null when there is no memory; callers then scan.
  static const CStdNearestTable* Get();

  BYTE Nearest(int red, int green, int blue) const { return BYTE(LeastKey(red, green, blue)); }

  // The nearest entry with the differences of the colour to it, which are the error to diffuse.
  [[gnu::always_inline]] void Choose(int red, int green, int blue, NearestChoice& choice) const {
    // The chosen entry is read again for its differences.
    const int best = LeastKey(red, green, blue);
    const Entry& chosen = entries_[best & 0xFF];
    choice = {best & 0xFF, red - chosen.red, green - chosen.green, blue - chosen.blue};
  }

 private:
  // A box entry holds up to three candidates itself, the first repeated where there are fewer (a
  // repeated entry changes no least key); a box of more has kListed with the count and offset of its
  // candidates in candidates_.
  static constexpr int kHeldCandidates = 3;
  static constexpr uint32_t kListed = 0x80000000u;
  static constexpr int kCountShift = 24;
  static constexpr uint32_t kCountMask = 0x7F;
  static constexpr uint32_t kOffsetMask = 0x00FFFFFF;

  // A palette entry as the distances use it: its channels and index side by side in one line.
  struct Entry {
    int red, green, blue, index;
  };

  // The squared distance to the entry above 8 bits, its index below.
  static int Key(int red, int green, int blue, const Entry& e) {
    const int dr = red - e.red;
    const int dg = green - e.green;
    const int db = blue - e.blue;
    return ((dr * dr + dg * dg + db * db) << 8) | e.index;
  }

  // The least key among the candidates of the colour's box: the least distance at the lowest index.
  // Taken by selection, not by branches that a picture's colours would make unpredictable.
  [[gnu::always_inline]] int LeastKey(int red, int green, int blue) const {
    const uint32_t entry = boxes_[BoxOf(red, green, blue)];
    if ((entry & kListed) == 0) {
      return std::min(Key(red, green, blue, entries_[entry & 0xFF]),
                      std::min(Key(red, green, blue, entries_[(entry >> 8) & 0xFF]),
                               Key(red, green, blue, entries_[(entry >> 16) & 0xFF])));
    }
    const BYTE* candidate = candidates_ + (entry & kOffsetMask);
    const BYTE* const end = candidate + ((entry >> kCountShift) & kCountMask);
    int best = kNoDistanceYet << 8;
    for (; candidate != end; ++candidate) best = std::min(best, Key(red, green, blue, entries_[*candidate]));
    return best;
  }

  static int BoxOf(int red, int green, int blue) {
    return ((blue >> kBoxShift) * kBoxesPerAxis + (green >> kBoxShift)) * kBoxesPerAxis + (red >> kBoxShift);
  }

  // Least and greatest squared distance of a channel value to the levels [low, low + size).
  static int Least(int v, int low, int size);
  static int Greatest(int v, int low, int size);
  // Of `count` entries, those that can be nearest within the box of `size` levels at (r, g, b) into
  // `kept`, in the order given; their number.
  int Narrow(const BYTE* entries, int count, int r, int g, int b, int size, BYTE* kept) const;
  static const CStdNearestTable* Build();
  // Lays out every box's entry; lists go into a buffer that grows as needed. False without memory.
  bool Fill();
  // Narrows `entries` to the box of `size` levels at (r, g, b) and goes on into its eight halves, or
  // records the box's entry once it has the size of one.
  bool Refine(const BYTE* entries, int count, int r, int g, int b, int size);

  CStdNearestTable() = default;
  ~CStdNearestTable() { delete[] candidates_; }

  Entry entries_[256];
  uint32_t boxes_[kBoxes];
  BYTE* candidates_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// The nearest standard colour: through the table, or by the plain scan when it could not be built.
class CStdNearest {
 public:
  explicit CStdNearest(const RGBQUAD* palette) : table_(CStdNearestTable::Get()), palette_(palette) {}
  BYTE operator()(int red, int green, int blue) const {
    return table_ != nullptr ? table_->Nearest(red, green, blue) : NearestByScan(palette_, 256, red, green, blue);
  }
  void Choose(int red, int green, int blue, NearestChoice& choice) const {
    if (table_ != nullptr) {
      table_->Choose(red, green, blue, choice);
      return;
    }
    const int index = NearestByScan(palette_, 256, red, green, blue);
    const RGBQUAD& chosen = palette_[index];
    choice = {index, red - chosen.rgbRed, green - chosen.rgbGreen, blue - chosen.rgbBlue};
  }

 private:
  const CStdNearestTable* table_;
  const RGBQUAD* palette_;
};
