// The image store: eight numbered slots of frame bitmaps, the loaders that fill them and the
// presentation that draws them. One class, no virtual operations, nothing thrown: operations return a
// handle, 1, a count or a size, and 0 or null on failure with a code left in `lastError`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Limits of the store.
constexpr int kSlotCount = 8;
constexpr int kMaxFrames = 512;
// The value of backgroundOverride that means none: the animation's background comes from the file.
constexpr COLORREF kNoBackgroundOverride = 0xFFFFFFFF;

// The first 40 bytes of a BITMAPINFO followed at once by its colour table. Always allocated with room
// for at least one colour entry; made and freed only through AllocateImageHeader / FreeImageHeader.
struct ImageHeader {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Allocates a zero-filled header with room for `colourEntries` entries (at least one); null when there
// is no memory.
ImageHeader* AllocateImageHeader(unsigned colourEntries);
void FreeImageHeader(ImageHeader* header);

// The frames of one slot, all of the header's size, with their delays in milliseconds.
struct FrameTable {
  HBITMAP frames[kMaxFrames];
  int32_t delays[kMaxFrames];
  ImageHeader* header;
  int32_t stride;     // bytes of one 24-bit row of the header's width, rounded up to a multiple of 4
  int32_t imageSize;  // stride * the header's height
};

class CFrameSection;
class CGIFByteSource;

// The formats of SaveFrame.
enum : int {
  kSaveGIF = 0,  // the frame and the frames that follow it, as an animation
  kSaveJPEG = 1,
  kSaveBMP = 2,
  kSavePNG = 3,
  kSaveOTABitmap = 4,
  kSaveWBMP = 5,
};

// Told by the GIF export after each frame it has reduced to the palette and after each frame it has
// coded: `done` of `total` steps (two a frame). A host's progress line; no part of any file.
using GIFProgressCallback = void (*)(int done, int total, void* context);

// lastError codes.
enum : int32_t {
  kErrorNone = 0,
  kErrorCannotOpen = 2,
  kErrorNotMine = 3,
  kErrorNoFileName = 5,
  kErrorBadX = 6,
  kErrorBadY = 7,
  kErrorBadWidth = 8,
  kErrorBadHeight = 9,
  kErrorNoBitmap = 10,
  kErrorBadSourceX = 11,
  kErrorBadSourceY = 12,
  kErrorNoPicture = 13,
  kErrorDrawingFailed = 14,
  kErrorNoImageFrame = 15,
  kErrorNoMaskFrame = 16,
  kErrorNoBackgroundFrame = 17,
  kErrorTooLargeForMono = 19,
  kErrorCannotWrite = 20,
  kErrorNoTable = 21,
  kErrorEncoderFailed = 23,
  kErrorPngLibrary = 24,
  kErrorShortRead = 26,
};

class CZBitmapUtil {
 public:
  CZBitmapUtil();
  ~CZBitmapUtil();
  CZBitmapUtil(const CZBitmapUtil&) = delete;
  CZBitmapUtil& operator=(const CZBitmapUtil&) = delete;

  // Store.
  FrameTable* GetFrameTable(int slot);
  void SetFrameTable(int slot, FrameTable* table);
  HBITMAP GetFrameBitmap(int slot, int index);
  int GetWidth(int slot);
  int GetHeight(int slot);
  int GetFrameCount(int slot);
  int CountFrames(FrameTable* table);
  int GetFrameDelay(int slot, int index);
  HBITMAP DeleteFrame(int slot, int index);
  HBITMAP DeleteFrame(FrameTable* table, int index);
  COLORREF SetBackgroundOverride(COLORREF colour);
  void ReleaseComposeCache();
  // Told by every operation that writes or removes frames of a slot (or of the slot that holds the
  // table): a frame of an image or mask slot (0, 1, 4, 5) that changes makes the compose cache stale,
  // so it is released.
  void NoteFramesWritten(int slot);
  void NoteTableWritten(const FrameTable* table);
  ImageHeader* CreateHeaderFromBitmap(HBITMAP bitmap);

  // Frames from 24-bit pixel data: blue, green, red; rows of exactly 3 * width bytes; top row first.
  int CreateBitmapFromData(int width, int height, const BYTE* pixels, FrameTable* table, int index);
  int SetFrameFromData(int width, int height, const BYTE* pixels, int slot, int index);

