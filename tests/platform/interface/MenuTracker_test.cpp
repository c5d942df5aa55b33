// The pop-up menu's input rules and placement, without windows: a menu shaped
// like a note's context menu (items, separators, a submenu in the middle) is
// driven with pointer and key sequences.
#include "MenuTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterfaceDefs.h"

namespace {

constexpr float kWidth = 160;
constexpr float kItemHeight = 24;
constexpr float kSeparatorHeight = 9;
constexpr float kPad = 4;
// Edges are inclusive, as in every BRect here: this screen is 1024 by 768.
const BRect kScreen(0, 0, 1023, 767);

// 'i' item, 's' separator, 'm' submenu, 'd' disabled item.
MenuTracker::Content Column(const std::string& shape) {
  // Stacks the items from the top padding down, in coordinates relative to the menu. Frames
  // include their last pixel, hence the - 1: a first item covers 4 to 27 and the next one starts
  // at 28.
  MenuTracker::Content c;
  float y = kPad;
  for (char kind : shape) {
    MenuTracker::Item item;
    float h = kind == 's' ? kSeparatorHeight : kItemHeight;
    item.frame = BRect(1, y, kWidth - 2, y + h - 1);
    item.separator = kind == 's';
    item.submenu = kind == 'm';
    item.enabled = kind != 'd';
    c.items.push_back(item);
    y += h;
  }
  c.width = kWidth;
  // y already holds the top padding, so only the bottom one is added. kRoot has six items of 24
  // and three separators of 9, which makes 171 + 8 = 179.
  c.height = y + kPad;
  c.firstItemTop = kPad;
  return c;
}

// About, -, Create child, Close me, -, Options >, -, Save & Close All, Close All
const std::string kRoot = "isiismsii";
// Print, Page Setup, Send email (disabled here), Preferences
const std::string kOptions = "iidi";
// Separators count as items: in kRoot the 'm' stands at index 5, and the last item is 8.
constexpr int32 kOptionsIndex = 5;

// A tracker showing kRoot, plus the button state that Play passes along with each pointer event.
// The callback gives the kOptions column for whichever item asks for a submenu.
struct Fixture {
  BPoint open{100, 100};
  uint32 buttons;
  MenuTracker tracker;
  explicit Fixture(bool held, BPoint where = BPoint(100, 100), BRect screen = kScreen)
      : open(where),
        buttons(held ? uint32(B_PRIMARY_MOUSE_BUTTON) : 0u),
        tracker(screen, where, Column(kRoot), held,
                [](int32 level, int32 index) { return Column(kOptions); }) {}

  // Centre of item `index` of level `level`, in screen coordinates.
  BPoint At(int32 level, int32 index) const {
    // The level must be open at the time of the call, so a submenu's items can be aimed at only
    // after an earlier step has opened it.
    const auto& l = tracker.LevelAt(level);
    BRect f = l.content.items[size_t(index)].frame;
    // Item frames are relative to their level. With the menu at (100, 100), item 2 spans 1 to 158
    // across and 37 to 60 down, so its centre is (179.5, 148.5).
    return BPoint(l.frame.left + (f.left + f.right) / 2, l.frame.top + (f.top + f.bottom) / 2);
  }
};

enum class Op { Move, Press, Release, Key };
struct Step {
  Op op;
  int32 level = 0;  // Move/Press/Release target: item `index` of `level`,
  int32 index = 0;  // or index -1 = a point outside the menu, -2 = the open point
  uint8 key = 0;
};
Step MoveTo(int32 level, int32 index) { return {Op::Move, level, index}; }
Step Press(int32 level, int32 index) { return {Op::Press, level, index}; }
Step Release(int32 level, int32 index) { return {Op::Release, level, index}; }
Step Key(uint8 key) { return {Op::Key, 0, 0, key}; }

struct Case {
  const char* name;
  // Decides what the first release means. With the button held from the opening, dragging and
  // letting go outside cancels the menu; a press made later and released outside leaves it open.
  bool openedWithButtonHeld;
  std::vector<Step> steps;
  MenuTracker::State state;
  // The expectations depend on the state: this one is compared only for Tracking and the two below
  // only for Chosen. Elsewhere they are fillers.
  int32 levels;       // open levels at the end while tracking
  int32 chosenLevel;  // when chosen
  int32 chosenIndex;
};

void Play(Fixture& f, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    // Worked out step by step, not beforehand, because the target may lie in a submenu that the
    // previous step opened. (900, 700) is clear of the root menu and of its submenu. Key steps get
    // a point too, but do not use it.
    BPoint p = s.index == -1 ? BPoint(900, 700) : s.index == -2 ? f.open : f.At(s.level, s.index);
    switch (s.op) {
      case Op::Move:
        f.tracker.MouseMoved(p, f.buttons);
        break;
      case Op::Press:
        // The pointer arrives with the old button state first, as a real one would; the button
        // changes only once it is there. Release does the same, so a drag ends with a move while
        // still held.
        f.tracker.MouseMoved(p, f.buttons);
        f.buttons = B_PRIMARY_MOUSE_BUTTON;
        f.tracker.MouseDown(p, f.buttons);
        break;
      case Op::Release:
        f.tracker.MouseMoved(p, f.buttons);
        // Cleared before the call: MouseUp is told the buttons that remain down, not the one let
        // go.
        f.buttons = 0;
        f.tracker.MouseUp(p, f.buttons);
        break;
      case Op::Key:
        f.tracker.KeyDown(s.key);
        break;
    }
  }
}

