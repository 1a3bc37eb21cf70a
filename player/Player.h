// CPlayer: the object that the host drives through IPlayer. It holds at most one open picture file:
// its name without the directory, the image store whose slot 0 holds the decoded frames, the host
// window, the destination rectangle in it and the counters of the animation.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "player/IPlayer.h"

class CZBitmapUtil;

// The error value of OpenFile.
constexpr ULONG kOpenFileLoaded = 0;     // the file was loaded and is open
constexpr ULONG kOpenFileNoName = 1;     // no name, no FileType place, or an empty name: an empty store exists
constexpr ULONG kOpenFileNotLoaded = 2;  // no decoder could load the file (or no memory for the session): closed

// The bases IMessageInfo and IPlayerInfo follow IPlayer here, in that order, when the capability and
// message-info interfaces are added.
class CPlayer : public IPlayer {
 public:
  CPlayer();
  virtual ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // IUnknown. Release at 0 deletes the object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPlayer: the file session (PlayerFile.cpp).
  HRESULT STDMETHODCALLTYPE OpenFile(BSTR fileName, BYTE* FileType, ULONG* error) override;
  HRESULT STDMETHODCALLTYPE CloseFile() override;
  HRESULT STDMETHODCALLTYPE GetInputFileInfo(FileInfoStruct_s** param) override;

  // IPlayer: the window, the rectangle and drawing (PlayerWindow.cpp).
  HRESULT STDMETHODCALLTYPE SetPlayerWindowHandle(HWND hWnd) override;
  HRESULT STDMETHODCALLTYPE SetVideoWindowDimensions(SHORT XDest, SHORT YDest, SHORT nDestWidth,
                                                     SHORT nDestHeight) override;
  HRESULT STDMETHODCALLTYPE ReDraw() override;

  // IPlayer: playback.
  HRESULT STDMETHODCALLTYPE Play(LONG playAudio, ULONG* error) override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Stop() override;

  // IPlayer: what the module does not support; each fails and writes nothing.
  HRESULT STDMETHODCALLTYPE GetPlayerEvent(ULONG* event) override;
  HRESULT STDMETHODCALLTYPE SetPlayPosition(ULONG pos) override;
  HRESULT STDMETHODCALLTYPE GetAudioVolumeLevel(ULONG* volume) override;
  HRESULT STDMETHODCALLTYPE SetAudioVolumeLevel(ULONG volume) override;
  HRESULT STDMETHODCALLTYPE GetSupportedfileFormatList(BYTE** formats, BYTE* formatNum) override;

  // Fields, in this order.
  ULONG refCount;
  char* baseName;            // kBaseNameBytes, owned; null when no file is open
  CZBitmapUtil* imageStore;  // owned; null when no file is open
  HWND hWnd;                 // kept from one file to the next
  RECT destRect;             // in the client coordinates of hWnd; cleared by CloseFile
  int32_t frameCount;
  uint32_t totalTime;  // milliseconds
  int32_t currentFrame;
  uint32_t elapsedTime;  // milliseconds

 private:
  // The object's own interface: methods that call other methods of the object call them through it,
  // as the host would.
  IPlayer* Self() { return this; }
};
