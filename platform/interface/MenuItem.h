// BMenuItem: one entry of a BMenu: a label and the message it sends (it is a
// BInvoker), or the item that holds a submenu.
//
// An item belongs to the menu it was added to, which deletes it; an item
// holding a submenu owns that submenu and deletes it. Items are built and
// changed by the thread that owns the menu (while a menu is open, only the
// menu's own windows read them).
#pragma once

#include <string>

#include "Invoker.h"
#include "Rect.h"

class BMenu;

class BMenuItem : public BInvoker {
 public:
  // `shortcut` and `modifiers` are shown in the item (Ctrl+key); 0 for none.
  BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
  // An item that opens `submenu` (owned from now on); its label is the
  // submenu's name.
  explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
  ~BMenuItem() override;

  BMenuItem(const BMenuItem&) = delete;
  BMenuItem& operator=(const BMenuItem&) = delete;

  const char* Label() const { return fLabel.c_str(); }
  virtual void SetLabel(const char* label);
  BMenu* Submenu() const { return fSubmenu; }
  // The menu that holds this item, null before it is added.
  BMenu* Menu() const { return fMenu; }

  // An item is enabled when it and every menu above it are.
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const;
  virtual void SetMarked(bool marked);
  bool IsMarked() const { return fMarked; }
  virtual void SetShortcut(char shortcut, uint32 modifiers);
  char Shortcut(uint32* modifiers = nullptr) const;

  // Frame in the menu's coordinates, as last laid out.
  BRect Frame() const { return fFrame; }
  bool IsSelected() const;

  // Posts a copy of the message to the target with "when" (int64 system
  // time), "source" (this item) and "index" (its position in its menu).
  // Returns B_BAD_VALUE without a message, B_BAD_HANDLER without a target.
  status_t Invoke(BMessage* message = nullptr) override;

  virtual bool IsSeparator() const { return false; }

 private:
  friend class BMenu;
  std::string fLabel;
  BMenu* fSubmenu = nullptr;
  BMenu* fMenu = nullptr;
  bool fEnabled = true;
  bool fMarked = false;
  char fShortcut = 0;
  uint32 fModifiers = 0;
  BRect fFrame;
};

// Menus are usually built with separators too; BSeparatorItem lives in its own
// file but comes with this one.
#include "SeparatorItem.h"
