// Tab_Palette: the five note colour pairs, text colour then background
// colour. New notes take their background from it in turn, and the note
// window's background command steps through it. Every alpha byte is 0: the
// values are stored in records and compared byte for byte.
#pragma once

#include "GraphicsDefs.h"

struct PaletteEntry {
  rgb_color TextColor;
  rgb_color BackColor;
};
static_assert(sizeof(PaletteEntry) == 8);

constexpr int32 PALETTE_COUNT = 5;
extern const PaletteEntry Tab_Palette[PALETTE_COUNT];
