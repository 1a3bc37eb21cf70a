// The help texts of the command and its subcommands.
#include <cstdio>

#include "host/Commands.h"

namespace pictavo {
namespace {

// The text PrintHelp falls back on for a name that is none of the five subcommands, an empty one
// included. The compiler joins the adjacent literals into one string, so each line needs its own
// \n and a blank line is a literal of its own. A subcommand's summary here and its full text below
// are separate strings: a change of options or of the registry file's place may have to be made in
// both.
constexpr const char* kProgramHelp =
    "usage: pictavo COMMAND [ARGUMENTS]\n"
    "\n"
    "Shows pictures and plays animated GIFs through the Pictavo player module, the way a media\n"
    "player loads it.\n"
    "\n"
    "commands:\n"
    "  play FILE|DIR... show pictures and play animations, those of a folder too (without FILE:\n"
    "                   the built-in sample)\n"
    "  info FILE...     size, frames, play time and title of pictures\n"
    "  convert IN OUT   save a picture as GIF, JPEG, BMP, PNG, OTA bitmap or WBMP (many: --out-dir)\n"
    "  register         register the module (registry file: $PICTAVO_REGISTRY)\n"
    "  unregister       remove the module's registration\n"
    "\n"
    "A picture or a folder in the command's place is played: 'pictavo photo.jpg', as a file manager\n"
    "opens a picture with the program.\n"
    "\n"
    "The module is $PICTAVO_MODULE, else PictavoModule.so beside the program. 'pictavo COMMAND --help'\n"
    "(or -h) tells more; 'pictavo --version' the version. Exit codes: 0 done, 1 a file or the\n"
    "module failed, 2 a wrong command line.\n";

// What is said of folders rests on ListPictures: it leaves out names with a leading dot and
// anything but regular files, and sorts with NaturalLess, hence img2 before img10. The endings
// named here have to agree with the filter handed to it. TOLD is a sum of delays, not a measured
// time: with delays of 100 and 50 ms the first three frames have TOLD 0, 100 and 150, while TIME
// is counted from the first frame. INDEX starts at 0, so the last line's INDEX is one less than
// the number of frames.
constexpr const char* kPlayHelp =
    "usage: pictavo play [FILE|DIR...] [--size WxH] [--stretch] [--loop | --once] [--fast]\n"
    "                    [--window | --terminal | --out DIR]\n"
    "\n"
    "Shows each FILE (without one: the built-in animated sample) through the player, in a window of\n"
    "the picture's own size, and plays an animation as often as the file asks. A folder DIR stands for\n"
    "the pictures in it that the player opens (JPEG, GIF, BMP, PNG, WBMP, OTA bitmap, by their names'\n"
    "endings), in natural order (img2 before img10); hidden files and sub-folders are left out.\n"
    "\n"
    "  --size WxH   a window of W x H pixels for every picture\n"
    "  --stretch    stretch the picture to the whole window (key a) instead of keeping its shape\n"
    "  --loop       play an animation again and again, whatever the file says\n"
    "  --once       play an animation once, whatever the file says\n"
    "  --fast       play on the virtual clock: no waiting between frames\n"
    "  --window     show the picture in a desktop window (the default when DISPLAY or\n"
    "               WAYLAND_DISPLAY is set and neither --terminal nor --out is given)\n"
    "  --terminal   draw in the terminal even when standard output is not one\n"
    "  --out DIR    write a PNG snapshot of the window after every frame: DIR/frame-0000.png, ...\n"
    "               (of several files: DIR/file-1-frame-0000.png, ...)\n"
    "\n"
    "The window opens at the picture's size, fitted inside 90 % of the screen, and takes the size of\n"
    "each picture opened in it, unless it is full screen or has been resized by hand. The picture is\n"
    "drawn as large as the window lets it with its shape kept, centred between dark grey bands. The\n"
    "title names the file, with 'k of n' among several and '(paused)' while paused. On a terminal the\n"
    "picture is drawn with coloured half blocks, fitted to the terminal (again when the terminal is\n"
    "resized) unless --size is given. When the display cannot be opened, the terminal shows the\n"
    "picture if standard output is one. Both stay after the last frame until q; a terminal's play\n"
    "with --fast ends there.\n"
    "\n"
    "Keys: q (and Escape in the window) quit, Space or p pause and go on, Home starts again, a fills\n"
    "the window or keeps the picture's shape, Right and Left (Page Down and Up) open the next and the\n"
    "previous file, f toggles full screen; a file dropped on the window opens in it.\n"
    "\n"
    "Otherwise the files are played in turn, each animation once unless --loop, and one line is\n"
    "printed per frame: 'frame INDEX TIME TOLD', where INDEX counts the frames shown from 0, TIME is\n"
    "the milliseconds since the first frame, and TOLD the milliseconds of the animation before this\n"
    "frame as the player tells them (the sum of the earlier frames' delays). Several files get a line\n"
    "'file FILE' before each. A picture whose data ends early is shown as far as it goes, with a\n"
    "warning on standard error.\n";

// These lines describe the output of RunInfo, PrintLine and PrintJson, and scripts may read the
// JSON keys, so the names here must stay those that PrintJson writes. A still picture gets
// loopCount 1 whatever its facts hold, because PrintJson looks at the number of frames first. A
// file that fails is left out of the array: three files with one failure give two objects and exit
// code 1. A file that ends early still gets its object, and its warning does not touch the exit
// code.
constexpr const char* kInfoHelp =
    "usage: pictavo info FILE... [--json]\n"
    "\n"
    "Prints for each FILE: 'FILE: WxH, N frames, T ms, title NAME', for an animation with how often\n"
    "it plays ('plays for ever', 'plays once', 'plays 3 times') before the title. The frames are\n"
    "counted by playing the file once on the virtual clock.\n"
    "\n"
    "  --json   one JSON array of {file, width, height, frames, playTimeMs, loopCount, title} instead;\n"
    "           loopCount is 0 for ever, 1 once (every still picture), N times\n"
    "\n"
    "A file that fails gets one line on standard error; the exit code is then 1. A picture whose\n"
    "data ends early gets a warning line there, and the exit code stays 0.\n";

// The tilde is printed as it stands; it only tells the reader where the file lies. kProgramHelp
// names the same variable, so the two texts have to change together.
constexpr const char* kRegisterHelp =
    "usage: pictavo register\n"
    "\n"
    "Loads the module and calls its DllRegisterServer: the player class is then found by its CLSID.\n"
    "The registry file is $PICTAVO_REGISTRY, else ~/.local/share/pictavo/registry.reg.\n";

// Relies on kRegisterHelp for the place of the registry file, which this text does not repeat.
constexpr const char* kUnregisterHelp =
    "usage: pictavo unregister\n"
    "\n"
    "Loads the module and calls its DllUnregisterServer, removing what register wrote.\n";

// The order of the edit steps is a promise to the user: with --tile 200x100 --scale 50% the
// picture is halved first and then repeated, so the result is still 200 x 100. Rounding down makes
// 50% of 101 pixels 50. The 255 pixel limit counts after the steps, so a 600 x 300 picture with
// --resize 200x100 can become a WBMP. --loop counts as info's loopCount does, 0 for ever and 1
// once. Exit code 130 is the one the interrupt handler gives while no output is in place.
constexpr const char* kConvertHelp =
    "usage: pictavo convert IN OUT [OPTIONS]\n"
    "       pictavo convert IN... --out-dir DIR [-j N] [OPTIONS]\n"
    "\n"
    "Loads IN as the player does (any file it opens) and saves one frame of it to OUT; as GIF, the\n"
    "frames from that one on (up to 512), each with its delay. IN '-' reads standard input, OUT '-'\n"
    "writes standard output (then --format is needed). A PNG keeps its transparency; the formats\n"
    "without it show the picture over white. Nothing is printed on success; on a terminal a line on\n"
    "standard error tells how far the frames of a GIF have come.\n"
    "\n"
    "  --format F     the format of OUT: gif, jpeg, bmp, png, ota or wbmp; without it OUT's\n"
    "                 extension decides: .gif, .jpg/.jpeg/.jfif, .bmp, .png, .otb/.ota/.obm (OTA\n"
    "                 bitmap), .wbmp/.wbm\n"
    "  --frame N      the frame to save, from 0 (default 0)\n"
    "  --quality Q    JPEG quality from 0 to 100 (default 90)\n"
    "  --loop N       GIF loop count: 0 for ever, 1 once, N times (up to 65536); without it an\n"
    "                 animated GIF keeps the loop count it has\n"
    "  --no-dither    GIF colours: the nearest of the palette, without error diffusion\n"
    "  --out-dir DIR  convert every IN into DIR/NAME.EXT: EXT from --format, else IN's own format\n"
    "  -j N, --jobs N convert up to N files at once (default: one a processor)\n"
    "  --version      the program's version\n"
    "\n"
    "Edit steps, applied to every frame that is saved, in this order whatever the order given, each\n"
    "frame keeping its delay and its transparency:\n"
    "  --background C        lay a picture with transparency over the colour C: #RRGGBB, #RGB, RRGGBB or\n"
    "                        a name (white, black, grey, red, lime, blue, ...); any other picture is\n"
    "                        opaque and stays as it is\n"
    "  --scale P%|P%xQ%      scale to P percent of the width and Q of the height (P alone: both; the\n"
    "                        % may be left out), rounded down, averaging the pixels\n"
    "  --resize WxH|WxH!|W   fit inside W x H keeping the shape, exactly W x H (!), or W wide with the\n"
    "                        height following; averaging the pixels\n"
    "  --mirror h|v|hv       mirror left to right (h), top to bottom (v) or both\n"
    "  --tile WxH            repeat the picture from the top left over W x H pixels\n"
    "\n"
    "An option that does not apply to the format (--quality but for JPEG, --loop and --no-dither but\n"
    "for GIF) is accepted and ignored. OTA bitmap and WBMP hold at most 255 x 255 pixels (after the\n"
    "edit steps); both turn every pixel black or white with random thresholds. A file cut short, or an\n"
    "animation of which not every frame could be made, is not converted.\n"
    "\n"
    "OUT is written where nobody sees it and put in place only when the save has succeeded: a failed\n"
    "or interrupted conversion leaves no file behind and an existing OUT as it was. An OUT that the\n"
    "user may not write is not replaced; an existing OUT keeps its mode (without set-user or set-group\n"
    "bits) and, where the user may set them, its owner and group. With --out-dir each failing file\n"
    "gets its line and the others go on; two inputs of one output name are refused before anything is\n"
    "written. Exit codes: 0 done, 1 IN or OUT failed (one line on standard error each), 2 a wrong\n"
    "command line, 130 interrupted.\n";

}  // namespace

// Prints and returns; the exit code is the caller's business, as in RunInfo, which passes its own
// name "info" and then returns kExitOk. The name must match exactly: "Info" gets the program's
// help.
void PrintHelp(const std::string& command) {
  // The comparisons are of std::string with a literal, so they go by content. A new subcommand
  // needs a branch here as well as its text; without the branch its --help shows kProgramHelp and
  // no error tells of it.
  const char* text = command == "play"         ? kPlayHelp
                     : command == "info"       ? kInfoHelp
                     : command == "register"   ? kRegisterHelp
                     : command == "unregister" ? kUnregisterHelp
                     : command == "convert"    ? kConvertHelp
                                               : kProgramHelp;
  // The text goes out as it is: fputs adds no newline, as each text ends with its own, and gives
  // no meaning to the % signs in the play and convert texts, which printf would take for
  // conversions.
  std::fputs(text, stdout);
}

}  // namespace pictavo
