// The set operations on canonical regions: a sweep down the bands of both operands that combines
// the x spans of each strip of rows, and a builder that keeps the result canonical as it grows.
#include <algorithm>
#include <cstdint>

#include "platform/gdi/region.h"

namespace pv::gdi {
namespace {

struct Span {
  LONG left;
  LONG right;
};

// The rectangles [begin, end) of one band.
struct Band {
  LONG top;
  LONG bottom;
  size_t begin;
  size_t end;
};

std::vector<Band> BandsOf(const std::vector<RECT>& rects) {
  std::vector<Band> bands;
  for (size_t i = 0; i < rects.size();) {
    size_t j = i + 1;
    while (j < rects.size() && rects[j].top == rects[i].top) ++j;
    bands.push_back({rects[i].top, rects[i].bottom, i, j});
    i = j;
  }
  return bands;
}

// Appends bands, top to bottom, to a canonical list and keeps it canonical: a band that touches the
// last one with the same spans makes the last one taller instead.
class BandBuilder {
 public:
  explicit BandBuilder(std::vector<RECT>& out) : out_(out) {
    if (out_.empty()) return;
    lastBegin_ = out_.size() - 1;
    while (lastBegin_ > 0 && out_[lastBegin_ - 1].top == out_.back().top) --lastBegin_;
  }

  void Add(LONG top, LONG bottom, const Span* spans, size_t count) {
    if (count == 0 || top >= bottom) return;
    if (!out_.empty() && out_.back().bottom == top && SameSpans(spans, count)) {
      for (size_t i = lastBegin_; i < out_.size(); ++i) out_[i].bottom = bottom;
      return;
    }
    lastBegin_ = out_.size();
    for (size_t i = 0; i < count; ++i) out_.push_back({spans[i].left, top, spans[i].right, bottom});
  }

 private:
  bool SameSpans(const Span* spans, size_t count) const {
    if (out_.size() - lastBegin_ != count) return false;
    for (size_t i = 0; i < count; ++i) {
      const RECT& r = out_[lastBegin_ + i];
      if (r.left != spans[i].left || r.right != spans[i].right) return false;
    }
    return true;
  }

