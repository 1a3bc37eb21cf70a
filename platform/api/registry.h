// The registry of our platform layer, and the interpreter of registrar scripts.
//
// Where the keys live: one file in the `.reg` text format ("Windows Registry Editor Version 5.00",
// [HKEY_CLASSES_ROOT\Key] sections, @="default", "Name"="text", dword:0000002a, hex:.., hex(N):..),
// UTF-8 with LF line ends. Its path is the environment variable PICTAVO_REGISTRY, read at every call,
// else $XDG_DATA_HOME/pictavo/registry.reg, else ~/.local/share/pictavo/registry.reg. A missing file is
// an empty registry; the folder is made at the first write.
//
// How it behaves:
//  - Every call reads the file afresh, so two processes see each other's writes. A change is written
//    to a temporary file in the same folder, flushed and renamed over the old one: a reader finds the
//    old file or the new one, never a half-written one. Changes of several processes are serialised by
//    a lock on the file `<path>.lock` beside it.
//  - A file that cannot be parsed (or that is larger than 64 MiB) is never overwritten: every call
//    fails with ERROR_BADDB until it is repaired or removed (ERROR_CANTREAD for one that cannot be
//    opened, ERROR_CANTWRITE when the new file cannot be written, ERROR_PATH_NOT_FOUND when there is
//    no path at all). A change that would make the file larger than 64 MiB fails with
//    ERROR_NOT_ENOUGH_MEMORY.
//  - HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are open at all times. The classes
//    seen through HKEY_CURRENT_USER\Software\Classes and HKEY_LOCAL_MACHINE\Software\Classes are the
//    keys of HKEY_CLASSES_ROOT itself (one tree, no per-user merge); those two Classes keys do not
//    appear when their parent is enumerated.
//  - Key and value names compare without regard to ASCII case and keep the case they were created
//    with; bytes above 0x7F compare exactly. A key name is 1 to 255 bytes without `\` or control
//    characters, a value name at most 16383 bytes without control characters; keys nest at most 512
//    deep; value data is at most 1 MiB. Names outside these rules fail with ERROR_INVALID_PARAMETER
//    (a path with an empty part, or beginning with `\`, with ERROR_BAD_PATHNAME).
//  - REG_SZ and REG_EXPAND_SZ data are kept as the text up to the first NUL plus one NUL, so a query
//    always gives a terminated string whatever size the writer passed; other types keep their bytes.
//    Environment strings are not expanded.
//  - Access rights are checked only as far as the handle's own rights go: a value cannot be set or
//    deleted through a handle opened without KEY_SET_VALUE, a subkey not created without
//    KEY_CREATE_SUB_KEY, a value not read without KEY_QUERY_VALUE, subkeys not listed without
//    KEY_ENUMERATE_SUB_KEYS (ERROR_ACCESS_DENIED). There is no security beyond that, volatile keys are
//    kept like any other, and no key keeps a class name or a last-write time.
//  - A handle names its key by path: when the key is deleted, calls through the handle fail with
//    ERROR_KEY_DELETED (until a key of that path is made again).
//  - A fault injected into a Reg* operation makes it fail with ERROR_ACCESS_DENIED, as a registry
//    write without the rights fails on Windows. The file's replacement is the operation
//    "PvRegistryWrite": a fault there fails the change with ERROR_CANTWRITE after the new file has been
//    written and before it takes the old one's place (the old file stays, the new one is removed).
#pragma once

#include "platform/api/ole.h"
#include "platform/api/types.h"

typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef REGSAM* PREGSAM;
typedef HKEY* PHKEY;
struct _FILETIME;  // ole.h

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

// Access rights.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define SYNCHRONIZE 0x00100000L
#define KEY_READ (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY)
#define KEY_WRITE (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY)
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS                                                                                      \
  (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
   KEY_NOTIFY | KEY_CREATE_LINK)

// Options and dispositions of RegCreateKeyExA.
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// Results (LSTATUS) beyond those of types.h.
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_WRITE_FAULT 29L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L

#define FACILITY_WIN32 7
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)((((DWORD)(x)) & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000))

// An exception occurred: what a registrar script with an error gives.
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)

// lpClass, dwOptions and lpSecurityAttributes are accepted and ignored. A key made anew reports
// REG_CREATED_NEW_KEY, one that existed REG_OPENED_EXISTING_KEY; missing parents are made too. An empty
// lpSubKey opens hKey's own key again; a null one is ERROR_INVALID_PARAMETER. *phkResult is null on
// failure.
PVAPI LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                     PHKEY phkResult, LPDWORD lpdwDisposition);
// A null or empty lpSubKey opens hKey's own key once more. *phkResult is null on failure.
PVAPI LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
PVAPI LSTATUS WINAPI RegCloseKey(HKEY hKey);
// A null or empty value name is the key's default value.
PVAPI LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                    DWORD cbData);
// With lpData null, *lpcbData receives the size. A buffer too small gives ERROR_MORE_DATA with the
// size needed in *lpcbData and the buffer untouched; lpData without lpcbData is ERROR_INVALID_PARAMETER.
PVAPI LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData);
// Deletes a key that has no subkeys (one that has them gives ERROR_ACCESS_DENIED, as on Windows); an
// empty lpSubKey deletes hKey's own key. The root keys cannot be deleted.
PVAPI LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
PVAPI LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Subkeys in the order of their names without regard to case. *lpcchName: the buffer's size in, the
// name's length without its NUL out; a buffer without room for the NUL gives ERROR_MORE_DATA. lpClass
// (when given) receives an empty text; lpftLastWriteTime (when given) receives zero.
PVAPI LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                   LPSTR lpClass, LPDWORD lpcchClass, struct _FILETIME* lpftLastWriteTime);

