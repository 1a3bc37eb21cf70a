// JPEG/JFIF through libjpeg-turbo: baseline, extended, progressive and arithmetic-coded streams of 8-bit
// precision with one (gray), three (YCbCr, RGB) or four (CMYK, YCCK) components. The rows are decoded
// straight into the surface as B, G, R (libjpeg-turbo's BGR output); there is no full-picture copy and
// no pass over the pixels afterwards. Only CMYK goes through a band of its own, four bytes a pixel.
//
// libjpeg reports fatal errors through error_exit, which must not return. Ours longjmps back into the
// plain functions below (ReadHeader, DecodeRows): they hold no object with a destructor, so the jump
// skips nothing that needs cleaning up, and the one jpeg_destroy_decompress in DecodeJpeg frees
// libjpeg's pools on every path.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including their headers

#include <jpeglib.h>
#include <jerror.h>  // the message codes, for the one warning that is noted

#include "platform/codecs/picture.h"

namespace pv::codecs {
namespace {

// libjpeg's own working memory, apart from the picture: for a progressive or multi-scan stream it
// holds the coefficients of the whole picture (2 bytes a sample). Past this budget libjpeg would need
// a temporary file, which this build does not have, so such a stream fails cleanly instead.
constexpr long kMaxLibjpegMemory = 512L * 1024 * 1024;

// Every scan of a progressive stream is a pass over the whole picture, and a scan header costs a
// dozen bytes: a small hostile file of many scans over a large picture would keep the decoder busy for
// hours. Real encoders write about ten.
constexpr int kMaxScans = 500;

// Rows handed to one jpeg_read_scanlines call: enough for a whole 4:2:0 MCU row (16) at once.
constexpr int kRowsPerRead = 16;

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is also a pointer to the whole
  jmp_buf jump;
  bool endedEarly;  // libjpeg ran out of data and made up the rest of the picture
};

// What the plain functions share. Zero-initialised, so that jpeg_destroy_decompress is harmless even
// when jpeg_create_decompress never ran or failed half-way (it does nothing while `mem` is null).
struct Decoder {
  jpeg_decompress_struct info;
  ErrorManager error;
  jpeg_progress_mgr progress;
};

enum class Output { kBgr, kCmyk, kInvertedCmyk };

static_assert(kPictureBytesPerPixel == 3, "rows are decoded as libjpeg-turbo's B, G, R");
constexpr int kCmykBytesPerPixel = 4;

[[noreturn]] void OnFatalError(j_common_ptr common) {
  std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1);
}

// Warnings (corrupt data that libjpeg steps over, premature end of data) are not failures: the picture
// is what libjpeg recovers. Nothing is printed; the end of the data is noted.
void OnMessage(j_common_ptr common, int level) {
  if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorManager*>(common->err)->endedEarly = true;
}
void OnOutputMessage(j_common_ptr) {}

void OnProgress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > kMaxScans) OnFatalError(common);
}

// Phase one: the headers up to the first scan, and the output format. False on any libjpeg error.
bool ReadHeader(Decoder* d, const uint8_t* data, unsigned long size, Output* output) {
  d->info.err = jpeg_std_error(&d->error.pub);
  d->error.pub.error_exit = OnFatalError;
  d->error.pub.emit_message = OnMessage;
  d->error.pub.output_message = OnOutputMessage;
  if (setjmp(d->error.jump)) return false;

  jpeg_create_decompress(&d->info);
  d->info.mem->max_memory_to_use = kMaxLibjpegMemory;
  d->progress.progress_monitor = OnProgress;
  d->info.progress = &d->progress;
  jpeg_mem_src(&d->info, data, size);
  jpeg_read_header(&d->info, TRUE);  // TRUE: a stream of tables only is an error

  switch (d->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      d->info.out_color_space = JCS_EXT_BGR;
      *output = Output::kBgr;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // libjpeg converts YCCK to CMYK but not CMYK to RGB. Adobe's encoders store the four inks
      // inverted (0 = full ink) and say so with their APP14 marker.
      d->info.out_color_space = JCS_CMYK;
      *output = d->info.saw_Adobe_marker ? Output::kInvertedCmyk : Output::kCmyk;
      break;
    default:
      return false;  // two components, or more than four: no colour model to show
  }
  jpeg_calc_output_dimensions(&d->info);
  return d->info.output_components == (*output == Output::kBgr ? 3 : kCmykBytesPerPixel);
}

