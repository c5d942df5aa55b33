// BFont: a font description held by value in exactly 48 bytes, so that it can
// be stored raw inside note records and settings and travel between machines.
// Layout (little-endian, see docs/FILE-FORMATS.md):
//   0..31  family name, UTF-8, NUL-padded (a block without a NUL is read as
//          32 bytes of name, never past the field)
//   32..33 uint16 weight (100..900; 400 regular, 700 bold)
//   34     uint8  slant (0 upright, 1 italic, 2 oblique)
//   35     uint8  block version (1)
//   36..39 float32 size in points
//   40..41 uint16 face flags (B_BOLD_FACE, ...)
//   42..43 uint16 reserved, 0
//   44..47 float32 shear in degrees (90 = upright); stored, not used
// The value type lives here with no rendering state; fonts are resolved through
// fontconfig/pango (Font.cpp) each time text is laid out, and an unknown family
// falls back to the default sans face. Sizes are clamped to a sane range when a
// font is used (a damaged block can hold NaN or 1e30).
#pragma once

#include <string>

#include "InterfaceDefs.h"

enum : uint16 {
  B_ITALIC_FACE = 0x0001,
  B_UNDERSCORE_FACE = 0x0002,
  B_NEGATIVE_FACE = 0x0004,
  B_OUTLINED_FACE = 0x0008,
  B_STRIKEOUT_FACE = 0x0010,
  B_BOLD_FACE = 0x0020,
  B_REGULAR_FACE = 0x0040,
};

// Which attributes SetFontAndColor changes.
enum : uint32 {
  B_FONT_FAMILY_AND_STYLE = 0x00000001,
  B_FONT_SIZE = 0x00000002,
  B_FONT_SHEAR = 0x00000004,
  B_FONT_ROTATION = 0x00000008,
  B_FONT_SPACING = 0x00000010,
  B_FONT_ENCODING = 0x00000020,
  B_FONT_FACE = 0x00000040,
  B_FONT_FLAGS = 0x00000080,
  B_FONT_ALL = 0x000000FF,
};

struct font_height {
  float ascent;
  float descent;
  float leading;
};

constexpr float kMinUsableFontSize = 1.0f;
constexpr float kMaxUsableFontSize = 1000.0f;

class BFont {
 public:
  BFont();  // the plain system font
  BFont(const BFont&) = default;
  BFont& operator=(const BFont&) = default;

  // Family name and a style name ("Regular", "Bold", "Italic", "Bold Italic",
  // "Oblique"...). Returns B_OK; the family need not be installed.
  status_t SetFamilyAndStyle(const char* family, const char* style);
  void GetFamilyAndStyle(std::string* family, std::string* style) const;
  std::string Family() const;
  void SetSize(float size) { fSize = size; }
  float Size() const { return fSize; }
  // The size actually used for layout and drawing: clamped, NaN -> 12.
  float UsableSize() const;
  void SetFace(uint16 face);
  uint16 Face() const { return fFace; }
  void SetWeight(uint16 weight) { fWeight = weight; }
  uint16 Weight() const { return fWeight; }
  void SetSlant(uint8 slant) { fSlant = slant; }
  uint8 Slant() const { return fSlant; }
  void SetShear(float shear) { fShear = shear; }
  float Shear() const { return fShear; }

  // Metrics through pango (thread-safe: each thread has its own font map).
  void GetHeight(font_height* height) const;
  float StringWidth(const char* string) const;
  float StringWidth(const char* string, int32 length) const;

  // A pango font description string ("DejaVu Sans Bold 14").
  std::string PangoDescription() const;

  bool operator==(const BFont& other) const;
  bool operator!=(const BFont& other) const { return !(*this == other); }

 private:
  char fFamily[32];
  uint16 fWeight;
  uint8 fSlant;
  uint8 fVersion;
  float fSize;
  uint16 fFace;
  uint16 fReserved;
  float fShear;
};
static_assert(sizeof(BFont) == 48, "the font block is stored raw in 48 bytes");

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

// Makes the process's font map now, which sets pango reading fontconfig's
// configuration and font list on a thread of its own (several milliseconds),
// and returns without waiting for it: a program calls it first thing at
// start, so that the reading runs beside its own start (settings, the
// display, its windows) instead of after it, when the first text is laid out.
// Calling it again, or laying text out later, costs nothing more.
void prepare_fonts();