  // The load chain: LoadImageFile clears the frame at the index and runs DecodeImageFile, which tries
  // the animated GIF loader, the system picture decoder, then the module's own decoders, and stops at
  // the first that makes a bitmap. Neither sets a code of its own.
  HBITMAP LoadImageFile(const char* path, int slot, int index);
  HBITMAP DecodeImageFile(const char* path, int slot, int index);
  // The whole file image of a file that begins with "GIF"; the bitmap of the animation's first frame,
  // with the slot's table replaced and filled from frame 0 on, or null for a file it declines.
  HBITMAP LoadGIFAnimation(const BYTE* data, size_t size, int slot);

  // The animated GIF loader's index of a file: for each image, where its bytes lie (from its Image
  // Descriptor through its block terminator) and what the Graphic Control Extension before it says.
  // An image that no such extension precedes keeps the zeros.
  struct GIFFrameList {
    static constexpr int kControlBytes = 4;  // packed byte, delay (2 bytes), transparent colour index
    uint32_t offset[kMaxFrames];
    uint32_t length[kMaxFrames];
    int32_t disposal[kMaxFrames];  // bits 2 to 4 of the packed byte
    int32_t delay[kMaxFrames];     // hundredths of a second
    BYTE control[kMaxFrames][kControlBytes];
  };
  // Walks the blocks of a GIF file once: fills the list (at most 512 images), the background colour
  // (black when the file has no global colour table or its background index lies beyond it) and
  // `gifLoopCount`. The number of images found; an image cut short by the end of the data is not one.
  int ParseGIFFrames(const BYTE* data, size_t size, GIFFrameList* list, COLORREF* background);
  // Composes frames 0 to count - 1 of the list into the table, each from a one-image GIF stream of its
  // own over a copy of the previous frame. `size` bounds every read of the file; an entry of the list
  // that lies outside it leaves its frame empty. frames[0] of the table after the load, or null.
  HBITMAP LoadGIFFileImages(FrameTable* table, const BYTE* data, size_t size, int count, const GIFFrameList* list,
                            COLORREF background);
  // The same over a source of the walked file's bytes (bitmaputil/load/GifSource.h): the bytes in
  // memory, or the file read again frame by frame. A read that fails is a frame whose stream block
  // cannot be had.
  HBITMAP LoadGIFFileImages(FrameTable* table, CGIFByteSource* source, int count, const GIFFrameList* list,
                            COLORREF background);
  // What LoadGIFAnimation does after its walk: for two images or more, the slot's table replaced and
  // filled from the source; null for a file it declines.
  HBITMAP LoadGIFFrames(int slot, int count, const GIFFrameList* list, COLORREF background, CGIFByteSource* source);

  // Presentation: ScaleFrame stretches a frame of slot 0 to 3 into the same index of slot + 4;
  // DrawFrame copies a frame into a window's client area. 1 on success, 0 with a code otherwise.
  int ScaleFrame(int slot, int index, int width, int height, int smooth);
  int DrawFrame(HWND window, int x, int y, int width, int height, int slot, int index, int sourceX, int sourceY);

  // The module's own decoders.
  HBITMAP LoadPNGFile(const char* path, int slot, int index);
  HBITMAP LoadWBMPFile(const char* path, int slot, int index);
  HBITMAP LoadOTABitmapFile(const char* path, int slot, int index);

