// The desktop harness itself: an application on its own thread, windows by
// title, views by name, input, Settle, screenshots, a fresh HOME.
#include <gtest/gtest.h>

#include <cairo.h>
#include <stdlib.h>

#include "Desktop.h"

using namespace fqtest;

namespace {

// A press renames the window, which gives the test, waiting on another thread, something it can
// look for by title.
struct Button : BView {
  Button() : BView(BRect(20, 20, 119, 49), "Harness_Button", B_FOLLOW_NONE, B_WILL_DRAW) {
    SetViewColor(0, 0, 200);
  }
  void MouseDown(BPoint) override {
    BWindow* w = Window();
    w->SetTitle("Pressed");
  }
};

}  // namespace

TEST(Harness, RunsAnApplicationAndDrivesItsWindows) {
  // Declared outside the block because it is read again after the desktop has been destroyed.
  std::string home;
  {
    Desktop desk;
    home = desk.Home();
    EXPECT_EQ(std::string(getenv("HOME")), home);
    EXPECT_EQ(desk.SettingsFolder(), home + "/.config/Flipquill");
    std::vector<std::string> seen;
    desk.StartApp(
        [&] {
          return new TestApp([&] {
            auto* w = new BWindow(BRect(200, 150, 399, 249), "Harness", B_TITLED_WINDOW_LOOK,
                                  B_NORMAL_WINDOW_FEEL, 0);
            w->AddChild(new Button);
            w->Show();
          });
        },
        {"flipquill", "word"});
    BWindow* w = desk.WaitForWindow("Harness");
    ASSERT_NE(w, nullptr);
    ViewSpot button = desk.FindView("Harness", "Harness_Button");
    ASSERT_TRUE(button);
    // The view's frame is relative to its window at (200, 150): 20 + 200 and 20 + 150 give the
    // left top, 119 + 200 and 49 + 150 the right bottom.
    EXPECT_EQ(button.screenFrame, BRect(220, 170, 319, 199));
    EXPECT_FALSE(desk.FindView(w, "nothing"));
    // Must come before the pixel and the screenshot, which could otherwise be read while the
    // button is still unpainted.
    ASSERT_TRUE(desk.Settle());
    EXPECT_EQ(desk.ScreenPixel(button.Center()), (rgb_color{0, 0, 200, 255}));
    std::string shot = home + "/shot.png";
    ASSERT_TRUE(desk.SaveScreenshot(shot));
    cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
    EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);

    desk.ClickView(button);
    ASSERT_NE(desk.WaitForWindow("Pressed"), nullptr);
    // The window was renamed, not joined by a second one, so the old title must find nothing.
    EXPECT_EQ(desk.FindWindow("Harness"), nullptr);
    EXPECT_TRUE(desk.QuitApp());
    EXPECT_FALSE(desk.AppRunning());
  }
  EXPECT_FALSE(Desktop::FileExists(home));  // the fresh HOME is gone with the desktop
}
