// BAlert on the virtual display: the buttons in their order and widths, the
// text wrapped, the window centred on the main screen, Go() answering the
// pressed button's index (by mouse and by key) and the alert gone afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Alert.h"
#include "AppDefs.h"
#include "Button.h"
#include "Invoker.h"
#include "TextView.h"
#include "WindowPrivate.h"
#include "display/DisplayVirtual.h"
#include "Wait.h"

using fqtest::WaitFor;

namespace {

using display::VirtualDisplay;

// A test hands a new BAlert to Open(), which runs Go() on fGo, injects pointer or key input
// through fDisplay, then calls Answer() to join the thread and get the index. The recorded frames
// and fReturned outlive a round, so a test that opens several alerts has to reset them in between.
// The alert must not be touched once it has been answered; what is needed later is copied
// beforehand.
class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override { display::SetDisplay(&fDisplay); }
  void TearDown() override {
    // The join comes before the display is taken away because Go() uses it, and because destroying
    // a std::thread that is still joinable ends the process.
    if (fGo.joinable()) fGo.join();
    display::SetDisplay(nullptr);
  }

  // Shows `alert` with Go() on a thread of its own and waits until it is on
  // screen; records the screen frames of its buttons.
  void Open(BAlert* alert) {
    // Copied now, since Answer() looks the window up by title when the alert itself is gone.
    std::string title = alert->Title();
    alert->Lock();
    // Frames are read before Go() starts, while the alert can still be locked and used from this
    // thread. They are appended, so index 0 is right only if fButtons was empty.
    for (int32 i = 0; i < alert->CountButtons(); i++) {
      fButtons.push_back(alert->ButtonAt(i)->Frame());
      fLabels.push_back(alert->ButtonAt(i)->Label());
    }
    alert->Unlock();
    // `alert` is captured by value because the parameter ends with Open() while the thread runs
    // on. fAnswer is stored before fReturned, so whoever sees fReturned true also sees the answer.
    fGo = std::thread([this, alert] {
      fAnswer = alert->Go();
      fReturned = true;
    });
    // Visible alone is not enough: a test that reads pixels needs at least one presented picture.
    // A failed ASSERT_ leaves Open() only, not the test that called it.
    ASSERT_TRUE(WaitFor([&] {
      auto w = fDisplay.FindWindow(title);
      return w && w->visible && w->presents > 0;
    })) << "the alert never showed";
    fFrame = fDisplay.FindWindow(title)->frame;
    fTitle = title;
  }

  // Adds the window's origin to the middle of the recorded frame: a button from 10 to 90 in a
  // window whose left is 400 gives x = 400 + 50 = 450. This holds as long as the buttons' parent
  // starts at the window's top left corner.
  BPoint ButtonCentre(int32 index) const {
    BRect b = fButtons[size_t(index)];
    return BPoint(fFrame.left + (b.left + b.right) / 2, fFrame.top + (b.top + b.bottom) / 2);
  }

  // Waits for Go() to return; the alert's window is gone by then.
  int32 Answer() {
    // EXPECT_ rather than ASSERT_, which can't be used in a function that returns a value.
    EXPECT_TRUE(WaitFor([&] { return fReturned.load(); })) << "Go() did not return";
    if (fGo.joinable()) fGo.join();
    auto w = fDisplay.FindWindow(fTitle);
    EXPECT_FALSE(w.has_value()) << "the alert's window is still there";
    return fAnswer;
  }

  // Declared before fGo and so destroyed after it, as members go in reverse order.
  VirtualDisplay fDisplay;
  std::thread fGo;
  // -1 is no button's index, so a Go() that never answered can't match an expected pick.
  std::atomic<int32> fAnswer{-1};
  std::atomic<bool> fReturned{false};
  std::vector<BRect> fButtons;
  std::vector<std::string> fLabels;
  BRect fFrame;
  std::string fTitle;
};

