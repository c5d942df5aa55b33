// The 256-colour palette that B_CMAP8 pixels index (system_colors(), declared
// in Bitmap.h). Our own layout, chosen so that icon artwork can be drawn by
// hand:
//   0 .. 215   a 6 x 6 x 6 colour cube, index = 36 r + 6 g + b, each level
//              one of 0, 51, 102, 153, 204, 255
//   216 .. 247 32 greys from black to white
//   248 .. 254 the note colours (the yellow, magenta, blue, green and red
//              backgrounds), the grey of dialog backgrounds and a dark yellow
//   255        B_TRANSPARENT_MAGIC_CMAP8: transparent (alpha 0)
// Built once, on first use, and never changed: any thread may read it.
#include "Bitmap.h"

namespace {

struct Palette {
  rgb_color colors[256];

  Palette() {
    int index = 0;
    for (int r = 0; r < 6; r++)
      for (int g = 0; g < 6; g++)
        for (int b = 0; b < 6; b++)
          colors[index++] = make_color(uint8(r * 51), uint8(g * 51), uint8(b * 51));
    for (int grey = 0; grey < 32; grey++) {
      uint8 level = uint8((grey * 255 + 15) / 31);
      colors[index++] = make_color(level, level, level);
    }
    const rgb_color extras[] = {
        make_color(250, 250, 0),    // 248: note yellow
        make_color(250, 0, 250),    // 249: note magenta
        make_color(0, 0, 250),      // 250: note blue
        make_color(0, 250, 0),      // 251: note green
        make_color(250, 0, 0),      // 252: note red
        make_color(216, 216, 216),  // 253: dialog grey
        make_color(190, 170, 0),    // 254: dark yellow (shadows on yellow)
    };
    for (const rgb_color& c : extras) colors[index++] = c;
    colors[index++] = make_color(255, 255, 255, 0);  // 255: transparent
  }
};

}  // namespace

const rgb_color* system_colors() {
  static const Palette palette;
  return palette.colors;
}
