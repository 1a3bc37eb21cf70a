// CPlayer: the object that the host drives through IPlayer. It holds at most one open picture file:
// its name without the directory, the image store whose slot 0 holds the decoded frames, the host
// window, the destination rectangle in it and the counters of the animation.
#pragma once

#include <cstdint>
#include <thread>

#include "platform/win32.h"
#include "player/IPlayer.h"

class CZBitmapUtil;

// The error value of OpenFile.
constexpr ULONG kOpenFileLoaded = 0;     // the file was loaded and is open
constexpr ULONG kOpenFileNoName = 1;     // no name, no FileType place, or an empty name: an empty store exists
constexpr ULONG kOpenFileNotLoaded = 2;  // no decoder could load the file (or no memory for the session): closed

// The host knows the object by its three interfaces, in this order of bases.
class CPlayer : public IPlayer, public IMessageInfo, public IPlayerInfo {
 public:
  CPlayer();
  virtual ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // IUnknown, shared by the three interfaces. Release at 0 deletes the object. An aggregated player
  // (module/) overrides all three and hands them to its outer object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // The interface that riid names (IUnknown is the IPlayer pointer), with a reference added through
  // it; E_NOINTERFACE and a cleared pointer for any other id, E_POINTER for a null ppvObject
  // (PlayerQuery.cpp).
  HRESULT FindInterface(REFIID riid, void** ppvObject);

  // IPlayer: the file session (PlayerFile.cpp).
  HRESULT STDMETHODCALLTYPE OpenFile(BSTR fileName, BYTE* FileType, ULONG* error) override;
  HRESULT STDMETHODCALLTYPE CloseFile() override;
  HRESULT STDMETHODCALLTYPE GetInputFileInfo(FileInfoStruct_s** param) override;

  // IPlayer: the window, the rectangle and drawing (PlayerWindow.cpp).
  HRESULT STDMETHODCALLTYPE SetPlayerWindowHandle(HWND hWnd) override;
  HRESULT STDMETHODCALLTYPE SetVideoWindowDimensions(SHORT XDest, SHORT YDest, SHORT nDestWidth,
                                                     SHORT nDestHeight) override;
  HRESULT STDMETHODCALLTYPE ReDraw() override;

  // IPlayer: playback (Playback.cpp).
  HRESULT STDMETHODCALLTYPE Play(LONG playAudio, ULONG* error) override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Stop() override;

  // IPlayer: what the module does not support; each fails and writes nothing.
  HRESULT STDMETHODCALLTYPE GetPlayerEvent(ULONG* event) override;
  HRESULT STDMETHODCALLTYPE SetPlayPosition(ULONG pos) override;
  HRESULT STDMETHODCALLTYPE GetAudioVolumeLevel(ULONG* volume) override;
  HRESULT STDMETHODCALLTYPE SetAudioVolumeLevel(ULONG volume) override;
  HRESULT STDMETHODCALLTYPE GetSupportedfileFormatList(BYTE** formats, BYTE* formatNum) override;

  // IMessageInfo: only the title of the open file; the rest fails and writes nothing
  // (PlayerMessageInfo.cpp).
  HRESULT STDMETHODCALLTYPE GetTitle(BSTR* Title) override;
  HRESULT STDMETHODCALLTYPE GetSender(BSTR* Name, BSTR* Email, BSTR* Number) override;
  HRESULT STDMETHODCALLTYPE GetNextRecipient(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) override;
  HRESULT STDMETHODCALLTYPE GetNextCC(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) override;
  HRESULT STDMETHODCALLTYPE GetNextBCC(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) override;
  HRESULT STDMETHODCALLTYPE ExtractFiles(BSTR Path) override;
  HRESULT STDMETHODCALLTYPE ExtractBody(BSTR Path) override;
  HRESULT STDMETHODCALLTYPE HasAttachments(LONG* Attachments) override;
  HRESULT STDMETHODCALLTYPE IsMessageFileOpen(LONG* MessageFile) override;

  // IPlayerInfo: the file filters (PlayerInfo.cpp).
  HRESULT STDMETHODCALLTYPE IsTypeSupported(BSTR FileType) override;
  HRESULT STDMETHODCALLTYPE GetAudioFilters(BSTR* pAudioFilters) override;
  HRESULT STDMETHODCALLTYPE GetImageFilters(BSTR* pImageFilters) override;
  HRESULT STDMETHODCALLTYPE GetVideoFilters(BSTR* pVideoFilters) override;
  HRESULT STDMETHODCALLTYPE GetMessageFilters(BSTR* pMessageFilters) override;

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

  // Arms the animation timer on hWnd for `delay` ms (Playback.cpp). On no window the system picks the
  // timer's identifier; the player remembers where its timer runs and under which identifier, and a
  // timer of its own that the new one does not replace goes first, so that it never has two.
  void ArmAnimationTimer(UINT delay);

 private:
  // The object's own interface: methods that call other methods of the object call them through it,
  // as the host would.
  IPlayer* Self() { return this; }

  // Kills timer 1 on hWnd and the timer that this player armed, wherever that runs (Playback.cpp).
  void KillAnimationTimers();

  // Counts the player among the live players of this thread and makes it currentPlayer, through the
  // registration form of PlayerTimerProc (Playback.cpp).
  void EnterPlayback();

  // Kills the animation timers and, when this player is currentPlayer, clears it: no tick reaches a
  // destroyed player, nor a module whose last player is gone (Playback.cpp).
  void LeavePlayback();

  // The timer that ArmAnimationTimer armed last and nothing has killed since: its window (always
  // hWnd, as a change of window kills it) and its identifier, 0 when there is none.
  HWND timerWindow_ = nullptr;
  UINT_PTR timerId_ = 0;

  // The list of live players (Playback.cpp): the next one, and the thread that made this one.
  CPlayer* nextLive_ = nullptr;
  std::thread::id owner_;

 public:
  // True when `player` is in the list of live players and was made on the calling thread; the
  // pointer itself is only compared (Playback.cpp).
  static bool IsLiveOnThisThread(const CPlayer* player);
};

// The player that the animation timer's ticks serve: the one constructed last on this thread, null
// when the module is loaded and after that player is destroyed (Playback.cpp).
//
// Players live in the apartment of the thread that made them: that thread owns the host window, runs
// its message loop and receives every tick of its timers. A host may run players on two threads at
// once, each with its own window and loop. Were there one currentPlayer for the process, a tick on
// one thread would advance and draw the player that the other thread owns and is using at that very
// moment, and the ticking thread's own animation would never play. So each thread has its own: a
// player names itself on the thread that constructs it, and a tick serves the player of the thread
// it arrives on. On one thread this is the player constructed last, as before.
extern constinit thread_local CPlayer* currentPlayer;

// The animation timer's callback. Called with (NULL, 0, address of a player, 0) it makes that player
// currentPlayer; a tick of timer 1 advances currentPlayer's animation by one frame (Playback.cpp).
void CALLBACK PlayerTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
