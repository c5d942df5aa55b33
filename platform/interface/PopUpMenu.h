// BPopUpMenu: a menu that opens at a point of the screen, lets the user choose
// and closes again. Go() is synchronous by default: it shows the menu, blocks
// the calling thread only (its window stays locked, other windows go on) and
// returns the chosen item, or null when the user closed the menu without a
// choice. The menu is a window of its own with its own thread, above every
// other window and holding the pointer grab; each open submenu is one more
// window. How the user drives it (press-drag-release, click-then-click,
// hovering to cascade, keys, clicking outside) is told in MenuTracker.h.
//
// The menu belongs to its caller (the menu owns its items), and it may be
// opened again after Go() returns. Build it on one thread; while it is open,
// leave it alone until Go() returns.
#pragma once

#include "Menu.h"

class BPopUpMenu : public BMenu {
 public:
  explicit BPopUpMenu(const char* name, bool radioMode = true, bool autoRename = true,
                      menu_layout layout = B_ITEMS_IN_COLUMN);
  ~BPopUpMenu() override;

  // `where` in screen coordinates: the menu's top-left corner, moved so that
  // the menu stays inside the screen that holds the point. With
  // `deliversMessage` the chosen item also sends its message (Invoke).
  // `openAnyway` is accepted for compatibility: a menu opened by a click
  // always stays open until the user chooses or dismisses it. With `async`
  // Go() returns null at once and the menu runs on its own; a chosen item
  // then always sends its message, and the menu deletes itself afterwards
  // when SetAsyncAutoDestruct(true) was called.
  BMenuItem* Go(BPoint where, bool deliversMessage = false, bool openAnyway = false,
                bool async = false);
  BMenuItem* Go(BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen,
                bool async = false);

  void SetAsyncAutoDestruct(bool on) { fAutoDestruct = on; }
  bool AsyncAutoDestruct() const { return fAutoDestruct; }

  // The screen frame of the menu window while it is open (for tests and
  // tools); an invalid rectangle when closed.
  BRect OpenFrame() const;

 private:
  friend class MenuSession;
  bool fAutoDestruct = false;
  class MenuSession* fSession = nullptr;
};
