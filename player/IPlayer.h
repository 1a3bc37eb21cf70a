// The host's player interface, as its type library declares it: the file information record, the
// interface IPlayer with its methods in slot order, its identifier and the two window messages that a
// player posts to the host window. A host includes this header and nothing else of the module.
#pragma once

#include <cstddef>  // offsetof, for the layout checks

#include "platform/win32.h"
#include "player/PlayerInterfaces.h"  // IPlayerInfo and IMessageInfo, the player's other two

// Posted after each change of frame during play: wParam is the time in milliseconds at which the frame
// just drawn starts, lParam 1.
constexpr UINT WM_PLAYER_PROGRESS = WM_USER + 1101;  // 2125
// Posted once when the last frame's delay has run out: wParam 0, lParam 0.
constexpr UINT WM_PLAYER_END = WM_USER + 1005;  // 2029

static_assert(WM_PLAYER_PROGRESS == 2125 && WM_PLAYER_END == 2029, "the host knows these values");

// {132CE672-8582-11D5-AD52-00B0D0797201}
inline constexpr IID IID_IPlayer = {0x132CE672, 0x8582, 0x11D5, {0xAD, 0x52, 0x00, 0xB0, 0xD0, 0x79, 0x72, 0x01}};

// The file information record that GetInputFileInfo hands out. It comes from CoTaskMemAlloc; the host
// frees its two strings with SysFreeString and the record with CoTaskMemFree.
//
// The type library aligns the record to 8 for its double. A 32-bit x86 compiler other than the
// platform vendor's aligns a double member to 4 only, so the member says 8 itself.
struct FileInfoStruct_s {
  ULONG playbackTime;  // total play time in milliseconds; 0 for a single frame
  LONG videoExists;
  LONG audioExists;
  BSTR videoName;  // the file's name without its directory; null when that is empty
  BSTR audioName;
  alignas(8) double videoFrameRate;
  USHORT imageWidth;  // the low 16 bits of the picture's width
  USHORT imageHeight;  // the low 16 bits of the picture's height
  ULONG audioSamplingRate;
  BYTE audioChannels;
  LONG fastFwdOK;
  LONG rewindOK;
};

// 56 bytes on 32-bit targets; with 8-byte BSTRs the offsets follow as the same type library compiles
// on 64-bit targets (64 bytes).
static_assert(alignof(FileInfoStruct_s) == 8, "FileInfoStruct_s alignment");
static_assert(offsetof(FileInfoStruct_s, playbackTime) == 0 && offsetof(FileInfoStruct_s, videoExists) == 4 &&
                  offsetof(FileInfoStruct_s, audioExists) == 8,
              "FileInfoStruct_s leading fields");
static_assert(sizeof(void*) != 4 ||
                  (offsetof(FileInfoStruct_s, videoName) == 12 && offsetof(FileInfoStruct_s, audioName) == 16 &&
                   offsetof(FileInfoStruct_s, videoFrameRate) == 24 && offsetof(FileInfoStruct_s, imageWidth) == 32 &&
                   offsetof(FileInfoStruct_s, imageHeight) == 34 &&
                   offsetof(FileInfoStruct_s, audioSamplingRate) == 36 &&
                   offsetof(FileInfoStruct_s, audioChannels) == 40 && offsetof(FileInfoStruct_s, fastFwdOK) == 44 &&
                   offsetof(FileInfoStruct_s, rewindOK) == 48 && sizeof(FileInfoStruct_s) == 56),
              "FileInfoStruct_s layout on 32-bit targets");
static_assert(sizeof(void*) != 8 ||
                  (offsetof(FileInfoStruct_s, videoName) == 16 && offsetof(FileInfoStruct_s, audioName) == 24 &&
                   offsetof(FileInfoStruct_s, videoFrameRate) == 32 && offsetof(FileInfoStruct_s, imageWidth) == 40 &&
                   offsetof(FileInfoStruct_s, imageHeight) == 42 &&
                   offsetof(FileInfoStruct_s, audioSamplingRate) == 44 &&
                   offsetof(FileInfoStruct_s, audioChannels) == 48 && offsetof(FileInfoStruct_s, fastFwdOK) == 52 &&
                   offsetof(FileInfoStruct_s, rewindOK) == 56 && sizeof(FileInfoStruct_s) == 64),
              "FileInfoStruct_s layout on 64-bit targets");

// The player as the host drives it. Derived from IUnknown, not dual; every method returns S_OK or
// E_FAIL. The order of the methods is the order of the slots and must not change.
struct IPlayer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OpenFile(BSTR fileName, BYTE* FileType, ULONG* error) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseFile() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputFileInfo(FileInfoStruct_s** param) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPlayerWindowHandle(HWND hWnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVideoWindowDimensions(SHORT XDest, SHORT YDest, SHORT nDestWidth,
                                                             SHORT nDestHeight) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play(LONG playAudio, ULONG* error) = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE ReDraw() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlayerEvent(ULONG* event) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPlayPosition(ULONG pos) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAudioVolumeLevel(ULONG* volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAudioVolumeLevel(ULONG volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSupportedfileFormatList(BYTE** formats, BYTE* formatNum) = 0;
};
