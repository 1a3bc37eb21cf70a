// COM activation and type libraries of our platform layer: apartments (counted only), GUID texts,
// class objects, CoCreateInstance through the registry, and a minimal ITypeLib.
//
// Activation:
//  - CoInitialize / CoInitializeEx count per thread: the first gives S_OK, every further one S_FALSE,
//    one asking for another concurrency model than the thread's first RPC_E_CHANGED_MODE (not
//    counted); CoUninitialize counts down. Nothing else depends on them: every call below works in
//    any thread, initialised or not, and every object lives in its caller's thread.
//  - CoCreateInstance(clsid, outer, context, iid, ppv) takes the default value of
//    HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 as the module's path (the ThreadingModel value is
//    not looked at), loads it with LoadLibraryA once (it stays loaded for later calls), asks its
//    DllGetClassObject for IID_IClassFactory, calls CreateInstance(outer, iid, ppv) and releases the
//    class object. REGDB_E_CLASSNOTREG when the class, its InprocServer32 key or its path is missing
//    or the context lacks CLSCTX_INPROC_SERVER; HRESULT_FROM_WIN32 of the loader's error when the
//    module does not load; CO_E_ERRORINDLL when it exports no DllGetClassObject; otherwise the
//    module's own failure. ppv is null on every failure (E_POINTER when ppv itself is null).
//  - CoFreeUnusedLibraries asks every module that CoCreateInstance loaded its DllCanUnloadNow and
//    unloads (FreeLibrary) those that answer S_OK, at once (no delay).
//  - CLSIDFromProgID reads the default value of HKEY_CLASSES_ROOT\<ProgID>\CLSID; CO_E_CLASSSTRING when
//    the ProgID or its CLSID is missing or the text is no GUID.
//  - CLSIDFromString takes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of any case, braces
//    required); a text that does not begin with '{' is taken for a ProgID; null gives GUID_NULL.
//    CO_E_CLASSSTRING for anything else, and *pclsid is then GUID_NULL. StringFromGUID2 writes the
//    braced form in upper case (39 characters with the NUL; 0 when cchMax is smaller);
//    StringFromCLSID gives it in task memory.
//  - A registry file that cannot be read makes CoCreateInstance REGDB_E_READREGDB.
//  - A fault injected into one of these calls fails it as it fails for want of memory or of the
//    class: E_OUTOFMEMORY (CoInitialize, CoInitializeEx, CoCreateInstance, StringFromCLSID,
//    LoadTypeLib), CO_E_CLASSSTRING (CLSIDFromString, CLSIDFromProgID), 0 (StringFromGUID2),
//    TYPE_E_REGISTRYACCESS (RegisterTypeLib, UnRegisterTypeLib).
//
// Type libraries: there are no binary type libraries here, so a type library is a short text,
// UTF-8, in a module's resource "TYPELIB" 1 or in a file of its own (.tlb):
//
//   pictavo-typelib 1
//   # the library: LIBID, version (major.minor, decimal), name
//   library {FA300B73-C989-48EA-B704-CCE8FD002749} 1.0 PICTAVOMODULELib
//   helpstring Orvane Pictavo Module 1.0 Type Library
//   lcid 0
//   interface {132CE672-8582-11D5-AD52-00B0D0797201} IPlayer
//   interface {9659A427-6C18-4A31-A0D0-2D4848AAD919} IPlayerInfo
//
//  The first line names the format; `library` is required once; `helpstring` (the rest of the line)
//  and `lcid` (decimal or 0x hexadecimal, default 0) at most once; up to 1024 `interface` lines, each
//  of which may end with `oleautomation` or `dual` (an automation interface). Blank
//  lines and lines beginning with # are skipped; names are 1 to 255 bytes without white space; the
//  whole text is at most 64 KiB. Anything else makes the library unreadable.
//
//  - LoadTypeLib(path, &tl): when `path` names a loaded module (its full path), the text is that
//    module's resource; else a file that is a shared object is loaded for the purpose (its DllMain
//    runs), its resource read and the module freed; else the file is read as the text itself.
//    TYPE_E_CANTLOADLIBRARY when there is no such file, module or resource, TYPE_E_UNSUPFORMAT when
//    the text is not a type library. The result pointer is null on every failure.
//  - The ITypeLib answers IUnknown and ITypeLib. GetLibAttr gives the LIBID, lcid, SYS_WIN32 (the
//    module's target), the version and no flags; ReleaseTLibAttr frees it. GetTypeInfoCount is the
//    number of interfaces and GetTypeInfoType gives TKIND_INTERFACE for each. The other operations
//    return E_NOTIMPL (and FindName, IsName, GetTypeInfo and GetTypeComp clear their results).
//  - RegisterTypeLib(tl, fullPath, helpDir) takes only libraries made by LoadTypeLib (another
//    ITypeLib is E_INVALIDARG) and writes, in one commit of the registry (TYPE_E_REGISTRYACCESS when
//    it fails): HKCR\TypeLib\{libid}\<major.minor in hex> = the help string (the name when there is
//    none), its subkeys <lcid in hex>\win32 = fullPath, FLAGS = "0" and HELPDIR = helpDir ("" when
//    null); and for each automation interface HKCR\Interface\{iid} = its name, with ProxyStubClsid32 =
//    {00020424-0000-0000-C000-000000000046} and TypeLib = {libid} with the value Version (a plain
//    interface gets none, as on Windows).
//  - UnRegisterTypeLib(libid, major, minor, lcid, syskind) removes <lcid>\<syskind> of that version,
//    then the version key when no other locale is left in it (and the LIBID's key when no version is
//    left), and with the version key every HKCR\Interface key whose TypeLib names that LIBID and
//    version. TYPE_E_REGISTRYACCESS when that version and locale are not registered.
#pragma once

