// The note icon, drawn by hand: a yellow note with a few lines of writing and
// its lower right corner folded over, with a soft shadow. Each picture is
// written as rows of characters and turned into B_CMAP8 bytes at compile
// time, so the artwork can be read and edited here:
//   .  transparent          #  outline (dark olive)   y  yellow
//   f  the folded flap      -  lines of writing       s  shadow
#include "app/Icons.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

#include "Bitmap.h"

namespace {

constexpr uint8 PixelOf(char c) {
  switch (c) {
    case '#':
      return 116;  // (102, 102, 0) in the palette's colour cube
    case 'y':
      return 242;  // (255, 255, 0), the cube's yellow
    case 'f':
      return 249;  // the palette's warm pale yellow, for the flap
    case '-':
      return 253;  // a dark grey
    case 's':
      return 250;  // a light grey
    default:
      return B_TRANSPARENT_MAGIC_CMAP8;
  }
}

template <size_t N>
constexpr std::array<uint8, N * N> Pixels(const char* const (&rows)[N]) {
  std::array<uint8, N * N> pixels{};
  for (size_t y = 0; y < N; y++)
    for (size_t x = 0; x < N; x++) pixels[y * N + x] = PixelOf(rows[y][x]);
  return pixels;
}

// clang-format off: the picture, a row a line
constexpr const char* kLargeArt[32] = {
    "................................", ".#############################..",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyy---------------------yyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyy---------------------yyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyy---------------------yyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyy---------------yyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.", ".#yyyyyyyyyyyyyyyyyyy#########s.",
    ".#yyyyyyyyyyyyyyyyyyy#ffffff#ss.", ".#yyy-----------yyyyy#fffff#ss..",
    ".#yyyyyyyyyyyyyyyyyyy#ffff#ss...", ".#yyyyyyyyyyyyyyyyyyy#fff#ss....",
    ".#yyyyyyyyyyyyyyyyyyy#ff#ss.....", ".#yyyyyyyyyyyyyyyyyyy#f#ss......",
    ".#yyyyyyyyyyyyyyyyyyy##ss.......", ".#####################ss........",
    "..sssssssssssssssssssss.........", "................................",
};
// clang-format on

// clang-format off: the picture, a row a line
constexpr const char* kMiniArt[16] = {
    "................", ".#############..", ".#yyyyyyyyyyy#s.", ".#yyyyyyyyyyy#s.",
    ".#y---------y#s.", ".#yyyyyyyyyyy#s.", ".#yyyyyyyyyyy#s.", ".#y---------y#s.",
    ".#yyyyyyyyyyy#s.", ".#yyyyyyy#####s.", ".#y-----y#ff#ss.", ".#yyyyyyy#f#ss..",
    ".#yyyyyyy##ss...", ".#########ss....", "..sssssssss.....", "................",
};
// clang-format on

constexpr std::array<uint8, 1024> kLarge = Pixels(kLargeArt);
constexpr std::array<uint8, 256> kMini = Pixels(kMiniArt);

// The picture as shapes on the 32-unit grid of the large art, painted in
// order, each a convex polygon (clockwise on screen, y down) filled with a
// palette entry: the art's own outline, note, flap and writing, with a true
// diagonal for the fold.
struct Shape {
  char colour;  // as in the art
  int count;
  float points[5][2];
};

constexpr float kFold = 51.0f;         // the fold lies on x + y = 51
constexpr float kInset = 1.41421356f;  // one unit across the diagonal

constexpr Shape kShapes[] = {
    {'s', 5, {{2, 2}, {31, 2}, {31, kFold + 2 - 31}, {kFold + 2 - 31, 31}, {2, 31}}},
    {'#', 5, {{1, 1}, {30, 1}, {30, kFold - 30}, {kFold - 30, 30}, {1, 30}}},
    {'y', 5, {{2, 2}, {29, 2}, {29, kFold - kInset - 29}, {kFold - kInset - 29, 29}, {2, 29}}},
    {'-', 4, {{5, 7}, {26, 7}, {26, 8}, {5, 8}}},
    {'-', 4, {{5, 11}, {26, 11}, {26, 12}, {5, 12}}},
    {'-', 4, {{5, 15}, {26, 15}, {26, 16}, {5, 16}}},
    {'-', 4, {{5, 19}, {20, 19}, {20, 20}, {5, 20}}},
    {'-', 4, {{5, 23}, {16, 23}, {16, 24}, {5, 24}}},
    {'#', 3, {{21, 21}, {kFold - 21, 21}, {21, kFold - 21}}},
    {'f', 3, {{22, 22}, {kFold - kInset - 22, 22}, {22, kFold - kInset - 22}}},
};

bool Inside(const Shape& shape, float x, float y) {
  for (int i = 0; i < shape.count; i++) {
    const float* a = shape.points[i];
    const float* b = shape.points[(i + 1) % shape.count];
    // Clockwise on screen: the inside is on the right of every edge.
    if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) < 0) return false;
  }
  return true;
}

