// The picture in a terminal: two pixel rows per character cell, the upper one as the foreground colour
// of an upper half block and the lower one as its background, in 24-bit colour. Each frame is drawn
// over the previous one in place; the cursor stays hidden while the view draws.
#pragma once

#include <string>

#include "host/ClientPixels.h"
#include "host/Console.h"

namespace pictavo {

// The largest size of the same aspect ratio as width x height that fits in the terminal (its columns
// wide and two pixels for each row but the last one high), never larger than the picture itself and
// never below 1 x 1.
void FitToTerminal(int width, int height, TerminalSize terminal, int* fittedWidth, int* fittedHeight);

// Draws on standard output.
class TerminalView {
 public:
  TerminalView() = default;
  ~TerminalView();  // shows the cursor again
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Draws the picture, over the one drawn before. False when the terminal cannot be written.
  bool Draw(const RgbPicture& picture);
  // The next Draw clears the screen and starts at its top: after the terminal's resize, the lines
  // drawn before have moved and wrapped.
  void Clear() { clearFirst = true; }

 private:
  bool Write(const std::string& text);

  int linesDrawn = 0;    // character rows of the picture drawn last
  int columnsDrawn = 0;  // and its columns
  bool cursorHidden = false;
  bool clearFirst = false;
};

}  // namespace pictavo