  // Saving frames. SaveFrame reads the frame into a buffer of the slot's 24-bit layout (bottom row
  // first, blue, green, red, rows of `stride` bytes, `imageSize` in all) and hands it to the writer of
  // the format (kSaveGIF ... kSaveWBMP); the GIF writer reads the frame bitmaps itself. Each gives the
  // size of the file written, or 0 with a code.
  int SaveFrame(const char* path, int format, int slot, int index);
  int WriteBMPFile(const BYTE* buffer, FrameTable* table, const char* path);
  int WriteOTABitmapFile(const BYTE* buffer, FrameTable* table, const char* path);
  int WriteWBMPFile(const BYTE* buffer, FrameTable* table, const char* path);
  int SavePNGFile(const BYTE* buffer, FrameTable* table, const char* path);
  int SaveJPEGFile(const BYTE* buffer, FrameTable* table, const char* path);
  // SaveFrame's JPEG: the frame's rows read out of its bitmap a band at a time and written as they
  // come, the same file as SaveJPEGFile of the whole buffer. The table has a header and the frame.
  int SaveJPEGFrame(FrameTable* table, const char* path, int index);
  // What the JPEG writers share once the file is written (or not): its size, or 0 with a code.
  int FinishJPEGFile(BOOL written, const char* path);
  // The frames of the table from `index` on, as far as they go without a gap, as one GIF89a file.
  int SaveGIFFile(FrameTable* table, const char* path, int index);
  // Each setter gives the setting's previous value; SetJPEGQuality refuses a value outside 0 to 100
  // with code 5 and gives -1.
  int32_t SetGIFLoopCount(int32_t loopCount);
  int32_t GetGIFLoopCount();
  BYTE SetGIFDither(BYTE dither);
  int32_t SetJPEGQuality(int32_t quality);
  // The most frames that SaveGIFFile writes, 1 to 512 (100 unless set); a value outside is refused
  // with code 5 and gives -1. A slot of more frames from the index on than the limit fails with code
  // 13, as it does at the default.
  int32_t SetGIFFrameLimit(int32_t limit);
  // Where the GIF export tells of its progress; null (the default) for nowhere.
  void SetGIFProgress(GIFProgressCallback callback, void* context);
  // Nonzero: WriteWBMPFile writes a width or height of 128 to 255 as the WBMP standard's multi-byte
  // integer (two bytes), which every WBMP reader takes; 0 (the default): as one byte, as files and
  // readers made for the module's own decoder expect. LoadWBMPFile reads either form; the setting
  // decides the few files that fit both exactly. The previous setting.
  BYTE SetWBMPStandardSizes(BYTE standard);

  // Pixel access and frame utilities. Pixels are 24-bit (blue, green, red), top row first: the plain
  // layout has rows of exactly 3 * width bytes, the padded one rows of the slot's `stride`. A slot
  // outside 0 to 7 fails with code 21 (13 where the operation's own "no table" code is 13), an index
  // outside 0 to 511 with code 13.
  // The slot's imageSize; 0 with code 21 (no table) or 13 (no header).
  int GetFrameDataSize(int slot);
  // Plain rows between the frame and `buffer`, which holds at least 3 * width * height bytes. 1 when
  // every row was moved; 0 with code 6 (no buffer), 13 (no frame, or imageSize not above 0 or too small
  // for the header), 21 (no table, or no memory for a row) or 14 (a row failed).
  int ReadFramePixels(int slot, int index, BYTE* buffer);
  int WriteFramePixels(int slot, int index, const BYTE* pixels);
  // Padded rows, all in one call; `buffer` holds the slot's imageSize bytes. The number of rows moved,
  // 0 with the codes above. The header's height is negated for the call and restored on every path.
  int ReadFramePixelsPadded(int slot, int index, BYTE* buffer);
  int WriteFramePixelsPadded(int slot, int index, const BYTE* pixels);
  // A new block of the slot's imageSize bytes holding the frame in the plain (GetFramePixels) or the
  // padded layout; null when it cannot be read, with the code of the read (21: no memory). The caller
  // owns the block and frees it with delete[].
  BYTE* GetFramePixels(int slot, int index);
  BYTE* GetFramePixelsPadded(int slot, int index);
  // Copies a frame into another slot or index, first emptying a target table of another size. 1 with
  // code 0; 0 with code 13 (no source frame), 4 (onto itself), 21 (no pixels or no target table) or the
  // code of the frame's construction.
  int CopyFrame(int sourceSlot, int sourceIndex, int targetSlot, int targetIndex);
  // Copies a bitmap into a new 24-bit DIB section at the index; the caller keeps its bitmap. 1, or 0
  // (code 14 when the copy failed).
  int SetFrameFromBitmap(HBITMAP bitmap, int slot, int index);
  // The frame's previous delay; 0 with code 13 when the slot has no table or the index is outside it.
  int SetFrameDelay(int slot, int index, int delay);
  // The lowest index of the slot holding a bitmap, 0 when none does.
  int FirstFrameIndex(int slot);
  // The index of the first non-null entry, or -1.
  int FindFirstEntry(const HBITMAP (&entries)[kMaxFrames]);
  int GetLastErrorCode();
  // 0 when the part of `name` after one of its dots (not a dot in the first position) equals
  // `extension`, compared without regard to ASCII case; -1 otherwise.
  int HasExtension(const char* name, const char* extension);

