// The note icon, drawn by hand: a yellow note with a few lines of writing and
// its lower right corner folded over, with a soft shadow. Each picture is
// written as rows of characters and turned into B_CMAP8 bytes at compile
// time, so the artwork can be read and edited here:
//   .  transparent          #  outline (dark olive)   y  yellow
//   f  the folded flap      -  lines of writing       s  shadow
#include "app/Icons.h"

#include <array>
#include <cstddef>

#include "Bitmap.h"

namespace {

constexpr uint8 PixelOf(char c) {
  switch (c) {
    case '#': return 116;  // (102, 102, 0) in the palette's colour cube
    case 'y': return 242;  // (255, 255, 0), the cube's yellow
    case 'f': return 249;  // the palette's warm pale yellow, for the flap
    case '-': return 253;  // a dark grey
    case 's': return 250;  // a light grey
    default: return B_TRANSPARENT_MAGIC_CMAP8;
  }
}

template <size_t N>
constexpr std::array<uint8, N * N> Pixels(const char* const (&rows)[N]) {
  std::array<uint8, N * N> pixels{};
  for (size_t y = 0; y < N; y++)
    for (size_t x = 0; x < N; x++) pixels[y * N + x] = PixelOf(rows[y][x]);
  return pixels;
}

constexpr const char* kLargeArt[32] = {
    "................................",
    ".#############################..",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyy---------------------yyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyy---------------------yyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyy---------------------yyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyy---------------yyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyyyyyyyyyy#s.",
    ".#yyyyyyyyyyyyyyyyyyy#########s.",
    ".#yyyyyyyyyyyyyyyyyyy#ffffff#ss.",
    ".#yyy-----------yyyyy#fffff#ss..",
    ".#yyyyyyyyyyyyyyyyyyy#ffff#ss...",
    ".#yyyyyyyyyyyyyyyyyyy#fff#ss....",
    ".#yyyyyyyyyyyyyyyyyyy#ff#ss.....",
    ".#yyyyyyyyyyyyyyyyyyy#f#ss......",
    ".#yyyyyyyyyyyyyyyyyyy##ss.......",
    ".#####################ss........",
    "..sssssssssssssssssssss.........",
    "................................",
};

constexpr const char* kMiniArt[16] = {
    "................",
    ".#############..",
    ".#yyyyyyyyyyy#s.",
    ".#yyyyyyyyyyy#s.",
    ".#y---------y#s.",
    ".#yyyyyyyyyyy#s.",
    ".#yyyyyyyyyyy#s.",
    ".#y---------y#s.",
    ".#yyyyyyyyyyy#s.",
    ".#yyyyyyy#####s.",
    ".#y-----y#ff#ss.",
    ".#yyyyyyy#f#ss..",
    ".#yyyyyyy##ss...",
    ".#########ss....",
    "..sssssssss.....",
    "................",
};

constexpr std::array<uint8, 1024> kLarge = Pixels(kLargeArt);
constexpr std::array<uint8, 256> kMini = Pixels(kMiniArt);

}  // namespace

const uint8* LargeIconBits() { return kLarge.data(); }
const uint8* MiniIconBits() { return kMini.data(); }
