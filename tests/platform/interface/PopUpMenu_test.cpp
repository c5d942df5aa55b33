// Pop-up menus as windows on the virtual display: a menu shaped like a note's
// context menu is opened with Go() on its own thread and driven with injected
// pointer and key input only. The tracking rules themselves are covered in
// MenuTracker_test; these check what the windows add: the grab, the cascaded
// submenu window, the choice coming back from Go(), and the windows and the
// grab gone afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Menu.h"
#include "MenuItem.h"
#include "PopUpMenu.h"
#include "WindowPrivate.h"
#include "display/DisplayVirtual.h"
#include "Wait.h"

using fqtest::WaitFor;

namespace {

using display::VirtualDisplay;

// The note's context menu, with plain labels.
BPopUpMenu* MakeMenu() {
  auto* menu = new BPopUpMenu("F2Qmenu", false, false, B_ITEMS_IN_COLUMN);
  menu->AddItem(new BMenuItem("About", new BMessage(B_ABOUT_REQUESTED)));
  menu->AddSeparatorItem();
  menu->AddItem(new BMenuItem("Create child", new BMessage('CCRE')));
  menu->AddItem(new BMenuItem("Close me", new BMessage('CCCH')));
  menu->AddSeparatorItem();
  auto* options = new BMenu("Options", B_ITEMS_IN_COLUMN);
  options->AddItem(new BMenuItem("Print", new BMessage('CPRI')));
  options->AddItem(new BMenuItem("Page Setup", new BMessage('CPSE')));
  options->AddItem(new BMenuItem("Send email", new BMessage('CEMA')));
  options->AddItem(new BMenuItem("Preferences", new BMessage('COPR')));
  menu->AddItem(options);
  menu->AddSeparatorItem();
  menu->AddItem(new BMenuItem("Save & Close All", new BMessage('CCSP')));
  menu->AddItem(new BMenuItem("Close All", new BMessage('CCPR')));
  return menu;
}

constexpr int32 kOptions = 5;

class PopUpMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { display::SetDisplay(&fDisplay); }
  void TearDown() override {
    if (fGo.joinable()) fGo.join();
    delete fMenu;
    // A menu window that deletes itself is still in its destructor, talking
    // to the display, when it leaves the screen: the display may go only
    // once the window has left the live list, at the very end of it.
    EXPECT_TRUE(WaitFor([] { return fq_window::LiveWindows().empty(); }))
        << "a menu window outlived its test";
    display::SetDisplay(nullptr);
  }

  std::vector<VirtualDisplay::WindowInfo> Popups() {
    std::vector<VirtualDisplay::WindowInfo> out;
    for (const auto& w : fDisplay.Windows())
      if (w.popup && w.visible) out.push_back(w);
    return out;
  }

  // Runs Go() on a thread of its own (as a window thread would) and waits
  // until the menu is on screen and holds the grab.
  void Open(BPoint where) {
    fMenu = MakeMenu();
    fGo = std::thread([this, where] {
      fChosen = fMenu->Go(where, false, false, false);
      fReturned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return fDisplay.GrabbingWindow() != display::kNoWindow; }))
        << "the menu never took the pointer grab";
    auto popups = Popups();
    ASSERT_EQ(popups.size(), 1u);
    fRoot = popups[0].frame;
  }

  // Centre of item `index` of the menu `menu` shown at `frame`.
  static BPoint ItemCentre(BMenu* menu, BRect frame, int32 index) {
    BRect item = menu->ItemAt(index)->Frame();
    return BPoint(frame.left + (item.left + item.right) / 2,
                  frame.top + (item.top + item.bottom) / 2);
  }
  BPoint Root(int32 index) { return ItemCentre(fMenu, fRoot, index); }

  // Waits until Go() returned; then no menu window and no grab are left.
  std::string Finish() {
    EXPECT_TRUE(WaitFor([&] { return fReturned.load(); })) << "Go() did not return";
    fGo.join();
    EXPECT_TRUE(WaitFor([&] { return Popups().empty(); }));
    EXPECT_EQ(fDisplay.GrabbingWindow(), display::kNoWindow);
    return fChosen != nullptr ? fChosen->Label() : "(none)";
  }

  VirtualDisplay fDisplay;
  BPopUpMenu* fMenu = nullptr;
  std::thread fGo;
  BMenuItem* fChosen = nullptr;
  std::atomic<bool> fReturned{false};
  BRect fRoot;
};