// CMYK (4 bytes a pixel) to B, G, R. With inverted inks a value is the amount of light left, so
// R = C * K; otherwise R = (255 - C) * (255 - K). Both divided by 255, rounded.
void CmykToBgr(const uint8_t* p, size_t pixels, bool inverted, uint8_t* out) {
  const unsigned flip = inverted ? 0 : 255;
  for (size_t i = 0; i < pixels; ++i, p += kCmykBytesPerPixel, out += 3) {
    const unsigned k = p[3] ^ flip;
    const unsigned r = (p[0] ^ flip) * k;
    const unsigned g = (p[1] ^ flip) * k;
    const unsigned b = (p[2] ^ flip) * k;
    out[0] = uint8_t((b + 127) / 255);
    out[1] = uint8_t((g + 127) / 255);
    out[2] = uint8_t((r + 127) / 255);
  }
}

// CMYK rows of the band made into the surface's rows. Kept out of DecodeRows: a function that calls
// setjmp is compiled without most optimisations.
[[gnu::noinline]] void FinishCmykRows(JSAMPROW* band, JDIMENSION count, JDIMENSION width, bool inverted,
                                      uint8_t* top, size_t stride) {
  for (JDIMENSION i = 0; i < count; ++i) CmykToBgr(band[i], width, inverted, top + size_t(i) * stride);
}

// Phase two: the scans, row by row into the surface; CMYK rows through `cmykBand` (kRowsPerRead rows
// of width * 4 bytes). False on any libjpeg error.
bool DecodeRows(Decoder* d, uint8_t* top, size_t stride, Output output, uint8_t* cmykBand) {
  if (setjmp(d->error.jump)) return false;

  jpeg_start_decompress(&d->info);
  const JDIMENSION width = d->info.output_width;
  const JDIMENSION height = d->info.output_height;
  const size_t bandStride = size_t(width) * kCmykBytesPerPixel;
  JSAMPROW rows[kRowsPerRead];
  while (d->info.output_scanline < height) {
    const JDIMENSION first = d->info.output_scanline;
    const JDIMENSION wanted = std::min<JDIMENSION>(kRowsPerRead, height - first);
    for (JDIMENSION i = 0; i < wanted; ++i) {
      rows[i] = output == Output::kBgr ? top + size_t(first + i) * stride : cmykBand + size_t(i) * bandStride;
    }
    const JDIMENSION got = jpeg_read_scanlines(&d->info, rows, wanted);
    if (got == 0) return false;  // a memory source never suspends; nothing more will come
    if (output != Output::kBgr) {
      FinishCmykRows(rows, got, width, output == Output::kInvertedCmyk, top + size_t(first) * stride, stride);
    }
  }
  jpeg_finish_decompress(&d->info);
  return true;
}

bool HasJpegSignature(const uint8_t* data, size_t size) {
  // SOI followed by the first marker's FF.
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

}  // namespace

DecodeResult DecodeJpeg(const uint8_t* data, size_t size, DecodedPicture* out) {
  if (data == nullptr || !HasJpegSignature(data, size)) return DecodeResult::kNotThisFormat;
  if (size > ULONG_MAX) return DecodeResult::kFailed;  // jpeg_mem_src takes an unsigned long

  Decoder decoder{};
  struct Destroy {
    Decoder* d;
    ~Destroy() { jpeg_destroy_decompress(&d->info); }
  } destroy{&decoder};

  Output output = Output::kBgr;
  if (!ReadHeader(&decoder, data, static_cast<unsigned long>(size), &output)) {
    return DecodeResult::kFailed;
  }
  if (decoder.info.output_width > INT_MAX || decoder.info.output_height > INT_MAX) {
    return DecodeResult::kFailed;
  }
  // The picture's memory comes first, through the ceiling, so that a stream announcing a huge
  // picture fails here, before libjpeg allocates anything in proportion to it.
  std::unique_ptr<gdi::Surface> surface =
      gdi::MakeSurface(int(decoder.info.output_width), int(decoder.info.output_height), kPictureBpp, false);
  if (!surface) return DecodeResult::kFailed;
  std::vector<uint8_t> cmykBand;
  if (output != Output::kBgr) {
    try {
      cmykBand.resize(size_t(kRowsPerRead) * decoder.info.output_width * kCmykBytesPerPixel);
    } catch (const std::bad_alloc&) {
      return DecodeResult::kFailed;
    }
  }
  if (!DecodeRows(&decoder, surface->Row(0), surface->stride, output, cmykBand.data())) {
    gdi::ReleaseSurfaceBytes(*surface);
    return DecodeResult::kFailed;
  }
  out->surface = std::move(surface);
  out->transparent.clear();
  out->endedEarly = decoder.error.endedEarly;
  return DecodeResult::kDecoded;
}

}  // namespace pv::codecs
