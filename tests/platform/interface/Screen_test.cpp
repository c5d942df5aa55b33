// BScreen: the main screen, the screen a window is on, and a window whose
// monitor is gone.
#include <gtest/gtest.h>

#include "Desktop.h"
#include "Screen.h"
#include "Window.h"

TEST(Screen, FramesComeFromTheDisplaysMonitors) {
  fqtest::Desktop desk;
  EXPECT_EQ(BScreen(B_MAIN_SCREEN_ID).Frame(), BRect(0, 0, 1023, 767));
  desk.Display().SetScreens({BRect(0, 0, 1279, 1023), BRect(1280, 0, 2559, 1023)});
  EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 1279, 1023));
  EXPECT_FALSE(BScreen(screen_id{5}).IsValid());
  EXPECT_EQ(BScreen(screen_id{5}).Frame(), BRect(0, 0, 1279, 1023));

  struct Case {
    BRect window;
    BRect screen;
  };
  const Case cases[] = {
      {BRect(100, 100, 300, 300), BRect(0, 0, 1279, 1023)},
      {BRect(1300, 100, 1500, 300), BRect(1280, 0, 2559, 1023)},
      {BRect(1200, 100, 1500, 300), BRect(1280, 0, 2559, 1023)},  // mostly on the second
      {BRect(3000, 100, 3200, 300), BRect(0, 0, 1279, 1023)},     // monitor unplugged
  };
  for (const Case& c : cases) {
    BWindow w(c.window, "On screen", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    EXPECT_EQ(BScreen(&w).Frame(), c.screen) << c.window.left;
  }
}

TEST(Screen, WithoutADisplayThereIsOneDefaultScreen) {
  display::SetDisplay(nullptr);  // and no X server is tried again
  EXPECT_EQ(BScreen(B_MAIN_SCREEN_ID).Frame(), BRect(0, 0, 1023, 767));
  EXPECT_EQ(current_workspace(), 0);
  EXPECT_EQ(count_workspaces(), 1);
}
