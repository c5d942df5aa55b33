// test-label: app
// The program on a screen of twice the resolution (Xft.dpi 192, scale 2 on
// the virtual display): the context menu, the about box and the note's text
// lines are twice as large as at 96 dpi, a new note is twice as large, and a
// stored frame and the note's stored font size stay what they were. A change
// of the scale while the program runs reaches the open notes.
#include <gtest/gtest.h>

#include <cmath>

#include "Alert.h"
#include "AppDefs.h"
#include "Button.h"
#include "app/MessageCodes.h"
#include "TextView.h"
#include "ProgramHelpers.h"

using namespace fqtest;

namespace fqapp {
namespace {

struct Sizes {
  BRect menu;      // the context menu's frame
  BRect about;     // the about box's frame
  float line = 0;  // the height of the stored note's first text line
  BRect stored;    // the stored note's frame
  float storedFont = 0;
  BRect fresh;  // a new note's frame
};

float LineHeight(Desktop& d, Child* note) {
  return d.OnWindow(note, [&] { return note->TextView->TextHeight(0, 0); });
}

// The program at `scale` with one stored note; what it shows.
Sizes Measure(float scale) {
  Sizes sizes;
  Desktop d;
  d.Display().SetScale(scale);
  ProcessStruct settings = QuietSettings();
  settings.RandomPos = false;
  WriteSettings(d, settings);
  WriteNotes(d, {{Record(BRect(50, 50, 350, 250), 0, 12), "Twice as tall"}});
  Process* p = StartProgram(d);
  EXPECT_TRUE(WaitNotes(d, p, 1));
  Child* note = Notes(p)[0];
  d.Settle();
  sizes.line = LineHeight(d, note);
  sizes.stored = note->Frame();
  sizes.storedFont = InfosOf(d, note).Font.Size();

  // The context menu, opened where a user opens it.
  d.Click(BPoint(100, 100), B_SECONDARY_MOUSE_BUTTON);
  EXPECT_TRUE(
      d.WaitFor([&] { return d.Display().GrabbingWindow() != display::kNoWindow; }, "the menu"));
  if (auto info = d.Display().Info(d.Display().GrabbingWindow())) sizes.menu = info->frame;
  d.Key(B_ESCAPE);
  EXPECT_TRUE(d.WaitFor([&] { return d.Display().GrabbingWindow() == display::kNoWindow; },
                        "the menu gone"));

  p->PostMessage(B_ABOUT_REQUESTED);
  BWindow* about = d.WaitForWindow("About");
  EXPECT_NE(about, nullptr);
  if (about != nullptr) {
    sizes.about = about->Frame();
    auto* alert = static_cast<BAlert*>(about);
    BButton* ok = d.OnWindow(alert, [&] { return alert->ButtonAt(alert->CountButtons() - 1); });
    EXPECT_TRUE(d.WaitFor([&] { return about->Thread() != 0; }, "the about box's thread"));
    d.ClickView(d.FindView(alert, ok->Name()));
    EXPECT_TRUE(d.WaitWindowGone("About"));
  }

  p->PostMessage(MSG_CREATE_CHILD);
  EXPECT_TRUE(WaitNotes(d, p, 2));
  sizes.fresh = Notes(p)[1]->Frame();
  EXPECT_TRUE(d.QuitApp());
  return sizes;
}

// `big` is twice `small`, give or take the rounding of a few measures.
void ExpectTwice(float small, float big, const char* what) {
  EXPECT_NEAR(big, 2 * small, 4) << what << ": " << small << " at 96 dpi, " << big << " at 192";
}

TEST(Scale, MenusAlertsAndTextAreTwiceAsLargeAt192DpiAndStoredFramesStay) {
  Sizes normal = Measure(1);
  Sizes doubled = Measure(2);
  ASSERT_GT(normal.menu.Width(), 50);
  ExpectTwice(normal.menu.Width(), doubled.menu.Width(), "menu width");
  ExpectTwice(normal.menu.Height(), doubled.menu.Height(), "menu height");
  ASSERT_GT(normal.about.Width(), 100);
  ExpectTwice(normal.about.Width(), doubled.about.Width(), "about box width");
  ExpectTwice(normal.about.Height(), doubled.about.Height(), "about box height");
  ASSERT_GT(normal.line, 8);
  ExpectTwice(normal.line, doubled.line, "text line height");

  // Stored frames are screen pixels; the stored font size is the note's own.
  EXPECT_EQ(doubled.stored, BRect(50, 50, 350, 250));
  EXPECT_EQ(doubled.storedFont, 12.0f);
  EXPECT_EQ(normal.storedFont, 12.0f);
  // A new note is 140 x 80 at 96 dpi, twice that at 192.
  EXPECT_EQ(normal.fresh.Width(), 140);
  EXPECT_EQ(normal.fresh.Height(), 80);
  EXPECT_EQ(doubled.fresh.Width(), 280);
  EXPECT_EQ(doubled.fresh.Height(), 160);
}

TEST(Scale, AChangeWhileRunningReachesTheOpenNotes) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(d, {{Record(BRect(50, 50, 350, 250), 0, 12), "Grows"}});
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  Child* note = Notes(p)[0];
  d.Settle();
  float before = LineHeight(d, note);
  BRect textRect = d.OnWindow(note, [&] { return note->TextView->TextRect(); });

  d.Display().SetScale(2);
  ASSERT_TRUE(d.WaitFor([&] { return std::fabs(LineHeight(d, note) - 2 * before) <= 2; },
                        "the note's text laid out at twice the size"));
  BRect after = d.OnWindow(note, [&] { return note->TextView->TextRect(); });
  EXPECT_EQ(after.left, 2 * textRect.left);  // the margin follows too
  EXPECT_EQ(note->Frame(), BRect(50, 50, 350, 250));
  EXPECT_EQ(InfosOf(d, note).Font.Size(), 12.0f);

  d.Display().SetScale(1);
  ASSERT_TRUE(d.WaitFor([&] { return LineHeight(d, note) == before; }, "back at 96 dpi"));
  ASSERT_TRUE(d.QuitApp());
}

}  // namespace
}  // namespace fqapp
