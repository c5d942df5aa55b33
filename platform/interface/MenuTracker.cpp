/*
 * Turns pointer and key input into changes of a stack of open levels, with the root at index 0 and
 * each submenu above its parent. Hover and KeyDown move the highlight, OpenSubmenu and
 * CloseLevelsFrom grow and cut the stack, and Choose or Cancel ends tracking, after which input is
 * ignored. The highlight also decides where keys go: KeyLevel picks the deepest level that has
 * one. A stored highlight is either -1 or a selectable item, so the key code can choose it without
 * checking again.
 */
#include "MenuTracker.h"

#include <cmath>
#include <utility>

#include "InterfaceDefs.h"

namespace {

// Places a span of `size` pixels starting at `start`, flipped to end at
// `start` when it would cross `hi`, then clamped into [lo, hi].
float PlaceSpan(float start, float size, float lo, float hi) {
  float first = start;
  // With a range of 0 to 1023, a span of 200 starting at 990 would end at 1189, so it flips to 791
  // and ends at 990.
  if (first + size - 1 > hi) first = start - size + 1;
  if (first + size - 1 > hi) first = hi - size + 1;
  // The low edge is applied last, so a span larger than the range starts at lo and runs over the
  // far end.
  if (first < lo) first = lo;
  return first;
}

}  // namespace

MenuTracker::MenuTracker(BRect screen, BPoint where, Content root, bool buttonsHeld,
                         SubmenuContent submenuContent)
    : fScreen(screen),
      fSubmenuContent(std::move(submenuContent)),
      fOpenPoint(where),
      fOpeningPressHeld(buttonsHeld) {
  Level level;
  level.frame = PlaceRoot(where, root.width, root.height, screen);
  level.content = std::move(root);
  fLevels.push_back(std::move(level));
}

BRect MenuTracker::PlaceRoot(BPoint where, float width, float height, BRect screen) {
  float left = PlaceSpan(where.x, width, screen.left, screen.right);
  float top = PlaceSpan(where.y, height, screen.top, screen.bottom);
  return BRect(left, top, left + width - 1, top + height - 1);
}

BRect MenuTracker::PlaceSubmenu(BRect parentFrame, BRect itemScreenFrame, float width, float height,
                                float firstItemTop, BRect screen) {
  float left = parentFrame.right + 1 - kCascadeOverlap;
  // A parent at 600 to 799 on a screen ending at 799 has no room on its right, so a submenu 150
  // wide goes to 453 to 602, overlapping the parent by 3 pixels.
  if (left + width - 1 > screen.right) left = parentFrame.left - width + kCascadeOverlap;
  if (left + width - 1 > screen.right) left = screen.right - width + 1;
  if (left < screen.left) left = screen.left;
  float top = itemScreenFrame.top - firstItemTop;
  // Vertically the submenu slides up just far enough instead of flipping. The top edge wins if it
  // is taller than the screen.
  if (top + height - 1 > screen.bottom) top = screen.bottom - height + 1;
  if (top < screen.top) top = screen.top;
  return BRect(left, top, left + width - 1, top + height - 1);
}

int32 MenuTracker::LevelIndexAt(BPoint where) const {
  // Submenus lie above their parents, so the deepest level wins.
  for (int32 i = CountLevels() - 1; i >= 0; i--) {
    if (fLevels[size_t(i)].frame.Contains(where)) return i;
  }
  return -1;
}

int32 MenuTracker::ItemIndexAt(int32 level, BPoint where) const {
  const Level& l = fLevels[size_t(level)];
  // Item frames are relative to their level, so the screen point is shifted before testing.
  BPoint local(where.x - l.frame.left, where.y - l.frame.top);
  for (size_t i = 0; i < l.content.items.size(); i++) {
    if (l.content.items[i].frame.Contains(local)) return int32(i);
  }
  return -1;
}

void MenuTracker::CloseLevelsFrom(int32 level) {
  if (level < 1) level = 1;  // the root level closes only with the menu
  if (level < CountLevels()) fLevels.resize(size_t(level));
}

void MenuTracker::OpenSubmenu(int32 level) {
  const Level& parent = fLevels[size_t(level)];
  int32 index = parent.selected;
  if (index < 0 || !parent.content.items[size_t(index)].submenu) return;
  // The submenu of this item is already open. Keeping it preserves any deeper levels and avoids
  // asking for its content again.
  if (level + 1 < CountLevels() && fLevels[size_t(level) + 1].parentIndex == index) return;
  CloseLevelsFrom(level + 1);
  if (!fSubmenuContent) return;
  Content content = fSubmenuContent(level, index);
  BRect item = parent.content.items[size_t(index)].frame;
  item.OffsetBy(parent.frame.left, parent.frame.top);
  Level sub;
  sub.frame = PlaceSubmenu(parent.frame, item, content.width, content.height, content.firstItemTop,
                           fScreen);
  sub.content = std::move(content);
  sub.parentIndex = index;
  // This must stay the last use of the levels here: push_back can move them in memory and leave
  // parent dangling.
  fLevels.push_back(std::move(sub));
}

