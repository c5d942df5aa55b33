// The program's icon for its note file type, in the toolkit's B_CMAP8 space
// (one byte per pixel, rows from the top, indices into system_colors(), 255
// transparent): 32 x 32 (1,024 bytes) and 16 x 16 (256 bytes). Constant data;
// any thread.
#pragma once

#include "SupportDefs.h"

constexpr int32 LARGE_ICON_SIZE = 32;
constexpr int32 MINI_ICON_SIZE = 16;
constexpr int32 LARGE_ICON_BYTES = LARGE_ICON_SIZE * LARGE_ICON_SIZE;
constexpr int32 MINI_ICON_BYTES = MINI_ICON_SIZE * MINI_ICON_SIZE;

const uint8* LargeIconBits();
const uint8* MiniIconBits();
