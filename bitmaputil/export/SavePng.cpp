// The PNG export of the store (placeholder until the PNG writer lands).
#include "bitmaputil/ZBitmapUtil.h"

int CZBitmapUtil::SavePNGFile(const BYTE* buffer, FrameTable* table, const char* path) { return 0; }
