// Check boxes, buttons and text controls in a window on the virtual display,
// driven by injected pointer and key input: which input changes the value and
// sends the message, which does not, and preferred sizes from the font.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Button.h"
#include "CheckBox.h"
#include "TextControl.h"
#include "TextView.h"
#include "Window.h"
#include "WindowPrivate.h"
#include "display/DisplayVirtual.h"
#include "Wait.h"

using fqtest::WaitFor;

namespace {

using display::VirtualDisplay;

// One recorded control message. `value` is its "be:value" field, or -1 if it had none, which
// differs from both check box states.
struct Sent {
  uint32 what;
  int32 value;
};

// A dialog-like window that records every control message it gets.
class Dialog : public BWindow {
 public:
  Dialog()
      : BWindow(BRect(100, 100, 499, 299), "Dialog", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                B_NOT_RESIZABLE) {
    // The views are built under the window's lock, and the window is shown later by the fixture.
    // The order of the AddChild() calls, box, field, ok, is also the order in which Tab moves the
    // focus.
    Lock();
    back = new BView(Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    back->SetViewColor(216, 216, 216, 0);
    AddChild(back);
    // The zero right and bottom are placeholders: the rectangle only gives the position, and
    // ResizeToPreferred() sets the size.
    box = new BCheckBox(BRect(10, 10, 0, 0), "box", "Notes appear randomly", new BMessage('BOX_'),
                        B_FOLLOW_LEFT, B_WILL_DRAW | B_NAVIGABLE);
    back->AddChild(box);
    box->ResizeToPreferred();
    field = new BTextControl(BRect(10, 50, 0, 0), "field", "AutoSave :", "0", new BMessage('PRAS'),
                             B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE);
    back->AddChild(field);
    field->ResizeToPreferred();
    float w, h;
    field->GetPreferredSize(&w, &h);
    // Only the height is taken from the font. The fixed width leaves the entry enough room behind
    // the label for the tests to click 40 pixels into it.
    field->ResizeTo(250, h);
    ok = new BButton(BRect(10, 120, 80, 140), "ok", "OK", new BMessage('PROK'),
                     B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    back->AddChild(ok);
    Unlock();
  }

  // Runs on the window's thread, while Take() runs on the test's, so both go through the mutex.
  // The controls' messages end here; the rest go on to BWindow.
  void MessageReceived(BMessage* m) override {
    if (m->what == 'BOX_' || m->what == 'PRAS' || m->what == 'PROK') {
      std::lock_guard<std::mutex> l(lock);
      sent.push_back(Sent{m->what, m->GetInt32("be:value", -1)});
      return;
    }
    BWindow::MessageReceived(m);
  }

  // The swap empties the record, so a call returns what came in since the previous one. Call
  // Sync() first, or a message still on its way is missed.
  std::vector<Sent> Take() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<Sent> out;
    out.swap(sent);
    return out;
  }

  BView* back;
  BCheckBox* box;
  BTextControl* field;
  BButton* ok;
  // Guards `sent` alone and is separate from the window's own Lock().
  std::mutex lock;
  std::vector<Sent> sent;
};

// Input goes in through fDisplay and is handled on the window's thread, so a test injects, calls
// Sync(), and only then looks at the controls with Read() or at the messages with Take().
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display must be in place before the window is created, and TearDown() goes the other way
    // round: first the window, then the display.
    display::SetDisplay(&fDisplay);
    fWindow = new Dialog;
    fWindow->Show();
    // Input aimed at a window that is not yet on screen would find no target, so the first
    // presented picture is awaited.
    ASSERT_TRUE(WaitFor([&] {
      auto w = fDisplay.FindWindow("Dialog");
      return w && w->presents > 0;
    }));
    fOrigin = fWindow->Frame().LeftTop();
  }
  void TearDown() override {
    if (fWindow->Lock()) fWindow->Quit();
    display::SetDisplay(nullptr);
  }

  // A point of `view` (its own coordinates) on the screen.
  BPoint OnScreen(BView* view, BPoint p) {
    // The conversion depends on the positions of the view and the window, so it is done under the
    // lock.
    fWindow->Lock();
    BPoint s = view->ConvertToScreen(p);
    fWindow->Unlock();
    return s;
  }
  BPoint Centre(BView* view) {
    fWindow->Lock();
    BRect b = view->Bounds();
    // Released here because OnScreen() takes the lock for itself.
    fWindow->Unlock();
    return OnScreen(view, BPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2));
  }
  // Twice: a message that handling the input posts to the window is handled
  // before the second marker.
  void Sync() {
    // A failed ASSERT_ returns from Sync() only; the calling test goes on.
    ASSERT_TRUE(fq_window::SyncWindow(fWindow, 5000000));
    ASSERT_TRUE(fq_window::SyncWindow(fWindow, 5000000));
  }
  // Runs `f` under the window's lock and returns its result by value. T has to be named in the
  // call, as it can't be deduced from a lambda. For text use std::string, so that the copy is made
  // before the lock is released.
  template <typename T>
  T Read(std::function<T()> f) {
    fWindow->Lock();
    T value = f();
    fWindow->Unlock();
    return value;
  }
  // Gives the focus directly, so that a key test does not depend on a click or on Tab.
  void Focus(BView* view) {
    fWindow->Lock();
    view->MakeFocus(true);
    fWindow->Unlock();
  }

  VirtualDisplay fDisplay;
  Dialog* fWindow = nullptr;
  BPoint fOrigin;
};

