// The first image of a GIF stream through giflib, read record by record: the blocks before the image
// are walked (a Graphic Control Extension among them gives the transparent colour), the image is
// decoded, and the rest of the stream is never read. The animation loader hands this decoder one
// frame at a time, so it must not pay for the whole file.
//
// The picture is the image's own rectangle (its descriptor's width x height), not the logical screen:
// whoever composes frames places it at the descriptor's offset.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <gif_lib.h>

#include "platform/codecs/picture.h"
#include "platform/core/reader.h"

// DGifOpen with a read function and the two-argument DGifCloseFile are the giflib 5.1+ interface.
static_assert(GIFLIB_MAJOR > 5 || (GIFLIB_MAJOR == 5 && GIFLIB_MINOR >= 1), "giflib 5.1 or later");

namespace pv::codecs {
namespace {

constexpr size_t kSignatureLength = 6;

// GIF89a, 23. Graphic Control Extension: block size 4, packed fields (bit 0: transparent colour flag),
// delay (2 bytes), transparent colour index.
constexpr int kGceBlockSize = 4;
constexpr uint8_t kGceTransparentFlag = 0x01;

// A stream with neither a global nor a local colour table: GIF89a leaves the table to the decoder and
// recommends black and white as its first two entries. Index 0 is black, 1 white, every other black.
constexpr uint32_t kWhite = 0x00FFFFFF;

// GIF89a, Appendix E: the four passes of an interlaced image, as (first row, row step).
constexpr std::array<std::array<int, 2>, 4> kInterlacePasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* in = static_cast<ByteReader*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t n = std::min(size_t(count), in->Remaining());
  if (!in->ReadBytes(buffer, n)) return 0;
  return int(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

struct Transparency {
  bool on = false;
  int index = 0;
};

// Walks the records up to the first image descriptor and reads it. False when the stream ends,
// breaks off or holds an unknown record before any image.
bool FindFirstImage(GifFileType* gif, Transparency* transparency) {
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) != GIF_ERROR;
    if (type != EXTENSION_RECORD_TYPE) return false;  // the trailer before any image

    int label = 0;
    GifByteType* block = nullptr;  // block[0] is the sub-block's length, its bytes follow
    if (DGifGetExtension(gif, &label, &block) == GIF_ERROR) return false;
    if (label == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= kGceBlockSize) {
      transparency->on = (block[1] & kGceTransparentFlag) != 0;
      transparency->index = block[4];
    } else if (label == PLAINTEXT_EXT_FUNC_CODE) {
      // A Graphic Control Extension governs the next graphic rendering block, and plain text is one.
      *transparency = Transparency{};
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
  }
}

// The image's colours as B, G, R, 0 words for all 256 indices; those beyond the table are black.
std::array<uint32_t, 256> MakeColours(const ColorMapObject* map) {
  std::array<uint32_t, 256> colours{};
  if (map == nullptr) {
    colours[1] = kWhite;
    return colours;
  }
  const int count = std::min(map->ColorCount, 256);
  for (int i = 0; i < count; ++i) {
    const GifColorType& c = map->Colors[i];
    colours[i] = uint32_t(c.Blue) | (uint32_t(c.Green) << 8) | (uint32_t(c.Red) << 16);
  }
  return colours;
}

class ImageWriter {
 public:
  ImageWriter(gdi::Surface* surface, const std::array<uint32_t, 256>& colours, Transparency transparency)
      : surface_(surface), colours_(colours), transparency_(transparency) {}

  // One decoded row of palette indices.
  [[nodiscard]] bool PutRow(int y, const GifPixelType* indices) {
    auto* out = reinterpret_cast<uint32_t*>(surface_->Row(y));
    const int width = surface_->width;
    for (int x = 0; x < width; ++x) out[x] = colours_[indices[x]];
    if (!transparency_.on) return true;
    const auto index = GifPixelType(transparency_.index);
    const GifPixelType* first = std::find(indices, indices + width, index);
    if (first == indices + width) return true;
    if (!MakeMask()) return false;
    // Every row is decoded once, so its mask row is still clear: the opaque pixels' zeros are written
    // along with the ones.
    uint8_t* mask = mask_.data() + size_t(y) * size_t(width);
    for (int x = int(first - indices); x < width; ++x) mask[x] = indices[x] == index ? 1 : 0;
    return true;
  }

