// JpegFile over libjpeg's IJG interface: stdio source and destination, one scanline a call, the
// library's own defaults but for the quality. The library reports an error by calling the error exit,
// which jumps back (longjmp) into the function that armed it; those functions are plain ones that hold
// no object with a destructor, keep everything they make in a job record that their caller owns, and
// leave the releasing to the caller, which runs the same release on every path.
#include "bitmaputil/export/JpegFile.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <jpeglib.h>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/Guards.h"

namespace {

constexpr size_t kRgbBytes = 3;
// Policy limit of the reader: the largest picture it makes a buffer for, the same as the PNG loader's
// (11585 x 11585, or 16384 x 8192). A header of a few bytes can claim 65500 x 65500 pixels, 12 GB of
// rows that the library would then fill for a file that holds nothing.
constexpr uint64_t kMaxReadPixels = uint64_t{1} << 27;
// The text that the error exit and the message output format a message into.
constexpr size_t kMessageBytes = 200;
static_assert(kMessageBytes >= JMSG_LENGTH_MAX, "the library formats up to JMSG_LENGTH_MAX bytes");
constexpr char kMessageCaption[] = "JPEG Error";

// Gray weights of the written gray file and of ConvertToGray.
constexpr double kRedWeight = 0.299;
constexpr double kGreenWeight = 0.587;
constexpr double kBlueWeight = 0.114;

// The library's standard error manager with the way back of the call in progress.
struct ErrorManager {
  jpeg_error_mgr library;  // first: the library's pointer to it is a pointer to the whole
  std::jmp_buf jump;
};

// An error ends the operation without a word: the message is formatted as the library expects of an
// error exit, then dropped.
[[noreturn]] void ErrorExit(j_common_ptr state) {
  char message[kMessageBytes];
  (*state->err->format_message)(state, message);
  std::longjmp(reinterpret_cast<ErrorManager*>(state->err)->jump, 1);
}

// Warnings (the library shows the first of each operation) go to the user in a box.
void OutputMessage(j_common_ptr state) {
  char message[kMessageBytes];
  (*state->err->format_message)(state, message);
  MessageBoxA(GetActiveWindow(), message, kMessageCaption, MB_OK);
}

jpeg_error_mgr* InstallErrorManager(ErrorManager* manager) {
  jpeg_error_mgr* error = jpeg_std_error(&manager->library);
  error->error_exit = ErrorExit;
  error->output_message = OutputMessage;
  return error;
}

// "PREFIX :\nCan't open PATH\n" to the debugger output.
void TellCannotOpen(const char* prefix, const char* path) {
  std::string text(prefix);
  text += " :\nCan't open ";
  text += path;
  text += '\n';
  OutputDebugStringA(text.c_str());
}

// ---- Writing --------------------------------------------------------------------------------------

struct CompressJob {
  jpeg_compress_struct state;
  ErrorManager error;
  std::FILE* file;      // set once the file is open
  const char* path;
  const BYTE* rows;     // the top row of the samples fed, rows of rowBytes
  size_t rowBytes;
  JpegFile::BgrRows* bands;  // in place of `rows`: blue, green, red rows a band at a time
  JDIMENSION width;
  JDIMENSION height;
  int components;       // 3 (red, green, blue, or blue, green, red from `bands`) or 1 (gray)
  int quality;
};

enum class CompressResult { kWritten, kCannotOpen, kLibraryError, kNoRows };

// Rows handed to the library in one call: a whole MCU row of the 2 x 2 subsampled colour.
constexpr JDIMENSION kRowsPerWrite = 16;

// libjpeg-turbo takes blue, green, red rows as they are; its colour conversion is the one of red,
// green, blue rows with the channels read from the other places, so the file is the same.
#if !defined(JCS_EXTENSIONS)
#  error "the JPEG writer needs libjpeg-turbo's colour spaces (JCS_EXT_BGR)"
#endif
constexpr J_COLOR_SPACE kBandColourSpace = JCS_EXT_BGR;

// The rows of the band source fed from the top, as they lie.
bool WriteBands(CompressJob* job) {
  JSAMPROW rows[kRowsPerWrite];
  for (JDIMENSION y = 0; y < job->height;) {
    JpegFile::BgrBand band;
    if (!job->bands->Band(y, job->height - y, &band) || band.top == nullptr || band.rows == 0 ||
        band.rows > job->height - y) {
      return false;
    }
    for (JDIMENSION k = 0; k < band.rows;) {
      const JDIMENSION count = band.rows - k < kRowsPerWrite ? band.rows - k : kRowsPerWrite;
      // The library only reads the rows it is given.
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(band.top + ptrdiff_t(k + i) * band.rowStep);
      jpeg_write_scanlines(&job->state, rows, count);
      k += count;
    }
    y += band.rows;
  }
  return true;
}

CompressResult RunCompress(CompressJob* job) {
  job->state.err = InstallErrorManager(&job->error);
  if (setjmp(job->error.jump) != 0) return CompressResult::kLibraryError;
  jpeg_CreateCompress(&job->state, JPEG_LIB_VERSION, sizeof job->state);
  job->file = std::fopen(job->path, "wb");
  if (job->file == nullptr) return CompressResult::kCannotOpen;
  jpeg_stdio_dest(&job->state, job->file);
  job->state.image_width = job->width;
  job->state.image_height = job->height;
  job->state.input_components = job->components;
  job->state.in_color_space = job->components != 3 ? JCS_GRAYSCALE : job->bands != nullptr ? kBandColourSpace : JCS_RGB;
  jpeg_set_defaults(&job->state);
  jpeg_set_quality(&job->state, job->quality, TRUE);
  jpeg_start_compress(&job->state, TRUE);
  if (job->bands != nullptr) {
    if (!WriteBands(job)) return CompressResult::kNoRows;
  } else {
    for (JDIMENSION y = 0; y < job->height; ++y) {
      // The library only reads the rows it is given.
      JSAMPROW row = const_cast<JSAMPROW>(job->rows + size_t(y) * job->rowBytes);
      jpeg_write_scanlines(&job->state, &row, 1);
    }
  }
  jpeg_finish_compress(&job->state);
  return CompressResult::kWritten;
}

// Runs the job, tells of a file that cannot be opened, and lets go of the library's state and the file.
// True when the whole file is written and closed: a close that fails may have lost its last bytes.
bool Compress(CompressJob* job) {
  const CompressResult result = RunCompress(job);
  if (result == CompressResult::kCannotOpen) TellCannotOpen("JpegFile", job->path);
  jpeg_destroy_compress(&job->state);
  const bool closed = job->file == nullptr || std::fclose(job->file) == 0;
  return result == CompressResult::kWritten && closed;
}

// The gray file's samples: 0.587 green + 0.299 red + 0.114 blue, added in that order, truncated.
void FillGray(const BYTE* rgb, size_t pixels, BYTE* gray) {
  for (size_t i = 0; i < pixels; ++i, rgb += kRgbBytes) {
    gray[i] = BYTE(kGreenWeight * rgb[1] + kRedWeight * rgb[0] + kBlueWeight * rgb[2]);
  }
}

// ---- Reading --------------------------------------------------------------------------------------

struct DecompressJob {
  jpeg_decompress_struct state;
  ErrorManager error;
  std::FILE* file;
  BYTE* pixels;  // the RGB buffer, once made
  UINT* width;
  UINT* height;
};

enum class DecompressResult { kRead, kNoMemory, kLibraryError };

// Output row y of 3 or 1 components into RGB row y; rows of any other component count stay as made.
void CopyOutputRow(const JSAMPLE* in, JDIMENSION width, int components, BYTE* out) {
  if (components == 3) {
    std::memcpy(out, in, size_t(width) * kRgbBytes);
  } else if (components == 1) {
    for (JDIMENSION x = 0; x < width; ++x, out += kRgbBytes) out[0] = out[1] = out[2] = in[x];
  }
}

DecompressResult RunDecompress(DecompressJob* job) {
  job->state.err = InstallErrorManager(&job->error);
  if (setjmp(job->error.jump) != 0) return DecompressResult::kLibraryError;
  jpeg_CreateDecompress(&job->state, JPEG_LIB_VERSION, sizeof job->state);
  jpeg_stdio_src(&job->state, job->file);
  jpeg_read_header(&job->state, TRUE);
  if (uint64_t{job->state.image_width} * job->state.image_height > kMaxReadPixels) return DecompressResult::kNoMemory;
  jpeg_start_decompress(&job->state);
  const JDIMENSION width = job->state.output_width;
  const JDIMENSION height = job->state.output_height;
  const int components = job->state.output_components;
  JSAMPARRAY sample = (*job->state.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&job->state), JPOOL_IMAGE,
                                                      width * JDIMENSION(components), 1);
  size_t rowBytes = 0;
  size_t bytes = 0;
  if (!CheckedMul(width, kRgbBytes, &rowBytes) || !CheckedMul(rowBytes, height, &bytes)) {
    return DecompressResult::kNoMemory;
  }
  // Cleared, so that the rows of a file of another component count hold black.
  job->pixels = new (std::nothrow) BYTE[bytes == 0 ? 1 : bytes]();
  if (job->pixels == nullptr) return DecompressResult::kNoMemory;
  *job->width = width;
  *job->height = height;
  while (job->state.output_scanline < height) {
    // A stdio source never suspends; a row not delivered leaves the image short, which the finish
    // below refuses.
    if (jpeg_read_scanlines(&job->state, sample, 1) != 1) break;
    CopyOutputRow(sample[0], width, components, job->pixels + size_t(job->state.output_scanline - 1) * rowBytes);
  }
  jpeg_finish_decompress(&job->state);
  return DecompressResult::kRead;
}

}  // namespace

