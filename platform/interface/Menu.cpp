/*
 * Keeps an ordered list of owned items, works out where each one goes and paints them. A change to
 * the list or to an item goes through ItemsChanged, which lays out at once when the menu is in a
 * window and otherwise leaves the work to the next call that needs sizes. Layout_ stores a frame
 * in each item plus the widths and flags shared by the columns, and drawing, invalidation and
 * tracking read those stored values, so what is painted matches what the pointer hits. Links to
 * parent menus run through fSuperitem, which the enabled and cycle checks follow upwards.
 */
#include "Menu.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "ControlLook.h"
#include "MenuItem.h"
#include "Window.h"

namespace {

constexpr ui_measure kMarkWidth{16};    // column for the tick of marked items
constexpr ui_measure kShortcutGap{24};  // label to shortcut text
constexpr ui_measure kArrowWidth{14};   // column for a submenu's arrow
constexpr ui_measure kRowItemGap{8};    // between items of a row

// Builds the parts in a fixed order, and Ctrl+ is present whatever the modifiers: 's' with
// B_SHIFT_KEY gives "Shift+Ctrl+S".
std::string ShortcutText(char shortcut, uint32 modifiers) {
  std::string text;
  if (modifiers & B_SHIFT_KEY) text += "Shift+";
  if (modifiers & B_OPTION_KEY) text += "Alt+";
  text += "Ctrl+";
  // The uint8 cast matters for characters above 127: toupper is undefined for negative values
  // other than EOF.
  text += char(std::toupper(uint8(shortcut)));
  return text;
}

}  // namespace

BMenu::BMenu(const char* name, menu_layout layout)
    : BView(BRect(0, 0, 0, 0), name, B_FOLLOW_NONE, B_WILL_DRAW), fLayout(layout) {
  SetViewColor(control_look::kMenuBackground);
  SetLowColor(control_look::kMenuBackground);
}

BMenu::~BMenu() {
  // Items hold submenus, which delete their own items.
  for (BMenuItem* item : fItems) {
    // Cut the back link first, so an item being destroyed does not point at a menu that is itself
    // going away.
    item->fMenu = nullptr;
    delete item;
  }
}

bool BMenu::AddItem(BMenuItem* item) { return AddItem(item, CountItems()); }

bool BMenu::AddItem(BMenuItem* item, int32 index) {
  // An index equal to CountItems() appends. On refusal nothing has changed and the caller still
  // owns the item.
  if (item == nullptr || item->fMenu != nullptr || index < 0 || index > CountItems()) return false;
  // A menu cannot hold itself, directly or through its submenus' chain.
  for (BMenu* menu = this; menu != nullptr; menu = menu->Supermenu()) {
    if (item->Submenu() == menu) return false;
  }
  fItems.insert(fItems.begin() + index, item);
  item->fMenu = this;
  ItemsChanged();
  return true;
}

bool BMenu::AddItem(BMenu* submenu) { return AddItem(submenu, CountItems()); }

bool BMenu::AddItem(BMenu* submenu, int32 index) {
  if (submenu == nullptr || submenu->fSuperitem != nullptr) return false;
  // The constructor already points submenu->fSuperitem at the new item, so a refusal below has to
  // undo that link.
  auto* item = new BMenuItem(submenu);
  if (AddItem(item, index)) return true;
  // Refused: hand the submenu back untouched.
  item->fSubmenu = nullptr;
  submenu->fSuperitem = nullptr;
  // ~BMenuItem deletes the submenu it holds, so this must come after fSubmenu is cleared or the
  // caller's menu would go too.
  delete item;
  return false;
}

bool BMenu::AddSeparatorItem() { return AddItem(new BSeparatorItem()); }

bool BMenu::RemoveItem(BMenuItem* item) {
  auto it = std::find(fItems.begin(), fItems.end(), item);
  if (it == fItems.end()) return false;
  int32 index = int32(it - fItems.begin());
  return RemoveItem(index) != nullptr;
}