  std::vector<RECT>& out_;
  size_t lastBegin_ = 0;
};

bool Keep(RegionOp op, bool inA, bool inB) {
  switch (op) {
    case RegionOp::kAnd:
      return inA && inB;
    case RegionOp::kOr:
      return inA || inB;
    case RegionOp::kXor:
      return inA != inB;
    case RegionOp::kDiff:
      return inA && !inB;
  }
  return false;
}

// The spans of one strip: walks the left and right edges of both bands in order (each band's spans
// are sorted and apart, so its edges alternate in and out) and keeps the stretches that the op keeps.
void CombineSpans(const RECT* a, size_t na, const RECT* b, size_t nb, RegionOp op, std::vector<Span>& out) {
  out.clear();
  auto edge = [](const RECT* r, size_t k) { return (k & 1) ? r[k >> 1].right : r[k >> 1].left; };
  const size_t ea = 2 * na, eb = 2 * nb;
  size_t i = 0, j = 0;
  bool inA = false, inB = false;
  LONG previous = 0;
  while (i < ea || j < eb) {
    LONG x;
    if (i < ea && j < eb) {
      x = std::min(edge(a, i), edge(b, j));
    } else {
      x = i < ea ? edge(a, i) : edge(b, j);
    }
    if ((i > 0 || j > 0) && previous < x && Keep(op, inA, inB)) {
      if (!out.empty() && out.back().right == previous) {
        out.back().right = x;
      } else {
        out.push_back({previous, x});
      }
    }
    while (i < ea && edge(a, i) == x) inA = (i++ & 1) == 0;
    while (j < eb && edge(b, j) == x) inB = (j++ & 1) == 0;
    previous = x;
  }
}

void AddBandOf(BandBuilder& builder, const std::vector<RECT>& rects, const Band& band, std::vector<Span>& spans) {
  spans.clear();
  for (size_t i = band.begin; i < band.end; ++i) spans.push_back({rects[i].left, rects[i].right});
  builder.Add(band.top, band.bottom, spans.data(), spans.size());
}

// Appends the bands of `below`, all of which lie at or under the last band of `out`.
void Append(std::vector<RECT>& out, const Region& below) {
  BandBuilder builder(out);
  std::vector<Span> spans;
  for (const Band& band : BandsOf(below.rects)) AddBandOf(builder, below.rects, band, spans);
}

bool Below(const Region& lower, const Region& upper) {
  return lower.rects.front().top >= upper.rects.back().bottom;
}

}  // namespace

int Region::Complexity() const {
  if (rects.empty()) return NULLREGION;
  return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT Region::Bounds() const {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  RECT box{rects.front().left, rects.front().top, rects.front().right, rects.back().bottom};
  for (const RECT& r : rects) {
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
  }
  return box;
}

bool Region::Contains(LONG x, LONG y) const {
  // Bands do not overlap, so bottoms never decrease along the list.
  auto first = std::partition_point(rects.begin(), rects.end(), [y](const RECT& r) { return r.bottom <= y; });
  if (first == rects.end() || first->top > y) return false;
  const LONG top = first->top;
  auto end = std::partition_point(first, rects.end(), [top](const RECT& r) { return r.top == top; });
  auto after = std::partition_point(first, end, [x](const RECT& r) { return r.left <= x; });
  return after != first && (after - 1)->right > x;
}

Region Combine(const Region& a, const Region& b, RegionOp op) {
  if (op == RegionOp::kOr || op == RegionOp::kXor) {
    // Operands apart in y share no strip: either result is both lists, the upper one first.
    if (a.rects.empty()) return b;
    if (b.rects.empty()) return a;
    if (Below(b, a) || Below(a, b)) {
      const bool bFirst = !Below(b, a);
      Region out = bFirst ? b : a;
      Append(out.rects, bFirst ? a : b);
      return out;
    }
  }

  const std::vector<Band> bandsA = BandsOf(a.rects), bandsB = BandsOf(b.rects);
  Region out;
  BandBuilder builder(out.rects);
  std::vector<Span> spans;
  size_t ia = 0, ib = 0;
  int64_t y = INT64_MIN;
  while (true) {
    while (ia < bandsA.size() && bandsA[ia].bottom <= y) ++ia;
    while (ib < bandsB.size() && bandsB[ib].bottom <= y) ++ib;
    const bool moreA = ia < bandsA.size(), moreB = ib < bandsB.size();
    if (!moreA && !moreB) break;
    const bool inA = moreA && bandsA[ia].top <= y, inB = moreB && bandsB[ib].top <= y;
    if (!inA && !inB) {
      // Nothing covers y: skip to the next band's top.
      y = std::min(moreA ? int64_t(bandsA[ia].top) : INT64_MAX, moreB ? int64_t(bandsB[ib].top) : INT64_MAX);
      continue;
    }
    // The strip [y, next) crosses no band edge of either operand.
    int64_t next = INT64_MAX;
    if (moreA) next = std::min<int64_t>(next, inA ? bandsA[ia].bottom : bandsA[ia].top);
    if (moreB) next = std::min<int64_t>(next, inB ? bandsB[ib].bottom : bandsB[ib].top);
    const RECT* ra = inA ? &a.rects[bandsA[ia].begin] : nullptr;
    const RECT* rb = inB ? &b.rects[bandsB[ib].begin] : nullptr;
    CombineSpans(ra, inA ? bandsA[ia].end - bandsA[ia].begin : 0, rb, inB ? bandsB[ib].end - bandsB[ib].begin : 0,
                 op, spans);
    builder.Add(LONG(y), LONG(next), spans.data(), spans.size());
    y = next;
  }
  return out;
}

void UniteInto(Region& a, const Region& b) {
  if (b.rects.empty()) return;
  if (!a.rects.empty() && Below(b, a)) {
    a.rects.reserve(a.rects.size() + b.rects.size());  // a failure throws here, before a changes
    Append(a.rects, b);
    return;
  }
  a = Combine(a, b, RegionOp::kOr);
}

Region RegionFromRects(const RECT* rects, size_t count) {
  std::vector<RECT> sorted;
  sorted.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (rects[i].left < rects[i].right && rects[i].top < rects[i].bottom) sorted.push_back(rects[i]);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const RECT& p, const RECT& q) {
    if (p.top != q.top) return p.top < q.top;
    if (p.bottom != q.bottom) return p.bottom < q.bottom;
    return p.left < q.left;
  });

  // Runs of rectangles that already form bands (the usual input: a picture's runs row by row) become
  // canonical pieces at once; the pieces are then united pairwise, neighbours in y first.
  std::vector<Region> pieces;
  std::vector<Span> band;
  LONG bandTop = 0, bandBottom = 0;
  Region* piece = nullptr;
  auto flush = [&] {
    if (piece && !band.empty()) BandBuilder(piece->rects).Add(bandTop, bandBottom, band.data(), band.size());
    band.clear();
  };
  for (const RECT& r : sorted) {
    const bool sameBand = !band.empty() && r.top == bandTop && r.bottom == bandBottom;
    if (sameBand && r.left <= band.back().right) {
      if (r.right > band.back().right) band.back().right = r.right;  // overlapping or touching: merge
      continue;
    }
    if (!sameBand) {
      const bool fitsBelow = !band.empty() && r.top >= bandBottom;
      flush();
      if (!fitsBelow) piece = &pieces.emplace_back();
      bandTop = r.top;
      bandBottom = r.bottom;
    }
    band.push_back({r.left, r.right});
  }
  flush();

  while (pieces.size() > 1) {
    std::vector<Region> next;
    next.reserve((pieces.size() + 1) / 2);
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) next.push_back(Combine(pieces[i], pieces[i + 1], RegionOp::kOr));
    if (pieces.size() & 1) next.push_back(std::move(pieces.back()));
    pieces = std::move(next);
  }
  return pieces.empty() ? Region{} : std::move(pieces.front());
}

}  // namespace pv::gdi