TEST_F(AlertTest, ClickAnswersTheButtonsIndexInTheGivenOrder) {
  // Each pick needs an alert of its own, as the answer closes the window.
  for (int32 pick = 0; pick < 3; pick++) {
    SCOPED_TRACE(pick);
    auto* alert = new BAlert("Print Choice", "Do you want to print :", "This note", "All notes",
                             "Cancel", B_WIDTH_FROM_LABEL, B_INFO_ALERT);
    Open(alert);
    // Left to right in the given order, all on one row.
    EXPECT_LT(fButtons[0].right, fButtons[1].left);
    EXPECT_LT(fButtons[1].right, fButtons[2].left);
    EXPECT_EQ(fButtons[0].top, fButtons[2].top);
    fDisplay.Click(ButtonCentre(pick));
    EXPECT_EQ(Answer(), pick);
    // Open() appends, so without this fButtons[0] would still be the previous alert's button. With
    // fReturned left true, Answer() would skip its timed wait and go straight to the join.
    fButtons.clear();
    fLabels.clear();
    fReturned = false;
  }
}

TEST_F(AlertTest, ButtonWidthRules) {
  struct Case {
    button_width width;
    const char* name;
  };
  for (Case c : {Case{B_WIDTH_AS_USUAL, "usual"}, Case{B_WIDTH_FROM_LABEL, "label"},
                 Case{B_WIDTH_FROM_WIDEST, "widest"}}) {
    SCOPED_TRACE(c.name);
    auto* alert =
        new BAlert("Widths", "Text", "Give me the shortcuts", "OK", nullptr, c.width, B_INFO_ALERT);
    alert->Lock();
    BRect wide = alert->ButtonAt(0)->Frame(), small = alert->ButtonAt(1)->Frame();
    // The bare text width, taken in the button's own font, is the lower bound for the label rule
    // below.
    float labelOK = alert->ButtonAt(1)->StringWidth("OK");
    alert->Unlock();
    switch (c.width) {
      // The minimum holds for the short label, while the long one may still grow past it.
      case B_WIDTH_AS_USUAL:
        EXPECT_GT(wide.Width(), small.Width());
        EXPECT_GE(small.Width(), BButton::kMinimumWidth);
        break;
      case B_WIDTH_FROM_LABEL:
        EXPECT_GT(wide.Width(), small.Width());
        // Here the minimum does not apply, yet the button stays wider than its text, so some
        // padding is left around the label.
        EXPECT_LT(small.Width(), BButton::kMinimumWidth);  // "OK" is narrow
        EXPECT_GT(small.Width(), labelOK);
        break;
      default:
        // B_WIDTH_FROM_WIDEST: "OK" gets the same width as the long label.
        EXPECT_EQ(wide.Width(), small.Width());
        break;
    }
    Open(alert);
    // Enter presses the last button, which is index 1 of the two whatever the width rule.
    fDisplay.PressKey(std::string(1, char(B_ENTER)));
    EXPECT_EQ(Answer(), 1);
    fButtons.clear();
    fReturned = false;
  }
}

