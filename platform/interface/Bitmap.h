// BBitmap: pixels in memory. B_CMAP8 bitmaps hold one byte per pixel, indices
// into the system palette (system_colors()), with B_TRANSPARENT_MAGIC_CMAP8
// transparent; B_RGBA32 holds 4 bytes per pixel (B, G, R, A in memory).
#pragma once

#include <vector>

#include "InterfaceDefs.h"

class BBitmap {
 public:
  BBitmap(BRect bounds, color_space space);
  ~BBitmap();

  status_t InitCheck() const { return fStatus; }
  BRect Bounds() const { return fBounds; }
  color_space ColorSpace() const { return fSpace; }
  int32 BytesPerRow() const { return fBytesPerRow; }
  int32 BitsLength() const { return int32(fBits.size()); }
  void* Bits() { return fBits.data(); }
  const void* Bits() const { return fBits.data(); }
  // Copies `length` bytes of `data`, in `space`, into the bitmap at `offset`.
  void SetBits(const void* data, int32 length, int32 offset, color_space space);
  // The colour of one pixel, with transparent CMAP8 pixels as alpha 0.
  rgb_color ColorAt(int32 x, int32 y) const;

 private:
  BRect fBounds;
  color_space fSpace;
  int32 fBytesPerRow = 0;
  status_t fStatus = B_NO_INIT;
  std::vector<uint8> fBits;
};

// The 256-colour system palette that B_CMAP8 indices refer to.
const rgb_color* system_colors();
