// The roles of the store's slots in the operations that edit and combine frames, and the two sets of
// four slots they come in.
#pragma once

// Slot 0 holds the image (where the module loads), 1 its mask, 2 a background (a window's area, a
// solid colour), 3 the result of a compose or a tiling.
constexpr int kImageSlot = 0;
constexpr int kMaskSlot = 1;
constexpr int kBackgroundSlot = 2;
constexpr int kResultSlot = 3;
// Slots 4 to 7 play the same roles for the second set.
constexpr int kSecondSetOffset = 4;

// The slot of a role in the set that `set` names: the first for 0, the second for anything else.
constexpr int SlotOfRole(int role, int set) { return role + (set != 0 ? kSecondSetOffset : 0); }
