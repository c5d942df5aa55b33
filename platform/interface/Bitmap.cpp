// BBitmap: pixels in memory, and the 256-colour system palette.
#include "Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Palette {
  rgb_color colors[256];
  Palette() {
    // 0..31: greys from black to white.
    for (int i = 0; i < 32; i++) {
      // Adding 15 before dividing by 31 rounds to the nearest level: step 16 gives 4095 / 31 =
      // 132, and step 31 gives exactly 255.
      uint8 v = uint8((i * 255 + 15) / 31);
      colors[i] = rgb_color{v, v, v, 255};
    }
    // 32..247: the 6 x 6 x 6 colour cube, index 32 + 36 r + 6 g + b.
    for (int r = 0; r < 6; r++)
      for (int g = 0; g < 6; g++)
        for (int b = 0; b < 6; b++)
          colors[32 + 36 * r + 6 * g + b] =
              rgb_color{uint8(r * 51), uint8(g * 51), uint8(b * 51), 255};
    // 248..254: the toolkit's own greys and two warm tints.
    const rgb_color extra[7] = {{216, 216, 216, 255}, {255, 240, 140, 255}, {184, 184, 184, 255},
                                {152, 152, 152, 255}, {255, 203, 0, 255},   {96, 96, 96, 255},
                                {240, 240, 240, 255}};
    for (int i = 0; i < 7; i++) colors[248 + i] = extra[i];
    // The one entry with alpha 0. ColorAt() and SetBits() carry that alpha through, which is how
    // transparent pixels survive.
    colors[B_TRANSPARENT_MAGIC_CMAP8] = rgb_color{255, 255, 255, 0};
  }
};

// Built on first use and kept until the program ends, so pointers from system_colors() stay valid.
const Palette& ThePalette() {
  static const Palette palette;
  return palette;
}

int32 BytesPerPixel(color_space space) {
  switch (space) {
    case B_CMAP8:
      return 1;
    case B_RGB32:
    case B_RGBA32:
      return 4;
    default:
      // Zero marks a colour space that BBitmap can't hold; the constructor then fails with
      // B_BAD_VALUE.
      return 0;
  }
}

}  // namespace

const rgb_color* system_colors() { return ThePalette().colors; }

// On failure the buffer stays empty and fStatus tells why, so callers should look at InitCheck()
// before using Bits().
BBitmap::BBitmap(BRect bounds, color_space space) : fBounds(bounds), fSpace(space) {
  int32 bpp = BytesPerPixel(space);
  if (bpp == 0 || !bounds.IsValid() || !std::isfinite(bounds.Width()) ||
      !std::isfinite(bounds.Height())) {
    fStatus = B_BAD_VALUE;
    return;
  }
  // Computed in double, so huge bounds can't overflow an integer before the limit below is tested.
  double width = std::floor(bounds.Width()) + 1, height = std::floor(bounds.Height()) + 1;
  // Refuse sizes no icon or screen needs rather than trying to allocate them.
  if (width * height * bpp > 256.0 * 1024 * 1024) {
    fStatus = B_NO_MEMORY;
    return;
  }
  // Rows are padded to 4 bytes.
  fBytesPerRow = (int32(width) * bpp + 3) & ~3;
  fBits.assign(size_t(fBytesPerRow) * size_t(height), 0);
  fStatus = B_OK;
}

BBitmap::~BBitmap() = default;

void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space space) {
  if (fStatus != B_OK || data == nullptr || length <= 0 || offset < 0) return;
  if (offset >= BitsLength()) return;
  const auto* in = static_cast<const uint8*>(data);
  // Four-byte formats are copied as they are. The fourth byte matters only in B_RGBA32, as
  // ColorAt() reports 255 for B_RGB32.
  if (space == fSpace || (BytesPerPixel(space) == 4 && BytesPerPixel(fSpace) == 4)) {
    int32 n = std::min(length, BitsLength() - offset);
    std::memcpy(fBits.data() + offset, in, size_t(n));
    return;
  }
  if (space == B_CMAP8 && BytesPerPixel(fSpace) == 4) {
    // Palette indices into a true-colour bitmap: B, G, R, A per pixel.
    const rgb_color* palette = system_colors();
    // `length` counts source pixels but `offset` counts destination bytes: with offset 8, index 2
    // lands in bytes 16 to 19. Row padding in the source is not skipped.
    for (int32 i = 0; i < length; i++) {
      size_t at = size_t(offset) + size_t(i) * 4;
      if (at + 4 > fBits.size()) break;
      rgb_color c = palette[in[i]];
      fBits[at] = c.blue;
      fBits[at + 1] = c.green;
      fBits[at + 2] = c.red;
      fBits[at + 3] = c.alpha;
    }
  }
}

// x and y count pixels from the bitmap's first one, whatever the left and top of its bounds.
rgb_color BBitmap::ColorAt(int32 x, int32 y) const {
  if (fStatus != B_OK || x < 0 || y < 0) return rgb_color{0, 0, 0, 0};
  int32 bpp = BytesPerPixel(fSpace);
  size_t at = size_t(y) * size_t(fBytesPerRow) + size_t(x) * size_t(bpp);
  if (x * bpp >= fBytesPerRow || at + size_t(bpp) > fBits.size()) return rgb_color{0, 0, 0, 0};
  if (fSpace == B_CMAP8) return system_colors()[fBits[at]];
  uint8 alpha = fSpace == B_RGBA32 ? fBits[at + 3] : 255;
  return rgb_color{fBits[at + 2], fBits[at + 1], fBits[at], alpha};
}