BOOL JpegFile::RGBToJpegFile(const char* path, const BYTE* data, UINT width, UINT height, BOOL colour, int quality) {
  if (data == nullptr || width == 0 || height == 0 || path == nullptr) return FALSE;
  size_t pixels = 0;
  size_t rowBytes = 0;
  size_t bytes = 0;
  if (!CheckedMul(width, height, &pixels) || !CheckedMul(width, kRgbBytes, &rowBytes) ||
      !CheckedMul(rowBytes, height, &bytes)) {
    return FALSE;
  }
  BYTE* gray = nullptr;
  if (!colour) {
    gray = new (std::nothrow) BYTE[pixels];
    if (gray == nullptr) {
      OutputDebugStringA("Memory error");
      return FALSE;
    }
    FillGray(data, pixels, gray);
  }

  CompressJob job{};
  job.path = path;
  job.rows = colour ? data : gray;
  job.rowBytes = colour ? rowBytes : width;
  job.width = width;
  job.height = height;
  job.components = colour ? 3 : 1;
  job.quality = quality;
  const bool written = Compress(&job);
  delete[] gray;
  return written ? TRUE : FALSE;
}

BOOL JpegFile::BgrRowsToJpegFile(const char* path, BgrRows& rows, UINT width, UINT height, int quality) {
  size_t rowBytes = 0;
  if (width == 0 || height == 0 || path == nullptr || !CheckedMul(width, kRgbBytes, &rowBytes)) return FALSE;
  CompressJob job{};
  job.path = path;
  job.bands = &rows;
  job.width = width;
  job.height = height;
  job.components = 3;
  job.quality = quality;
  return Compress(&job) ? TRUE : FALSE;
}