 private:
  // The slot's table, ready for a frame of width x height: a table whose header describes another size
  // is released and replaced by a new, empty one first. Null when the slot has no table or no new one
  // can be made (the old table then stays).
  FrameTable* TableForFrameOfSize(int slot, int width, int height);
  // Stores a section at frames[index] of the table, as CreateBitmapFromData stores the bitmap it has
  // made: the entry is overwritten (the caller has emptied it), a table without a header takes the
  // section's, and a section without a bitmap gives code 14. 1 when a bitmap was stored; 0 with code 5
  // (index) or 21 (no table), the section then keeping what it holds.
  int StoreFrameSection(CFrameSection* section, FrameTable* table, int index);
  // The slot's table with the frame at the index deleted (its header too when it was the only frame),
  // as SetFrameFromData empties the entry before it fills it; null when the slot has no table.
  FrameTable* TableWithEntryEmptied(int slot, int index);
  // The one-bit decoders share every step but the header's layout and the meaning of a set bit.
  struct MonoLayout;
  HBITMAP LoadMonoFile(const MonoLayout& layout, const char* path, int slot, int index);

 public:
  // Frames derived from frames and made from other sources. Slots 0 and 4 hold images, 2 and 6
  // backgrounds (a window's area, a solid colour), 3 tiled results; `set` nonzero picks the second set
  // (slots 4 to 7). A slot or index outside the store's tables fails with code 13 where it names a
  // frame to read, 21 where it names a place to store one.
  // Mirrors the rectangle of the frame in place, horizontally and/or vertically (flags nonzero).
  int MirrorFrameRect(int slot, int index, int x, int y, int width, int height, int horizontal, int vertical);
  // The frame repeated from the top-left over a new width x height frame at the index of slot 3; the
  // number of tiles drawn (0 with code 14 when none was).
  int TileFrame(int width, int height, int slot, int index);
  // A frame of the image's size filled with the colour, at the index of the background slot.
  int FillBackgroundFrame(COLORREF colour, int set, int index);
  // ScaleFrame to the given percentages of the frame's size, rounded down.
  int ScaleFramePercent(int slot, int index, int horizontalPercent, int verticalPercent, int smooth);
  // The window's client area at (x, y), width x height, into the background slot at the index.
  HBITMAP CaptureWindowRect(HWND window, int x, int y, int width, int height, int set, int index);
  // Hands the frame to a picture control (STM_SETIMAGE); the store keeps owning it.
  HBITMAP ShowFrameInStatic(HWND window, int slot, int index);
  // The bitmap resource of that number, or else the picture file kept under that number in the first
  // resource type named by text, decoded through a temporary file that is removed again.
  HBITMAP LoadFrameFromResource(HINSTANCE instance, int number, int slot, int index);

 private:
  // Stores a new bitmap of width x height in place of the frame at the index, replacing a table of
  // another size; the bitmap is the store's from then on, and deleted when storing fails.
  int StoreDerivedFrame(int slot, int index, HBITMAP bitmap, int width, int height);
  // Moves the frame at the index of `scratch` (a table of no slot, with a header) and its delay in
  // place of the frame at the same index of the slot, replacing a table of another size first; a
  // table without a header takes the scratch table's. Operations that may fail build their frame in a
  // scratch table first, so that a failure leaves the slot as it was. 1, or 0 with code 21 (the slot's
  // table could not be had) and the slot unchanged.
  int AdoptFrame(FrameTable* scratch, int slot, int index);
  // Deletes a table that belongs to no slot.
  struct ScratchTableDeleter {
    void operator()(FrameTable* table) const { DestroyTable(table); }
  };

