/*
 * Holds an item's label, state and shortcut, and sends its message when invoked. Setters that
 * change what is shown call the owning menu's ItemsChanged, and do nothing more while the item is
 * in no menu. Marking can also reach the item's siblings and its superitem, and the enabled state
 * is worked out on demand from the chain of menus above.
 */
#include "MenuItem.h"

#include "Menu.h"
#include "Window.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : fLabel(label != nullptr ? label : ""), fShortcut(shortcut), fModifiers(modifiers) {
  SetMessage(message);
}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message) : fSubmenu(submenu) {
  SetMessage(message);
  if (submenu != nullptr) {
    fLabel = submenu->Name();
    submenu->fSuperitem = this;
  }
}

BMenuItem::~BMenuItem() { delete fSubmenu; }

void BMenuItem::SetLabel(const char* label) {
  std::string text = label != nullptr ? label : "";
  if (text == fLabel) return;
  fLabel = std::move(text);
  if (fMenu != nullptr) fMenu->ItemsChanged();
}

void BMenuItem::SetEnabled(bool enabled) {
  if (enabled == fEnabled) return;
  fEnabled = enabled;
  if (fMenu != nullptr) fMenu->ItemsChanged();
}

bool BMenuItem::IsEnabled() const {
  if (!fEnabled) return false;
  if (fSubmenu != nullptr && !fSubmenu->fEnabled) return false;
  // Each step checks a menu and the item that holds it, so one disabled link anywhere up to the
  // top-level menu is enough to disable this item.
  for (const BMenu* menu = fMenu; menu != nullptr; menu = menu->Supermenu()) {
    if (!menu->fEnabled) return false;
    if (menu->fSuperitem != nullptr && !menu->fSuperitem->fEnabled) return false;
  }
  return true;
}

void BMenuItem::SetMarked(bool marked) {
  if (marked == fMarked) return;
  fMarked = marked;
  if (fMenu == nullptr) return;
  if (marked && fMenu->IsRadioMode()) {
    for (int32 i = 0; i < fMenu->CountItems(); i++) {
      BMenuItem* other = fMenu->ItemAt(i);
      // Siblings are cleared through the field, not through SetMarked, so the menu is laid out
      // once at the end instead of once per item.
      if (other != this && other->fMarked) other->fMarked = false;
    }
  }
  // The superitem belongs to the parent menu, so its SetLabel lays out that menu and not this one.
  if (marked && fMenu->IsLabelFromMarked() && fMenu->Superitem() != nullptr)
    fMenu->Superitem()->SetLabel(Label());
  fMenu->ItemsChanged();
}

void BMenuItem::SetShortcut(char shortcut, uint32 modifiers) {
  fShortcut = shortcut;
  fModifiers = modifiers;
  if (fMenu != nullptr) fMenu->ItemsChanged();
}

char BMenuItem::Shortcut(uint32* modifiers) const {
  if (modifiers != nullptr) *modifiers = fModifiers;
  return fShortcut;
}

bool BMenuItem::IsSelected() const {
  return fMenu != nullptr && fMenu->Highlight() >= 0 && fMenu->ItemAt(fMenu->Highlight()) == this;
}

status_t BMenuItem::Invoke(BMessage* message) {
  BMessage* source = message != nullptr ? message : Message();
  if (source == nullptr) return B_BAD_VALUE;
  BLooper* looper = nullptr;
  BHandler* handler = Target(&looper);
  if (looper == nullptr) return B_BAD_HANDLER;
  BMessage copy(*source);
  // AddInt64 appends to values already stored under a name, so old ones are removed first or a
  // receiver reading the first value would get a stale one. Working on a copy leaves the item's
  // own message fit for the next invocation.
  copy.RemoveName("when");
  copy.AddInt64("when", system_time());
  copy.RemoveName("source");
  copy.AddPointer("source", this);
  copy.RemoveName("index");
  // An item that is in no menu reports index -1.
  copy.AddInt32("index", fMenu != nullptr ? fMenu->IndexOf(this) : -1);
  return looper->PostMessage(&copy, handler);
}
