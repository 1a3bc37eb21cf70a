// The stream over a global memory block (CreateStreamOnHGlobal). The stream keeps the block's handle,
// not its address: every operation reaches the block through the block table, so a block freed behind
// the stream's back makes the operation fail instead of touching freed memory.
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/core/calls.h"
#include "platform/kernel/global.h"
#include "platform/ole/com_object.h"
#include "platform/win32.h"

namespace pv::ole {
namespace {

// Answered only by our own stream, so GetHGlobalFromStream can tell it from any other IStream.
constexpr IID kIidHGlobalStream = {0xDD39BDDA, 0xE34D, 0x4F41, {0xA6, 0x96, 0x81, 0x6E, 0xE8, 0x10, 0x15, 0xCD}};

// CopyTo moves the bytes through a buffer of this size.
constexpr size_t kCopyChunkBytes = 64 * 1024;

// An IStream whose state is a block handle and a 64-bit position in that block. Read, Write and
// Seek work from the position; Write and SetSize may resize the block and with it replace the
// handle. Operations on either field hold mutex_ throughout, except CopyTo, which leaves the
// locking to Read.
class HGlobalStream final
    : public ComObject<IStream, IID_ISequentialStream, IID_IStream, kIidHGlobalStream> {
 public:
  HGlobalStream(HGLOBAL block, bool deleteOnRelease) : block_(block), deleteOnRelease_(deleteOnRelease) {}

  // Takes the lock because a Write or SetSize on another thread may be replacing the handle. A
  // later resize can make the returned value stale.
  HGLOBAL Block() {
    std::lock_guard lock(mutex_);
    return block_;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    size_t copied = 0;
    // The position may exceed size_t where that is narrower than 64 bits. Testing it first keeps
    // the cast from truncating it to a small offset; such a read delivers 0 bytes and still
    // succeeds.
    if (position_ <= std::numeric_limits<size_t>::max() &&
        !kernel::ReadBlock(block_, size_t(position_), pv, cb, &copied)) {
      return STG_E_INVALIDHANDLE;
    }
    position_ += copied;
    if (pcbRead) *pcbRead = ULONG(copied);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    size_t size;
    // Checked before the exit for cb == 0, so that even an empty write reports a block that is
    // gone.
    if (!kernel::BlockSize(block_, &size)) return STG_E_INVALIDHANDLE;
    if (cb == 0) return S_OK;
    // Refuses a write whose end would not fit in size_t, before the sum below could wrap.
    if (position_ > std::numeric_limits<size_t>::max() - cb) return STG_E_MEDIUMFULL;
    const size_t end = size_t(position_) + cb;
    // Resizes only when the write ends past the block: with a size of 10, 4 bytes at position 8
    // end at 12 and grow it, while 2 bytes there end at 10 and do not. The position moves after
    // the bytes are stored, so a failed write leaves it in place.
    if (end > size && !kernel::ResizeBlock(&block_, end)) return STG_E_MEDIUMFULL;
    if (!kernel::WriteBlock(block_, size_t(position_), pv, cb)) return STG_E_INVALIDHANDLE;
    position_ = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  // Stores the new position once the checks have passed, so a failed seek changes nothing. A
  // target past the end is accepted and does not resize the block.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard lock(mutex_);
    ULONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = position_;
        break;
      case STREAM_SEEK_END: {
        size_t size;
        if (!kernel::BlockSize(block_, &size)) return STG_E_INVALIDHANDLE;
        base = size;
        break;
      }
      default:
        return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG delta = move.QuadPart;
    ULONGLONG target;
    if (delta >= 0) {
      if (ULONGLONG(delta) > std::numeric_limits<ULONGLONG>::max() - base) return STG_E_INVALIDFUNCTION;
      target = base + ULONGLONG(delta);
    } else {
      const ULONGLONG back = ULONGLONG(-(delta + 1)) + 1;  // |delta| without overflow at the minimum
      // From position 10 a move of -4 gives back = 3 + 1 = 4 and target 6; from position 3 it
      // would land before the start and fails.
      if (back > base) return STG_E_INVALIDFUNCTION;
      target = base - back;
    }
    position_ = target;
    if (newPosition) newPosition->QuadPart = target;
    return S_OK;
  }

  // Leaves the position alone, so after shrinking it may lie past the new end.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override {
    std::lock_guard lock(mutex_);
    size_t size;
    if (!kernel::BlockSize(block_, &size)) return STG_E_INVALIDHANDLE;
    if (newSize.QuadPart > std::numeric_limits<size_t>::max()) return STG_E_MEDIUMFULL;
    if (!kernel::ResizeBlock(&block_, size_t(newSize.QuadPart))) return STG_E_MEDIUMFULL;
    return S_OK;
  }