// --- Extension: the registrar-script interpreter -------------------------------------------------
//
// On Windows a module registers itself through ATL's registrar; here it calls PvRegistrarRun with the
// same script. The script language is the registrar's:
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {F9D48630-FB94-4C8E-8FD3-D09DC882C094} = s 'Player Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
//  - Root keys: HKCR / HKEY_CLASSES_ROOT, HKCU / HKEY_CURRENT_USER, HKLM / HKEY_LOCAL_MACHINE, each
//    followed by a block { }. Tokens are separated by white space; `{`, `}` and `=` stand alone.
//  - A key is a name, bare (CLSID, {guid}, Name.1) or quoted ('Player Class', with '' for a quote
//    inside), optionally `= s 'text'`, `= d 'number'` (decimal or 0x hexadecimal, 32 bits) or
//    `= b 'hexdigits'` as its default value, optionally followed by a block of subkeys and values.
//    The keywords NoRemove, ForceRemove, Delete and val (any case) go before the name; a quoted name is
//    never a keyword. `val Name = s 'text'` is a named value of the key around it.
//  - Register mode: every key is created (ForceRemove: deleted with all its subkeys first) and its
//    values set; `Delete Name` deletes that key with all its subkeys.
//  - Remove mode: a value named by `val` is deleted; a ForceRemove key is deleted with all its subkeys;
//    any other key is deleted after its block has been removed, unless it is NoRemove or still has
//    subkeys the script did not make; Delete lines are skipped; missing keys and values are no error.
//  - %NAME% is replaced by the value of the replacement NAME (names compare without regard to case),
//    everywhere in the script before it is read; %% is one %. The caller doubles every ' in a value
//    that goes inside quotes (a module path: "/opt/o'brien" becomes "/opt/o''brien").
//
// The whole script is read and checked first and applied to the registry in one commit: a script
// with an error (DISP_E_EXCEPTION: a syntax error, an unknown keyword, root or replacement, a name or
// value outside the registry's rules, more than 1 MiB of script or blocks over 64 deep) or a
// registration that fails part way (the registry's error as HRESULT_FROM_WIN32) leaves the registry
// as it was. S_OK otherwise.
//
// The script is the scriptBytes bytes at `script`, up to a NUL if there is one (a script kept as a
// resource may end in one). A null script with bytes, null replacements with a count or a replacement
// without name or value are E_INVALIDARG; a fault injected into PvRegistrarRun gives E_ACCESSDENIED.
typedef struct tagPV_REGISTRAR_REPLACEMENT {
  LPCSTR name;   // without the % signs: "MODULE"
  LPCSTR value;  // what %name% becomes
} PV_REGISTRAR_REPLACEMENT;

PVAPI HRESULT WINAPI PvRegistrarRun(LPCSTR script, DWORD scriptBytes, const PV_REGISTRAR_REPLACEMENT* replacements,
                                    UINT replacementCount, BOOL registerMode);

// --- The system registrar object ------------------------------------------------------------------
//
// The class that a self-registering server asks for on Windows, provided here without any registry
// entry: CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, IID_IRegistrar, &registrar)
// gives a new object (CLASS_E_NOAGGREGATION with an outer object; E_NOINTERFACE for an interface
// other than IUnknown, IRegistrarBase and IRegistrar; the context, the null ppv and injected faults as for any class).
//  - AddReplacement(key, item) keeps %key% -> item for the scripts that follow (a key given again
//    takes its new item; keys compare without regard to case); E_INVALIDARG for a null key or item or
//    for text that is no UTF-16 (an unpaired surrogate). ClearReplacements forgets them all.
//  - StringRegister / StringUnregister(data) run the NUL-terminated script with the kept replacements
//    in register or removal mode, with the results of PvRegistrarRun for the same script (a script
//    that is no UTF-16 is DISP_E_EXCEPTION like any script with an error); E_INVALIDARG for null data.
//  - The resource and file operations are E_NOTIMPL.
PVAPI const CLSID CLSID_Registrar;  // {44EC053A-400F-11D0-9DCD-00A0C90391D3}
PVAPI const IID IID_IRegistrar;     // {44EC053B-400F-11D0-9DCD-00A0C90391D3}
PVAPI const IID IID_IRegistrarBase; // {E21F8A85-B05D-4243-8183-C7CB405588F7}

struct IRegistrarBase : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
};

struct IRegistrar : IRegistrarBase {
  virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR resFileName, LPCOLESTR szID, LPCOLESTR szType) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR resFileName, LPCOLESTR szID,
                                                         LPCOLESTR szType) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR fileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR fileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) = 0;
};
