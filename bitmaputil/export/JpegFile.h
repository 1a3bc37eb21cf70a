// JpegFile: JPEG files to and from plain RGB buffers through the IJG interface of libjpeg, and the few
// buffer steps that turn the store's 24-bit frame rows into such a buffer.
//
// An RGB buffer holds width x height pixels of red, green, blue, rows of exactly 3 * width bytes,
// the top row first. Every buffer these operations return is new, owned by the caller and freed with
// delete[]. Nothing is thrown; failures are results, and the texts below go to the debugger output.
#pragma once

#include <cstddef>

#include "platform/win32.h"

class JpegFile {
 public:
  JpegFile() = delete;

  // Reads a JPEG file into a new RGB buffer and its size; a gray file gives each gray value three
  // times. Null on failure; *width and *height are set to 0 first, to the picture's size once its
  // buffer exists.
  static BYTE* ReadJpegToRGB(const char* path, UINT* width, UINT* height);

  // Writes an RGB buffer as a baseline JPEG file of the quality given (0 to 100); with `colour` 0 the
  // file is gray, made from a gray copy of the buffer. Nonzero on success. A file created before a
  // failure stays as far as it was written.
  static BOOL RGBToJpegFile(const char* path, const BYTE* data, UINT width, UINT height, BOOL colour, int quality);

  // Rows of blue, green, red pixels (the store's own order), 3 * width bytes each, handed to the
  // writer below a band at a time from the top of the picture.
  struct BgrBand {
    const BYTE* top = nullptr;  // the band's uppermost row
    ptrdiff_t rowStep = 0;      // from a row to the one below it: negative for rows stored bottom-up
    UINT rows = 0;
  };
  class BgrRows {
   public:
    // The band that begins at row `first` from the top, at least one row and at most `wanted`; false
    // when its rows cannot be had. Asked for in order, each band after the one before.
    virtual bool Band(UINT first, UINT wanted, BgrBand* band) = 0;

   protected:
    ~BgrRows() = default;
  };

  // Writes the rows as a colour JPEG file of the quality given, the same bytes as RGBToJpegFile gives
  // for the same pixels in red, green, blue order: no copy of the picture is made. Nonzero on success;
  // false as well when a band cannot be had.
  static BOOL BgrRowsToJpegFile(const char* path, BgrRows& rows, UINT width, UINT height, int quality);

  // A new buffer of the first 3 * width bytes of each of `height` rows that lie `rowBytes` apart; null
  // when rows of `rowBytes` cannot hold 3 * width bytes or there is no memory.
  static BYTE* StripRowPadding(const BYTE* source, UINT width, UINT rowBytes, UINT height);

  // A new buffer of the rows of 3 * width bytes padded to a multiple of four bytes, whose row length
  // goes to *rowBytes; the padding bytes are 0.
  static BYTE* AddRowPadding(const BYTE* source, UINT width, UINT height, UINT* rowBytes);

  // Turns the rows of a buffer upside down in place.
  static BOOL FlipRows(BYTE* buffer, UINT rowBytes, UINT height);

  // Exchanges the first and the third byte of every three-byte pixel.
  static BOOL SwapRedAndBlue(BYTE* buffer, UINT width, UINT height);

  // Turns every red, green, blue pixel into its gray value three times.
  static BOOL ConvertToGray(BYTE* buffer, UINT width, UINT height);
};