  // Copies up to cb bytes from the current position and ends with success when Read delivers
  // nothing more. mutex_ must not be held here: Read locks it, and a std::mutex cannot be locked
  // twice by one thread. It is free during target->Write too, so another thread can move the
  // position between chunks.
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    static_assert(kCopyChunkBytes <= 0xFFFFFFFFu, "a chunk is one Read");
    auto buffer = std::make_unique<uint8_t[]>(kCopyChunkBytes);
    ULONGLONG left = cb.QuadPart, read = 0, written = 0;
    HRESULT hr = S_OK;
    while (left > 0) {
      const ULONG want = ULONG(left < kCopyChunkBytes ? left : kCopyChunkBytes);
      ULONG got = 0;
      hr = Read(buffer.get(), want, &got);
      if (FAILED(hr) || got == 0) break;
      read += got;
      left -= got;
      ULONG put = 0;
      // Read has already advanced our position by the whole chunk, and it is not moved back. If
      // 100 bytes were read and the target takes 60, the counts end as 100 and 60 and the result
      // is STG_E_MEDIUMFULL.
      hr = target->Write(buffer.get(), got, &put);
      written += put;
      if (FAILED(hr)) break;
      if (put < got) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }

  // A memory stream has no transaction: what was written is there at once.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    size_t size;
    if (!kernel::BlockSize(block_, &size)) return STG_E_INVALIDHANDLE;
    // Zeroing leaves pwcsName null. The stream has no name to give, so the flag that asks for or
    // declines one is ignored.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = size;
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  // The last Release frees the block too, when the stream was made to.
  ~HGlobalStream() override {
    if (deleteOnRelease_) kernel::FreeBlock(block_);
  }

  std::mutex mutex_;          // guards block_ and position_
  HGLOBAL block_;             // changes when a fixed block moves as it grows
  const bool deleteOnRelease_;
  ULONGLONG position_ = 0;    // may lie past the end: a write there grows the block
};

}  // namespace
}  // namespace pv::ole

// The new stream starts at position 0 and leaves the contents of a given block as they are. For a
// null handle it allocates an empty block that grows with the writes; if fDeleteOnRelease is
// FALSE, that block outlives the stream, and GetHGlobalFromStream gives the caller its handle.
PVAPI HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (pv::EnterCall("CreateStreamOnHGlobal")) {
    if (ppstm) *ppstm = nullptr;
    return E_OUTOFMEMORY;
  }
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  HGLOBAL block = hGlobal;
  if (!block) {
    block = pv::kernel::AllocateBlock(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
  } else {
    size_t size;
    if (!pv::kernel::BlockSize(block, &size)) return E_INVALIDARG;
  }
  *ppstm = new pv::ole::HGlobalStream(block, fDeleteOnRelease != FALSE);
  return S_OK;
}

PVAPI HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
  if (pv::EnterCall("GetHGlobalFromStream")) return E_INVALIDARG;
  if (!pstm || !phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  void* ours = nullptr;
  // Answering the private IID is what makes the downcast below valid. The query also added a
  // reference, which Release gives back once the handle has been read.
  if (FAILED(pstm->QueryInterface(pv::ole::kIidHGlobalStream, &ours)) || !ours) return E_INVALIDARG;
  auto* stream = static_cast<pv::ole::HGlobalStream*>(static_cast<IStream*>(ours));
  *phglobal = stream->Block();
  stream->Release();
  return S_OK;
}
