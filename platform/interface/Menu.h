// BMenu: a list of BMenuItems (some holding submenus, some separators), laid
// out in a column (or a row) from the menu font's metrics. A BMenu is a view:
// while it is open it is the content view of a menu window of its own (see
// BPopUpMenu), and it draws its items and the highlighted one there.
//
// The menu owns its items and deletes them with itself. It is built by one
// thread; while it is open (BPopUpMenu::Go) only the menu's windows touch it,
// under their locks, and the thread that opened it waits.
#pragma once

#include <vector>

#include "MenuTracker.h"
#include "View.h"

class BMenuItem;

class BMenu : public BView {
 public:
  explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
  ~BMenu() override;

  // Adding takes ownership. A submenu is added through an item that holds it
  // and carries the submenu's name. Items already in a menu are refused.
  bool AddItem(BMenuItem* item);
  bool AddItem(BMenuItem* item, int32 index);
  bool AddItem(BMenu* submenu);
  bool AddItem(BMenu* submenu, int32 index);
  bool AddSeparatorItem();
  // Removing hands the item back to the caller.
  bool RemoveItem(BMenuItem* item);
  BMenuItem* RemoveItem(int32 index);

  BMenuItem* ItemAt(int32 index) const;
  BMenu* SubmenuAt(int32 index) const;
  int32 CountItems() const { return int32(fItems.size()); }
  int32 IndexOf(const BMenuItem* item) const;
  int32 IndexOf(const BMenu* submenu) const;
  // Searches this menu and its submenus, depth first.
  BMenuItem* FindItem(const char* label) const;
  BMenuItem* FindItem(uint32 command) const;
  BMenuItem* FindMarked() const;

  // Sets the target of every item of this menu (not of its submenus' items).
  virtual status_t SetTargetForItems(BHandler* target);

  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const;
  void SetRadioMode(bool on) { fRadioMode = on; }
  bool IsRadioMode() const { return fRadioMode; }
  void SetLabelFromMarked(bool on) { fLabelFromMarked = on; }
  bool IsLabelFromMarked() const { return fLabelFromMarked; }
  menu_layout Layout() const { return fLayout; }

  // The item holding this menu, and its menu; null for a top-level menu.
  BMenuItem* Superitem() const { return fSuperitem; }
  BMenu* Supermenu() const;

  void Draw(BRect updateRect) override;
  void GetPreferredSize(float* width, float* height) override;

  // Toolkit-internal, for the menu windows. Lays the items out from the
  // font's metrics and describes them for tracking.
  MenuTracker::Content TrackingContent();
  // The highlighted item (-1 for none); the caller holds the window's lock.
  void SetHighlight(int32 index);
  int32 Highlight() const { return fHighlight; }

  // Layout metrics (pixels).
  static constexpr ui_measure kPadding{4};          // above the first and below the last item
  static constexpr ui_measure kItemHorizontal{12};  // text inset from the item's sides
  static constexpr ui_measure kItemVertical{5};     // above and below an item's text
  static constexpr ui_measure kSeparatorHeight{9};
  static constexpr ui_measure kMinimumWidth{140};

 private:
  friend class BMenuItem;
  // An item's label, state or shortcut changed: lay out again and redraw.
  void ItemsChanged();
  void Layout_();
  void DrawItem(BMenuItem* item, int32 index);
  void InvalidateItem(int32 index);

  std::vector<BMenuItem*> fItems;
  BMenuItem* fSuperitem = nullptr;
  menu_layout fLayout;
  bool fEnabled = true;
  bool fRadioMode = false;
  bool fLabelFromMarked = false;
  int32 fHighlight = -1;
  float fWidth = 0;
  float fHeight = 0;
  bool fHasMarks = false;
  bool fHasSubmenus = false;
  float fShortcutWidth = 0;
  bool fLaidOut = false;
};
