#include "host/TerminalView.h"

#include <algorithm>
#include <cstdio>

#include "host/FitSize.h"
#include "host/Interrupt.h"

namespace pictavo {
namespace {

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[0m\x1b[?25h";
constexpr char kUpperHalfBlock[] = "\xe2\x96\x80";  // U+2580
constexpr size_t kWriteChunkBytes = size_t(1) << 18;

void AppendColour(std::string* text, const char* kind, const uint8_t* rgb) {
  char code[32];
  std::snprintf(code, sizeof code, "\x1b[%s;2;%u;%u;%um", kind, rgb[0], rgb[1], rgb[2]);
  *text += code;
}

bool SameColour(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The escape sequences and half blocks of one character row: pixel rows y and y + 1, ending in a
// reset and a new line; with `eraseRest`, what a wider picture before left on the row goes too.
void AppendCellRow(std::string* text, const RgbPicture& picture, int y, bool eraseRest) {
  const size_t rowBytes = size_t(picture.width) * 3;
  const uint8_t* upper = picture.rgb.data() + size_t(y) * rowBytes;
  const uint8_t* lower = y + 1 < picture.height ? upper + rowBytes : nullptr;
  const uint8_t* foreground = nullptr;
  const uint8_t* background = nullptr;
  for (int x = 0; x < picture.width; ++x) {
    const uint8_t* top = upper + size_t(x) * 3;
    // Colours are sent only where they change from the cell before.
    if (foreground == nullptr || !SameColour(foreground, top)) AppendColour(text, "38", top);
    foreground = top;
    if (lower != nullptr) {
      const uint8_t* bottom = lower + size_t(x) * 3;
      if (background == nullptr || !SameColour(background, bottom)) AppendColour(text, "48", bottom);
      background = bottom;
    }
    *text += kUpperHalfBlock;
  }
  // An odd last row has nothing below it: the terminal's own background shows there.
  *text += eraseRest ? "\x1b[0m\x1b[K\n" : "\x1b[0m\n";
}

}  // namespace

void FitToTerminal(int width, int height, TerminalSize terminal, int* fittedWidth, int* fittedHeight) {
  // The last row stays free for the prompt; two pixel rows a cell.
  FitInside(width, height, terminal.columns, std::max(1, terminal.rows - 1) * 2, fittedWidth, fittedHeight);
}

TerminalView::~TerminalView() {
  if (cursorHidden) {
    Write(kShowCursor);
    NoteCursorHidden(false);
  }
}

bool TerminalView::Draw(const RgbPicture& picture) {
  std::string text;
  if (!cursorHidden) {
    text += kHideCursor;
    cursorHidden = true;
    NoteCursorHidden(true);
  }
  if (clearFirst) {
    text += "\x1b[H\x1b[2J";
    clearFirst = false;
    linesDrawn = 0;
    columnsDrawn = 0;
  }
  if (linesDrawn > 0) text += "\x1b[" + std::to_string(linesDrawn) + "A\r";
  // A smaller picture than the one before (another file) erases what is left of that one: the rest
  // of each row, and the rows below. A picture of the same size is drawn over it as it is.
  const bool narrower = picture.width < columnsDrawn;
  const bool shorter = (picture.height + 1) / 2 < linesDrawn;
  linesDrawn = (picture.height + 1) / 2;
  columnsDrawn = picture.width;
  // A frame goes out whole when it is small, so that it appears at once; a large one in pieces, so
  // that its text is never held all at once.
  for (int y = 0; y < picture.height; y += 2) {
    AppendCellRow(&text, picture, y, narrower);
    if (text.size() >= kWriteChunkBytes) {
      if (!Write(text)) return false;
      text.clear();
    }
  }
  if (shorter) text += "\x1b[J";
  return Write(text);
}

bool TerminalView::Write(const std::string& text) { return WriteStandardOutput(text.data(), text.size()); }

}  // namespace pictavo
