// BWindow and BView on the virtual display: thread from Show, drawing reaches
// the display, input reaches the view under the pointer.
#include <gtest/gtest.h>

#include <atomic>

#include "AppDefs.h"
#include "View.h"
#include "Window.h"
#include "WindowPrivate.h"
#include "display/DisplayVirtual.h"
#include "platform/app/WaitFor.h"

namespace {

struct Recorder : BView {
  explicit Recorder(BRect frame, const char* name = "rec")
      : BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW) {}
  void Draw(BRect) override {
    SetHighColor(200, 0, 0);
    FillRect(BRect(0, 0, 9, 9));
    draws++;
  }
  void MouseDown(BPoint where) override {
    uint32 buttons = 0;
    BPoint p;
    GetMouse(&p, &buttons, true);
    lastDown = where;
    lastButtons = buttons;
    downs++;
  }
  void KeyDown(const char* bytes, int32 n) override { typed.append(bytes, size_t(n)); }
  std::atomic<int> draws{0};
  std::atomic<int> downs{0};
  BPoint lastDown;
  uint32 lastButtons = 0;
  std::string typed;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { display::SetDisplay(&fDisplay); }
  void TearDown() override { display::SetDisplay(nullptr); }
  display::VirtualDisplay fDisplay;
};

void Close(BWindow* w) {
  if (w->Lock()) w->Quit();
}

}  // namespace

TEST_F(WindowTest, ShowDrawsAndClickReachesView) {
  auto* w = new BWindow(BRect(100, 100, 299, 199), "Smoke", B_TITLED_WINDOW_LOOK,
                        B_NORMAL_WINDOW_FEEL, 0);
  auto* v = new Recorder(BRect(10, 10, 109, 59));
  w->Lock();
  w->AddChild(v);
  w->Unlock();
  w->Show();
  ASSERT_TRUE(WaitFor([&] { return v->draws.load() > 0; }));
  display::WindowId id = w->DisplayId();
  ASSERT_TRUE(WaitFor([&] { return fDisplay.WindowPixel(id, 15, 15).red == 200; }));
  EXPECT_EQ(fDisplay.WindowPixel(id, 25, 25).red, 255);  // view colour: white

  fDisplay.Click(BPoint(100 + 10 + 5, 100 + 10 + 7), B_SECONDARY_MOUSE_BUTTON);
  ASSERT_TRUE(WaitFor([&] { return v->downs.load() == 1; }));
  w->Lock();
  EXPECT_EQ(v->lastDown, BPoint(5, 7));
  EXPECT_EQ(v->lastButtons, uint32(B_SECONDARY_MOUSE_BUTTON));
  v->MakeFocus();
  w->Unlock();
  fDisplay.PressKey("h");
  fDisplay.PressKey("i");
  ASSERT_TRUE(fq_window::SyncWindow(w, 5000000));
  w->Lock();
  EXPECT_EQ(v->typed, "hi");
  w->Unlock();
  Close(w);
}
