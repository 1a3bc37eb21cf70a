// Small operations on a slot's table and on file names: delays, the first frame, the error register.
#include <cstdint>
#include <cstring>

#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int kNoEntry = -1;
constexpr int kHasExtension = 0;
constexpr int kLacksExtension = -1;

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

int CZBitmapUtil::SetFrameDelay(int slot, int index, int delay) {
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr || !IsFrameIndex(index)) {
    lastError = kErrorNoPicture;
    return 0;
  }
  const int previous = table->delays[index];
  table->delays[index] = delay;
  return previous;
}

int CZBitmapUtil::FirstFrameIndex(int slot) {
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  const int first = FindFirstEntry(table->frames);
  return first == kNoEntry ? 0 : first;
}

int CZBitmapUtil::FindFirstEntry(const HBITMAP (&entries)[kMaxFrames]) {
  for (int i = 0; i < kMaxFrames; ++i) {
    if (entries[i] != nullptr) return i;
  }
  return kNoEntry;
}

int CZBitmapUtil::GetLastErrorCode() { return lastError; }

int CZBitmapUtil::HasExtension(const char* name, const char* extension) {
  if (name == nullptr || name[0] == '\0' || extension == nullptr) return kLacksExtension;
  // A dot in the first position starts a hidden name, not an extension.
  for (size_t dot = std::strlen(name) - 1; dot >= 1; --dot) {
    if (name[dot] == '.' && SameIgnoringAsciiCase(name + dot + 1, extension)) return kHasExtension;
  }
  return kLacksExtension;
}