BMenuItem* BMenu::RemoveItem(int32 index) {
  if (index < 0 || index >= CountItems()) return nullptr;
  BMenuItem* item = fItems[size_t(index)];
  fItems.erase(fItems.begin() + index);
  item->fMenu = nullptr;
  // Keep the highlight on the same item: with item 3 highlighted, removing item 1 makes it 2,
  // while removing item 3 itself leaves no highlight.
  if (fHighlight == index)
    fHighlight = -1;
  else if (fHighlight > index)
    fHighlight--;
  ItemsChanged();
  return item;
}

BMenuItem* BMenu::ItemAt(int32 index) const {
  if (index < 0 || index >= CountItems()) return nullptr;
  return fItems[size_t(index)];
}

BMenu* BMenu::SubmenuAt(int32 index) const {
  BMenuItem* item = ItemAt(index);
  return item != nullptr ? item->Submenu() : nullptr;
}

int32 BMenu::IndexOf(const BMenuItem* item) const {
  auto it = std::find(fItems.begin(), fItems.end(), item);
  return it == fItems.end() ? -1 : int32(it - fItems.begin());
}

int32 BMenu::IndexOf(const BMenu* submenu) const {
  for (size_t i = 0; i < fItems.size(); i++) {
    if (fItems[i]->Submenu() == submenu) return int32(i);
  }
  return -1;
}