 public:
  // Compositing, regions and effects. Colours are 24-bit values as the pixel bytes lie in memory:
  // 0x00RRGGBB, blue in the low byte. `set` nonzero picks slots 4 to 7 in place of 0 to 3.
  // Lays the image (slot 0) over the background (slot 2) through the mask (slot 1) into the result
  // (slot 3) at the index: each byte is (background * mask + image * (255 - mask)) >> 8. Mode 1 only
  // releases the cache; mode 2 composes, then releases it; any other mode keeps it, so that composing
  // the same index again reads only the background. The number of result lines written, or -1 (with
  // code 15, 16 or 17 when the image, mask or background has no frame there).
  int ComposeFrame(int mode, int set, int index);
  // ComposeFrame over the part of a larger background at (x, y); -1 with code 6 (x below 0), 7 (y
  // below 0) or 13 (image or background without a header).
  int ComposeFrameAt(int mode, int x, int y, int set, int index);
  // Draws the frame's area at (sourceX, sourceY) into the window at (x, y), width x height, with the
  // constant opacity 0 to 255. Nonzero on success; 0 with code 6 to 12 for a bad argument (as
  // DrawFrame), 5 for an opacity outside 0 to 255, 13 for a slot or index outside the store, or 4 when
  // the blend failed (as it does for a source area that leaves the frame). Nothing is drawn and the
  // window is not touched when an argument is refused.
  int AlphaBlendFrame(HWND window, int x, int y, int width, int height, int slot, int index, int sourceX, int sourceY,
                      int opacity);
  // A region of every pixel of the frame that does not match the key colour: exactly, with tolerance
  // 0 (a key above 0xFFFFFF then matches nothing), or within the tolerance's byte for each channel. The
  // caller deletes it. Null when every pixel matches (no code), or when the frame cannot be read (code
  // 13, or that of the read) or the region cannot be made (14).
  HRGN RegionFromColor(int slot, int index, COLORREF key, COLORREF tolerance);
  // Resamples the rectangle (x, y, width, height) of the frame at the index of slot `set` (0 to 3)
  // bilinearly into a new outWidth x outHeight frame at the same index of slot set + 4, shaded when
  // strength and level are both nonzero. Samples beyond the frame take its nearest pixels. The output
  // table keeps its header and its other frames, even when they have another size. Always 0; nothing
  // is read or made when it leaves code 13 (set or index outside the store, no frame there), 21 (no
  // output table), 8 or 9 (a width or height not above 0, or an output too large).
  int WarpFrame(int set, int index, int x, int y, int width, int height, int outWidth, int outHeight, int strength,
                int level);

  // Text into buffers of fixed size.
  int WideToMultiFixed(const WCHAR* source, char* destination, UINT codePage);
  int MultiToWideFixed(const char* source, WCHAR* destination, UINT codePage);

  // Silent diagnostic sinks.
  void ReportError(const char* message);
  void ReportLastError();

  // Fields, in this order.
  FrameTable* slots[kSlotCount];
  int32_t gifLoopCount;
  int32_t jpegQuality;
  BYTE gifDither;
  int32_t lastError;
  COLORREF backgroundOverride;
  int32_t composeCachedIndex;
  BYTE* composeRows[4];
  int32_t composeRowCount;
  int32_t composeCachedSet;
  // Not one of the store's own settings: the host's progress hook of the GIF export.
  GIFProgressCallback gifProgress;
  void* gifProgressContext;
  // Not one of the store's own fields either: the bytes each compose buffer was made with, so that a
  // larger image makes them again.
  size_t composeBufferBytes;
  // The GIF export's frame limit (SetGIFFrameLimit), after the store's own fields.
  int32_t gifFrameLimit;
  // The WBMP writer's form of sizes of 128 and more (SetWBMPStandardSizes).
  BYTE wbmpStandardSizes;

 private:
  // The header of a slot's table, or null with code 21 (no table) or 13 (no picture yet).
  const BITMAPINFOHEADER* SlotHeader(int slot);
  // Releases a table's header and bitmaps and deletes it.
  static void DestroyTable(FrameTable* table);
  // Makes a new, empty table; null when there is no memory.
  static FrameTable* NewTable();
};

// The redraw cache: destination width, height and frame index of the last full redraw, 0 when the
// module is loaded. Shared by every player of a thread; the player's ReDraw alone writes them.
// Defined in bitmaputil/present/Present.cpp.
//
// A player lives on the thread that made it (the apartment of its host window), so a thread's
// players are never drawn from another thread. A host may run players on two threads at once, each
// with its own window and message loop; one cache for the whole process would then be written by
// both without a lock, and a redraw on one thread would be skipped because a player of the other
// thread had just drawn the same frame index at the same size into its own store. Each thread
// therefore keeps its own cache; on one thread nothing changes.
extern constinit thread_local int32_t lastDrawWidth;
extern constinit thread_local int32_t lastDrawHeight;
extern constinit thread_local int32_t lastDrawFrame;

// The stride of a 24-bit row of `width` pixels: 3 * width rounded up to a multiple of 4.
inline int32_t StrideOf24(int32_t width) { return (3 * width + 3) & ~3; }

// The stride and image size that a table records for a header of width x height; false when they do
// not fit in the table's 32-bit fields.
[[nodiscard]] bool MeasureTable(int width, int height, int32_t* stride, int32_t* imageSize);
