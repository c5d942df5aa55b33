// BWindow input routing, on the window's thread: pointer messages go to the
// view under the pointer (or to the view that got the press, until the last
// button is up), keys to the focus view after the window's shortcuts, Tab to
// the focus navigation. GetMouse reads pointer events that are posted but not
// yet handled, so that a tracking loop inside MouseDown sees the pointer move.
#include <algorithm>
#include <cctype>

#include "AppDefs.h"
#include "Application.h"
#include "Button.h"
#include "Clipboard.h"
#include "TextView.h"
#include "View.h"
#include "WindowPrivate.h"

using namespace fq_window;

namespace {

bool IsWithin(const BView* view, const BView* ancestor) {
  for (const BView* v = view; v != nullptr; v = v->Parent())
    if (v == ancestor) return true;
  return false;
}

// Hit test on whole pixels: a view from 0 to 99 holds x = 99.7.
bool HoldsPoint(BRect r, BPoint p) {
  return p.x >= r.left && p.x < r.right + 1 && p.y >= r.top && p.y < r.bottom + 1;
}

BView* DeepestAt(BView* view, BPoint inView) {
  for (int32 i = view->CountChildren() - 1; i >= 0; i--) {
    BView* child = view->ChildAt(i);
    if (child->IsHidden() || !HoldsPoint(child->Frame(), inView)) continue;
    return DeepestAt(child, child->ConvertFromParent(inView));
  }
  return view;
}

// The key a shortcut is registered under: an ASCII letter in lower case, or
// the Unicode code point of the typed character.
uint32 ShortcutKey(const std::string& bytes) {
  if (bytes.empty()) return 0;
  uint8 c = uint8(bytes[0]);
  if (c < 0x80) return uint32(std::tolower(c));
  uint32 cp = 0;
  int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
  cp = c & (0x3f >> extra);
  for (int i = 1; i <= extra && i < int(bytes.size()); i++)
    cp = (cp << 6) | (uint8(bytes[i]) & 0x3f);
  return cp;
}

// A button the window may press for a key: in the tree, shown and enabled.
bool CanPress(const BButton* button) {
  if (button == nullptr || !button->IsEnabled()) return false;
  for (const BView* v = button; v != nullptr; v = v->Parent())
    if (v->IsHidden()) return false;
  return true;
}

}  // namespace

BView* BWindow::Private::ViewAt(BPoint windowPoint) const {
  if (fTop == nullptr || !HoldsPoint(fTop->Frame(), windowPoint)) return nullptr;
  return DeepestAt(fTop, windowPoint);
}

void BWindow::Private::ViewDetached(BView* view) {
  for (BView** slot : {&fFocus, &fPressView, &fMaskView, &fOverView})
    if (*slot != nullptr && IsWithin(*slot, view)) *slot = nullptr;
  for (BButton** slot : {&fDefaultButton, &fEscapeButton})
    if (*slot != nullptr && IsWithin(*slot, view)) *slot = nullptr;
}

void BWindow::Private::SetInputSpot(BRect caret) {
  if (caret == fInputSpot) return;
  fInputSpot = caret;
  display::WindowId id = fId.load();
  if (fDisplay != nullptr && id != display::kNoWindow) fDisplay->SetTextInputSpot(id, caret);
}

void BWindow::Private::SetFocus(BView* view) {
  if (view == fFocus) return;
  BView* old = fFocus;
  fFocus = view;
  if (old != nullptr) old->MakeFocus(false);
}

