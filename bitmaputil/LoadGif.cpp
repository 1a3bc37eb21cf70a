// The animated GIF loader: a GIF file of two or more images becomes one full picture a frame.
#include "bitmaputil/ZBitmapUtil.h"

// A GIF file of one image is declined, and the system decoder opens it as a still picture. The walk of
// the image blocks that composes an animation is not written yet, so for now every file is declined
// and every GIF opens through the system decoder as its first image.
HBITMAP CZBitmapUtil::LoadGIFAnimation(const BYTE* data, size_t size, int slot) { return nullptr; }
