// test-label: app
// Where windows go: the screen test of a frame, random frames inside the
// main screen, centring, and notes too large for any random place.
#include <gtest/gtest.h>

#include <cmath>

#include "ProgramHelpers.h"

using namespace fqtest;

namespace fqapp {
namespace {

// Each test gets its own desktop and running program. The settings are written before the start,
// and SetUp waits for the one note a start without a notes file shows, so Notes(p)[0] exists in
// every test.
class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSettings(d, QuietSettings());
    p = StartProgram(d);
    ASSERT_TRUE(WaitNotes(d, p, 1));
  }
  Desktop d;  // 1024 x 768: (0, 0, 1023, 767)
  Process* p = nullptr;
};

TEST_F(Placement, IsRectValidTestsOnlyTheRightAndBottomEdges) {
  const float nan = std::nanf("");
  struct Case {
    BRect frame;
    bool valid;
  };
  // A right edge of 1023 or a bottom of 767 still passes, while 1040 or 768 fails; negative left
  // and top edges pass. A comparison with NaN is false, so no edge counts as exceeded.
  const Case cases[] = {
      {BRect(100, 100, 240, 180), true},  {BRect(900, 100, 1040, 180), false},
      {BRect(-50, -50, 90, 30), true},    {BRect(100, 700, 240, 768), false},
      {BRect(883, 687, 1023, 767), true}, {BRect(nan, nan, nan, nan), true},
      {BRect(0, 0, INFINITY, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame.left << "," << c.frame.top << "," << c.frame.right
                                    << "," << c.frame.bottom);
    BRect frame = c.frame;
    EXPECT_EQ(OnApp(p, [&] { return p->IsRectValid(&frame, nullptr); }), c.valid);
    EXPECT_EQ(OnApp(p, [&] { return p->IsRectValid(&frame, Notes(p)[0]); }), c.valid);
  }
}

TEST_F(Placement, RandomRectStaysInsideTheScreenWithItsMargin) {
  float minLeft = 1e9, maxLeft = -1e9, minTop = 1e9, maxTop = -1e9;
  OnApp(p, [&] {
    for (int i = 0; i < 2000; i++) {
      BRect r = p->RandomRect(140, 80);
      // A failed ASSERT returns from this lambda only, so OnApp still unlocks the application.
      ASSERT_FLOAT_EQ(r.right - r.left, 140);
      ASSERT_FLOAT_EQ(r.bottom - r.top, 80);
      minLeft = std::min(minLeft, r.left);
      maxLeft = std::max(maxLeft, r.left);
      minTop = std::min(minTop, r.top);
      maxTop = std::max(maxTop, r.top);
    }
  });
  // At left 882 a note 140 wide ends at 1022, and at top 686 one 80 high ends at 766, both inside
  // the screen.
  EXPECT_GE(minLeft, 4);
  EXPECT_LE(maxLeft, 882);
  EXPECT_GE(minTop, 4);
  EXPECT_LE(maxTop, 686);
  EXPECT_GT(maxLeft - minLeft, 500);  // it does spread over the screen
}

TEST_F(Placement, ANoteWithNoRoomForARandomPlaceGoesToTheMargin) {
  struct Case {
    float width, height;
    BRect expected;
  };
  const float nan = std::nanf("");
  // An expected edge of -1 stands for a randomly drawn one; only left and top are compared.
  const Case cases[] = {
      {2000, 80, BRect(4, -1, 2004, -1)},  // top drawn, left at the margin
      {140, 763, BRect(-1, 4, -1, 767)},   // no vertical room (m = 0)
      {3000, 3000, BRect(4, 4, 3004, 3004)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    BRect r = OnApp(p, [&] { return p->RandomRect(c.width, c.height); });
    EXPECT_FLOAT_EQ(r.right - r.left, c.width);
    EXPECT_FLOAT_EQ(r.bottom - r.top, c.height);
    if (c.expected.left >= 0) {
      EXPECT_FLOAT_EQ(r.left, c.expected.left);
    }
    if (c.expected.top >= 0) {
      EXPECT_FLOAT_EQ(r.top, c.expected.top);
    }
  }
  // A size that is not a number neither hangs nor divides by zero.
  BRect r = OnApp(p, [&] { return p->RandomRect(nan, nan); });
  // Right and bottom are not compared here, as a NaN equals nothing.
  EXPECT_FLOAT_EQ(r.left, 4);
  EXPECT_FLOAT_EQ(r.top, 4);
}

TEST_F(Placement, CenterMeCentresOnTheMainScreen) {
  BWindow* window = new BWindow(BRect(200, 200, 500, 500), "Centred", B_TITLED_WINDOW_LOOK,
                                B_NORMAL_WINDOW_FEEL, 0);
  // Quit needs the window locked and also destroys it, so the lock is held to the end and the
  // pointer is dead afterwards.
  window->Lock();
  OnApp(p, [&] { p->CenterMe(window); });
  // The window is 300 wide and high: (1023 - 300) / 2 = 361.5 and (767 - 300) / 2 = 233.5.
  EXPECT_EQ(window->Frame().LeftTop(), BPoint(361.5f, 233.5f));
  window->Quit();
}

}  // namespace
}  // namespace fqapp
