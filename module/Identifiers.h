// The identifiers of the module's one class and of its type library. The interfaces' own identifiers
// live with their declarations in player/IPlayer.h.
#pragma once

#include "platform/win32.h"
#include "player/IPlayer.h"

// The coclass Pictavo ("Pictavo Class"). {F9D48630-FB94-4C8E-8FD3-D09DC882C094}
inline constexpr CLSID CLSID_Pictavo = {0xF9D48630, 0xFB94, 0x4C8E, {0x8F, 0xD3, 0xD0, 0x9D, 0xC8, 0x82, 0xC0, 0x94}};

// PICTAVOMODULELib 1.0. {FA300B73-C989-48EA-B704-CCE8FD002749}
inline constexpr GUID LIBID_PICTAVOMODULELib = {
    0xFA300B73, 0xC989, 0x48EA, {0xB7, 0x04, 0xCC, 0xE8, 0xFD, 0x00, 0x27, 0x49}};