TEST_F(AlertTest, LongTextWrapsAndTheAlertIsCentredOnTheMainScreen) {
  // The main screen is the second monitor from the left.
  fDisplay.SetScreens({BRect(1024, 0, 2047, 767), BRect(0, 0, 1023, 767)});
  // The newlines give short lines and an empty one; the loop then adds a single paragraph of 12 *
  // 33 = 396 characters that has no break of its own.
  std::string text = "Flipquill\nSticky notes for the desktop.\n\n";
  for (int i = 0; i < 12; i++) text += "A line long enough to be wrapped ";
  auto* alert = new BAlert("Long", text.c_str(), "Give me the shortcuts", "OK", nullptr,
                           B_WIDTH_FROM_LABEL, B_OFFSET_SPACING, B_INFO_ALERT);
  alert->Lock();
  int32 lines = alert->TextView()->CountLines();
  BRect textFrame = alert->TextView()->Frame();
  float lineHeight = alert->TextView()->LineHeight(0);
  alert->Unlock();
  EXPECT_GT(lines, 1);
  EXPECT_GE(textFrame.Height() + 1, lines * lineHeight - 1);
  Open(alert);
  EXPECT_LT(fButtons[0].top, fFrame.Height());
  EXPECT_GT(fButtons[0].top, textFrame.bottom);
  // In screen coordinates. The exact middle of 1024..2047 is 1535.5 and of 0..767 is 383.5, so the
  // tolerance of 1.5 covers the half pixel and rounding of the window's position.
  float cx = (fFrame.left + fFrame.right) / 2, cy = (fFrame.top + fFrame.bottom) / 2;
  EXPECT_NEAR(cx, 1024 + 512, 1.5);
  EXPECT_NEAR(cy, 384, 1.5);
  // Offset spacing: the first button keeps to the left, the last to the right.
  EXPECT_LT(fButtons[0].left, fFrame.Width() / 3);
  // In thirds of the window: at a width of 300 the first button starts left of 100 and the last
  // ends right of 200.
  EXPECT_GT(fButtons[1].right, fFrame.Width() * 2 / 3);
  // A picture is written only if the variable is set, and before the click, which closes the
  // window.
  if (const char* dir = std::getenv("FLIPQUILL_SHOTS"))
    fDisplay.SaveWindowPNG(fDisplay.FindWindow(fTitle)->id, std::string(dir) + "/alert.png");
  fDisplay.Click(ButtonCentre(0));
  EXPECT_EQ(Answer(), 0);
}

// One row of the key table: the alert to build, the keys in the order they are pressed and the
// zero-based index Go() has to return.
struct KeyCase {
  const char* name;
  int32 buttons;
  int32 escapeShortcut;  // -1: none set
  std::vector<std::string> keys;
  int32 answer;
};

// Joins the fixture with the parameter, so that the TEST_P body can use Open() and Answer().
class AlertKeys : public AlertTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AlertKeys, KeysPressTheRuleButton) {
  const KeyCase& c = GetParam();
  // A null label means no button. One gives "Yes", two "Yes" and "No", three "Yes", "Maybe" and
  // "No", so from two buttons on "No" is the last.
  const char* labels[3] = {"Yes",
                           c.buttons > 2   ? "Maybe"
                           : c.buttons > 1 ? "No"
                                           : nullptr,
                           c.buttons > 2 ? "No" : nullptr};
  auto* alert = new BAlert("Quit", "Are you really sure to close me ?", labels[0], labels[1],
                           labels[2], B_WIDTH_FROM_LABEL, B_STOP_ALERT);
  // Set before Open(), so the shortcut is in place when the first key arrives. Index 0 is a valid
  // choice, hence -1 for none.
  if (c.escapeShortcut >= 0) alert->SetShortcut(c.escapeShortcut, B_ESCAPE);
  Open(alert);
  for (const std::string& key : c.keys) fDisplay.PressKey(key);
  EXPECT_EQ(Answer(), c.answer);
}

const std::string kEnter(1, char(B_ENTER)), kEscape(1, char(B_ESCAPE)), kTab(1, char(B_TAB)),
    kSpace(" ");

