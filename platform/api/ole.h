// COM and OLE Automation of our platform layer: IUnknown, streams over global memory, BSTR strings,
// task memory and the system picture object.
//
// Interfaces are abstract structs whose virtual operations are declared in the order of their Win32
// vtables (each derived interface appends its operations after its base's), with no virtual
// destructor, so that an object made here can be handed to any code compiled against the Win32
// layout. Objects are released with Release, never deleted through an interface.
//
// The stream of CreateStreamOnHGlobal:
//  - reads, writes and seeks over the block; the stream's size is the block's size (GlobalSize). A
//    write past the end grows the block, moving it if needed (a fixed block then gets a new address,
//    which GetHGlobalFromStream gives); a block that some caller holds locked cannot move, so such a
//    write fails with STG_E_MEDIUMFULL. Seeking past the end is allowed; a position before the start
//    is STG_E_INVALIDFUNCTION.
//  - Stat gives type STGTY_STREAM, the size and no name; Commit and Revert do nothing (a memory stream
//    has no transaction); LockRegion and UnlockRegion are STG_E_INVALIDFUNCTION; Clone is E_NOTIMPL.
//  - a stream made with fDeleteOnRelease frees its block when its last reference goes; with hGlobal
//    null it makes a new, empty movable block of its own.
//
// The picture object of OleLoadPicture and OleLoadPicturePath:
//  - is a bitmap picture (PICTYPE_BITMAP) of a JPEG/JFIF, BMP or GIF (its first image) picture,
//    recognised by content. Anything else (PNG, WBMP, OTA bitmap, random bytes) is refused with
//    CTL_E_INVALIDPICTURE, as are more than 1 GiB of bytes and a picture whose extent does not fit; a
//    file that cannot be opened or read (a missing file, a directory, a device) is E_FAIL. riid must be
//    IID_IPicture or IID_IUnknown, otherwise E_NOINTERFACE. A fault injected into OleLoadPicture or
//    OleLoadPicturePath gives E_OUTOFMEMORY. On every failure the result pointer is set to null.
//  - reports its extent in HIMETRIC: round(pixels * 2540 / dpi), at least 1, with the screen's dots per
//    inch at the time of loading (GetDC(NULL), GetDeviceCaps LOGPIXELSX / LOGPIXELSY, ReleaseDC: these
//    count as calls of those operations).
//  - Render(hdc, x, y, cx, cy, xSrc, ySrc, cxSrc, cySrc, bounds) takes its source rectangle in HIMETRIC
//    with y measured upward from the picture's bottom, as OLE does: (0, height, width, -height) is the
//    whole picture upright, (0, 0, width, height) the whole picture upside down. It scales by nearest
//    sample (target pixel i takes the source pixel under its centre), a negative cx or cy mirrors, it
//    clips to the DC's surface, leaves the target pixel untouched where the picture is transparent (a
//    GIF's transparent colour) or where the source rectangle reaches outside the picture, and draws
//    into a surface of any depth. bounds (for metafiles) is ignored. S_OK, or E_INVALIDARG for a
//    handle that is no DC and for a zero extent.
//  - get_Type, get_Width, get_Height, get_hPal (0: no palette), get_CurDC (null: never selected),
//    get_KeepOriginalFormat / put_KeepOriginalFormat (a flag without effect), PictureChanged (S_OK)
//    and get_Attributes (PICTURE_TRANSPARENT when it has transparent pixels) work. get_Handle (sets 0),
//    set_hPal, SelectPicture and SaveAsFile are E_NOTIMPL.
//
// BSTR: as on Windows, a 4-byte byte length right before the text and a NUL unit after it; the
// functions take and give the address of the text. Task memory (CoTaskMem*) and BSTRs come from the C
// heap; each must be released by its own function.
#pragma once

#include <cstring>

#include "platform/api/types.h"

typedef OLECHAR* BSTR;
typedef DWORD OLE_COLOR;
typedef UINT OLE_HANDLE;
typedef LONG OLE_XPOS_HIMETRIC;
typedef LONG OLE_YPOS_HIMETRIC;
typedef LONG OLE_XSIZE_HIMETRIC;
typedef LONG OLE_YSIZE_HIMETRIC;

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct tagSTATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8, "64-bit integers of COM");
static_assert(offsetof(STATSTG, cbSize) == (sizeof(void*) == 4 ? 8 : 16) &&
                  offsetof(STATSTG, clsid) == (sizeof(void*) == 4 ? 48 : 56) &&
                  offsetof(STATSTG, reserved) == (sizeof(void*) == 4 ? 68 : 76),
              "STATSTG layout");

