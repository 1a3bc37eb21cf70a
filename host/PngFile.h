// PNG snapshots of the host window, written with libpng.
#pragma once

#include <string>

#include "host/ClientPixels.h"

namespace pictavo {

// Writes the picture as an 8-bit RGB PNG file; false with a reason ("cannot be written (...)").
bool WritePng(const std::string& path, const RgbPicture& picture, std::string* reason);

}  // namespace pictavo
