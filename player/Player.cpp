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
  // The registration with the animation timer callback (this player becomes currentPlayer) is made
  // here when playback is added.
}

// The open file goes with the object.
CPlayer::~CPlayer() { CPlayer::CloseFile(); }

HRESULT STDMETHODCALLTYPE CPlayer::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPlayer)) {
    *ppvObject = static_cast<IPlayer*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

// The apartment model: one thread, a plain count.
ULONG STDMETHODCALLTYPE CPlayer::AddRef() { return ++refCount; }

ULONG STDMETHODCALLTYPE CPlayer::Release() {
  const ULONG count = --refCount;
  if (count == 0) delete this;
  return count;
}

// Playback comes with the animation timer; until then nothing plays.
HRESULT STDMETHODCALLTYPE CPlayer::Play(LONG playAudio, ULONG* error) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::Pause() { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::Stop() { return E_FAIL; }

// The module has no event queue, no seeking and no sound: the host learns of progress only through
// the window messages.
HRESULT STDMETHODCALLTYPE CPlayer::GetPlayerEvent(ULONG* event) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::SetPlayPosition(ULONG pos) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::GetAudioVolumeLevel(ULONG* volume) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::SetAudioVolumeLevel(ULONG volume) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CPlayer::GetSupportedfileFormatList(BYTE** formats, BYTE* formatNum) { return E_FAIL; }
