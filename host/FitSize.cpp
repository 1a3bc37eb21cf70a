#include "host/FitSize.h"

#include <algorithm>

namespace pictavo {

void FitInside(int width, int height, int maxWidth, int maxHeight, int* fittedWidth, int* fittedHeight) {
  const long long limitW = std::max(1, maxWidth);
  const long long limitH = std::max(1, maxHeight);
  long long w = std::max(1, width);
  long long h = std::max(1, height);
  if (w > limitW || h > limitH) {
    // Scale by the tighter of the two limits, in integers: w * limitH against h * limitW.
    if (w * limitH >= h * limitW) {
      h = std::max(1LL, h * limitW / w);
      w = limitW;
    } else {
      w = std::max(1LL, w * limitH / h);
      h = limitH;
    }
  }
  *fittedWidth = int(w);
  *fittedHeight = int(h);
}

PlacedPicture PlaceInside(int width, int height, int areaWidth, int areaHeight) {
  const long long areaW = std::max(1, areaWidth);
  const long long areaH = std::max(1, areaHeight);
  const long long w = std::max(1, width);
  const long long h = std::max(1, height);
  PlacedPicture placed;
  // The tighter side fills the area; the other is rounded to the nearest pixel.
  if (w * areaH >= h * areaW) {
    placed.width = int(areaW);
    placed.height = int(std::clamp((h * areaW * 2 + w) / (w * 2), 1LL, areaH));
  } else {
    placed.height = int(areaH);
    placed.width = int(std::clamp((w * areaH * 2 + h) / (h * 2), 1LL, areaW));
  }
  placed.left = int((areaW - placed.width) / 2);
  placed.top = int((areaH - placed.height) / 2);
  return placed;
}

}  // namespace pictavo