void BWindow::Private::DispatchMouse(BMessage* message) {
  uint32 what = message->what;
  BPoint where;
  message->FindPoint("where", &where);

  if (what == kMsgMouseExited) {
    if (fOverView != nullptr && fPressView == nullptr) {
      BView* old = fOverView;
      fOverView = nullptr;
      old->MouseMoved(old->ConvertFromWindow(fPointerWhere), B_EXITED_VIEW, nullptr);
    }
    return;
  }
  if (what == B_MOUSE_WHEEL_CHANGED) {
    if (InputRefused()) return;
    BView* v = ViewAt(where);
    if (v == nullptr) v = fFocus;
    if (v != nullptr) v->MessageReceived(message);
    return;
  }

  // Settle the pointer state this event carries; a move that GetMouse took
  // out of the queue was seen already and is not delivered again.
  int64 seq = message->GetInt64(kSeqField);
  bool taken = false;
  {
    std::lock_guard<std::mutex> l(fPointerLock);
    while (!fPending.empty() && fPending.front().seq <= seq) {
      if (fPending.front().seq == seq) taken = fPending.front().taken;
      fPending.pop_front();
    }
    if (seq > fPointerSeq) {
      fPointerSeq = seq;
      fPointerWhere = where;
      fPointerButtons = uint32(message->GetInt32("buttons"));
    }
  }
  if (taken) return;
  uint32 buttons = uint32(message->GetInt32("buttons"));

  switch (what) {
    case B_MOUSE_DOWN: {
      BView* target = fMaskView != nullptr ? fMaskView : fPressView;
      if (target == nullptr) {
        if (InputRefused()) {
          // Clicking a window behind a modal dialog brings the dialog up.
          if (BWindow* blocker = WindowForDisplayId(Blocker())) blocker->Activate();
          return;
        }
        target = ViewAt(where);
      }
      if (target == nullptr) return;
      fPressView = target;
      fHookStateFresh = true;
      fInMouseDown = true;
      target->MouseDown(target->ConvertFromWindow(where));
      fHookStateFresh = false;
      fInMouseDown = false;
      return;
    }
    case B_MOUSE_MOVED: {
      // A press whose release went to another window's pointer grab (a
      // pop-up menu opened from MouseDown) ends at the first move with no
      // button held; else the next press would go to the old view.
      if (buttons == 0 && fPressView != nullptr) {
        fPressView = nullptr;
        if (!fMaskSticky) fMaskView = nullptr;
      }
      BView* target = fMaskView != nullptr ? fMaskView : fPressView;
      fHookStateFresh = true;
      if (target != nullptr) {
        BPoint local = target->ConvertFromWindow(where);
        uint32 transit = HoldsPoint(target->Bounds(), local) ? B_INSIDE_VIEW : B_OUTSIDE_VIEW;
        target->MouseMoved(local, transit, nullptr);
      } else {
        BView* under = ViewAt(where);
        if (under != fOverView) {
          BView* old = fOverView;
          fOverView = under;
          if (old != nullptr)
            old->MouseMoved(old->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
          // The exit hook may have removed views.
          if (fOverView != nullptr)
            fOverView->MouseMoved(fOverView->ConvertFromWindow(where), B_ENTERED_VIEW, nullptr);
        } else if (under != nullptr) {
          under->MouseMoved(under->ConvertFromWindow(where), B_INSIDE_VIEW, nullptr);
        }
      }
      fHookStateFresh = false;
      return;
    }
    case B_MOUSE_UP: {
      BView* target = fMaskView != nullptr ? fMaskView : fPressView;
      if (target == nullptr && !InputRefused()) target = ViewAt(where);
      if (buttons == 0) {
        fPressView = nullptr;
        if (!fMaskSticky) fMaskView = nullptr;
      }
      if (target == nullptr) return;
      fHookStateFresh = true;
      target->MouseUp(target->ConvertFromWindow(where));
      fHookStateFresh = false;
      return;
    }
    default:
      return;
  }
}

void BWindow::Private::DispatchKey(BMessage* message) {
  std::string bytes = message->GetString("bytes");
  uint32 modifiers = uint32(message->GetInt32("modifiers"));
  if (message->what == B_KEY_UP) {
    if (fFocus != nullptr && !InputRefused()) fFocus->KeyUp(bytes.data(), int32(bytes.size()));
    return;
  }
  if (InputRefused()) return;
  if ((modifiers & B_COMMAND_KEY) && HandleShortcut(bytes, modifiers)) return;
  if ((modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0 && HandleDialogKey(bytes))
    return;
  // Tab moves the focus when the focus view takes part in the navigation
  // (a text control) or there is none; a plain text view keeps its tabs,
  // and Ctrl+Tab leaves it.
  if (bytes == "\t" && (modifiers & B_OPTION_KEY) == 0 &&
      (fFocus == nullptr || (fFocus->Flags() & B_NAVIGABLE) || (modifiers & B_COMMAND_KEY))) {
    Navigate((modifiers & B_SHIFT_KEY) != 0);
    return;
  }
  if (fFocus != nullptr) fFocus->KeyDown(bytes.data(), int32(bytes.size()));
}

bool BWindow::Private::HandleDialogKey(const std::string& bytes) {
  if (bytes == std::string(1, char(B_ESCAPE)) && CanPress(fEscapeButton)) {
    fEscapeButton->Invoke();
    return true;
  }
  if (bytes != std::string(1, char(B_ENTER)) || !CanPress(fDefaultButton)) return false;
  // A focused button answers Enter itself (the user chose it with Tab), and
  // a text of several lines takes Enter as a line break.
  if (dynamic_cast<BButton*>(fFocus) != nullptr) return false;
  if (auto* text = dynamic_cast<BTextView*>(fFocus);
      text != nullptr && text->IsEditable() && !text->IsSingleLine())
    return false;
  // A field commits its text (sends its own message) before the button's.
  if (fFocus != nullptr) fFocus->KeyDown(bytes.data(), int32(bytes.size()));
  if (CanPress(fDefaultButton)) fDefaultButton->Invoke();
  return true;
}

bool BWindow::Private::HandleShortcut(const std::string& bytes, uint32 modifiers) {
  uint32 key = ShortcutKey(bytes);
  if (key == 0) return false;
  uint32 extra = modifiers & (B_SHIFT_KEY | B_OPTION_KEY);
  bool letter = key < 128 && std::isalpha(int(key));
  const Shortcut* match = nullptr;
  for (const Shortcut& s : fShortcuts)
    if (s.key == key && s.modifiers == extra) match = &s;
  // '+' is Shift+'=' on most keyboards: for keys that are not letters the
  // Shift that produced the character is not asked for.
  if (match == nullptr && !letter) {
    for (const Shortcut& s : fShortcuts)
      if (s.key == key && (s.modifiers & ~B_SHIFT_KEY) == (extra & ~B_SHIFT_KEY)) match = &s;
  }
  if (match != nullptr) {
    BHandler* target = match->target != nullptr ? match->target : fWindow;
    if (BLooper* looper = target->Looper()) looper->PostMessage(match->message.get(), target);
    return true;
  }
  if (modifiers & B_OPTION_KEY) return false;
  bool shift = (modifiers & B_SHIFT_KEY) != 0;
  switch (key) {
    case 'w':
      if (shift) return false;
      fWindow->PostMessage(B_QUIT_REQUESTED);
      return true;
    case 'q':
      if (shift) return false;
      if (be_app != nullptr) be_app->PostMessage(B_QUIT_REQUESTED);
      return true;
    case 'x':
    case 'c':
    case 'v':
    case 'a': {
      if (shift) return false;
      uint32 command = key == 'x'   ? B_CUT
                       : key == 'c' ? B_COPY
                       : key == 'v' ? B_PASTE
                                    : B_SELECT_ALL;
      ForwardEditCommand(command);
      return true;
    }
    case 'z':
      ForwardEditCommand(shift ? B_REDO : B_UNDO);
      return true;
    default:
      return false;
  }
}

void BWindow::Private::ForwardEditCommand(uint32 command, BMessage* message) {
  // A view that does not edit passes the command up its handler chain,
  // which ends at this window; the window must not hand it down again, or
  // a focused check box would bounce Ctrl+X between them until the stack
  // runs out.
  if (fFocus == nullptr || fForwardingEdit) return;
  if (fFocus->EditCommand(command)) return;
  BMessage own(command);
  fForwardingEdit = true;
  fFocus->MessageReceived(message != nullptr ? message : &own);
  fForwardingEdit = false;
}

void BWindow::Private::Navigate(bool backwards) {
  std::vector<BView*> list;
  struct Walk {
    static void Run(BView* v, std::vector<BView*>& out) {
      if (v->IsHidden()) return;
      if (v->Flags() & B_NAVIGABLE) out.push_back(v);
      for (int32 i = 0; i < v->CountChildren(); i++) Run(v->ChildAt(i), out);
    }
  };
  Walk::Run(fTop, list);
  if (list.empty()) return;
  auto it = std::find(list.begin(), list.end(), fFocus);
  size_t n = list.size(), index;
  if (it == list.end())
    index = backwards ? n - 1 : 0;
  else
    index =
        backwards ? (size_t(it - list.begin()) + n - 1) % n : (size_t(it - list.begin()) + 1) % n;
  list[index]->MakeFocus(true);
}

void BWindow::Private::GetMouseState(BView* view, BPoint* location, uint32* buttons,
                                     bool checkQueue) {
  BPoint where = fPointerWhere;
  uint32 held = fPointerButtons;
  BMessage* current = fWindow->CurrentMessage();
  if (fHookStateFresh && current != nullptr) {
    // The first call inside a mouse hook answers with that event's state.
    fHookStateFresh = false;
    current->FindPoint("where", &where);
    held = uint32(current->GetInt32("buttons"));
  } else if (checkQueue) {
    std::unique_lock<std::mutex> l(fPointerLock);
    auto newest = [this]() -> PointerEvent* {
      for (auto it = fPending.rbegin(); it != fPending.rend(); ++it)
        if (!it->taken && it->seq > fPointerSeq) return &*it;
      return nullptr;
    };
    // A tracking loop polls: give the pointer a moment to move before
    // answering with the state it already knows.
    PointerEvent* event = newest();
    if (event == nullptr) {
      fPointerCv.wait_for(l, std::chrono::milliseconds(10), [&] { return newest() != nullptr; });
      event = newest();
    }
    if (event != nullptr) {
      for (PointerEvent& e : fPending)
        if (e.seq <= event->seq && e.what == B_MOUSE_MOVED) e.taken = true;
      fPointerSeq = event->seq;
      fPointerWhere = event->where;
      fPointerButtons = event->buttons;
    }
    where = fPointerWhere;
    held = fPointerButtons;
  }
  if (location != nullptr) *location = view->ConvertFromWindow(where);
  if (buttons != nullptr) *buttons = held;
}