#include "platform/api/ole.h"
#include "platform/api/types.h"

#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE

typedef DWORD LCID;
typedef LONG MEMBERID;
typedef CLSID* LPCLSID;

// Concurrency models.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

// Class contexts.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Results of activation, class objects, self-registration and type libraries.
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_READREGDB ((HRESULT)0x80040150L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200L)
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#define TYPE_E_UNSUPFORMAT ((HRESULT)0x80028019L)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801CL)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801DL)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4AL)

PVAPI const GUID GUID_NULL;         // {00000000-0000-0000-0000-000000000000}
PVAPI const IID IID_IClassFactory;  // {00000001-0000-0000-C000-000000000046}
PVAPI const IID IID_ITypeLib;       // {00020402-0000-0000-C000-000000000046}
#define CLSID_NULL GUID_NULL
#define IID_NULL GUID_NULL

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;

// The exports of an in-process server, as a host finds them with GetProcAddress.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)(void);
typedef HRESULT(STDAPICALLTYPE* LPFNREGISTERSERVER)(void);

PVAPI HRESULT WINAPI CoInitialize(LPVOID pvReserved);
PVAPI HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
PVAPI void WINAPI CoUninitialize(void);

PVAPI HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
PVAPI HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
PVAPI int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
PVAPI HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);

PVAPI HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      LPVOID* ppv);
PVAPI void WINAPI CoFreeUnusedLibraries(void);

// --- Type libraries -----------------------------------------------------------------------------

typedef enum tagSYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 } SYSKIND;

typedef enum tagTYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
  TKIND_MAX = 8
} TYPEKIND;

#define LIBFLAG_FRESTRICTED 0x1
#define LIBFLAG_FCONTROL 0x2
#define LIBFLAG_FHIDDEN 0x4
#define LIBFLAG_FHASDISKIMAGE 0x8

typedef struct tagTLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
} TLIBATTR, *LPTLIBATTR;
static_assert(sizeof(TLIBATTR) == 32, "TLIBATTR layout");

struct ITypeInfo;  // not provided here: operations that would give one return E_NOTIMPL
struct ITypeComp;

struct ITypeLib : IUnknown {
  virtual UINT STDMETHODCALLTYPE GetTypeInfoCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                                             MEMBERID* rgMemId, USHORT* pcFound) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;
};
typedef ITypeLib* LPTYPELIB;

PVAPI HRESULT WINAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
PVAPI HRESULT WINAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
PVAPI HRESULT WINAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
