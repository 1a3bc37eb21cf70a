// What a terminal sends for the keys of the view: single characters, and control sequences
// (ESC [ ... final) for the arrows, Home and the page keys. Escape alone cannot be told from the start
// of a sequence, so it is no key here.
#pragma once

#include "platform/win32.h"

namespace pictavo {

class KeyDecoder {
 public:
  // The request of PlayLoop.h for the key that this byte completes, or 0.
  UINT Feed(char byte);

 private:
  enum State { kGround, kEscape, kSequence };
  State state = kGround;
  int number = 0;
};

}  // namespace pictavo