// Without a shortcut Escape answers the last index: 0, 1 or 2 for one, two or three buttons. In
// the Tab case the focus starts on button 1, wraps round to 0, and Enter then follows the focus.
// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlertKeys,
    ::testing::Values(KeyCase{"EnterPressesTheLast", 2, -1, {kEnter}, 1},
                      KeyCase{"EscapePressesTheLastNotTheFirst", 2, -1, {kEscape}, 1},
                      KeyCase{"EscapeOnThreeButtons", 3, -1, {kEscape}, 2},
                      KeyCase{"EscapeNamedFirst", 2, 0, {kEscape}, 0},
                      KeyCase{"SpacePressesTheFocusedDefault", 2, -1, {kSpace}, 1},
                      KeyCase{"TabMovesTheFocusThenEnter", 2, -1, {kTab, kEnter}, 0},
                      KeyCase{"SingleButtonEscape", 1, -1, {kEscape}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlertTest, IconFollowsTheType) {
  struct Case {
    alert_type type;
    bool redder;  // the stop icon is red, the info icon blue
  };
  for (Case c : {Case{B_STOP_ALERT, true}, Case{B_INFO_ALERT, false}}) {
    auto* alert = new BAlert(c.redder ? "Stop" : "Info", "Text", "OK", nullptr, nullptr,
                             B_WIDTH_AS_USUAL, c.type);
    Open(alert);
    display::WindowId id = fDisplay.FindWindow(fTitle)->id;
    // The icon is square and has the same margin on the left and at the top, so one number serves
    // for x and y.
    int32 centre = int32(BAlert::kMargin + BAlert::kIconSize / 2);
    // Beside the glyph in the middle of the icon.
    rgb_color px = fDisplay.WindowPixel(id, centre - 9, centre);
    // The gap of 80 keeps a grey or nearly grey pixel, such as plain background, from passing for
    // either colour.
    if (c.redder)
      EXPECT_GT(px.red, px.blue + 80);
    else
      EXPECT_GT(px.blue, px.red + 80);
    fDisplay.PressKey(kEnter);
    EXPECT_EQ(Answer(), 0);
    fButtons.clear();
    fReturned = false;
  }
}

TEST_F(AlertTest, GoBlocksOnlyTheCaller) {
  // Another window goes on handling messages while Go() waits.
  struct Counter : BWindow {
    Counter()
        : BWindow(BRect(10, 10, 109, 109), "Other", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0) {
    }
    void MessageReceived(BMessage* m) override {
      if (m->what == 'ping') pings++;
    }
    // Atomic because the window's thread counts while the test's thread polls.
    std::atomic<int> pings{0};
  };
  auto* other = new Counter;
  other->Show();
  auto* alert = new BAlert("Blocking", "Text", "OK");
  Open(alert);
  other->PostMessage('ping');
  EXPECT_TRUE(WaitFor([&] { return other->pings.load() == 1; }));
  // Checked after the ping has been handled and before any key is pressed, which shows that Go()
  // was still waiting while the other window worked.
  EXPECT_FALSE(fReturned.load());
  fDisplay.PressKey(kEnter);
  EXPECT_EQ(Answer(), 0);
  // Has to happen before TearDown() takes the display away; Quit() is called with the lock held.
  if (other->Lock()) other->Quit();
}

TEST_F(AlertTest, GoWithInvokerSendsWhich) {
  struct Target : BLooper {
    void MessageReceived(BMessage* m) override {
      if (m->what == 'ansr') which = m->GetInt32("which", -1);
    }
    // -2 means no message came, -1 that one came without a "which" field, so the two failures can
    // be told apart.
    std::atomic<int32> which{-2};
  };
  auto* target = new Target;
  target->Run();
  auto* alert = new BAlert("Async", "Text", "One", "Two", "Three");
  // This form returns at once, so the test calls it on its own thread and does without Open() and
  // Answer().
  EXPECT_EQ(alert->Go(new BInvoker(new BMessage('ansr'), target)), B_OK);
  ASSERT_TRUE(WaitFor([&] {
    auto w = fDisplay.FindWindow("Async");
    return w && w->visible;
  }));
  fDisplay.PressKey(kEscape);
  EXPECT_TRUE(WaitFor([&] { return target->which.load() == 2; }));
  EXPECT_TRUE(WaitFor([&] { return !fDisplay.FindWindow("Async").has_value(); }));
  // The alert's thread may still be inside its destructor, talking to the
  // display this test is about to take away: a window leaves the live list
  // only at the very end of its destructor.
  EXPECT_TRUE(WaitFor([&] {
    // The pointer is only compared, never followed, as the alert may already be freed.
    auto live = fq_window::LiveWindows();
    return std::find(live.begin(), live.end(), static_cast<BWindow*>(alert)) == live.end();
  }));
  if (target->Lock()) target->Quit();
}

}  // namespace
