// GDI of our platform layer: bitmaps, device contexts, brushes, blits, stretches, regions and blending.
#pragma once

#include "platform/api/types.h"

// bmWidthBytes is the distance in bytes from one row to the next and can exceed the bytes the
// pixels need, so step through bmBits by it and not by bmWidth.
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *LPBITMAP;

// A positive biHeight means the rows run bottom-up, a negative one top-down. Each uncompressed row
// is padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and occupy 16.
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

// Blue comes first in memory, whereas a COLORREF keeps red in its lowest byte, so the two cannot
// be cast into each other.
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

// bmiColors is declared with one entry but stands for a table of varying length. A 256-colour DIB
// needs 40 + 256 * 4 = 1064 bytes, far more than sizeof(BITMAPINFO).
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

#pragma pack(push, 2)
// The 2-byte packing puts bfSize at offset 2, straight after bfType. With default alignment it
// would move to offset 4 and the header would grow from 14 to 16 bytes, no longer matching a
// bitmap file.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

// A region as GetRegionData writes it and ExtCreateRegion reads it: the header, then nCount RECTs.
typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;

typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  // The RECTs start here, so a buffer for n of them takes 32 + n * 16 bytes: 80 for three.
  // sizeof(RGNDATA) has room for none.
  char Buffer[1];
} RGNDATA, *PRGNDATA, *LPRGNDATA;

// A point maps to x' = x * eM11 + y * eM21 + eDx and y' = x * eM12 + y * eM22 + eDy.
typedef struct tagXFORM {
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
} XFORM, *PXFORM, *LPXFORM;

typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

static_assert(sizeof(RGNDATAHEADER) == 32, "RGNDATAHEADER is 32 bytes");
static_assert(offsetof(RGNDATA, Buffer) == 32, "RGNDATA's rectangles follow the header");
static_assert(sizeof(XFORM) == 24, "XFORM is 24 bytes");
static_assert(sizeof(BLENDFUNCTION) == 4, "BLENDFUNCTION is 4 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
// The fields before bmBits add up to 20 bytes; an 8-byte pointer needs 4 bytes of padding after
// them, hence 24.
static_assert(offsetof(BITMAP, bmBits) == (sizeof(void*) == 4 ? 20 : 24), "BITMAP layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(BITMAP) == 24, "BITMAP is 24 bytes on 32-bit targets");
#endif

// Compression of a DIB.
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L

// Colour use of SetDIBits, GetDIBits and CreateDIBSection.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// Raster operation: the only one the platform carries out.
#define SRCCOPY ((DWORD)0x00CC0020)

// Stretch modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// GetDeviceCaps indices.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// GetObjectType values.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// Region data type, CombineRgn modes and the complexity a region operation returns.
#define RDH_RECTANGLES 1
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
// Failure is 0 and an empty region is 1, so a test for nonzero accepts an empty result.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

// AlphaBlend's operation and alpha format.
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

// The cast through LONG_PTR widens -1 to pointer size, so all bits are set on 64-bit targets too.
// It is not null: a null test alone does not catch it.
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)
// Differs from white, 0x00FFFFFF, by its high byte, which is zero in an RGB colour.
#define CLR_INVALID 0xFFFFFFFF

PVAPI HDC WINAPI CreateCompatibleDC(HDC hdc);
PVAPI BOOL WINAPI DeleteDC(HDC hdc);
// Returns the object that was selected before; keep it and select it back before deleting the new
// one or the DC.
PVAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
PVAPI BOOL WINAPI DeleteObject(HGDIOBJ h);
PVAPI int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
PVAPI DWORD WINAPI GetObjectType(HGDIOBJ h);
PVAPI HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
// BITSPIXEL answers the depth of what the DC draws on, the format CreateCompatibleBitmap takes from
// it: 24 for the screen's DC (GetDC(NULL)), whose compatible bitmaps are 24 bits a pixel (B, G, R); 32
// for a window's DC, whose client area is 32 bits (B, G, R, 0); for a memory DC the depth of the bitmap
// selected into it (1 while it holds the stock monochrome bitmap). Code that must run on Windows too
// asks rather than assumes: there the screen's DC is usually 32 bits.
PVAPI int WINAPI GetDeviceCaps(HDC hdc, int index);

PVAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
PVAPI HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
// The memory returned through ppvBits belongs to the bitmap when hSection is null, and goes away
// with DeleteObject.
PVAPI HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                      DWORD offset);
PVAPI int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
                           UINT ColorUse);
PVAPI int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                           UINT usage);

PVAPI BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
PVAPI BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                             int wSrc, int hSrc, DWORD rop);
PVAPI int WINAPI SetStretchBltMode(HDC hdc, int mode);
PVAPI int WINAPI GetStretchBltMode(HDC hdc);
PVAPI BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);

PVAPI HBRUSH WINAPI CreateSolidBrush(COLORREF color);
PVAPI int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
PVAPI COLORREF WINAPI GetPixel(HDC hdc, int x, int y);

PVAPI HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
PVAPI HRGN WINAPI ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData);
// hrgnDst must already be a region, since its contents are replaced and no new handle is made.
PVAPI int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
PVAPI DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData);
PVAPI BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
PVAPI int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);

PVAPI BOOL WINAPI AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                             int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn);
