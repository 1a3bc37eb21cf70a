// The host window, the destination rectangle in it, and ReDraw: the current frame of slot 0 stretched
// into slot 4 at the rectangle's size and copied into the window at its top-left corner.
#include "bitmaputil/ZBitmapUtil.h"
#include "player/Player.h"

namespace {

constexpr int kPictureSlot = 0;
constexpr int kScaledSlot = 4;  // ScaleFrame writes the scaled frames of slot 0 here

// The smooth flag of ScaleFrame: averaging (HALFTONE) unless the picture is made wider.
constexpr int kSmooth = 1;
constexpr int kNotSmooth = 0;

}  // namespace

HRESULT STDMETHODCALLTYPE CPlayer::SetPlayerWindowHandle(HWND hWnd) {
  // The animation does not follow the player to another window: its timers on the old one go, and
  // Play starts it again on the new one.
  if (hWnd != this->hWnd) KillAnimationTimers();
  this->hWnd = hWnd;  // a null handle is stored too
  return hWnd != nullptr ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CPlayer::SetVideoWindowDimensions(SHORT XDest, SHORT YDest, SHORT nDestWidth,
                                                            SHORT nDestHeight) {
  HRESULT result = E_FAIL;
  if (nDestWidth > 0 && nDestHeight > 0) {
    // The sums of two 16-bit values cannot leave 32 bits.
    const LONG left = XDest;
    const LONG top = YDest;
    destRect = RECT{left, top, left + nDestWidth, top + nDestHeight};
    result = S_OK;
  }
  // A refused rectangle keeps the old one, which is drawn again all the same.
  (void)Self()->ReDraw();
  return result;
}

HRESULT STDMETHODCALLTYPE CPlayer::ReDraw() {
  const int32_t width = destRect.right - destRect.left;
  const int32_t height = destRect.bottom - destRect.top;
  if (imageStore == nullptr || width <= 0 || height <= 0) return E_FAIL;

  // The same size and frame as the last full redraw of any player of this thread: slot 4 holds the
  // scaled frame, so it is only copied.
  if (imageStore->GetFrameBitmap(kScaledSlot, 0) != nullptr && width == lastDrawWidth && height == lastDrawHeight &&
      currentFrame == lastDrawFrame) {
    (void)imageStore->DrawFrame(hWnd, destRect.left, destRect.top, width, height, kScaledSlot, currentFrame, 0, 0);
    return S_OK;
  }

  if (imageStore->GetFrameBitmap(kPictureSlot, 0) == nullptr) return E_FAIL;
  // Only the widths decide: a picture made narrower but taller is still averaged.
  const int smooth = width <= imageStore->GetWidth(kPictureSlot) ? kSmooth : kNotSmooth;
  // A failed stretch or copy leaves its code in the store; the frame went through the steps, and the
  // cache takes this size and frame all the same.
  (void)imageStore->ScaleFrame(kPictureSlot, currentFrame, width, height, smooth);
  (void)imageStore->DrawFrame(hWnd, destRect.left, destRect.top, width, height, kScaledSlot, currentFrame, 0, 0);
  lastDrawWidth = width;
  lastDrawHeight = height;
  lastDrawFrame = currentFrame;
  return S_OK;
}
