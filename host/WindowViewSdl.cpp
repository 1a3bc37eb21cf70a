#include "host/WindowView.h"

#include <SDL.h>
#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "host/ClientPixels.h"
#include "host/FitSize.h"

namespace pictavo {
namespace {

// The run-time name of SDL2 (its soname), which every SDL 2.x answers to.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// The SDL2 functions the view calls. The library is loaded when the first window opens, not when
// pictavo starts: SDL2 brings some fifty libraries of its own (X11, Wayland, sound, D-Bus), whose
// loading would be most of the start-up of every command that shows no window.
#define PICTAVO_SDL_FUNCTIONS(X) \
  X(SDL_CreateRenderer) \
  X(SDL_CreateTexture) \
  X(SDL_CreateWindow) \
  X(SDL_DestroyRenderer) \
  X(SDL_DestroyTexture) \
  X(SDL_DestroyWindow) \
  X(SDL_GetDisplayUsableBounds) \
  X(SDL_GetError) \
  X(SDL_GetRendererOutputSize) \
  X(SDL_GetWindowFlags) \
  X(SDL_GetWindowSize) \
  X(SDL_InitSubSystem) \
  X(SDL_PollEvent) \
  X(SDL_Quit) \
  X(SDL_QuitSubSystem) \
  X(SDL_RenderClear) \
  X(SDL_RenderCopy) \
  X(SDL_RenderPresent) \
  X(SDL_SetHint) \
  X(SDL_SetHintWithPriority) \
  X(SDL_SetRenderDrawColor) \
  X(SDL_SetWindowFullscreen) \
  X(SDL_SetWindowSize) \
  X(SDL_SetWindowTitle) \
  X(SDL_UpdateTexture) \
  X(SDL_WaitEvent) \
  X(SDL_WaitEventTimeout) \
  X(SDL_free)

struct SdlLibrary {
#define PICTAVO_SDL_ENTRY(name) decltype(&::name) name = nullptr;
  PICTAVO_SDL_FUNCTIONS(PICTAVO_SDL_ENTRY)
#undef PICTAVO_SDL_ENTRY
};

// Set once SDL2 is loaded whole; every call below goes through it.
const SdlLibrary* sdl = nullptr;

// Loads SDL2 and finds every function of the view in it; false with the reason when it cannot. The
// library stays loaded to the end of the process.
bool LoadSdl(std::string* reason) {
  static SdlLibrary library;
  if (sdl != nullptr) return true;
  void* handle = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *reason = std::string("no window can be shown (SDL2 cannot be loaded: ") + dlerror() + ")";
    return false;
  }
  const char* missing = nullptr;
#define PICTAVO_SDL_ENTRY(name)                                                   \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));      \
  if (library.name == nullptr && missing == nullptr) missing = #name;
  PICTAVO_SDL_FUNCTIONS(PICTAVO_SDL_ENTRY)
#undef PICTAVO_SDL_ENTRY
  if (missing != nullptr) {
    *reason = std::string("no window can be shown (") + kSdlLibrary + " has no " + missing + ")";
    dlclose(handle);
    return false;
  }
  sdl = &library;
  return true;
}

// True when the environment variable is set and not empty.
bool Named(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The SDL video drivers of the displays that DISPLAY and WAYLAND_DISPLAY name.
const char* NamedVideoDrivers() {
  const bool x11 = Named("DISPLAY");
  const bool wayland = Named("WAYLAND_DISPLAY");
  return x11 && wayland ? "x11,wayland" : wayland ? "wayland" : "x11";
}

// The texture's bytes are those of a 32-bit DIB row: blue, green, red, unused.
constexpr Uint32 kTextureFormat = SDL_PIXELFORMAT_RGB888;

class SdlWindowView : public WindowView {
 public:
  ~SdlWindowView() override {
    if (texture != nullptr) sdl->SDL_DestroyTexture(texture);
    if (renderer != nullptr) sdl->SDL_DestroyRenderer(renderer);
    if (window != nullptr) sdl->SDL_DestroyWindow(window);
    sdl->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl->SDL_Quit();
  }

  bool Open(const std::string& title, int width, int height, bool fit, std::string* reason, bool* unreachable) {
    // Ctrl-C stays the command's own (it puts the terminal right and leaves with 130).
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A copy without scaling gains nothing from a graphics card; SDL_RENDER_DRIVER may still choose one.
    sdl->SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    // Nor does the window's own framebuffer: without this SDL puts it on OpenGL where it can, which
    // loads a whole GL driver (a software one on a server without a card) to show one copied picture.
    sdl->SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // A desktop window is one on the display the environment names, X11 first as SDL has it. Left
    // to itself SDL goes on to drivers that show nothing, so that a display that cannot be reached
    // would give a window nobody sees.
    sdl->SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, NamedVideoDrivers(), SDL_HINT_DEFAULT);
    if (sdl->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      // What SDL says then ("x11 not available") is of no help to a person: the display is named.
      *unreachable = true;
      *reason = std::string("cannot open display ") + std::getenv(Named("DISPLAY") ? "DISPLAY" : "WAYLAND_DISPLAY");
      return false;
    }
    int shownWidth = width;
    int shownHeight = height;
    if (fit) FitToScreen(width, height, &shownWidth, &shownHeight);
    window = sdl->SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, shownWidth, shownHeight,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    askedWidth = shownWidth;
    askedHeight = shownHeight;
    if (window != nullptr) renderer = sdl->SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) {
      *reason = std::string("no window can be shown (") + sdl->SDL_GetError() + ")";
      return false;
    }
    return true;
  }

