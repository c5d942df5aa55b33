// BFont: style names, the stored 48-byte value, resolution through
// fontconfig/pango (unknown and damaged families, damaged sizes) and
// measuring on several threads at once.
#include "Font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

BFont Make(const char* family, const char* style, float size) {
  BFont font;
  font.SetFamilyAndStyle(family, style);
  font.SetSize(size);
  return font;
}

TEST(Font, StyleNamesSetWeightSlantAndFace) {
  struct Case {
    const char* style;
    uint16 weight;
    uint8 slant;
    uint16 face;
    const char* nameBack;
  };
  const Case cases[] = {
      {"Book", 400, 0, B_REGULAR_FACE, "Regular"},
      {"Regular", 400, 0, B_REGULAR_FACE, "Regular"},
      {"Bold", 700, 0, B_BOLD_FACE, "Bold"},
      {"Italic", 400, 1, B_ITALIC_FACE, "Italic"},
      {"Bold Italic", 700, 1, B_BOLD_FACE | B_ITALIC_FACE, "Bold Italic"},
      {"Oblique", 400, 2, B_ITALIC_FACE, "Oblique"},
      {"Extra-Bold", 800, 0, B_BOLD_FACE, "ExtraBold"},
      {"Light", 300, 0, B_REGULAR_FACE, "Light"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    BFont font = Make("DejaVu Sans", c.style, 12);
    EXPECT_EQ(font.Weight(), c.weight);
    EXPECT_EQ(font.Slant(), c.slant);
    EXPECT_EQ(font.Face(), c.face);
    std::string family, style;
    font.GetFamilyAndStyle(&family, &style);
    EXPECT_EQ(family, "DejaVu Sans");
    EXPECT_EQ(style, c.nameBack);
  }
}

TEST(Font, SetFaceSwitchesBetweenBoldItalicAndRegular) {
  BFont font = *be_plain_font;
  font.SetFace(B_BOLD_FACE | B_ITALIC_FACE);
  EXPECT_EQ(font.Weight(), 700);
  EXPECT_EQ(font.Slant(), 1);
  font.SetFace(B_REGULAR_FACE);
  EXPECT_EQ(font.Weight(), 400);
  EXPECT_EQ(font.Slant(), 0);
  EXPECT_EQ(font.Face(), B_REGULAR_FACE);
  // Underscore is not a style: it rides along with regular.
  font.SetFace(B_UNDERSCORE_FACE);
  EXPECT_EQ(font.Face(), B_UNDERSCORE_FACE | B_REGULAR_FACE);
}

TEST(Font, SystemFonts) {
  EXPECT_EQ(be_plain_font->Family(), "DejaVu Sans");
  EXPECT_EQ(be_bold_font->Family(), "DejaVu Sans");
  EXPECT_TRUE(be_bold_font->Face() & B_BOLD_FACE);
  EXPECT_EQ(be_fixed_font->Family(), "DejaVu Sans Mono");
  const char* text = "Flipquill notes";
  EXPECT_GT(be_bold_font->StringWidth(text), be_plain_font->StringWidth(text));
  // Fixed: every glyph has the same advance.
  EXPECT_FLOAT_EQ(be_fixed_font->StringWidth("iiiii"), be_fixed_font->StringWidth("MMMMM"));
  EXPECT_NE(be_plain_font->StringWidth("iiiii"), be_plain_font->StringWidth("MMMMM"));
}

TEST(Font, MetricsFollowTheSize) {
  BFont small = Make("DejaVu Sans", "Book", 10), large = Make("DejaVu Sans", "Book", 20);
  font_height hs, hl;
  small.GetHeight(&hs);
  large.GetHeight(&hl);
  EXPECT_GT(hs.ascent, 5);
  EXPECT_GT(hs.descent, 1);
  EXPECT_NEAR(hl.ascent / hs.ascent, 2.0, 0.15);
  EXPECT_NEAR(large.StringWidth("Hello") / small.StringWidth("Hello"), 2.0, 0.1);
  EXPECT_EQ(small.StringWidth(""), 0);
  EXPECT_EQ(small.StringWidth(nullptr), 0);
  EXPECT_EQ(small.StringWidth("Hello", 0), 0);
  EXPECT_FLOAT_EQ(small.StringWidth("Hello world", 5), small.StringWidth("Hello"));
}

TEST(Font, UnknownAndDamagedFamiliesFallBackToTheDefault) {
  float expected = be_plain_font->StringWidth("Sticky notes");
  BFont damaged;
  // A block read from a file: 32 bytes of name without a NUL and not UTF-8.
  char raw[sizeof(BFont)];
  std::memcpy(raw, &damaged, sizeof(raw));
  std::memset(raw, 0xFF, 32);
  std::memcpy(&damaged, raw, sizeof(raw));
  EXPECT_EQ(damaged.Family().size(), 32u);  // never read past the field

  const BFont cases[] = {Make("No Such Family At All", "Book", 12), Make("", "Book", 12),
                         Make("DejaVu Sans, Serif", "Book", 12), damaged};
  for (const BFont& font : cases) {
    SCOPED_TRACE(font.Family());
    EXPECT_FLOAT_EQ(font.StringWidth("Sticky notes"), expected);
    EXPECT_NE(font.PangoDescription().find("DejaVu Sans"), std::string::npos);
  }
  // The stored name is kept: the family may exist where the note goes next.
  EXPECT_EQ(cases[0].Family(), "No Such Family At All");
  // Family names are matched without regard to case.
  EXPECT_FLOAT_EQ(Make("dejavu sans mono", "Book", 12).StringWidth("iiii"),
                  be_fixed_font->StringWidth("iiii"));
  // Each family is looked up by itself, and the answer kept: asked again,
  // in another case, the same; pango's generic names count as installed.
  for (int i = 0; i < 2; i++) {
    EXPECT_NE(Make("DEJAVU SANS MONO", "Book", 12).PangoDescription().find("DEJAVU SANS MONO"),
              std::string::npos);
    EXPECT_NE(Make("Monospace", "Book", 12).PangoDescription().find("Monospace"),
              std::string::npos);
    EXPECT_EQ(Make("no such family at all", "Book", 12).PangoDescription().find("no such"),
              std::string::npos);
  }
}

TEST(Font, LongFamilyNamesAreCutAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 20; i++) name += "\xC3\xA9";  // 40 bytes of 'é'
  BFont font = Make(name.c_str(), "Book", 12);
  std::string stored = font.Family();
  EXPECT_EQ(stored.size(), 30u);  // 31 would split the 16th 'é'
  EXPECT_EQ(stored, name.substr(0, 30));
}

TEST(Font, DamagedSizesNeitherHangNorCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float size;
    float usable;
  };
  const Case cases[] = {{nan, 12},  {1e30f, kMaxUsableFontSize}, {inf, 12},
                        {-inf, 12}, {-5, kMinUsableFontSize},    {0, kMinUsableFontSize},
                        {12, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    BFont font = Make("DejaVu Sans", "Book", c.size);
    EXPECT_EQ(font.UsableSize(), c.usable);
    font_height height;
    font.GetHeight(&height);
    EXPECT_TRUE(std::isfinite(height.ascent) && std::isfinite(height.descent));
    EXPECT_LE(height.ascent + height.descent, 2 * kMaxUsableFontSize);
    float width = font.StringWidth("A long line of a damaged note");
    EXPECT_TRUE(std::isfinite(width));
    EXPECT_GT(width, 0);
  }
  // The stored value is what was set: a size grows without limit, only its
  // use is clamped.
  EXPECT_EQ(Make("DejaVu Sans", "Book", 1e30f).Size(), 1e30f);
}

TEST(Font, EqualityIsByValueAndHoldsForNaNSizes) {
  BFont a = Make("DejaVu Sans", "Bold", 14), b = Make("DejaVu Sans", "Bold", 14);
  EXPECT_EQ(a, b);
  b.SetSize(15);
  EXPECT_NE(a, b);
  BFont n = a;
  n.SetSize(std::numeric_limits<float>::quiet_NaN());
  BFont copy = n;
  EXPECT_EQ(n, copy);  // equal styles must merge even when damaged
}

TEST(Font, ThreadsMeasureAloneAndAlike) {
  const BFont font = Make("DejaVu Serif", "Italic", 17);
  const float expected = font.StringWidth("The quick brown fox");
  std::vector<std::thread> threads;
  std::vector<float> results(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      float last = 0;
      for (int i = 0; i < 50; i++) {
        font_height height;
        font.GetHeight(&height);
        last = font.StringWidth("The quick brown fox");
      }
      results[t] = last;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (float result : results) EXPECT_FLOAT_EQ(result, expected);
}

}  // namespace