const std::string kEnter(1, char(B_ENTER)), kTab(1, char(B_TAB)), kBackspace(1, char(B_BACKSPACE));

TEST_F(ControlTest, CheckBoxTogglesOnClickAndSpaceOnly) {
  BCheckBox* box = fWindow->box;
  fDisplay.Click(Centre(box));
  Sync();
  EXPECT_EQ(Read<int32>([&] { return box->Value(); }), B_CONTROL_ON);
  // Pressed inside, released outside: no change.
  fDisplay.Drag(Centre(box), OnScreen(box, BPoint(-30, -30)));
  Sync();
  EXPECT_EQ(Read<int32>([&] { return box->Value(); }), B_CONTROL_ON);
  // Keys go to the focused view, so the box needs the focus before the space.
  Focus(box);
  fDisplay.PressKey(" ");
  Sync();
  EXPECT_EQ(Read<int32>([&] { return box->Value(); }), B_CONTROL_OFF);
  fDisplay.PressKey("x");  // other keys do nothing
  Sync();
  auto sent = fWindow->Take();
  // Four inputs but two messages: the click and the space count, the drag that ended outside and
  // the "x" do not. Each message carries the value after the toggle.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].what, uint32('BOX_'));
  EXPECT_EQ(sent[0].value, B_CONTROL_ON);
  EXPECT_EQ(sent[1].value, B_CONTROL_OFF);
  // Set by the program: no message.
  fWindow->Lock();
  // Changes the value from off to on, so a message sent on any change would show up here.
  box->SetValue(1);
  fWindow->Unlock();
  Sync();
  EXPECT_TRUE(fWindow->Take().empty());
}

// Pixels of the focus mark's colour inside `view` as presented.
int32 FocusPixels(VirtualDisplay& display, BWindow* window, BView* view) {
  // Only the geometry needs the lock; the pixels come from the display. They are those last
  // presented and may lag behind a focus change, so callers poll with WaitFor().
  window->Lock();
  BRect r = view->ConvertToWindow(view->Bounds());
  window->Unlock();
  int32 n = 0;
  // Both ends are included, as a BRect contains its right column and bottom row.
  for (int32 y = int32(r.top); y <= int32(r.bottom); y++)
    for (int32 x = int32(r.left); x <= int32(r.right); x++) {
      rgb_color c = display.WindowPixel(window->DisplayId(), x, y);
      // An exact match, so pixels blended with the background at an edge are not counted.
      if (c.red == 40 && c.green == 100 && c.blue == 200) n++;
    }
  return n;
}

TEST_F(ControlTest, FocusMarkFollowsTabNavigation) {
  Focus(fWindow->box);
  // Asserted first: the later wait for zero pixels would mean nothing if the mark had never been
  // drawn.
  ASSERT_TRUE(WaitFor([&] { return FocusPixels(fDisplay, fWindow, fWindow->box) > 0; }));
  fDisplay.PressKey(kTab);  // on to the text field
  EXPECT_TRUE(WaitFor([&] { return FocusPixels(fDisplay, fWindow, fWindow->box) == 0; }))
      << "the check box still shows the focus";
  EXPECT_TRUE(WaitFor([&] { return FocusPixels(fDisplay, fWindow, fWindow->field) > 0; }));
  fDisplay.PressKey(kTab);  // on to the button
  // The old mark has to go as well as the new one appear, so a view that isn't redrawn on losing
  // the focus is caught.
  EXPECT_TRUE(WaitFor([&] { return FocusPixels(fDisplay, fWindow, fWindow->field) == 0; }));
  EXPECT_TRUE(WaitFor([&] { return FocusPixels(fDisplay, fWindow, fWindow->ok) > 0; }));
}

TEST_F(ControlTest, ButtonSendsOnReleaseInsideAndOnSpace) {
  BButton* ok = fWindow->ok;
  // The button starts at x 10 in the window and is 20 high, so (-20, 60) lies 40 below its bottom
  // edge and, at x -10, even outside the window. The button must still learn of the release and
  // send nothing.
  fDisplay.Drag(Centre(ok), OnScreen(ok, BPoint(-20, 60)));  // let go outside
  Sync();
  EXPECT_TRUE(fWindow->Take().empty());
  fDisplay.Click(Centre(ok));
  // Makes sure the space reaches the button, whatever the click did to the focus.
  Focus(ok);
  fDisplay.PressKey(" ");
  Sync();
  auto sent = fWindow->Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].what, uint32('PROK'));
  EXPECT_EQ(sent[1].what, uint32('PROK'));
}

