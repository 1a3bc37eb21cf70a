// Fitting a picture into a bounded area.
#pragma once

namespace pictavo {

// The largest size of the same aspect ratio as width x height within maxWidth x maxHeight, never
// larger than the picture itself and never below 1 x 1.
void FitInside(int width, int height, int maxWidth, int maxHeight, int* fittedWidth, int* fittedHeight);

}  // namespace pictavo