using S = MenuTracker::State;

// Each row plays its steps on a fresh tracker. For the longest key row, End goes to 8, Up to 7, Up
// to 5 past the separator at 6, Right enters the submenu at its item 0, Down goes to 1, Down to 3
// past the disabled 2, and Enter chooses level 1, index 3.
TEST(MenuTracker, InputSequences) {
  // clang-format off: one case a line, aligned by hand
  const Case cases[] = {
      {"press-drag-release on an item", true, {MoveTo(0, 2), Release(0, 2)}, S::Chosen, 0, 0, 2},
      {"click without moving keeps it open", true, {Release(0, -2)}, S::Tracking, 1, -1, -1},
      {"click, then click an item",
       true,
       {Release(0, -2), Press(0, 3), Release(0, 3)},
       S::Chosen,
       0,
       0,
       3},
      {"hovering the submenu item opens it",
       true,
       {MoveTo(0, kOptionsIndex)},
       S::Tracking,
       2,
       -1,
       -1},
      {"drag into the submenu and release",
       true,
       {MoveTo(0, kOptionsIndex), MoveTo(1, 1), Release(1, 1)},
       S::Chosen,
       0,
       1,
       1},
      {"click-click into the submenu",
       true,
       {Release(0, -2), MoveTo(0, kOptionsIndex), MoveTo(1, 3), Press(1, 3), Release(1, 3)},
       S::Chosen,
       0,
       1,
       3},
      {"clicking the submenu's own item chooses nothing",
       false,
       {Press(0, kOptionsIndex), Release(0, kOptionsIndex)},
       S::Tracking,
       2,
       -1,
       -1},
      {"hovering another item closes the submenu",
       true,
       {MoveTo(0, kOptionsIndex), MoveTo(1, 0), MoveTo(0, 7)},
       S::Tracking,
       1,
       -1,
       -1},
      {"a disabled item is not chosen",
       false,
       {Press(0, kOptionsIndex), Release(0, kOptionsIndex), Press(1, 2), Release(1, 2)},
       S::Tracking,
       2,
       -1,
       -1},
      {"a separator is not chosen", true, {MoveTo(0, 1), Release(0, 1)}, S::Tracking, 1, -1, -1},
      {"press outside closes", false, {Press(0, -1)}, S::Canceled, 0, -1, -1},
      {"drag out and release outside closes",
       true,
       {MoveTo(0, 2), Release(0, -1)},
       S::Canceled,
       0,
       -1,
       -1},
      {"a later press released outside keeps it open",
       false,
       {Press(0, 2), Release(0, -1)},
       S::Tracking,
       1,
       -1,
       -1},
      {"Escape at the top closes", false, {Key(B_ESCAPE)}, S::Canceled, 0, -1, -1},
      {"keys: Down Down Enter skips the separator",
       false,
       {Key(B_DOWN_ARROW), Key(B_DOWN_ARROW), Key(B_ENTER)},
       S::Chosen,
       0,
       0,
       2},
      {"keys: Up wraps to the last item",
       false,
       {Key(B_UP_ARROW), Key(B_SPACE)},
       S::Chosen,
       0,
       0,
       8},
      {"keys: End, Up, Up, Right, Down, Down skips the disabled item",
       false,
       {Key(B_END), Key(B_UP_ARROW), Key(B_UP_ARROW), Key(B_RIGHT_ARROW), Key(B_DOWN_ARROW),
        Key(B_DOWN_ARROW), Key(B_ENTER)},
       S::Chosen,
       0,
       1,
       3},
      {"keys: Enter on the submenu item enters it",
       false,
       {Key(B_END), Key(B_UP_ARROW), Key(B_UP_ARROW), Key(B_ENTER), Key(B_ENTER)},
       S::Chosen,
       0,
       1,
       0},
      {"keys: Escape in the submenu closes only the submenu",
       false,
       {Key(B_END), Key(B_UP_ARROW), Key(B_UP_ARROW), Key(B_RIGHT_ARROW), Key(B_ESCAPE)},
       S::Tracking,
       1,
       -1,
       -1},
      {"keys: Left leaves the submenu, Enter chooses nothing new",
       false,
       {Key(B_END), Key(B_UP_ARROW), Key(B_UP_ARROW), Key(B_RIGHT_ARROW), Key(B_LEFT_ARROW),
        Key(B_DOWN_ARROW), Key(B_ENTER)},
       S::Chosen,
       0,
       0,
       7},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Names the row in failure messages, since all rows share the checks below.
    SCOPED_TRACE(c.name);
    Fixture f(c.openedWithButtonHeld);
    Play(f, c.steps);
    EXPECT_EQ(f.tracker.GetState(), c.state);
    if (c.state == S::Tracking) {
      EXPECT_EQ(f.tracker.CountLevels(), c.levels);
    }
    if (c.state == S::Chosen) {
      EXPECT_EQ(f.tracker.ChosenLevel(), c.chosenLevel);
      EXPECT_EQ(f.tracker.ChosenIndex(), c.chosenIndex);
    }
  }
}