void MenuTracker::Hover(BPoint where) {
  int32 level = LevelIndexAt(where);
  if (level < 0) {
    // Outside every level: the submenus stay open (the pointer may be on its
    // way to one), only the innermost highlight goes.
    fLevels.back().selected = -1;
    return;
  }
  int32 index = ItemIndexAt(level, where);
  bool selectable = index >= 0 && fLevels[size_t(level)].content.items[size_t(index)].Selectable();
  // Separators and disabled items count as no item, so resting on one clears the highlight and
  // closes the submenus below.
  if (!selectable) index = -1;
  bool backOnParentItem =
      index >= 0 && level + 1 < CountLevels() && fLevels[size_t(level) + 1].parentIndex == index;
  CloseLevelsFrom(backOnParentItem ? level + 2 : level + 1);
  // Clearing the submenu's highlight hands the keyboard back to this level, since KeyLevel looks
  // for the deepest one.
  if (backOnParentItem) fLevels[size_t(level) + 1].selected = -1;
  fLevels[size_t(level)].selected = index;
  // OpenSubmenu reads the level's selected item, so that has to be stored first.
  if (index >= 0 && fLevels[size_t(level)].content.items[size_t(index)].submenu) OpenSubmenu(level);
}

void MenuTracker::MouseMoved(BPoint where, uint32 buttons) {
  if (fState != State::Tracking) return;
  // Once set, fMoved stays set even if the pointer returns. A move of (4, 0) is exactly at the
  // threshold and does not count, while (3, 3), about 4.24, does.
  if (!fMoved && std::hypot(where.x - fOpenPoint.x, where.y - fOpenPoint.y) > kDragThreshold)
    fMoved = true;
  Hover(where);
}

void MenuTracker::MouseDown(BPoint where, uint32 buttons) {
  if (fState != State::Tracking) return;
  // A new press means the next release no longer belongs to the one that opened the menu.
  fOpeningPressHeld = false;
  if (LevelIndexAt(where) < 0) {
    Cancel();
    return;
  }
  Hover(where);
}

void MenuTracker::MouseUp(BPoint where, uint32 buttons) {
  // With several buttons down, only the release of the last one counts.
  if (fState != State::Tracking || buttons != 0) return;
  bool endOfOpeningPress = fOpeningPressHeld;
  fOpeningPressHeld = false;
  if (endOfOpeningPress && !fMoved) return;  // a click: the menu stays open
  int32 level = LevelIndexAt(where);
  if (level < 0) {
    if (endOfOpeningPress) Cancel();  // dragged out of the menu and let go
    return;
  }
  int32 index = ItemIndexAt(level, where);
  if (index < 0) return;
  const Item& item = fLevels[size_t(level)].content.items[size_t(index)];
  // Releasing on a submenu holder, a separator or a disabled item leaves the menu open.
  if (item.Selectable() && !item.submenu) Choose(level, index);
}

int32 MenuTracker::KeyLevel() const {
  // A submenu opened by hovering has no highlight yet, so keys still act on its parent until the
  // pointer or Right enters it.
  for (int32 i = CountLevels() - 1; i > 0; i--) {
    if (fLevels[size_t(i)].selected >= 0) return i;
  }
  return 0;
}

int32 MenuTracker::NextSelectable(int32 level, int32 from, int32 step) const {
  const auto& items = fLevels[size_t(level)].content.items;
  int32 count = int32(items.size());
  if (count == 0) return -1;
  int32 index = from;
  for (int32 n = 0; n < count; n++) {
    // Adding count before the second % keeps the result non-negative when stepping up: with 5
    // items, from 0 with step -1 gives 4. Starting at -1 or at count lets the first step land on
    // the first or last item.
    index = ((index + step) % count + count) % count;
    if (items[size_t(index)].Selectable()) return index;
  }
  return -1;
}

void MenuTracker::KeyDown(uint8 key) {
  if (fState != State::Tracking) return;
  int32 level = KeyLevel();
  Level& l = fLevels[size_t(level)];
  int32 count = int32(l.content.items.size());
  auto select = [&](int32 index) {
    // With nothing selectable, the highlight and the open submenus stay as they are.
    if (index < 0) return;
    CloseLevelsFrom(level + 1);
    fLevels[size_t(level)].selected = index;
  };
  auto enterSubmenu = [&]() {
    // This does nothing if hovering already opened the submenu, and the highlight then just moves
    // into it.
    OpenSubmenu(level);
    if (level + 1 < CountLevels()) {
      Level& sub = fLevels[size_t(level) + 1];
      // If the submenu has no selectable item this stores -1, and the keyboard stays on the parent
      // level.
      sub.selected = NextSelectable(level + 1, -1, 1);
    }
  };
  bool onSubmenuItem = l.selected >= 0 && l.content.items[size_t(l.selected)].submenu;
  switch (key) {
    case B_DOWN_ARROW:
      select(NextSelectable(level, l.selected < 0 ? -1 : l.selected, 1));
      break;
    case B_UP_ARROW:
      select(NextSelectable(level, l.selected < 0 ? count : l.selected, -1));
      break;
    case B_HOME:
      select(NextSelectable(level, -1, 1));
      break;
    case B_END:
      select(NextSelectable(level, count, -1));
      break;
    case B_RIGHT_ARROW:
      if (onSubmenuItem) enterSubmenu();
      break;
    case B_LEFT_ARROW:
      // The parent keeps its highlight, so the next key acts on the item that opened the closed
      // submenu.
      if (level > 0) CloseLevelsFrom(level);
      break;
    case B_ENTER:
    case B_SPACE:
      if (onSubmenuItem)
        enterSubmenu();
      else if (l.selected >= 0)
        Choose(level, l.selected);
      break;
    case B_ESCAPE:
      if (level > 0)
        CloseLevelsFrom(level);
      else
        Cancel();
      break;
    default:
      break;
  }
}

void MenuTracker::Cancel() {
  // A choice already made is not overwritten by a later cancel.
  if (fState == State::Tracking) fState = State::Canceled;
}

void MenuTracker::Choose(int32 level, int32 index) {
  // The levels are left in place, so the chosen indices still refer to valid entries.
  fState = State::Chosen;
  fChosenLevel = level;
  fChosenIndex = index;
}