BYTE* JpegFile::ReadJpegToRGB(const char* path, UINT* width, UINT* height) {
  if (width == nullptr || height == nullptr) return nullptr;
  *width = 0;
  *height = 0;
  if (path == nullptr) return nullptr;
  std::FILE* file = OpenToRead(path).release();
  if (file == nullptr) {
    TellCannotOpen("JPEG", path);
    return nullptr;
  }
  DecompressJob job{};
  job.file = file;
  job.width = width;
  job.height = height;
  const DecompressResult result = RunDecompress(&job);
  if (result == DecompressResult::kNoMemory) OutputDebugStringA("JpegFile :\nOut of memory");
  jpeg_destroy_decompress(&job.state);
  std::fclose(file);
  if (result == DecompressResult::kRead) return job.pixels;
  delete[] job.pixels;
  return nullptr;
}

BYTE* JpegFile::StripRowPadding(const BYTE* source, UINT width, UINT rowBytes, UINT height) {
  size_t outRowBytes = 0;
  size_t bytes = 0;
  size_t extent = 0;
  if (source == nullptr || !CheckedMul(width, kRgbBytes, &outRowBytes) || outRowBytes > rowBytes ||
      !CheckedMul(outRowBytes, height, &bytes) || !CheckedMul(rowBytes, height, &extent)) {
    return nullptr;
  }
  BYTE* out = new (std::nothrow) BYTE[bytes == 0 ? 1 : bytes];
  if (out == nullptr) return nullptr;
  for (size_t y = 0; y < height; ++y) std::memcpy(out + y * outRowBytes, source + y * rowBytes, outRowBytes);
  return out;
}