TEST_F(PopUpMenuTest, PressDragReleaseChoosesTheItemUnderThePointer) {
  BPoint at(200, 150);
  fDisplay.MovePointer(at);
  fDisplay.PressButton(B_SECONDARY_MOUSE_BUTTON);
  Open(at);
  EXPECT_EQ(fRoot.LeftTop(), at);
  fDisplay.MovePointer(Root(2));
  fDisplay.MovePointer(Root(3));
  fDisplay.ReleaseButton(B_SECONDARY_MOUSE_BUTTON);
  EXPECT_EQ(Finish(), "Close me");
}

TEST_F(PopUpMenuTest, ClickThenClickChooses) {
  BPoint at(300, 200);
  fDisplay.MovePointer(at);
  fDisplay.PressButton(B_SECONDARY_MOUSE_BUTTON);
  Open(at);
  fDisplay.ReleaseButton(B_SECONDARY_MOUSE_BUTTON);  // a click: the menu stays
  fDisplay.Click(Root(0));
  EXPECT_EQ(Finish(), "About");
}

TEST_F(PopUpMenuTest, HoverCascadesTheSubmenuAndItsItemIsChosen) {
  BPoint at(100, 100);
  fDisplay.MovePointer(at);
  Open(at);
  fDisplay.MovePointer(Root(kOptions));
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 2; })) << "no submenu window";
  BRect sub;
  for (const auto& w : Popups())
    if (w.frame != fRoot) sub = w.frame;
  // Beside the menu, its first item level with "Options".
  EXPECT_GT(sub.left, fRoot.right - 10);
  EXPECT_NEAR(sub.top + fMenu->SubmenuAt(kOptions)->ItemAt(0)->Frame().top,
              fRoot.top + fMenu->ItemAt(kOptions)->Frame().top, 1);
  // The screenshot of the documentation: the menu with its submenu open.
  fDisplay.MovePointer(ItemCentre(fMenu->SubmenuAt(kOptions), sub, 2));
  if (const char* dir = std::getenv("FLIPQUILL_SHOTS")) {
    ASSERT_TRUE(WaitFor([&] {
      auto w = fDisplay.Info(fDisplay.WindowAt(ItemCentre(fMenu->SubmenuAt(kOptions), sub, 2)));
      return w && w->presents > 1;
    }));
    fDisplay.SaveScreenPNG(std::string(dir) + "/popup-menu.png");
  }
  fDisplay.Click(ItemCentre(fMenu->SubmenuAt(kOptions), sub, 2));
  EXPECT_EQ(Finish(), "Send email");
}

struct KeyCase {
  const char* name;
  std::vector<std::string> keys;
  const char* chosen;
};

class PopUpMenuKeys : public PopUpMenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PopUpMenuKeys, KeysChooseOrClose) {
  BPoint at(400, 300);
  fDisplay.MovePointer(at);
  Open(at);
  for (const std::string& key : GetParam().keys) fDisplay.PressKey(key);
  EXPECT_EQ(Finish(), GetParam().chosen);
}

const std::string kDown(1, char(B_DOWN_ARROW)), kUp(1, char(B_UP_ARROW)),
    kRight(1, char(B_RIGHT_ARROW)), kLeft(1, char(B_LEFT_ARROW)), kEnter(1, char(B_ENTER)),
    kEscape(1, char(B_ESCAPE));