uint32 Argb(uint8 index) {
  if (index == B_TRANSPARENT_MAGIC_CMAP8) return 0;
  const rgb_color& c = system_colors()[index];
  return 0xff000000u | (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
}

}  // namespace

const uint8* LargeIconBits() { return kLarge.data(); }
const uint8* MiniIconBits() { return kMini.data(); }

std::vector<uint32> NoteIconPixels(int32 size) {
  std::vector<uint32> pixels;
  if (size < 1 || size > 1024) return pixels;
  pixels.resize(size_t(size) * size_t(size));
  if (size == LARGE_ICON_SIZE || size == MINI_ICON_SIZE) {
    const uint8* bits = size == LARGE_ICON_SIZE ? LargeIconBits() : MiniIconBits();
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = Argb(bits[i]);
    return pixels;
  }
  // Four by four samples a pixel; each takes the colour of the last shape
  // that covers it. Most pixels lie wholly inside one shape with none above
  // it, or outside all: they take its colour (or none) without sampling, so
  // that the window icons cost well under a millisecond at start.
  constexpr int kSamples = 4;
  constexpr int kShapeCount = int(sizeof(kShapes) / sizeof(kShapes[0]));
  float boxes[kShapeCount][4];  // left, top, right, bottom
  for (int i = 0; i < kShapeCount; i++) {
    const Shape& shape = kShapes[i];
    boxes[i][0] = boxes[i][2] = shape.points[0][0];
    boxes[i][1] = boxes[i][3] = shape.points[0][1];
    for (int k = 1; k < shape.count; k++) {
      boxes[i][0] = std::min(boxes[i][0], shape.points[k][0]);
      boxes[i][1] = std::min(boxes[i][1], shape.points[k][1]);
      boxes[i][2] = std::max(boxes[i][2], shape.points[k][0]);
      boxes[i][3] = std::max(boxes[i][3], shape.points[k][1]);
    }
  }
  uint32 colours[kShapeCount];
  for (int i = 0; i < kShapeCount; i++) colours[i] = Argb(PixelOf(kShapes[i].colour));
  const float unit = 32.0f / float(size);
  for (int32 y = 0; y < size; y++) {
    for (int32 x = 0; x < size; x++) {
      float left = float(x) * unit, top = float(y) * unit;
      float right = left + unit, bottom = top + unit;
      int upper = -1;  // the last shape whose box reaches into the pixel
      for (int i = kShapeCount - 1; i >= 0 && upper < 0; i--)
        if (boxes[i][0] < right && boxes[i][2] > left && boxes[i][1] < bottom && boxes[i][3] > top)
          upper = i;
      if (upper < 0) continue;  // transparent
      const Shape& shape = kShapes[upper];
      // A convex shape holding the pixel's four corners holds all of it.
      if (Inside(shape, left, top) && Inside(shape, right, top) && Inside(shape, left, bottom) &&
          Inside(shape, right, bottom)) {
        pixels[size_t(y) * size_t(size) + size_t(x)] = colours[upper];
        continue;
      }
      uint32 red = 0, green = 0, blue = 0, covered = 0;
      for (int sy = 0; sy < kSamples; sy++) {
        for (int sx = 0; sx < kSamples; sx++) {
          float ux = (float(x) + (float(sx) + 0.5f) / kSamples) * unit;
          float uy = (float(y) + (float(sy) + 0.5f) / kSamples) * unit;
          // The last shape that covers the sample: none above `upper`
          // reaches into the pixel, so the walk starts there, downwards.
          int top = upper;
          while (top >= 0 && !(ux >= boxes[top][0] && ux <= boxes[top][2] && uy >= boxes[top][1] &&
                               uy <= boxes[top][3] && Inside(kShapes[top], ux, uy)))
            top--;
          if (top < 0) continue;
          uint32 c = colours[top];
          red += (c >> 16) & 0xff;
          green += (c >> 8) & 0xff;
          blue += c & 0xff;
          covered++;
        }
      }
      if (covered == 0) continue;
      // Straight colour: the mean of the covered samples; alpha the cover.
      uint32 alpha = (covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples);
      pixels[size_t(y) * size_t(size) + size_t(x)] =
          (alpha << 24) | (((red + covered / 2) / covered) << 16) |
          (((green + covered / 2) / covered) << 8) | ((blue + covered / 2) / covered);
    }
  }
  return pixels;
}

std::string NoteIconSvg() {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
      "viewBox=\"0 0 32 32\">\n";
  char buffer[64];
  for (const Shape& shape : kShapes) {
    uint32 c = Argb(PixelOf(shape.colour));
    std::snprintf(buffer, sizeof(buffer), "  <polygon fill=\"#%06x\" points=\"", c & 0xffffffu);
    svg += buffer;
    for (int i = 0; i < shape.count; i++) {
      std::snprintf(buffer, sizeof(buffer), "%s%g,%g", i ? " " : "", double(shape.points[i][0]),
                    double(shape.points[i][1]));
      svg += buffer;
    }
    svg += "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}