TEST_F(ControlTest, TextControlSendsWhenAnEditIsCommitted) {
  BTextControl* field = fWindow->field;
  // Clicking the entry focuses it; typing edits it.
  fDisplay.Click(OnScreen(field->TextView(), BPoint(40, 5)));
  Sync();
  EXPECT_TRUE(Read<bool>([&] { return field->TextView()->IsFocus(); }));
  fWindow->Lock();
  // With the initial "0" selected, the first key replaces it; otherwise the text would not come
  // out as "-5".
  field->TextView()->SelectAll();
  fWindow->Unlock();
  fDisplay.PressKey("-");
  fDisplay.PressKey("5");
  Sync();
  EXPECT_TRUE(fWindow->Take().empty()) << "typing alone commits nothing";
  EXPECT_EQ(Read<std::string>([&] { return std::string(field->Text()); }), "-5");
  fDisplay.PressKey(kEnter);  // Enter commits and inserts no line break
  Sync();
  // Enter sends one message for the whole edit, not one for each typed character.
  EXPECT_EQ(fWindow->Take().size(), 1u);
  EXPECT_EQ(Read<std::string>([&] { return std::string(field->Text()); }), "-5");
  // Focus leaving without a change since the commit: nothing.
  fDisplay.PressKey(kTab);
  Sync();
  // Enter has already committed "-5", so leaving the field must not send it a second time.
  EXPECT_TRUE(fWindow->Take().empty());
  // Back in, change, Tab out: committed.
  fDisplay.PressKey(kTab, B_SHIFT_KEY);
  Sync();
  // Asserted because without the focus the Backspace would go to another view and the checks below
  // would mislead.
  ASSERT_TRUE(Read<bool>([&] { return field->TextView()->IsFocus(); }));
  fDisplay.PressKey(kBackspace);
  fDisplay.PressKey(kTab);
  Sync();
  auto sent = fWindow->Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].what, uint32('PRAS'));
  // Backspace took one character off the end of "-5", so the text committed by Tab differs from
  // the last commit.
  EXPECT_EQ(Read<std::string>([&] { return std::string(field->Text()); }), "-");
  // SetText is no edit of the user's.
  fWindow->Lock();
  field->SetText("60");
  field->MakeFocus(true);
  // Losing the focus is what commits a pending edit, so if SetText() counted as one, "60" would be
  // sent here.
  field->MakeFocus(false);
  fWindow->Unlock();
  Sync();
  EXPECT_TRUE(fWindow->Take().empty());
}

TEST_F(ControlTest, DividerPlacesTheEntry) {
  BTextControl* field = fWindow->field;
  fWindow->Lock();
  float labelWidth = field->StringWidth(field->Label());
  EXPECT_GE(field->Divider(), labelWidth);  // the default leaves the label its room
  field->SetDivider(120);
  // Read after SetDivider(), which moves the entry.
  BRect entry = field->TextView()->Frame();
  BRect bounds = field->Bounds();
  fWindow->Unlock();
  // The entry starts at the divider with a gap of less than 6. On the right it ends less than 6
  // short of the field's edge: with bounds ending at 250, between 244 and 250.
  EXPECT_GE(entry.left, 120);
  EXPECT_LT(entry.left, 126);
  EXPECT_LE(entry.right, bounds.right);
  EXPECT_GT(entry.right, bounds.right - 6);
}

TEST_F(ControlTest, PreferredSizesFollowTheFont) {
  fWindow->Lock();
  // No message is needed, as these boxes are measured and never clicked.
  auto* shortBox = new BCheckBox(BRect(0, 0, 0, 0), "s", "Short", nullptr);
  auto* longBox = new BCheckBox(BRect(0, 0, 0, 0), "l", "Short and a good deal longer", nullptr);
  fWindow->back->AddChild(shortBox);
  fWindow->back->AddChild(longBox);
  float ws, hs, wl, hl;
  shortBox->GetPreferredSize(&ws, &hs);
  longBox->GetPreferredSize(&wl, &hl);
  // Whatever a check box adds to its label is the same for both and cancels out: labels of 40 and
  // 160 must give preferred widths 120 apart. The tolerance of 2 is for rounding.
  float extra =
      longBox->StringWidth("Short and a good deal longer") - shortBox->StringWidth("Short");
  font_height fh;
  shortBox->GetFontHeight(&fh);
  BFont big(*be_plain_font);
  big.SetSize(24);
  // Comes after wl and hl were taken, since the same box is measured again in the larger font.
  longBox->SetFont(&big);
  float wb, hb;
  longBox->GetPreferredSize(&wb, &hb);
  auto* button = new BButton(BRect(0, 0, 0, 0), "b", "A rather long button label", nullptr);
  fWindow->back->AddChild(button);
  float bw, bh;
  button->GetPreferredSize(&bw, &bh);
  float labelWidth = button->StringWidth("A rather long button label");
  // The measurements are plain floats by now, so the checks need no lock.
  fWindow->Unlock();
  EXPECT_NEAR(wl - ws, extra, 2);
  // The height comes from the font and not from the label's length.
  EXPECT_EQ(hs, hl);
  EXPECT_GE(hs, fh.ascent + fh.descent);
  EXPECT_GT(wb, wl);
  EXPECT_GT(hb, hl);
  EXPECT_GT(bw, labelWidth);
  EXPECT_GE(bh, fh.ascent + fh.descent);
}

}  // namespace