INSTANTIATE_TEST_SUITE_P(
    Cases, PopUpMenuKeys,
    ::testing::Values(
        KeyCase{"DownDownEnter", {kDown, kDown, kEnter}, "Create child"},
        KeyCase{"UpWrapsToTheLast", {kUp, kEnter}, "Close All"},
        KeyCase{"RightEntersTheSubmenu",
                {kDown, kDown, kDown, kDown, kRight, kDown, kEnter},
                "Page Setup"},
        KeyCase{"LeftLeavesTheSubmenu",
                {kUp, kUp, kUp, kRight, kLeft, kDown, kEnter},
                "Save & Close All"},
        KeyCase{"EscapeInSubmenuThenAtTop", {kUp, kUp, kUp, kRight, kEscape, kEscape}, "(none)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopUpMenuTest, ClickOutsideClosesWithoutChoice) {
  BPoint at(100, 100);
  fDisplay.MovePointer(at);
  Open(at);
  fDisplay.Click(BPoint(fRoot.right + 50, fRoot.bottom + 50));
  EXPECT_EQ(Finish(), "(none)");
}

TEST_F(PopUpMenuTest, ClickOnTheSubmenuItemItselfChoosesNothing) {
  BPoint at(100, 100);
  fDisplay.MovePointer(at);
  Open(at);
  fDisplay.Click(Root(kOptions));
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 2; }));
  fDisplay.PressKey(kEscape);  // leaves the submenu
  fDisplay.PressKey(kEscape);  // closes the menu
  EXPECT_EQ(Finish(), "(none)");
}

TEST_F(PopUpMenuTest, StaysInsideTheScreenNearItsCorner) {
  BPoint at(1020, 760);
  fDisplay.MovePointer(at);
  Open(at);
  BRect screen(0, 0, 1023, 767);
  EXPECT_TRUE(screen.Contains(fRoot)) << fRoot.left << "," << fRoot.top;
  // Flipped to the other side of the point on both axes.
  EXPECT_EQ(fRoot.right, at.x);
  EXPECT_EQ(fRoot.bottom, at.y);
  // The submenu opens to the left where the right has no room.
  fDisplay.MovePointer(Root(kOptions));
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 2; }));
  for (const auto& w : Popups()) {
    EXPECT_TRUE(screen.Contains(w.frame));
    if (w.frame != fRoot) {
      EXPECT_LT(w.frame.right, fRoot.left + 10);
    }
  }
  fDisplay.PressKey(kEscape);
  fDisplay.PressKey(kEscape);
  EXPECT_EQ(Finish(), "(none)");
}

TEST_F(PopUpMenuTest, DeliversMessageToTheItemsTarget) {
  struct Target : BLooper {
    void MessageReceived(BMessage* m) override {
      what = m->what;
      index = m->GetInt32("index", -1);
    }
    std::atomic<uint32> what{0};
    std::atomic<int32> index{-2};
  };
  auto* target = new Target;
  target->Run();
  fMenu = MakeMenu();
  fMenu->SetTargetForItems(target);
  BPoint at(100, 100);
  fDisplay.MovePointer(at);
  fGo = std::thread([&] {
    fChosen = fMenu->Go(at, true, false, false);
    fReturned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return fDisplay.GrabbingWindow() != display::kNoWindow; }));
  fDisplay.PressKey(kDown);
  fDisplay.PressKey(kEnter);
  EXPECT_EQ(Finish(), "About");
  ASSERT_TRUE(WaitFor([&] { return target->what.load() == B_ABOUT_REQUESTED; }));
  EXPECT_EQ(target->index.load(), 0);
  if (target->Lock()) target->Quit();
}

TEST_F(PopUpMenuTest, AsyncMenuReturnsAtOnceAndSendsTheChoice) {
  struct Target : BLooper {
    void MessageReceived(BMessage* m) override { what = m->what; }
    std::atomic<uint32> what{0};
  };
  auto* target = new Target;
  target->Run();
  auto* menu = MakeMenu();
  menu->SetTargetForItems(target);
  menu->SetAsyncAutoDestruct(true);
  BPoint at(100, 100);
  fDisplay.MovePointer(at);
  EXPECT_EQ(menu->Go(at, true, false, true), nullptr);
  ASSERT_TRUE(WaitFor([&] { return fDisplay.GrabbingWindow() != display::kNoWindow; }));
  fDisplay.PressKey(kUp);
  fDisplay.PressKey(kEnter);
  ASSERT_TRUE(WaitFor([&] { return target->what.load() == 'CCPR'; }));
  EXPECT_TRUE(WaitFor([&] { return Popups().empty(); }));
  if (target->Lock()) target->Quit();
}

}  // namespace