  void Attach(HWND target) override { requests = target; }

  void FitToPicture(int width, int height, bool fit, int* clientWidth, int* clientHeight) override {
    if (!FullScreen() && !resizedByPerson) {
      int shownWidth = width;
      int shownHeight = height;
      if (fit) FitToScreen(width, height, &shownWidth, &shownHeight);
      int nowWidth = 0;
      int nowHeight = 0;
      sdl->SDL_GetWindowSize(window, &nowWidth, &nowHeight);
      if (shownWidth != nowWidth || shownHeight != nowHeight) {
        askedWidth = shownWidth;
        askedHeight = shownHeight;
        sdl->SDL_SetWindowSize(window, shownWidth, shownHeight);
        // The drawing area follows when the window system has made the change; until then the
        // picture is laid out for the size asked for.
        *clientWidth = shownWidth;
        *clientHeight = shownHeight;
        return;
      }
    }
    ClientSize(clientWidth, clientHeight);
  }

  void ClientSize(int* width, int* height) const override {
    if (sdl->SDL_GetRendererOutputSize(renderer, width, height) != 0) sdl->SDL_GetWindowSize(window, width, height);
  }

  bool Show(HWND source, int width, int height) override {
    const uint8_t* pixels = copy.Read(source, width, height);
    if (pixels == nullptr) return false;
    if (texture == nullptr || width != textureWidth || height != textureHeight) {
      if (texture != nullptr) sdl->SDL_DestroyTexture(texture);
      texture = sdl->SDL_CreateTexture(renderer, kTextureFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
      if (texture == nullptr) return false;
      textureWidth = width;
      textureHeight = height;
    }
    if (sdl->SDL_UpdateTexture(texture, nullptr, pixels, int(copy.Stride())) != 0) return false;
    Present();
    return true;
  }

  void SetTitle(const std::string& title) override { sdl->SDL_SetWindowTitle(window, title.c_str()); }

  std::string TakeDroppedFile() override { return std::move(dropped); }

  void WaitAndServe(DWORD timeoutMs) override {
    SDL_Event event;
    int got = 0;
    if (timeoutMs == INFINITE) {
      got = sdl->SDL_WaitEvent(&event);
    } else if (timeoutMs == 0) {
      got = sdl->SDL_PollEvent(&event);
    } else {
      got = sdl->SDL_WaitEventTimeout(&event, timeoutMs > DWORD(INT_MAX) ? INT_MAX : int(timeoutMs));
    }
    bool resized = false;
    bool exposed = false;
    for (; got != 0; got = sdl->SDL_PollEvent(&event)) Handle(event, &resized, &exposed);
    if (resized) {
      // Of several sizes in one turn only the last one counts.
      int width = 0;
      int height = 0;
      ClientSize(&width, &height);
      Post(kResizeRequest, MAKELPARAM(width, height));
    } else if (exposed) {
      Present();
    }
  }

 private:
  void Post(UINT request, LPARAM lParam = 0) {
    if (requests != nullptr) PostMessageA(requests, request, 0, lParam);
  }

  bool FullScreen() const { return (sdl->SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

  void FitToScreen(int width, int height, int* shownWidth, int* shownHeight) const {
    *shownWidth = width;
    *shownHeight = height;
    SDL_Rect usable{};
    if (sdl->SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      FitInside(width, height, int(long(usable.w) * kScreenSharePercent / 100),
                int(long(usable.h) * kScreenSharePercent / 100), shownWidth, shownHeight);
    }
  }

  // A size that neither pictavo asked for nor full screen gave (nor its end brought back) is the
  // person's: from then on the window keeps its size from file to file.
  void NoteSize(int width, int height) {
    if (FullScreen()) return;
    const bool asked = width == askedWidth && height == askedHeight;
    const bool restored = width == windowedWidth && height == windowedHeight;
    if (!asked && !restored) resizedByPerson = true;
  }

  void Present() {
    // Whatever the copy does not cover has the colour of the bands beside the picture.
    sdl->SDL_SetRenderDrawColor(renderer, GetRValue(kBandColour), GetGValue(kBandColour), GetBValue(kBandColour), 255);
    sdl->SDL_RenderClear(renderer);
    if (texture != nullptr) {
      const SDL_Rect target{0, 0, textureWidth, textureHeight};
      sdl->SDL_RenderCopy(renderer, texture, nullptr, &target);
    }
    sdl->SDL_RenderPresent(renderer);
  }

  void Handle(const SDL_Event& event, bool* resized, bool* exposed) {
    switch (event.type) {
      case SDL_QUIT:
        Post(kQuitRequest);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          *resized = true;
          NoteSize(event.window.data1, event.window.data2);
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) *exposed = true;
        break;
      case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
          dropped = event.drop.file;
          sdl->SDL_free(event.drop.file);
          Post(kOtherRequest);
        }
        break;
      case SDL_KEYDOWN:
        HandleKey(event.key);
        break;
      default:
        break;
    }
  }

  void HandleKey(const SDL_KeyboardEvent& key) {
    switch (key.keysym.sym) {
      case SDLK_q:
      case SDLK_ESCAPE:
        Post(kQuitRequest);
        break;
      case SDLK_SPACE:
      case SDLK_p:
        if (key.repeat == 0) Post(kPauseRequest);
        break;
      case SDLK_HOME:
        Post(kRestartRequest);
        break;
      case SDLK_RIGHT:
      case SDLK_PAGEDOWN:
        Post(kNextRequest);
        break;
      case SDLK_LEFT:
      case SDLK_PAGEUP:
        Post(kPreviousRequest);
        break;
      case SDLK_f:
        if (key.repeat == 0) {
          const bool full = FullScreen();
          if (!full) sdl->SDL_GetWindowSize(window, &windowedWidth, &windowedHeight);
          sdl->SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        break;
      case SDLK_a:
        if (key.repeat == 0) Post(kStretchRequest);
        break;
      default:
        break;
    }
  }

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;
  ClientCopy copy;
  HWND requests = nullptr;
  std::string dropped;
  int askedWidth = 0;  // the size pictavo asked the window to have last
  int askedHeight = 0;
  int windowedWidth = 0;  // the size before full screen
  int windowedHeight = 0;
  bool resizedByPerson = false;
};

}  // namespace

std::unique_ptr<WindowView> OpenWindowView(const std::string& title, int width, int height, bool fit,
                                           std::string* reason, bool* unreachable) {
  *unreachable = false;
  if (!DisplayNamed()) {
    *reason = "no display to show a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
    return nullptr;
  }
  if (!LoadSdl(reason)) return nullptr;
  auto view = std::make_unique<SdlWindowView>();
  if (!view->Open(title, width, height, fit, reason, unreachable)) return nullptr;
  return view;
}

}  // namespace pictavo
