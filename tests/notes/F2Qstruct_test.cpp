// The note record's parts that are not plain numbers: the 48-byte font block
// byte by byte (the layout documented in docs/FILE-FORMATS.md), the palette,
// and yes/no bytes from other people's files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "notes/F2Qstruct.h"
#include "notes/Palette.h"

namespace {

template <typename T>
T At(const unsigned char* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

}  // namespace

TEST(F2Qstruct, FontBlockIsStoredByteForByte) {
  F2Qstruct record{};
  record.Font.SetFamilyAndStyle("DejaVu Serif", "Bold Italic");
  record.Font.SetSize(14.5f);
  unsigned char bytes[96];
  std::memcpy(bytes, &record, sizeof bytes);
  const unsigned char* font = bytes + 40;

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(font)), "DejaVu Serif");
  for (size_t i = std::strlen("DejaVu Serif"); i < 32; i++) EXPECT_EQ(font[i], 0) << i;
  EXPECT_EQ(At<uint16>(font, 32), 700);  // weight
  EXPECT_EQ(font[34], 1);                // slant: italic
  EXPECT_EQ(font[35], 1);                // block version
  EXPECT_EQ(At<float>(font, 36), 14.5f);
  EXPECT_EQ(At<uint16>(font, 40), B_BOLD_FACE | B_ITALIC_FACE);
  EXPECT_EQ(At<uint16>(font, 42), 0);
  EXPECT_EQ(At<float>(font, 44), 90.0f);  // shear: upright

  // A long family is cut to 31 bytes on a character boundary, leaving a NUL.
  BFont longName;
  longName.SetFamilyAndStyle("Ünïcödé Fämïly Nämé Thät Ïs Löng", "Regular");
  EXPECT_LE(longName.Family().size(), 31u);
  EXPECT_EQ(std::string("Ünïcödé Fämïly Nämé Thät Ïs Löng").rfind(longName.Family(), 0), 0u);
}

TEST(F2Qstruct, FontBlockFromAFileIsReadSafely) {
  F2Qstruct record{};
  unsigned char bytes[96];
  std::memset(bytes, 'A', sizeof bytes);  // no NUL anywhere in the family
  float huge = 1e30f;
  std::memcpy(bytes + 40 + 36, &huge, sizeof huge);
  std::memcpy(static_cast<void*>(&record), bytes, sizeof bytes);
  EXPECT_EQ(record.Font.Family(), std::string(32, 'A'));
  EXPECT_LE(record.Font.UsableSize(), kMaxUsableFontSize);
  std::string family, style;
  record.Font.GetFamilyAndStyle(&family, &style);
  EXPECT_EQ(family.size(), 32u);
  EXPECT_FALSE(style.empty());
  // Any non-zero byte is a yes; the byte itself is kept.
  EXPECT_TRUE(record.ValidateQuit);
  EXPECT_EQ(record.ValidateQuit.Raw(), 'A');
  record.ValidateQuit = false;
  EXPECT_EQ(record.ValidateQuit.Raw(), 0);
}

TEST(F2Qstruct, PaletteIsTheFiveColourPairsWithZeroAlpha) {
  const unsigned char expected[PALETTE_COUNT][8] = {
      {0, 0, 0, 0, 250, 250, 0, 0}, {0, 0, 0, 0, 250, 0, 250, 0}, {0, 0, 0, 0, 0, 0, 250, 0},
      {0, 0, 0, 0, 0, 250, 0, 0},   {0, 0, 0, 0, 250, 0, 0, 0},
  };
  for (int i = 0; i < PALETTE_COUNT; i++)
    EXPECT_EQ(std::memcmp(&Tab_Palette[i], expected[i], 8), 0) << "entry " << i;
}
