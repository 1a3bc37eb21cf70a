// A minimal host of the Pictavo player, written the way a media player embeds it: against
// player/IPlayer.h and Win32 alone, so that the same source builds on Windows (<windows.h>) and on
// Linux (our platform layer). It plays one picture in a window of its own and prints what the player
// tells it.
//
//   minimal_host [--register MODULE] [--progid] PICTURE
//
// --register MODULE  registers the module file first when its class is not registered yet, and
//                    unregisters it again at the end; a registered module is used as it is.
// --progid           finds the class by its ProgID instead of its CLSID.
//
// Exit code 0 when the picture played to its end; 1 with one line on stderr otherwise.
#include <cstdio>
#include <cstring>

#include "platform/win32.h"  // <windows.h> on Windows
#include "player/IPlayer.h"  // IPlayer, FileInfoStruct_s, WM_PLAYER_PROGRESS, WM_PLAYER_END

namespace {

// The player class, as every host knows it. {F9D48630-FB94-4C8E-8FD3-D09DC882C094}
constexpr CLSID kPlayerClassId = {0xF9D48630, 0xFB94, 0x4C8E, {0x8F, 0xD3, 0xD0, 0x9D, 0xC8, 0x82, 0xC0, 0x94}};
constexpr OLECHAR kPlayerProgId[] = OLESTR("PictavoModule.Player");

// The player arms timer 1 on the host window for its animation: the host's own timers take other ids.
constexpr UINT_PTR kResumeTimer = 100;  // ends the pause that the example makes after the first frame
constexpr UINT_PTR kStillTimer = 101;   // tells a still picture from an animation (below)
constexpr UINT kPauseMs = 250;

// What the window procedure shares with main: one window, one player, one thread.
IPlayer* player = nullptr;
bool heardFromPlayer = false;
bool paused = false;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PLAYER_PROGRESS:  // a new frame is on screen; wParam: its start in ms, lParam: 1
      heardFromPlayer = true;
      std::printf("WM_PLAYER_PROGRESS wParam=%lu lParam=%ld\n", (unsigned long)wParam, (long)lParam);
      if (!paused) {  // pause once, to show Pause and Play resuming the same frame
        paused = true;
        player->Pause();
        std::printf("paused\n");
        SetTimer(window, kResumeTimer, kPauseMs, nullptr);
      }
      return 0;
    case WM_PLAYER_END:  // posted once, after the last frame's delay; wParam 0, lParam 0
      heardFromPlayer = true;
      std::printf("WM_PLAYER_END wParam=%lu lParam=%ld\n", (unsigned long)wParam, (long)lParam);
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      // The module paints only when it draws a frame: an uncovered window asks it again. The default
      // procedure validates the window first, so that no further WM_PAINT comes for this one.
      const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
      if (player != nullptr) player->ReDraw();
      return result;
    }
    case WM_TIMER:
      if (wParam == kResumeTimer) {
        KillTimer(window, kResumeTimer);
        ULONG error = 0;
        std::printf("resumed\n");
        player->Play(0, &error);  // the paused frame again, with its full delay
        return 0;
      }
      if (wParam == kStillTimer) {
        // A picture whose play time is 0 is a still one (Play armed no timer) or an animation whose
        // delays are all 0 (its first tick comes after the system's 10 ms minimum). By now the
        // second would have spoken.
        KillTimer(window, kStillTimer);
        MSG pending;
        if (!heardFromPlayer && !PeekMessageA(&pending, window, WM_PLAYER_END, WM_PLAYER_PROGRESS, PM_NOREMOVE)) {
          std::printf("still picture\n");
          PostQuitMessage(0);
        }
        return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The path as a new BSTR, in the ANSI code page as main receives it (UTF-8 on Linux).
BSTR PathToBstr(const char* path) {
  const int units = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (units <= 1) return nullptr;
  BSTR text = SysAllocStringLen(nullptr, UINT(units - 1));
  if (text != nullptr && MultiByteToWideChar(CP_ACP, 0, path, -1, text, units) != units) {
    SysFreeString(text);
    return nullptr;
  }
  return text;
}

// DllRegisterServer and DllUnregisterServer, as the module exports them.
using ServerProc = HRESULT(STDAPICALLTYPE*)();

template <class Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Everything the host holds, given back in reverse order on every way out.
struct Host {
  bool comStarted = false;
  HMODULE registeredModule = nullptr;  // set only when this run registered the module
  HWND window = nullptr;

  ~Host() {
    if (player != nullptr) {
      player->Stop();       // kills the animation timer
      player->CloseFile();  // frees the frames
      player->Release();    // the last reference destroys the player
      player = nullptr;
    }
    if (window != nullptr) DestroyWindow(window);
    if (comStarted) CoFreeUnusedLibraries();  // unloads the module once DllCanUnloadNow says S_OK
    if (registeredModule != nullptr) {
      // Take away only what this run wrote.
      if (auto unregisterServer = Export<ServerProc>(registeredModule, "DllUnregisterServer")) {
        unregisterServer();
      }
      FreeLibrary(registeredModule);
    }
    if (comStarted) CoUninitialize();
  }
};

int Fail(const char* subject, const char* what, HRESULT result) {
  std::fprintf(stderr, "minimal_host: %s: %s (0x%08X)\n", subject, what, unsigned(result));
  return 1;
}

// Registers the module file when the class is not registered yet. Real hosts leave this to the
// installer (regsvr32 PictavoModule.dll); a module that registered itself is found by CoCreateInstance.
HRESULT RegisterIfNeeded(Host& host, const char* modulePath) {
  CLSID registered;
  if (CLSIDFromProgID(kPlayerProgId, &registered) == S_OK && IsEqualCLSID(registered, kPlayerClassId)) return S_OK;
  HMODULE module = LoadLibraryA(modulePath);
  if (module == nullptr) return E_FAIL;
  const auto registerServer = Export<ServerProc>(module, "DllRegisterServer");
  const HRESULT result = registerServer != nullptr ? registerServer() : E_FAIL;
  if (FAILED(result)) {
    FreeLibrary(module);
    return result;
  }
  host.registeredModule = module;
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  const char* modulePath = nullptr;
  const char* picture = nullptr;
  bool byProgId = false;
  bool usage = argc < 2;
  for (int i = 1; i < argc && !usage; ++i) {
    if (std::strcmp(argv[i], "--register") == 0 && i + 1 < argc)
      modulePath = argv[++i];
    else if (std::strcmp(argv[i], "--progid") == 0)
      byProgId = true;
    else if (picture == nullptr)
      picture = argv[i];
    else
      usage = true;  // one picture only
  }
  if (usage || picture == nullptr) {
    std::fprintf(stderr, "usage: minimal_host [--register MODULE] [--progid] PICTURE\n");
    return 2;
  }

  Host host;
  // The player lives in a single-threaded apartment: every call and every tick on this thread.
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) return Fail("COM", "cannot be initialised", hr);
  host.comStarted = true;
  if (modulePath != nullptr && FAILED(hr = RegisterIfNeeded(host, modulePath)))
    return Fail(modulePath, "cannot be registered", hr);

  // The class by CLSID, or its CLSID found from the ProgID in the registry.
  CLSID classId = kPlayerClassId;
  if (byProgId && FAILED(hr = CLSIDFromProgID(kPlayerProgId, &classId)))
    return Fail("PictavoModule.Player", "is not registered", hr);
  hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IPlayer, reinterpret_cast<void**>(&player));
  if (FAILED(hr)) return Fail("player", "cannot be created", hr);

  // The window the player draws into and posts its messages to.
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.lpszClassName = "MinimalPictavoHost";
  RegisterClassA(&windowClass);  // fails harmlessly when the class exists
  host.window = CreateWindowExA(0, "MinimalPictavoHost", "minimal_host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                nullptr, nullptr, nullptr, nullptr);
  if (host.window == nullptr) return Fail("window", "cannot be made", E_FAIL);
  ShowWindow(host.window, SW_SHOWNORMAL);
  if (FAILED(hr = player->SetPlayerWindowHandle(host.window))) return Fail("window", "refused by the player", hr);

  // OpenFile: error 0 open, 1 no name, 2 no decoder took the file.
  BSTR name = PathToBstr(picture);
  if (name == nullptr) return Fail(picture, "is not a valid name", E_INVALIDARG);
  BYTE fileType = 0;  // must be present; the player writes nothing into it
  ULONG openError = 0;
  hr = player->OpenFile(name, &fileType, &openError);
  SysFreeString(name);
  if (FAILED(hr)) return Fail(picture, openError == 2 ? "cannot be opened" : "was refused", hr);

  // The record and its two strings belong to the host now.
  FileInfoStruct_s* info = nullptr;
  if (FAILED(hr = player->GetInputFileInfo(&info))) return Fail(picture, "gives no information", hr);
  char title[260] = "";
  if (info->videoName != nullptr)
    WideCharToMultiByte(CP_ACP, 0, info->videoName, -1, title, sizeof title, nullptr, nullptr);
  std::printf("picture %s: %u x %u, play time %lu ms\n", title, unsigned(info->imageWidth),
              unsigned(info->imageHeight), (unsigned long)info->playbackTime);
  const ULONG playTime = info->playbackTime;
  SysFreeString(info->videoName);
  SysFreeString(info->audioName);
  CoTaskMemFree(info);

  // The rectangle after OpenFile (opening clears it), in client coordinates: the whole client area.
  // The frame is stretched to fill it; the aspect ratio is not kept.
  RECT client;
  GetClientRect(host.window, &client);
  if (FAILED(hr = player->SetVideoWindowDimensions(0, 0, SHORT(client.right), SHORT(client.bottom))))
    return Fail("window", "has an empty client area", hr);

  ULONG playError = 0;
  if (FAILED(hr = player->Play(0, &playError))) return Fail(picture, "cannot be played", hr);
  if (playTime == 0) SetTimer(host.window, kStillTimer, 2 * USER_TIMER_MINIMUM, nullptr);

  // The player's timer ticks are dispatched by this loop, as are its two messages.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;  // ~Host stops, closes, releases, unloads and unregisters
}
