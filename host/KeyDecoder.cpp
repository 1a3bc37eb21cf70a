/*
 * Decodes one byte per call and keeps its place in a control sequence between calls, so a sequence
 * that arrives in pieces still gives its request.
 */
#include "host/KeyDecoder.h"

#include "host/PlayLoop.h"

namespace pictavo {

UINT KeyDecoder::Feed(char byte) {
  if (state == kGround) {
    if (byte == '\x1b') {
      state = kEscape;
      return 0;
    }
    switch (byte) {
      case 'q':
      case 'Q':
        return kQuitRequest;
      case ' ':
      case 'p':
        return kPauseRequest;
      case 'a':
        return kStretchRequest;
      default:
        return 0;
    }
  }
  // ESC before anything but [ or O swallows that byte too: ESC q does not quit.
  if (state == kEscape) {
    state = byte == '[' || byte == 'O' ? kSequence : kGround;
    number = 0;
    return 0;
  }
  if (byte >= '0' && byte <= '9') {
    number = number * 10 + (byte - '0');
    if (number > 1000) state = kGround;  // no key of ours has such a number
    return 0;
  }
  // ESC [ 1 ; 5 C still gives kNextRequest, since number counts only before ~.
  if (byte == ';') return 0;
  state = kGround;
  switch (byte) {
    case 'C':
      return kNextRequest;
    case 'D':
      return kPreviousRequest;
    case 'H':
      return kRestartRequest;
    case '~':
      return number == 6 ? kNextRequest : number == 5 ? kPreviousRequest : number == 1 || number == 7 ? kRestartRequest : 0;
    default:
      return 0;
  }
}

}  // namespace pictavo
