// The help texts of the command and its subcommands.
#include <cstdio>

#include "host/Commands.h"

namespace pictavo {
namespace {

constexpr const char* kProgramHelp =
    "usage: pictavo COMMAND [ARGUMENTS]\n"
    "\n"
    "Shows pictures and plays animated GIFs through the Pictavo player module, the way a media\n"
    "player loads it.\n"
    "\n"
    "commands:\n"
    "  play [FILE]      show a picture or play an animation (without FILE: the built-in sample)\n"
    "  info FILE...     size, frames, play time and title of pictures\n"
    "  convert IN OUT   convert a picture (not available yet)\n"
    "  register         register the module (registry file: $PICTAVO_REGISTRY)\n"
    "  unregister       remove the module's registration\n"
    "\n"
    "The module is $PICTAVO_MODULE, else PictavoModule.so beside the program. 'pictavo COMMAND --help'\n"
    "tells more. Exit codes: 0 done, 1 a file or the module failed, 2 a wrong command line.\n";

constexpr const char* kPlayHelp =
    "usage: pictavo play [FILE] [--size WxH] [--fast] [--out DIR] [--terminal]\n"
    "\n"
    "Opens FILE (without it: the built-in animated sample) in a player, in a window of the picture's\n"
    "own size, and plays it once.\n"
    "\n"
    "  --size WxH   window and picture of W x H pixels (the picture is scaled)\n"
    "  --fast       play on the virtual clock: no waiting between frames; exit after the last one\n"
    "  --out DIR    write a PNG snapshot of the window after every frame: DIR/frame-0000.png, ...\n"
    "  --terminal   draw in the terminal even when standard output is not one\n"
    "\n"
    "On a terminal the picture is drawn with coloured half blocks, fitted to the terminal unless\n"
    "--size is given, and stays after the last frame until q or Ctrl-C (unless --fast). Otherwise one\n"
    "line is printed per frame: 'frame INDEX TIME_MS WPARAM' (not with --out).\n";

constexpr const char* kInfoHelp =
    "usage: pictavo info FILE... [--json]\n"
    "\n"
    "Prints for each FILE: 'FILE: WxH, N frames, T ms, title NAME'. The frames are counted by\n"
    "playing the file on the virtual clock.\n"
    "\n"
    "  --json   one JSON array of {file, width, height, frames, playTimeMs, title} instead\n"
    "\n"
    "A file that fails gets one line on standard error; the exit code is then 1.\n";

constexpr const char* kRegisterHelp =
    "usage: pictavo register\n"
    "\n"
    "Loads the module and calls its DllRegisterServer: the player class is then found by its CLSID.\n"
    "The registry file is $PICTAVO_REGISTRY, else ~/.local/share/pictavo/registry.reg.\n";

constexpr const char* kUnregisterHelp =
    "usage: pictavo unregister\n"
    "\n"
    "Loads the module and calls its DllUnregisterServer, removing what register wrote.\n";

constexpr const char* kConvertHelp =
    "usage: pictavo convert IN OUT [--format gif|jpeg] [--quality N]\n"
    "\n"
    "Not available yet.\n";

}  // namespace

void PrintHelp(const std::string& command) {
  const char* text = command == "play"         ? kPlayHelp
                     : command == "info"       ? kInfoHelp
                     : command == "register"   ? kRegisterHelp
                     : command == "unregister" ? kUnregisterHelp
                     : command == "convert"    ? kConvertHelp
                                               : kProgramHelp;
  std::fputs(text, stdout);
}

}  // namespace pictavo
