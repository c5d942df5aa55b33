// The settings defaults: every field of the defaults list, while the reserved
// bytes keep what they held.
#include <gtest/gtest.h>

#include <cstring>

#include "notes/Palette.h"
#include "settings/ProcessStruct.h"

TEST(ProcessStruct, DefaultsSetEveryFieldButTheReservedBytes) {
  ProcessStruct settings;
  // The 0xAB fill means a field that SetDefaultSettings leaves alone fails its check below, even
  // where the expected value is 0.
  std::memset(static_cast<void*>(&settings), 0xAB, sizeof settings);
  SetDefaultSettings(&settings, BRect(80, 80, 220, 160));

  EXPECT_EQ(settings.Frame, BRect(80, 80, 220, 160));
  EXPECT_EQ(settings.Look, 3u);
  EXPECT_EQ(settings.Feel, 0u);
  EXPECT_EQ(settings.Flags, 0x100u);
  EXPECT_EQ(settings.Workspaces, 0u);
  EXPECT_EQ(settings.ValidateQuit.Raw(), 0);
  // The expected font is a copy, so setting its size to 14 leaves the shared be_bold_font as it
  // was.
  BFont bold = *be_bold_font;
  bold.SetSize(14.0f);
  EXPECT_EQ(settings.Font, bold);
  EXPECT_EQ(settings.Font.Size(), 14.0f);
  EXPECT_EQ(std::memcmp(&settings.TextColor, &Tab_Palette[0].TextColor, 4), 0);
  EXPECT_EQ(std::memcmp(&settings.BackColor, &Tab_Palette[0].BackColor, 4), 0);
  EXPECT_EQ(settings.RandomPos.Raw(), 1);
  EXPECT_EQ(settings.CycleColor.Raw(), 1);
  EXPECT_EQ(settings.AddBody.Raw(), 1);
  EXPECT_EQ(settings.SendNow.Raw(), 0);
  EXPECT_EQ(settings.AddPrintDesc.Raw(), 1);
  EXPECT_EQ(settings.AutoSavePeriod, 60);

  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&settings);
  // These ten bytes (16 to 19, 37 to 39 and 101 to 103) must still hold the fill, so clearing the
  // whole struct before setting its fields would fail here.
  for (size_t offset : {16, 17, 18, 19, 37, 38, 39, 101, 102, 103})
    EXPECT_EQ(bytes[offset], 0xAB) << "reserved byte " << offset;
}
