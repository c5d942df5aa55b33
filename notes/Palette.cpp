/*
 * Defines the one shared colour table; reordering its rows changes which colour each index yields.
 */
#include "notes/Palette.h"

const PaletteEntry Tab_Palette[PALETTE_COUNT] = {
    {{0, 0, 0, 0}, {250, 250, 0, 0}},  // yellow
    {{0, 0, 0, 0}, {250, 0, 250, 0}},  // magenta
    {{0, 0, 0, 0}, {0, 0, 250, 0}},    // blue
    {{0, 0, 0, 0}, {0, 250, 0, 0}},    // green
    {{0, 0, 0, 0}, {250, 0, 0, 0}},    // red
};
