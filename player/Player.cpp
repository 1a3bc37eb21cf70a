// The player object: construction and destruction, IUnknown, and the IPlayer methods that only fail.
#include "player/Player.h"

CPlayer::CPlayer()
    : refCount(0),
      baseName(nullptr),
      imageStore(nullptr),
      hWnd(nullptr),
      destRect{0, 0, 0, 0},
      frameCount(0),
      totalTime(0),
      currentFrame(0),
      elapsedTime(0) {
  // The newest player of this thread is the one that the animation timer serves.
  EnterPlayback();
}

// The open file goes with the object, and no later tick finds it.
CPlayer::~CPlayer() {
  LeavePlayback();
  CPlayer::CloseFile();
}

HRESULT STDMETHODCALLTYPE CPlayer::QueryInterface(REFIID riid, void** ppvObject) {
  return FindInterface(riid, ppvObject);
}

// The apartment model: one thread, a plain count.
ULONG STDMETHODCALLTYPE CPlayer::AddRef() { return ++refCount; }

ULONG STDMETHODCALLTYPE CPlayer::Release() {
  const ULONG count = --refCount;
  if (count == 0) delete this;
  return count;
}

// The module has no event queue, no seeking and no sound: the host learns of progress only through
// the window messages.
HRESULT STDMETHODCALLTYPE CPlayer::GetPlayerEvent(ULONG* event) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::SetPlayPosition(ULONG pos) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::GetAudioVolumeLevel(ULONG* volume) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::SetAudioVolumeLevel(ULONG volume) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::GetSupportedfileFormatList(BYTE** formats, BYTE* formatNum) { return E_FAIL; }
