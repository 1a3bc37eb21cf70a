// The file session of the player: opening a file into a new store, closing it, and the file
// information record handed to the host.
#include <cstring>
#include <memory>
#include <new>

#include "bitmaputil/ZBitmapUtil.h"
#include "player/FileName.h"
#include "player/PlayTime.h"
#include "player/Player.h"
#include "text/TextConvert.h"

namespace {

// The slot and frame that a file is loaded into.
constexpr int kPictureSlot = 0;
constexpr int kFirstFrame = 0;

// Frees the multibyte path on every way out of OpenFile.
struct DeleteText {
  void operator()(char* text) const { delete[] text; }
};
using MultiText = std::unique_ptr<char, DeleteText>;

// Only the low 16 bits of a size fit the record's fields.
USHORT Low16(int value) { return static_cast<USHORT>(static_cast<uint32_t>(value) & 0xFFFFu); }

}  // namespace

HRESULT STDMETHODCALLTYPE CPlayer::OpenFile(BSTR fileName, BYTE* FileType, ULONG* error) {
  // Closing comes first, so that a call rejected for its arguments has still closed the old file.
  Self()->CloseFile();

  baseName = new (std::nothrow) char[kBaseNameBytes]();
  imageStore = new (std::nothrow) CZBitmapUtil();
  if (baseName == nullptr || imageStore == nullptr) {
    // Half a session is none: what was had goes again, and the file counts as not loaded.
    Self()->CloseFile();
    if (error != nullptr) *error = kOpenFileNotLoaded;
    return E_FAIL;
  }

  if (error == nullptr) return E_FAIL;
  if (fileName == nullptr || FileType == nullptr) {
    *error = kOpenFileNoName;
    return E_FAIL;
  }
  MultiText path(WideToMultiAlloc(fileName, CP_ACP));
  if (!path) {
    *error = kOpenFileNoName;
    return E_FAIL;
  }
  ExtractBaseName(path.get(), baseName);

  frameCount = 0;
  totalTime = 0;
  currentFrame = 0;
  elapsedTime = 0;
  if (imageStore->LoadImageFile(path.get(), kPictureSlot, kFirstFrame) == nullptr) {
    Self()->CloseFile();
    *error = kOpenFileNotLoaded;
    return E_FAIL;
  }
  frameCount = imageStore->GetFrameCount(kPictureSlot);
  totalTime = TotalPlayTime(*imageStore, frameCount);
  *error = kOpenFileLoaded;
  return S_OK;
}

// Keeps hWnd and the counters, and leaves the animation timer alone.
HRESULT STDMETHODCALLTYPE CPlayer::CloseFile() {
  delete[] baseName;
  baseName = nullptr;
  delete imageStore;
  imageStore = nullptr;
  destRect = RECT{0, 0, 0, 0};
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPlayer::GetInputFileInfo(FileInfoStruct_s** param) {
  if (imageStore == nullptr || param == nullptr || imageStore->GetFrameBitmap(kPictureSlot, kFirstFrame) == nullptr)
    return E_FAIL;
  auto* info = static_cast<FileInfoStruct_s*>(CoTaskMemAlloc(sizeof(FileInfoStruct_s)));
  if (info == nullptr) return E_FAIL;
  // The padding too: no stale heap bytes go to the host.
  std::memset(info, 0, sizeof(FileInfoStruct_s));

  info->playbackTime = totalTime;
  info->videoExists = 1;
  info->audioExists = 0;
  // An empty base name converts to nothing and leaves a null name.
  if (WCHAR* name = MultiToWideAlloc(baseName, CP_ACP)) {
    info->videoName = SysAllocString(name);
    delete[] name;
  }
  static const OLECHAR kEmptyText[] = {0};
  info->audioName = SysAllocString(kEmptyText);
  info->videoFrameRate = 0.0;
  info->imageWidth = Low16(imageStore->GetWidth(kPictureSlot));
  info->imageHeight = Low16(imageStore->GetHeight(kPictureSlot));
  info->audioSamplingRate = 0;
  info->audioChannels = 0;
  info->fastFwdOK = 0;
  info->rewindOK = 0;
  *param = info;
  return S_OK;
}