// On a short screen the menu is pushed so that an item lies under the pointer
// that opened it: letting go of that press without moving must not choose it.
TEST(MenuTracker, ReleaseWithoutMovingOverAnItemKeepsTheMenuOpen) {
  // The menu is 179 high and the screen 300. From y = 150 it would reach 328 downwards and start
  // at -28 upwards, so neither side fits and it is pulled to the top edge.
  Fixture f(true, BPoint(100, 150), BRect(0, 0, 1023, 299));
  ASSERT_EQ(f.tracker.LevelAt(0).frame.top, 0);
  // One pixel of jitter still counts as not moving. With the menu's top at 0, y = 151 lies in the
  // last item, which covers 151 to 174, so a careless release would choose it.
  f.tracker.MouseMoved(BPoint(101, 151), B_PRIMARY_MOUSE_BUTTON);
  f.tracker.MouseUp(BPoint(101, 151), 0);
  EXPECT_EQ(f.tracker.GetState(), S::Tracking);
  // A second press at the very same point is a click of its own, and its release does choose.
  f.tracker.MouseDown(BPoint(101, 151), B_PRIMARY_MOUSE_BUTTON);
  f.tracker.MouseUp(BPoint(101, 151), 0);
  EXPECT_EQ(f.tracker.GetState(), S::Chosen);
}

TEST(MenuTracker, InputAfterTheEndIsIgnored) {
  Fixture f(false);
  f.tracker.KeyDown(B_ESCAPE);
  // This click, and the Enter after it, would choose an item if the tracker still listened. At()
  // also needs level 0 to stay readable after the cancel.
  f.tracker.MouseDown(f.At(0, 2), B_PRIMARY_MOUSE_BUTTON);
  f.tracker.MouseUp(f.At(0, 2), 0);
  f.tracker.KeyDown(B_ENTER);
  EXPECT_EQ(f.tracker.GetState(), S::Canceled);
}

TEST(MenuTracker, SubmenuCascadesBesideItsItem) {
  Fixture f(true);
  f.tracker.MouseMoved(f.At(0, kOptionsIndex), B_PRIMARY_MOUSE_BUTTON);
  ASSERT_EQ(f.tracker.CountLevels(), 2);
  const auto& root = f.tracker.LevelAt(0);
  const auto& sub = f.tracker.LevelAt(1);
  // Brought from menu to screen coordinates, to be comparable with the submenu's frame.
  BRect item =
      root.content.items[kOptionsIndex].frame.OffsetByCopy(root.frame.left, root.frame.top);
  EXPECT_EQ(sub.frame.left, root.frame.right + 1 - MenuTracker::kCascadeOverlap);
  // The first items line up, not the frames: the item's top is 100 + 94 = 194, so the submenu
  // starts its padding of 4 higher, at 190.
  EXPECT_EQ(sub.frame.top + sub.content.firstItemTop, item.top);
  EXPECT_EQ(sub.parentIndex, kOptionsIndex);
}

