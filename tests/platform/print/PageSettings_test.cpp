// test-label: print
#include "PageSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>

#include "Message.h"
#include "Pdf.h"

namespace {

// Checks page geometry in points, 72 to the inch, and how a page setup is kept and restored. Paper
// and orientation give the sheet, and the margins are taken off it: Letter less 72 at the left and
// 36 + 18 at top and bottom leaves 540 by 738. PrintableRect gives that area with its corner at
// zero, PrintableOnPaper the same area at its place on the sheet. The later tests hold SetMargins
// and FromMessage to all or nothing, and take the default paper from the locale.
TEST(PageSettings, PrintableRectIsPaperLessMarginsWithOriginAtZero) {
  struct Case {
    PaperSize paper;
    PageOrientation orientation;
    float left, top, right, bottom;
    float width, height;  // expected printable size
  };
  const Case cases[] = {
      {PaperSize::A4, PageOrientation::Portrait, 36, 36, 36, 36, 595.28f - 72, 841.89f - 72},
      {PaperSize::A4, PageOrientation::Landscape, 36, 36, 36, 36, 841.89f - 72, 595.28f - 72},
      {PaperSize::Letter, PageOrientation::Portrait, 72, 36, 0, 18, 612 - 72, 792 - 54},
      {PaperSize::Legal, PageOrientation::Portrait, 0, 0, 0, 0, 612, 1008},
      {PaperSize::A5, PageOrientation::Landscape, 10, 20, 30, 40, 595.28f - 40, 419.53f - 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PageSettings::PaperName(c.paper));
    PageSettings s;
    s.SetPaper(c.paper);
    s.SetOrientation(c.orientation);
    ASSERT_EQ(s.SetMargins(c.left, c.top, c.right, c.bottom), B_OK);
    BRect r = s.PrintableRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // The expected sizes start from paper sizes rounded to two decimals, so they get a tolerance,
    // while the corners must match exactly.
    EXPECT_NEAR(r.Width(), c.width, 0.01);
    EXPECT_NEAR(r.Height(), c.height, 0.01);
    BRect onPaper = s.PrintableOnPaper();
    EXPECT_EQ(onPaper.left, c.left);
    EXPECT_EQ(onPaper.top, c.top);
    EXPECT_NEAR(onPaper.Width(), r.Width(), 0.001);
  }
}

TEST(PageSettings, RefusesMarginsThatLeaveNoPage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float left, top, right, bottom;
  };
  // On A4, 300 + 300 is more than the width of 595.28. The tall cases do leave something, 841.89 -
  // 800 = 41.89 and 841.89 - 770 = 71.89, but less than the smallest page allowed. NaN needs a
  // case of its own because comparisons such as nan < 0 are false.
  const Case refused[] = {
      {-1, 0, 0, 0},  {300, 0, 300, 0}, {0, 400, 0, 400},
      {nan, 0, 0, 0}, {0, inf, 0, 0},   {0, 0, 0, 770},
  };
  PageSettings s;
  s.SetPaper(PaperSize::A4);
  ASSERT_EQ(s.SetMargins(10, 20, 30, 40), B_OK);
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.top << " " << c.right << " " << c.bottom);
    EXPECT_EQ(s.SetMargins(c.left, c.top, c.right, c.bottom), B_BAD_VALUE);
    // Left is the first argument and bottom the last, so margins stored before the refusal would
    // show here.
    EXPECT_EQ(s.LeftMargin(), 10);
    EXPECT_EQ(s.BottomMargin(), 40);
  }
}

TEST(PageSettings, SmallerPaperDropsMarginsThatNoLongerFit) {
  PageSettings s;
  s.SetPaper(PaperSize::Legal);
  ASSERT_EQ(s.SetMargins(0, 400, 0, 450), B_OK);  // 1008 - 850 = 158 left over
  s.SetPaper(PaperSize::A5);                      // 595 - 850 would be negative
  EXPECT_GE(s.PrintableRect().Height(), PageSettings::kMinimumPrintable);
  // The old top margin of 400 is replaced by the default, not trimmed to what would just fit.
  EXPECT_EQ(s.TopMargin(), PageSettings::kDefaultMargin);
}

