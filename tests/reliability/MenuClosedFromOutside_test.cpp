// An open pop-up menu whose windows are closed from outside, the way the end
// of the application's run closes every window left: the menu ends as if the
// user had dismissed it. A synchronous Go() returns null (its thread is not
// left waiting for ever) and the menu opens again afterwards; an asynchronous
// menu that deletes itself does so without a choice. Either way the grab and
// every menu window go, with a submenu open or not.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "AppDefs.h"
#include "Menu.h"
#include "MenuItem.h"
#include "PopUpMenu.h"
#include "WindowPrivate.h"
#include "display/DisplayVirtual.h"
#include "Wait.h"

using fqtest::WaitFor;

namespace {

const std::string kDown(1, char(B_DOWN_ARROW)), kRight(1, char(B_RIGHT_ARROW)),
    kEnter(1, char(B_ENTER));

BPopUpMenu* MakeMenu() {
  auto* menu = new BPopUpMenu("menu", false, false);
  menu->AddItem(new BMenuItem("One", new BMessage('ONE_')));
  auto* sub = new BMenu("More");
  sub->AddItem(new BMenuItem("Two", new BMessage('TWO_')));
  menu->AddItem(sub);
  return menu;
}

class MenuClosedFromOutside : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { display::SetDisplay(&fDisplay); }
  void TearDown() override { display::SetDisplay(nullptr); }

  int VisiblePopups() {
    int n = 0;
    for (const auto& w : fDisplay.Windows()) n += (w.popup && w.visible) ? 1 : 0;
    return n;
  }
  // What the end of a run does with the windows left.
  static void CloseEveryWindow() {
    for (BWindow* w : fq_window::LiveWindows())
      if (w->LockWithTimeout(1000000) == B_OK) w->Quit();
  }
  void OpenSubmenu() {
    if (!GetParam()) return;
    fDisplay.PressKey(kDown);  // "One"
    fDisplay.PressKey(kDown);  // "More"
    fDisplay.PressKey(kRight);
    ASSERT_TRUE(WaitFor([&] { return VisiblePopups() == 2; }, std::chrono::seconds(5)))
        << "the submenu did not open";
  }
  void ExpectAllGone() {
    EXPECT_TRUE(WaitFor([&] { return fq_window::LiveWindows().empty(); }))
        << "a menu window is left";
    EXPECT_EQ(fDisplay.GrabbingWindow(), display::kNoWindow);
    EXPECT_EQ(VisiblePopups(), 0);
  }

  display::VirtualDisplay fDisplay;
};

TEST_P(MenuClosedFromOutside, SynchronousGoReturnsNothingAndTheMenuOpensAgain) {
  BPopUpMenu* menu = MakeMenu();
  std::atomic<bool> returned{false};
  BMenuItem* chosen = reinterpret_cast<BMenuItem*>(1);
  std::thread go([&] {
    chosen = menu->Go(BPoint(100, 100));
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return fDisplay.GrabbingWindow() != display::kNoWindow; }));
  OpenSubmenu();
  CloseEveryWindow();
  ASSERT_TRUE(WaitFor([&] { return returned.load(); })) << "Go() still waits";
  go.join();
  EXPECT_EQ(chosen, nullptr);
  ExpectAllGone();

  // The menu is whole: it opens again, and a choice comes back.
  std::thread again([&] { chosen = menu->Go(BPoint(100, 100)); });
  ASSERT_TRUE(WaitFor([&] { return fDisplay.GrabbingWindow() != display::kNoWindow; }));
  fDisplay.PressKey(kDown);
  fDisplay.PressKey(kEnter);
  again.join();
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen->Label(), "One");
  ExpectAllGone();
  delete menu;
}

TEST_P(MenuClosedFromOutside, AsynchronousMenuDeletesItselfWithoutAChoice) {
  struct Target : BLooper {
    void MessageReceived(BMessage* m) override { got++; }
    std::atomic<int> got{0};
  };
  auto* target = new Target;
  target->Run();
  BPopUpMenu* menu = MakeMenu();
  menu->SetTargetForItems(target);
  menu->SetAsyncAutoDestruct(true);
  EXPECT_EQ(menu->Go(BPoint(100, 100), true, false, true), nullptr);
  ASSERT_TRUE(WaitFor([&] { return fDisplay.GrabbingWindow() != display::kNoWindow; }));
  OpenSubmenu();
  // The target is a looper, not a window: it stays.
  for (BWindow* w : fq_window::LiveWindows())
    if (w->LockWithTimeout(1000000) == B_OK) w->Quit();
  ExpectAllGone();
  EXPECT_EQ(target->got.load(), 0);
  if (target->Lock()) target->Quit();
}

INSTANTIATE_TEST_SUITE_P(Submenu, MenuClosedFromOutside, ::testing::Bool(), [](const auto& info) {
  return info.param ? "SubmenuOpen" : "TopLevelOnly";
});

}  // namespace