BMenuItem* BMenu::FindItem(const char* label) const {
  if (label == nullptr) return nullptr;
  for (BMenuItem* item : fItems) {
    // An item is compared before its own submenu is searched, so the holder of a submenu wins over
    // an equal label inside it.
    if (std::strcmp(item->Label(), label) == 0) return item;
    if (item->Submenu() != nullptr) {
      if (BMenuItem* found = item->Submenu()->FindItem(label)) return found;
    }
  }
  return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const {
  for (BMenuItem* item : fItems) {
    // Items without a message, such as plain submenu holders, cannot match but their submenus are
    // still searched.
    if (item->Message() != nullptr && item->Message()->what == command) return item;
    if (item->Submenu() != nullptr) {
      if (BMenuItem* found = item->Submenu()->FindItem(command)) return found;
    }
  }
  return nullptr;
}

BMenuItem* BMenu::FindMarked() const {
  for (BMenuItem* item : fItems) {
    if (item->IsMarked()) return item;
  }
  return nullptr;
}

status_t BMenu::SetTargetForItems(BHandler* target) {
  status_t result = B_OK;
  for (BMenuItem* item : fItems) {
    status_t status = item->SetTarget(target);
    // One failure does not stop the loop: the remaining items still get the target, and the last
    // error is the one returned.
    if (status != B_OK) result = status;
  }
  return result;
}

void BMenu::SetEnabled(bool enabled) {
  if (enabled == fEnabled) return;
  fEnabled = enabled;
  ItemsChanged();
}

bool BMenu::IsEnabled() const {
  if (!fEnabled) return false;
  // The superitem's own check climbs the rest of the chain, so disabling a menu high up disables
  // the ones below without touching their flags.
  if (fSuperitem != nullptr) return fSuperitem->IsEnabled();
  return true;
}

BMenu* BMenu::Supermenu() const { return fSuperitem != nullptr ? fSuperitem->Menu() : nullptr; }

// Outside a window only the flag is cleared, so building a menu of many items does not measure the
// text again after each addition.
void BMenu::ItemsChanged() {
  fLaidOut = false;
  if (Window() != nullptr) {
    Layout_();
    Invalidate();
  }
}

void BMenu::Layout_() {
  font_height fh;
  GetFontHeight(&fh);
  // Rounded up to whole pixels so that rows stack without fractions: ascent 11.2 and descent 3.1
  // give a line of 15.
  float line = std::ceil(fh.ascent + fh.descent);
  float itemHeight = line + 2 * kItemVertical;

  // Start from zero on each pass, or a removed mark, submenu or shortcut would keep its column
  // reserved.
  fHasMarks = false;
  fHasSubmenus = false;
  fShortcutWidth = 0;
  float labelWidth = 0;
  for (BMenuItem* item : fItems) {
    if (item->IsMarked()) fHasMarks = true;
    if (item->Submenu() != nullptr) fHasSubmenus = true;
    labelWidth = std::max(labelWidth, std::ceil(StringWidth(item->Label())));
    if (item->fShortcut != 0)
      fShortcutWidth =
          std::max(fShortcutWidth,
                   std::ceil(StringWidth(ShortcutText(item->fShortcut, item->fModifiers).c_str())));
  }
  // Radio menus reserve the tick column even with nothing marked, so labels do not shift when the
  // first item becomes marked.
  if (fRadioMode) fHasMarks = true;

  if (fLayout == B_ITEMS_IN_ROW) {
    float x = kPadding;
    for (BMenuItem* item : fItems) {
      float w = item->IsSeparator() ? kSeparatorHeight
                                    : std::ceil(StringWidth(item->Label())) + 2 * kRowItemGap;
      // BRect edges are inclusive, hence the -1: x = 4 and w = 40 cover 4 to 43, and the next item
      // starts at 44. The frame starts at y = 1 to leave the top border line free.
      item->fFrame = BRect(x, 1, x + w - 1, 1 + itemHeight - 1);
      x += w;
    }
    fWidth = x + kPadding;
    fHeight = itemHeight + 2;
  } else {
    float left = kItemHorizontal + (fHasMarks ? kMarkWidth : 0);
    // Sums the columns from left to right: inset and ticks, the widest label, the shortcuts with
    // their gap, the arrows and the right inset. A column that no item uses takes no room, and the
    // last 2 pixels are the border lines.
    float width = left + labelWidth + (fShortcutWidth > 0 ? kShortcutGap + fShortcutWidth : 0) +
                  (fHasSubmenus ? kArrowWidth : 0) + kItemHorizontal + 2;
    fWidth = std::max(float(kMinimumWidth), std::ceil(width));
    float y = kPadding;
    for (BMenuItem* item : fItems) {
      float h = item->IsSeparator() ? kSeparatorHeight : itemHeight;
      // Items span the full width between the border lines at 0 and fWidth - 1, so a highlight
      // fills the row and the pointer can hit it anywhere.
      item->fFrame = BRect(1, y, fWidth - 2, y + h - 1);
      y += h;
    }
    fHeight = y + kPadding;
  }
  fLaidOut = true;
}

void BMenu::GetPreferredSize(float* width, float* height) {
  if (!fLaidOut) Layout_();
  // BRect-style sizes: the menu covers 0..fWidth-1.
  if (width) *width = fWidth - 1;
  if (height) *height = fHeight - 1;
}

MenuTracker::Content BMenu::TrackingContent() {
  // Lays out even if fLaidOut is set, which also picks up SetRadioMode, a setter that does not
  // call ItemsChanged.
  Layout_();
  MenuTracker::Content content;
  content.width = fWidth;
  content.height = fHeight;
  content.firstItemTop = fItems.empty() ? kPadding : fItems.front()->fFrame.top;
  for (BMenuItem* item : fItems) {
    MenuTracker::Item t;
    t.frame = item->fFrame;
    // This is the effective state, including disabled menus above, so the tracker needs no
    // knowledge of the hierarchy.
    t.enabled = item->IsEnabled();
    t.separator = item->IsSeparator();
    t.submenu = item->Submenu() != nullptr;
    content.items.push_back(t);
  }
  return content;
}

void BMenu::InvalidateItem(int32 index) {
  BMenuItem* item = ItemAt(index);
  if (item != nullptr && Window() != nullptr) Invalidate(item->fFrame);
}

void BMenu::SetHighlight(int32 index) {
  // An index out of range counts as no highlight, which keeps fHighlight either -1 or a valid
  // position.
  if (index < -1 || index >= CountItems()) index = -1;
  if (index == fHighlight) return;
  // Both the row losing the highlight and the one gaining it need repainting. InvalidateItem
  // ignores -1, so neither call needs a check.
  InvalidateItem(fHighlight);
  fHighlight = index;
  InvalidateItem(fHighlight);
}

void BMenu::Draw(BRect updateRect) {
  using namespace control_look;
  if (!fLaidOut) Layout_();
  BRect bounds = Bounds();
  SetHighColor(kMenuBackground);
  FillRect(bounds);
  for (int32 i = 0; i < CountItems(); i++) {
    BMenuItem* item = fItems[size_t(i)];
    if (item->fFrame.Intersects(updateRect)) DrawItem(item, i);
  }
  // The border goes on after the items so that nothing they paint can cover it.
  SetHighColor(kBorder);
  StrokeRect(bounds);
}

void BMenu::DrawItem(BMenuItem* item, int32 index) {
  using namespace control_look;
  BRect frame = item->fFrame;
  if (item->IsSeparator()) {
    float y = std::floor((frame.top + frame.bottom) / 2);
    SetHighColor(Mix(kMenuBackground, kBorder, 0.6f));
    StrokeLine(BPoint(frame.left + 4, y), BPoint(frame.right - 4, y));
    return;
  }
  bool enabled = item->IsEnabled();
  // A disabled item keeps the plain background even if fHighlight points at it.
  bool highlighted = index == fHighlight && enabled;
  rgb_color background = highlighted ? kMenuHighlight : kMenuBackground;
  rgb_color text = !enabled ? kTextDisabled : highlighted ? kMenuHighlightText : kText;
  SetHighColor(background);
  FillRect(frame);
  SetLowColor(background);
  float baseline = CenteredBaseline(this, frame);
  // A column frame starts at x = 1, so the -1 puts the text exactly kItemHorizontal from the
  // menu's edge, as Layout_ assumed when it computed the width.
  float left = frame.left + kItemHorizontal - 1;
  if (fLayout == B_ITEMS_IN_ROW) left = frame.left + kRowItemGap;
  SetHighColor(text);
  if (fHasMarks && fLayout != B_ITEMS_IN_ROW) {
    if (item->IsMarked()) {
      float cx = left + 5, cy = std::floor((frame.top + frame.bottom) / 2);
      SetPenSize(2);
      StrokeLine(BPoint(cx - 4, cy), BPoint(cx - 1, cy + 3));
      StrokeLine(BPoint(cx - 1, cy + 3), BPoint(cx + 5, cy - 4));
      // Back to the thin pen, or the border and separators drawn later would come out 2 pixels
      // thick.
      SetPenSize(1);
    }
    // Unmarked items skip the column too, which keeps all labels aligned.
    left += kMarkWidth;
  }
  DrawString(item->Label(), BPoint(left, baseline));
  if (fLayout == B_ITEMS_IN_ROW) return;
  // Mirrors the left inset: in a menu 140 wide with a 12 pixel inset, frame.right is 138 and right
  // is 127, 12 pixels short of the last column.
  float right = frame.right - kItemHorizontal + 1;
  if (item->Submenu() != nullptr) {
    float cy = std::floor((frame.top + frame.bottom) / 2) + 0.5f;
    FillTriangle(BPoint(right - 6, cy - 4), BPoint(right - 6, cy + 4), BPoint(right - 1, cy));
  }
  if (item->fShortcut != 0) {
    std::string shortcut = ShortcutText(item->fShortcut, item->fModifiers);
    // Shortcuts are right-aligned and stay clear of the arrow column if any item has a submenu,
    // not just this one, so their ends line up.
    float x = right - (fHasSubmenus ? kArrowWidth : 0) - StringWidth(shortcut.c_str());
    if (!highlighted) SetHighColor(enabled ? Mix(kText, kMenuBackground, 0.35f) : kTextDisabled);
    DrawString(shortcut.c_str(), BPoint(x, baseline));
  }
}