TEST(PageSettings, SurvivesFlatteningToBytes) {
  PageSettings s;
  s.SetPaper(PaperSize::Letter);
  s.SetOrientation(PageOrientation::Landscape);
  // Four different margins, one with a fraction, would show up two that were swapped or a value
  // cut to a whole number.
  ASSERT_EQ(s.SetMargins(12.5f, 20, 30, 44), B_OK);
  BMessage message;
  s.ToMessage(&message);
  std::string bytes = message.Flatten();
  BMessage rebuilt;
  ASSERT_EQ(rebuilt.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
  PageSettings back;
  // Neither the default paper nor the one sent, so the equality below can come about only if the
  // message sets it.
  back.SetPaper(PaperSize::A5);
  ASSERT_EQ(back.FromMessage(rebuilt), B_OK);
  EXPECT_TRUE(back == s);
  // The paper travels by its name, not as a number.
  EXPECT_EQ(rebuilt.GetString("paper"), "Letter");
}

TEST(PageSettings, RefusesMessagesThatAreNoPageSetup) {
  PageSettings good;
  BMessage base;
  good.ToMessage(&base);
  // Each spoil changes one thing in a message that was good, so the refusal has a single cause.
  // The lambdas capture nothing, which is what lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    void (*spoil)(BMessage*);
  };
  const Case cases[] = {
      {"other code", [](BMessage* m) { m->what = FourCC("abcd"); }},
      {"unknown paper", [](BMessage* m) { m->ReplaceString("paper", "A0"); }},
      {"no paper", [](BMessage* m) { m->RemoveName("paper"); }},
      {"odd orientation", [](BMessage* m) { m->ReplaceInt32("orientation", 7); }},
      {"negative margin", [](BMessage* m) { m->ReplaceFloat("margin_left", -5); }},
      {"margin not a number", [](BMessage* m) { m->ReplaceFloat("margin_top", std::nanf("")); }},
      {"margins wider than paper", [](BMessage* m) { m->ReplaceFloat("margin_right", 5000); }},
      {"margin of the wrong type",
       [](BMessage* m) {
         // The float goes first, since a name in a BMessage holds values of one type.
         m->RemoveName("margin_bottom");
         m->AddInt32("margin_bottom", 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BMessage spoilt = base;
    c.spoil(&spoilt);
    PageSettings s;
    // Paper and margins differ from those in the message, so a setting taken over before the
    // refusal would break the comparison with the copy.
    s.SetPaper(PaperSize::Legal);
    ASSERT_EQ(s.SetMargins(1, 2, 3, 4), B_OK);
    PageSettings before = s;
    EXPECT_EQ(s.FromMessage(spoilt), B_BAD_VALUE);
    EXPECT_TRUE(s == before);
  }
}

TEST(PageSettings, PaperFromLocaleMeasurements) {
  EXPECT_EQ(PageSettings::PaperFromMillimetres(210, 297), PaperSize::A4);
  // Letter is 215.9 by 279.4 mm and the measurements are whole millimetres, so the match has to
  // allow for rounding.
  EXPECT_EQ(PageSettings::PaperFromMillimetres(216, 279), PaperSize::Letter);
  EXPECT_EQ(PageSettings::PaperFromMillimetres(216, 356), PaperSize::Legal);
  EXPECT_EQ(PageSettings::PaperFromMillimetres(148, 210), PaperSize::A5);
  EXPECT_FALSE(PageSettings::PaperFromMillimetres(100, 100).has_value());
}

// The C locale says A4; a US locale (built here into a private folder, as the
// machine may have no locales installed) says Letter.
TEST(PageSettings, DefaultPaperFollowsTheLocale) {
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(PageSettings::LocalePaper(), PaperSize::A4);
  // A new PageSettings takes its paper from the locale too.
  EXPECT_EQ(PageSettings().Paper(), PaperSize::A4);

  fqtest::TempFolder locales;
  fqtest::RunResult made =
      fqtest::Run({"localedef", "-i", "en_US", "-f", "UTF-8", locales / "en_US.UTF-8"});
  if (made.status != 0) GTEST_SKIP() << "localedef cannot build en_US here";
  // LOCPATH makes the C library look for locales in this folder.
  setenv("LOCPATH", locales.Path().c_str(), 1);
  // LC_ALL outranks LC_PAPER, so while it is set the next line would have no effect.
  unsetenv("LC_ALL");
  setenv("LC_PAPER", "en_US.UTF-8", 1);
  EXPECT_EQ(PageSettings::LocalePaper(), PaperSize::Letter);
  // A locale that cannot be loaded gives the same paper as the C locale.
  setenv("LC_PAPER", "no_SUCH.locale", 1);
  EXPECT_EQ(PageSettings::LocalePaper(), PaperSize::A4);
}

}  // namespace