// Stream seek origins.
#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

// STATSTG types and Stat flags.
#define STGTY_STORAGE 1
#define STGTY_STREAM 2
#define STGTY_LOCKBYTES 3
#define STGTY_PROPERTY 4
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STATFLAG_NOOPEN 2

// Access modes.
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L

// Commit flags.
#define STGC_DEFAULT 0

// Structured storage errors.
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001L)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005L)
#define STG_E_INVALIDHANDLE ((HRESULT)0x80030006L)
#define STG_E_INSUFFICIENTMEMORY ((HRESULT)0x80030008L)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009L)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070L)

// The picture is not one the decoder takes.
#define CTL_E_INVALIDPICTURE ((HRESULT)0x800A01E1L)

// Picture types and attributes.
#define PICTYPE_UNINITIALIZED (-1)
#define PICTYPE_NONE 0
#define PICTYPE_BITMAP 1
#define PICTYPE_METAFILE 2
#define PICTYPE_ICON 3
#define PICTYPE_ENHMETAFILE 4
#define PICTURE_SCALABLE 0x1
#define PICTURE_TRANSPARENT 0x2

inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0 ? TRUE : FALSE; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b) != FALSE; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

PVAPI const IID IID_IUnknown;          // {00000000-0000-0000-C000-000000000046}
PVAPI const IID IID_ISequentialStream; // {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
PVAPI const IID IID_IStream;           // {0000000C-0000-0000-C000-000000000046}
PVAPI const IID IID_IPicture;          // {7BF80980-BF32-101A-8BBB-00AA00300CAB}

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

struct ISequentialStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                           ULARGE_INTEGER* pcbWritten) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;
};
typedef IStream* LPSTREAM;

struct IPicture : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Handle(OLE_HANDLE* pHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_hPal(OLE_HANDLE* phPal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Type(SHORT* pType) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* pWidth) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* pHeight) = 0;
  virtual HRESULT STDMETHODCALLTYPE Render(HDC hDC, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                           OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc,
                                           OLE_YSIZE_HIMETRIC cySrc, LPCRECT pRcWBounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE set_hPal(OLE_HANDLE hPal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurDC(HDC* phDC) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectPicture(HDC hDCIn, HDC* phDCOut, OLE_HANDLE* phBmpOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_KeepOriginalFormat(BOOL* pKeep) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_KeepOriginalFormat(BOOL keep) = 0;
  virtual HRESULT STDMETHODCALLTYPE PictureChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveAsFile(LPSTREAM pStream, BOOL fSaveMemCopy, LONG* pCbSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Attributes(DWORD* pDwAttr) = 0;
};
typedef IPicture* LPPICTURE;

// BSTR strings.
PVAPI BSTR WINAPI SysAllocString(const OLECHAR* psz);
PVAPI BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
PVAPI BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len);
PVAPI void WINAPI SysFreeString(BSTR bstrString);
PVAPI UINT WINAPI SysStringLen(BSTR pbstr);
PVAPI UINT WINAPI SysStringByteLen(BSTR bstr);

// Task memory.
PVAPI LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
PVAPI LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
PVAPI void WINAPI CoTaskMemFree(LPVOID pv);

// Streams over global memory.
PVAPI HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
PVAPI HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);

// The system picture decoder. OleLoadPicture reads lSize bytes of the stream from its current position
// (all that remains when lSize is 0, what there is when fewer remain); fRunmode is ignored.
PVAPI HRESULT WINAPI OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL fRunmode, REFIID riid, LPVOID* lplpvObj);
// The path is a file system path, UTF-16 here and UTF-8 for the file system; punkCaller, dwReserved
// and clrReserved are ignored.
PVAPI HRESULT WINAPI OleLoadPicturePath(LPOLESTR szURLorPath, LPUNKNOWN punkCaller, DWORD dwReserved,
                                        OLE_COLOR clrReserved, REFIID riid, LPVOID* ppvRet);
