// MenuTracker: what the user does to an open pop-up menu, as plain data. It
// holds the open levels (the menu and the submenus cascaded from it), each with
// its screen frame, its items' frames and the highlighted item, and turns
// pointer and key input into highlight changes, submenus opened or closed, a
// choice or a cancel. It knows no windows: BPopUpMenu feeds it the input its
// menu window receives (the root menu window holds the pointer grab, so every
// event of every level arrives there) and mirrors the levels onto one window
// per level after each event.
//
// The rules, as on other Linux desktops:
// - a press that opened the menu and is released after the pointer moved over
//   an item chooses it (press-drag-release); released without moving, the
//   menu stays open and a later click on an item chooses it (click-click);
// - hovering an item with a submenu opens the submenu beside it; hovering
//   another item of that level closes it;
// - a press outside every level closes the menu with no choice, and so does
//   the release of the opening press outside every level after a drag;
// - Up/Down move the highlight (wrapping, skipping separators and disabled
//   items), Right or Enter opens a submenu and enters it, Left leaves it,
//   Enter or Space chooses, Escape closes the innermost submenu the keyboard
//   is in, or the whole menu at the top level.
//
// Owned by one running menu; used on one thread (the root menu window's).
#pragma once

#include <functional>
#include <vector>

#include "Rect.h"

class MenuTracker {
 public:
  struct Item {
    BRect frame;  // in the level's own coordinates (0,0 = the level's top-left)
    bool enabled = true;
    bool separator = false;
    bool submenu = false;
    bool Selectable() const { return enabled && !separator; }
  };
  struct Content {
    std::vector<Item> items;
    float width = 0;  // size in pixels
    float height = 0;
    float firstItemTop = 0;  // where the first item starts (aligns cascades)
  };
  struct Level {
    Content content;
    BRect frame;             // screen coordinates, right/bottom inclusive
    int32 selected = -1;     // highlighted item, -1 for none
    int32 parentIndex = -1;  // the item of the level above that opened it
  };
  enum class State { Tracking, Chosen, Canceled };

  // Gives the content of the submenu held by item `index` of level `level`.
  using SubmenuContent = std::function<Content(int32 level, int32 index)>;

  // `buttonsHeld`: the press that opened the menu is still down.
  MenuTracker(BRect screen, BPoint where, Content root, bool buttonsHeld,
              SubmenuContent submenuContent);

  // Pointer input in screen coordinates; `buttons` are those held after the event.
  void MouseMoved(BPoint where, uint32 buttons);
  void MouseDown(BPoint where, uint32 buttons);
  void MouseUp(BPoint where, uint32 buttons);
  // One key byte (B_UP_ARROW, B_ENTER, B_ESCAPE...); others are ignored.
  void KeyDown(uint8 key);
  // Ends tracking with no choice (the grab broke, the menu was closed).
  void Cancel();

  State GetState() const { return fState; }
  int32 CountLevels() const { return int32(fLevels.size()); }
  const Level& LevelAt(int32 index) const { return fLevels[size_t(index)]; }
  // Valid once the state is Chosen.
  int32 ChosenLevel() const { return fChosenLevel; }
  int32 ChosenIndex() const { return fChosenIndex; }

  // Placement, kept inside `screen`. The root menu opens with its top-left at
  // `where`, flipped to the other side of the point on an axis where it does
  // not fit. A submenu opens to the right of its parent level, its first item
  // level with the parent item, or to the left when the right has no room.
  static BRect PlaceRoot(BPoint where, float width, float height, BRect screen);
  static BRect PlaceSubmenu(BRect parentFrame, BRect itemScreenFrame, float width, float height,
                            float firstItemTop, BRect screen);

  // How far the pointer must move before a release counts as the end of a drag.
  static constexpr float kDragThreshold = 4;
  // How much a submenu overlaps its parent's border.
  static constexpr float kCascadeOverlap = 3;

 private:
  int32 LevelIndexAt(BPoint where) const;
  int32 ItemIndexAt(int32 level, BPoint where) const;
  void Hover(BPoint where);
  void CloseLevelsFrom(int32 level);
  void OpenSubmenu(int32 level);
  int32 KeyLevel() const;
  int32 NextSelectable(int32 level, int32 from, int32 step) const;
  void Choose(int32 level, int32 index);

  BRect fScreen;
  std::vector<Level> fLevels;
  SubmenuContent fSubmenuContent;
  State fState = State::Tracking;
  BPoint fOpenPoint;
  bool fOpeningPressHeld;
  bool fMoved = false;
  int32 fChosenLevel = -1;
  int32 fChosenIndex = -1;
};
