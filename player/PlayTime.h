// The total play time of the picture in slot 0 of a store, as OpenFile reckons it.
#pragma once

#include <cstdint>

class CZBitmapUtil;

// The sum of the delays of frames 0 to frameCount - 1 of slot 0, in milliseconds, when there is more
// than one frame; 0 for a single frame, whatever its delay.
uint32_t TotalPlayTime(CZBitmapUtil& store, int frameCount);