TEST(MenuTracker, RootPlacementStaysOnScreen) {
  struct PlaceCase {
    BPoint where;
    BRect expected;
  } cases[] = {
      {{100, 100}, BRect(100, 100, 259, 299)},    // fits
      {{0, 0}, BRect(0, 0, 159, 199)},            // at the corner
      {{1000, 100}, BRect(841, 100, 1000, 299)},  // flips to the left of the point
      {{100, 700}, BRect(100, 501, 259, 700)},    // flips above the point
      {{1023, 767}, BRect(864, 568, 1023, 767)},  // both
      {{-50, -50}, BRect(0, 0, 159, 199)},        // off screen: pulled in
  };
  for (const auto& c : cases) {
    BRect r = MenuTracker::PlaceRoot(c.where, 160, 200, kScreen);
    EXPECT_EQ(r, c.expected) << c.where.x << "," << c.where.y;
    // Checks the table as well as the code: an expected frame that left the screen would fail
    // here.
    EXPECT_TRUE(kScreen.Contains(r));
  }
  // Taller than the screen: the top stays visible.
  BRect tall = MenuTracker::PlaceRoot(BPoint(10, 300), 160, 1000, kScreen);
  EXPECT_EQ(tall.top, 0);
}

TEST(MenuTracker, SubmenuPlacementStaysOnScreen) {
  // The expected frames are written in terms of the overlap, so they do not repeat its value.
  const float o = MenuTracker::kCascadeOverlap;
  struct PlaceCase {
    BRect parent;
    float itemTop;
    BRect expected;
  } cases[] = {
      {BRect(100, 100, 259, 299), 150, BRect(260 - o, 146, 260 - o + 139, 146 + 119)},
      // no room on the right: opens on the left of the parent
      {BRect(900, 100, 1019, 299), 150, BRect(900 - 140 + o, 146, 900 - 1 + o, 146 + 119)},
      // near the bottom: pushed up to fit
      {BRect(100, 600, 259, 767), 740, BRect(260 - o, 648, 260 - o + 139, 767)},
  };
  for (const auto& c : cases) {
    // A 24 pixel high item in screen coordinates. The submenu's top is the item's top less the
    // padding of 4, 150 to 146; for 740 that gives 736, and 120 rows from there would pass 767,
    // hence 648.
    BRect item(c.parent.left + 1, c.itemTop, c.parent.right - 1, c.itemTop + 23);
    BRect r = MenuTracker::PlaceSubmenu(c.parent, item, 140, 120, 4, kScreen);
    EXPECT_EQ(r, c.expected);
    EXPECT_TRUE(kScreen.Contains(r));
  }
}

TEST(MenuTracker, MenuOpenedAtTheScreenEdgeStillWorks) {
  // Too close to both edges, so the root opens to the left of and above the point, and its submenu
  // has no room on the right either.
  Fixture f(true, BPoint(1020, 760));
  EXPECT_TRUE(kScreen.Contains(f.tracker.LevelAt(0).frame));
  f.tracker.MouseMoved(f.At(0, kOptionsIndex), B_PRIMARY_MOUSE_BUTTON);
  ASSERT_EQ(f.tracker.CountLevels(), 2);
  EXPECT_TRUE(kScreen.Contains(f.tracker.LevelAt(1).frame));
  EXPECT_LT(f.tracker.LevelAt(1).frame.left, f.tracker.LevelAt(0).frame.left);
  // The flipped submenu must take input too: the drag goes on into its first item and ends there.
  f.tracker.MouseMoved(f.At(1, 0), B_PRIMARY_MOUSE_BUTTON);
  f.tracker.MouseUp(f.At(1, 0), 0);
  EXPECT_EQ(f.tracker.GetState(), S::Chosen);
  EXPECT_EQ(f.tracker.ChosenLevel(), 1);
}

}  // namespace