BYTE* JpegFile::AddRowPadding(const BYTE* source, UINT width, UINT height, UINT* rowBytes) {
  size_t inRowBytes = 0;
  size_t bytes = 0;
  if (source == nullptr || rowBytes == nullptr || !CheckedMul(width, kRgbBytes, &inRowBytes)) return nullptr;
  // ((width * 24 + 31) / 32) * 4: the row rounded up to whole 32-bit words.
  const size_t outRowBytes = (inRowBytes + 3) & ~size_t(3);
  if (outRowBytes < inRowBytes || outRowBytes > UINT(-1) || !CheckedMul(outRowBytes, height, &bytes)) return nullptr;
  BYTE* out = new (std::nothrow) BYTE[bytes == 0 ? 1 : bytes];
  if (out == nullptr) return nullptr;
  for (size_t y = 0; y < height; ++y) {
    BYTE* row = out + y * outRowBytes;
    std::memcpy(row, source + y * inRowBytes, inRowBytes);
    std::memset(row + inRowBytes, 0, outRowBytes - inRowBytes);
  }
  *rowBytes = UINT(outRowBytes);
  return out;
}

BOOL JpegFile::FlipRows(BYTE* buffer, UINT rowBytes, UINT height) {
  size_t extent = 0;
  if (buffer == nullptr || !CheckedMul(rowBytes, height, &extent)) return FALSE;
  BYTE* upper = new (std::nothrow) BYTE[rowBytes == 0 ? 1 : rowBytes];
  BYTE* lower = new (std::nothrow) BYTE[rowBytes == 0 ? 1 : rowBytes];
  if (upper == nullptr || lower == nullptr) {
    delete[] upper;
    delete[] lower;
    return FALSE;
  }
  // Row i and row height - 1 - i trade places; an odd height's middle row trades with itself.
  for (size_t i = 0; i < (size_t(height) + 1) / 2; ++i) {
    BYTE* top = buffer + i * rowBytes;
    BYTE* bottom = buffer + (height - 1 - i) * size_t(rowBytes);
    std::memcpy(upper, top, rowBytes);
    std::memcpy(lower, bottom, rowBytes);
    std::memcpy(top, lower, rowBytes);
    std::memcpy(bottom, upper, rowBytes);
  }
  delete[] upper;
  delete[] lower;
  return TRUE;
}

BOOL JpegFile::SwapRedAndBlue(BYTE* buffer, UINT width, UINT height) {
  size_t pixels = 0;
  size_t bytes = 0;
  if (buffer == nullptr || !CheckedMul(width, height, &pixels) || !CheckedMul(pixels, kRgbBytes, &bytes)) return FALSE;
  for (BYTE* p = buffer; pixels != 0; --pixels, p += kRgbBytes) {
    const BYTE first = p[0];
    p[0] = p[2];
    p[2] = first;
  }
  return TRUE;
}

BOOL JpegFile::ConvertToGray(BYTE* buffer, UINT width, UINT height) {
  size_t pixels = 0;
  size_t bytes = 0;
  if (buffer == nullptr || !CheckedMul(width, height, &pixels) || !CheckedMul(pixels, kRgbBytes, &bytes)) return FALSE;
  for (BYTE* p = buffer; pixels != 0; --pixels, p += kRgbBytes) {
    const BYTE gray = BYTE(kRedWeight * p[0] + kGreenWeight * p[1] + kBlueWeight * p[2]);
    p[0] = p[1] = p[2] = gray;
  }
  return TRUE;
}
