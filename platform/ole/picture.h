// The picture object behind IPicture, made from a decoded picture.
#pragma once

#include <cstdio>
#include <vector>

#include "platform/codecs/picture.h"
#include "platform/win32.h"

namespace pv::ole {

// Makes a picture object of the decoded picture, with its extent in HIMETRIC at the screen's dots per
// inch, and stores its interface `riid` (IID_IPicture or IID_IUnknown) in *out. On failure *out is
// null: CTL_E_INVALIDPICTURE for a picture that is not a sound 24- or 32-bit surface with a matching mask or
// whose extent does not fit, E_FAIL when the screen's dots per inch cannot be had, E_NOINTERFACE.
// The picture keeps `encoded`, the bytes it was decoded from, to decode them again once it has handed
// its pixels to a target (see Render).
HRESULT MakePicture(codecs::DecodedPicture decoded, std::vector<uint8_t> encoded, REFIID riid, void** out);

// The same for a picture decoded straight from a file (codecs::DecodeBmpFile) whose bytes were never
// in memory whole: it keeps the open file of `size` bytes to decode it again from there.
HRESULT MakePictureOfFile(codecs::DecodedPicture decoded, std::FILE* file, size_t size, REFIID riid, void** out);

}  // namespace pv::ole
