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

}  // namespace pictavo
