// The body of the targets for the system picture decoder (BMP, JPEG, GIF first image): the input goes
// into a global memory block, OleLoadPicture reads it through a stream over that block, and the
// picture is drawn with Render into a small bitmap, as the module's load chain does.
//
// The mode byte (the input's last byte) chooses:
//   bits 0-1  the byte count handed to OleLoadPicture: 0 (all), the exact size, half of it, or more
//             than there is
//   bits 2-4  the rectangles of Render: the whole picture upright, upside down, mirrored, a source
//             reaching outside the picture, a target reaching outside the bitmap, a part into a part,
//             a zero extent, extreme coordinates
//   bits 5-6  the target bitmap's depth: 32, 24, 8 or 1 bits a pixel
//   bit 7     the interface asked for: IPicture, or IUnknown and then IPicture
// Checked: a failed load gives a null object; a picture is a bitmap picture with extents of at least
// 1; Render succeeds (fails for a zero extent) and draws nothing outside its target rectangle; a whole
// opaque picture covers it; releasing everything leaves no GDI object behind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pvfuzz {

// `signature` is how the target's format begins. Other inputs are skipped: the decoder table would
// hand them to another format's decoder, which has a target of its own.
int FuzzPicture(const char* signature, const uint8_t* data, size_t size);

}  // namespace pvfuzz
