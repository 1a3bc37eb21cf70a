// Fitting a picture into a bounded area.
#pragma once

namespace pictavo {

// The largest size of the same aspect ratio as width x height within maxWidth x maxHeight, never
// larger than the picture itself and never below 1 x 1.
void FitInside(int width, int height, int maxWidth, int maxHeight, int* fittedWidth, int* fittedHeight);

// Where a picture of width x height goes in an area of areaWidth x areaHeight with its shape kept: the
// largest size of its aspect ratio that fits (larger than the picture too), centred, at least 1 x 1.
struct PlacedPicture {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
};
PlacedPicture PlaceInside(int width, int height, int areaWidth, int areaHeight);

}  // namespace pictavo
