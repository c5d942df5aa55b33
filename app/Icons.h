// The program's icon: a yellow note with lines of writing and a folded
// corner. The same picture is the note file type's icon, the menu icon of the
// desktop entry and the icon of every window. In the toolkit's B_CMAP8 space
// (one byte per pixel, rows from the top, indices into system_colors(), 255
// transparent) at 32 x 32 (1,024 bytes) and 16 x 16 (256 bytes), hand-drawn;
// at any other size drawn from the shapes of the same picture, and as an SVG
// document. Constant data and pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "SupportDefs.h"

constexpr int32 LARGE_ICON_SIZE = 32;
constexpr int32 MINI_ICON_SIZE = 16;
constexpr int32 LARGE_ICON_BYTES = LARGE_ICON_SIZE * LARGE_ICON_SIZE;
constexpr int32 MINI_ICON_BYTES = MINI_ICON_SIZE * MINI_ICON_SIZE;

const uint8* LargeIconBits();
const uint8* MiniIconBits();

// The icon at `size` x `size` pixels as 32-bit ARGB (alpha in the high byte,
// colours not premultiplied, as _NET_WM_ICON wants them), rows from the top:
// the hand-drawn pictures at 16 and 32, the shapes drawn with anti-aliased
// edges at any other size (1 to 1024). Empty for a size out of range.
std::vector<uint32> NoteIconPixels(int32 size);
// The shapes as an SVG document (the scalable icon), 32 units square.
std::string NoteIconSvg();