  // A row the data never reached: nothing is drawn there.
  [[nodiscard]] bool LeaveRowUndrawn(int y) { return MarkTransparent(y, 0, surface_->width); }

  std::vector<uint8_t> TakeMask() { return std::move(mask_); }

 private:
  // The mask is made on the first transparent pixel, so opaque pictures carry none.
  bool MakeMask() {
    if (mask_.empty()) {
      size_t bytes = 0;
      if (!CheckedMul(size_t(surface_->width), size_t(surface_->height), &bytes)) return false;
      mask_.assign(bytes, 0);
    }
    return true;
  }

  bool MarkTransparent(int y, int x, int count) {
    if (!MakeMask()) return false;
    std::memset(mask_.data() + size_t(y) * size_t(surface_->width) + size_t(x), 1, size_t(count));
    return true;
  }

  gdi::Surface* surface_;
  const std::array<uint32_t, 256>& colours_;
  Transparency transparency_;
  std::vector<uint8_t> mask_;
};

// Row y of the i-th row that the stream holds.
int RowAt(int i, int height, bool interlaced) {
  if (!interlaced) return i;
  for (const auto& pass : kInterlacePasses) {
    const int first = pass[0];
    const int step = pass[1];
    const int inPass = first < height ? (height - first + step - 1) / step : 0;
    if (i < inPass) return first + i * step;
    i -= inPass;
  }
  return height;  // not reached for i < height
}

// Gives the surface's bytes back to the ceiling's account unless the picture is handed out.
struct SurfaceClaim {
  std::unique_ptr<gdi::Surface> surface;
  ~SurfaceClaim() {
    if (surface) gdi::ReleaseSurfaceBytes(*surface);
  }
};

DecodeResult DecodeFirstImage(const uint8_t* data, size_t size, DecodedPicture* out) {
  ByteReader in(data, size);
  int openError = 0;
  GifHandle gif(DGifOpen(&in, ReadFromMemory, &openError));  // reads the screen and global table
  if (!gif) return DecodeResult::kFailed;
  // A logical screen without area has no room for any picture.
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return DecodeResult::kFailed;

  Transparency transparency;
  if (!FindFirstImage(gif.get(), &transparency)) return DecodeResult::kFailed;
  const GifImageDesc& image = gif->Image;
  const int width = image.Width;
  const int height = image.Height;
  if (width <= 0 || height <= 0) return DecodeResult::kFailed;

  SurfaceClaim claim{gdi::MakeSurface(width, height, 32, false)};
  if (!claim.surface) return DecodeResult::kFailed;
  const std::array<uint32_t, 256> colours =
      MakeColours(image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap);
  ImageWriter writer(claim.surface.get(), colours, transparency);

  std::vector<GifPixelType> line(static_cast<size_t>(width));
  int rows = 0;
  while (rows < height && DGifGetLine(gif.get(), line.data(), width) == GIF_OK) {
    if (!writer.PutRow(RowAt(rows, height, image.Interlace), line.data())) return DecodeResult::kFailed;
    ++rows;
  }
  // Damaged or cut-off image data keeps the rows that arrived whole, as other viewers show them; the
  // rest of the rectangle is left undrawn. With no row at all there is no picture.
  if (rows == 0) return DecodeResult::kFailed;
  for (int i = rows; i < height; ++i) {
    if (!writer.LeaveRowUndrawn(RowAt(i, height, image.Interlace))) return DecodeResult::kFailed;
  }
  out->surface = std::move(claim.surface);
  out->transparent = writer.TakeMask();
  // Rows missing because the stream was read to its end, not because its codes were damaged.
  out->endedEarly = rows < height && in.Remaining() == 0;
  return DecodeResult::kDecoded;
}

}  // namespace

DecodeResult DecodeGif(const uint8_t* data, size_t size, DecodedPicture* out) {
  if (data == nullptr || size < kSignatureLength ||
      (std::memcmp(data, GIF87_STAMP, kSignatureLength) != 0 &&
       std::memcmp(data, GIF89_STAMP, kSignatureLength) != 0)) {
    return DecodeResult::kNotThisFormat;
  }
  try {
    return DecodeFirstImage(data, size, out);
  } catch (const std::bad_alloc&) {  // the transparency mask or a row buffer
    return DecodeResult::kFailed;
  }
}

}  // namespace pv::codecs
