// Colours and colour spaces.
#pragma once

#include "SupportDefs.h"

// Four bytes: red, green, blue, alpha, in that order (stored raw in records).
struct rgb_color {
  uint8 red;
  uint8 green;
  uint8 blue;
  uint8 alpha;

  bool operator==(const rgb_color& o) const {
    return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
  }
  bool operator!=(const rgb_color& o) const { return !(*this == o); }
};
static_assert(sizeof(rgb_color) == 4);

inline rgb_color make_color(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
  return rgb_color{r, g, b, a};
}

enum color_space : uint32 {
  B_NO_COLOR_SPACE = 0,
  B_CMAP8 = 4,
  B_RGB32 = 8,
  B_RGBA32 = 0x2008,
};

constexpr uint8 B_TRANSPARENT_MAGIC_CMAP8 = 255;
