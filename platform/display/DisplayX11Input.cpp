// X11Display: mouse buttons and motion, keys through the input method (XIM)
// as UTF-8 text, focus, and the pointer and keyboard grab of pop-up menus.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/DisplayX11.h"

namespace display {

namespace {

// Keys that carry no text arrive as one key byte, as the toolkit expects.
int KeyByte(KeySym sym) {
  switch (sym) {
    case XK_BackSpace:
      return kKeyBackspace;
    case XK_Return:
    case XK_KP_Enter:
      return kKeyReturn;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
      return kKeyTab;
    case XK_Escape:
      return kKeyEscape;
    case XK_Left:
    case XK_KP_Left:
      return kKeyLeft;
    case XK_Right:
    case XK_KP_Right:
      return kKeyRight;
    case XK_Up:
    case XK_KP_Up:
      return kKeyUp;
    case XK_Down:
    case XK_KP_Down:
      return kKeyDown;
    case XK_Insert:
    case XK_KP_Insert:
      return kKeyInsert;
    case XK_Delete:
    case XK_KP_Delete:
      return kKeyDelete;
    case XK_Home:
    case XK_KP_Home:
      return kKeyHome;
    case XK_End:
    case XK_KP_End:
      return kKeyEnd;
    case XK_Prior:
    case XK_KP_Prior:
      return kKeyPageUp;
    case XK_Next:
    case XK_KP_Next:
      return kKeyPageDown;
    default:
      break;
  }
  if (sym >= XK_F1 && sym <= XK_F35) return kKeyFunction;
  return -1;
}

std::string CodePointToUtf8(uint32 c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xc0 | (c >> 6));
    out += char(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += char(0xe0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3f));
    out += char(0x80 | (c & 0x3f));
  } else if (c < 0x110000) {
    out += char(0xf0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3f));
    out += char(0x80 | ((c >> 6) & 0x3f));
    out += char(0x80 | (c & 0x3f));
  }
  return out;
}

// The text of a keysym outside the input method (pop-up menus, Ctrl+key):
// Latin-1 keysyms are their own code points, 0x01000000 + U is U+U
// (X11 keysym encoding, appendix A), and the keypad's character keys
// (KP_Space, KP_Multiply .. KP_9, KP_Equal) are their ASCII character plus
// 0xff80, as Xlib's own lookup has it. XLookupString's own text depends on
// the locale's encoding, so it is not used. KP_Tab and KP_Enter are key
// bytes (KeyByte); KP_F1..F4 and the keypad's cursor keys carry no text.
std::string KeysymToUtf8(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
    return CodePointToUtf8(uint32(sym));
  if (sym == XK_KP_Space || (sym >= XK_KP_Multiply && sym <= XK_KP_9) || sym == XK_KP_Equal)
    return std::string(1, char(sym & 0x7f));
  if ((sym & 0xff000000) == 0x01000000) {
    uint32 c = uint32(sym & 0x00ffffff);
    if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0)) return CodePointToUtf8(c);
  }
  return std::string();
}

bool IsControlText(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

uint32 ButtonBit(unsigned int button) {
  switch (button) {
    case Button1:
      return kPrimaryButton;
    case Button3:
      return kSecondaryButton;
    case Button2:
      return kTertiaryButton;
    default:
      return 0;
  }
}

}  // namespace

uint32 X11Display::Modifiers(unsigned int state) {
  uint32 m = 0;
  if (state & ShiftMask) m |= kShiftKey;
  if (state & ControlMask) m |= kCommandKey;  // the command key is Ctrl on this desktop
  if (state & Mod1Mask) m |= kOptionKey;      // Alt
  if (state & LockMask) m |= kCapsLock;
  return m;
}

uint32 X11Display::Buttons(unsigned int state) {
  uint32 b = 0;
  if (state & Button1Mask) b |= kPrimaryButton;
  if (state & Button3Mask) b |= kSecondaryButton;
  if (state & Button2Mask) b |= kTertiaryButton;
  return b;
}

// ---- Input method ----

void X11Display::PrepareLocale() {
  // Xlib picks the input method and its compose table from LC_CTYPE; a
  // program that never set it would type with the "C" one, without dead
  // keys. Only the character type category changes: numbers and messages
  // keep the C conventions the file formats rely on. Done once, when the
  // display opens, before any window thread runs.
  const char* current = setlocale(LC_CTYPE, nullptr);
  if (current == nullptr || strcmp(current, "C") == 0 || strcmp(current, "POSIX") == 0) {
    if (setlocale(LC_CTYPE, "") == nullptr || !XSupportsLocale()) {
      if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr || !XSupportsLocale()) setlocale(LC_CTYPE, "C");
    }
  }
  fLocaleOk = XSupportsLocale();
  // XMODIFIERS names the input method server (@im=ibus...).
  if (fLocaleOk) XSetLocaleModifiers("");
}

void X11Display::OpenInputMethodWhenIdle() {
  // Opening Xlib's own input method reads the locale's whole compose table
  // (10-20 ms): it waits until the first window is painted and the loop is
  // idle, or until the first key, rather than delay the first paint.
  if (fIMTried) return;
  fIMTried = true;
  OpenInputMethod();
  for (auto& [xid, win] : fByX) {
    if (!win->popup) CreateInputContext(*win);
  }
}

void X11Display::OpenInputMethod() {
  if (!fLocaleOk) return;
  // Without an input method server, or when it is not running, Xlib's
  // built-in method still composes.
  fIM = XOpenIM(fX, nullptr, nullptr, nullptr);
  if (fIM == nullptr) {
    XSetLocaleModifiers("@im=none");
    fIM = XOpenIM(fX, nullptr, nullptr, nullptr);
    XSetLocaleModifiers("");
  }
  if (fIM == nullptr) {
    // The server may start later (ibus after the session): take it then.
    XRegisterIMInstantiateCallback(fX, nullptr, nullptr, nullptr, InputMethodAvailable,
                                   reinterpret_cast<XPointer>(this));
    return;
  }
  XIMStyles* styles = nullptr;
  fIMStyle = 0;
  if (XGetIMValues(fIM, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
    // Root style: the input method shows its own pre-edit and status.
    const XIMStyle wanted[] = {XIMPreeditNothing | XIMStatusNothing,
                               XIMPreeditNone | XIMStatusNone};
    for (XIMStyle want : wanted) {
      for (unsigned short i = 0; i < styles->count_styles && fIMStyle == 0; i++) {
        if (styles->supported_styles[i] == want) fIMStyle = want;
      }
    }
    XFree(styles);
  }
  if (fIMStyle == 0) {
    XCloseIM(fIM);
    fIM = nullptr;
    return;
  }
  XIMCallback destroyed{reinterpret_cast<XPointer>(this),
                        reinterpret_cast<XIMProc>(InputMethodDestroyed)};
  XSetIMValues(fIM, XNDestroyCallback, &destroyed, nullptr);
}

void X11Display::InputMethodDestroyed(XIM, XPointer self, XPointer) {
  // The input method server went away: its contexts are gone with it.
  auto* display = reinterpret_cast<X11Display*>(self);
  display->fIM = nullptr;
  for (auto& [xid, win] : display->fByX) win->xic = nullptr;
  XRegisterIMInstantiateCallback(display->fX, nullptr, nullptr, nullptr, InputMethodAvailable,
                                 self);
}

void X11Display::InputMethodAvailable(::Display* x, XPointer self, XPointer) {
  auto* display = reinterpret_cast<X11Display*>(self);
  if (display->fIM != nullptr) return;
  XUnregisterIMInstantiateCallback(x, nullptr, nullptr, nullptr, InputMethodAvailable, self);
  display->OpenInputMethod();
  for (auto& [xid, win] : display->fByX) {
    if (!win->popup) display->CreateInputContext(*win);
  }
}

void X11Display::CreateInputContext(Win& win) {
  if (fIM == nullptr || win.xic != nullptr) return;
  win.xic = XCreateIC(fIM, XNInputStyle, fIMStyle, XNClientWindow, win.xid, XNFocusWindow, win.xid,
                      nullptr);
  if (win.xic == nullptr) return;
  // The input method may need events of its own on our window.
  unsigned long filter = 0;
  XGetICValues(win.xic, XNFilterEvents, &filter, nullptr);
  XWindowAttributes attrs;
  if (XGetWindowAttributes(fX, win.xid, &attrs))
    XSelectInput(fX, win.xid, attrs.your_event_mask | long(filter));
  if (win.focused) XSetICFocus(win.xic);
  ApplyInputSpot(win);
}

void X11Display::SetTextInputSpot(WindowId id, BRect caret) {
  Post([this, id, caret] {
    auto win = Find(id);
    if (win == nullptr) return;
    win->inputSpot = caret;
    ApplyInputSpot(*win);
  });
}

void X11Display::ApplyInputSpot(Win& win) {
  if (win.xic == nullptr || !win.inputSpot.IsValid()) return;
  // XIM: the spot is where the pre-edit text starts, on the caret line's
  // baseline side (its bottom); input methods in the root style (ibus,
  // fcitx) put their candidate window there. The area and line space tell
  // them the caret line's box, the font's height. They go in two calls: an
  // input method that refuses the second still takes the spot.
  int b = win.border;
  XPoint spot{short(b + int(win.inputSpot.left)), short(b + int(win.inputSpot.bottom))};
  XVaNestedList spotList = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(win.xic, XNPreeditAttributes, spotList, nullptr);
  XFree(spotList);
  XRectangle area{short(b + int(win.inputSpot.left)), short(b + int(win.inputSpot.top)), 1,
                  (unsigned short)(std::max(1, int(win.inputSpot.Height())))};
  int lineSpace = area.height;
  XVaNestedList areaList = XVaCreateNestedList(0, XNArea, &area, XNLineSpace, lineSpace, nullptr);
  XSetICValues(win.xic, XNPreeditAttributes, areaList, nullptr);
  XFree(areaList);
}

// ---- Mouse ----

void X11Display::OnButton(Win& win, const XButtonEvent& event) {
  bool press = event.type == ButtonPress;
  if (press && Buttons(event.state) == 0 && (fDrag || fBorderPress || fWmMove)) {
    // A press with no button held: the release of an earlier drag went to
    // another client (the window manager took the pointer after all).
    fDrag.reset();
    fWmMove.reset();
    fBorderPress = false;
  }
  if (fDrag) {
    if (!press && (Buttons(event.state) & ~ButtonBit(event.button)) == 0) fDrag.reset();
    return;
  }
  if (fBorderPress) {
    if (!press && (Buttons(event.state) & ~ButtonBit(event.button)) == 0) {
      fBorderPress = false;
      if (fWmMove && fWmMove->id == win.id) FinishWmMove(win, event.x_root, event.y_root);
      fWmMove.reset();
    }
    return;
  }
  int b = win.border;

  // Wheel: buttons 4 to 7 (X has no wheel events); only presses count.
  if (event.button >= 4 && event.button <= 7) {
    if (!press) return;
    Event wheel;
    wheel.kind = EventKind::MouseWheel;
    wheel.where = BPoint(float(event.x - b), float(event.y - b));
    wheel.screenWhere = BPoint(float(event.x_root), float(event.y_root));
    wheel.buttons = Buttons(event.state);
    wheel.modifiers = Modifiers(event.state);
    if (event.button == 4) wheel.wheelY = -1;
    if (event.button == 5) wheel.wheelY = 1;
    if (event.button == 6) wheel.wheelX = -1;
    if (event.button == 7) wheel.wheelX = 1;
    Deliver(win, wheel);
    return;
  }
  uint32 bit = ButtonBit(event.button);
  if (bit == 0) return;
  uint32 held = Buttons(event.state);

  if (press && fGrab == kNoWindow && held == 0) {
    int zone = BorderZone(win, event.x, event.y);
    if (zone != kZoneContent) {
      fBorderPress = true;
      if (zone >= 0 && bit == kPrimaryButton) {
        StartMoveResize(win, event.x_root, event.y_root, MoveResize(zone), bit);
      }
      return;
    }
    // Without a window manager nobody else gives the focus on a click.
    if (!WmRunning() && !win.popup && win.traits.takesFocus)
      XSetInputFocus(fX, win.xid, RevertToParent, event.time);
  }

  Event e;
  e.kind = press ? EventKind::MouseDown : EventKind::MouseUp;
  e.where = BPoint(float(event.x - b), float(event.y - b));
  e.screenWhere = BPoint(float(event.x_root), float(event.y_root));
  e.buttons = press ? (held | bit) : (held & ~bit);
  e.modifiers = Modifiers(event.state);
  if (press) {
    bool again = bit == fLastButton && win.id == fLastClickWindow &&
                 event.time - fLastClickTime <= Time(DoubleClickInterval() / 1000) &&
                 std::abs(event.x_root - fLastClickX) <= 4 &&
                 std::abs(event.y_root - fLastClickY) <= 4;
    fClicks = again ? fClicks + 1 : 1;
    fLastButton = bit;
    fLastClickWindow = win.id;
    fLastClickTime = event.time;
    fLastClickX = event.x_root;
    fLastClickY = event.y_root;
    e.clicks = fClicks;
  }
  Deliver(win, e);
}

void X11Display::OnMotion(Win& win, XMotionEvent& event) {
  // Only the latest position of a burst matters.
  XEvent next;
  while (XCheckTypedWindowEvent(fX, event.window, MotionNotify, &next)) event = next.xmotion;
  if (fDrag) {
    ContinueDrag(event.x_root, event.y_root);
    return;
  }
  if (fBorderPress) return;
  int b = win.border;
  if (fGrab == kNoWindow && Buttons(event.state) == 0) {
    int zone = BorderZone(win, event.x, event.y);
    int was = win.hoverZone;
    ShowZoneCursor(win, zone);
    if (zone != kZoneContent) {
      if (was == kZoneContent) {
        // Into the border from the content: for the views the pointer left.
        Event exited;
        exited.kind = EventKind::MouseExited;
        exited.where = BPoint(float(event.x - b), float(event.y - b));
        exited.screenWhere = BPoint(float(event.x_root), float(event.y_root));
        exited.modifiers = Modifiers(event.state);
        Deliver(win, exited);
      }
      return;
    }
  }
  Event e;
  e.kind = EventKind::MouseMoved;
  e.where = BPoint(float(event.x - b), float(event.y - b));
  e.screenWhere = BPoint(float(event.x_root), float(event.y_root));
  e.buttons = Buttons(event.state);
  e.modifiers = Modifiers(event.state);
  Deliver(win, e);
}

void X11Display::OnCrossing(Win& win, const XCrossingEvent& event) {
  if (fWmMove && (event.mode == NotifyGrab || event.mode == NotifyUngrab)) {
    // The window manager took the pointer (or is done with it already): the
    // move is its own.
    fWmMove.reset();
    fBorderPress = false;
    return;
  }
  if (event.type != LeaveNotify || fDrag) return;
  if (event.detail == NotifyInferior) return;
  if (event.mode != NotifyNormal && event.mode != NotifyUngrab) return;
  if (fGrab != kNoWindow) return;  // the grab window hears of everything anyway
  ShowZoneCursor(win, kZoneContent);
  Event e;
  e.kind = EventKind::MouseExited;
  e.where = BPoint(float(event.x - win.border), float(event.y - win.border));
  e.screenWhere = BPoint(float(event.x_root), float(event.y_root));
  e.buttons = Buttons(event.state);
  e.modifiers = Modifiers(event.state);
  Deliver(win, e);
}

// ---- Keys ----

void X11Display::OnKey(Win& win, XKeyEvent& event) {
  bool press = event.type == KeyPress;
  OpenInputMethodWhenIdle();
  KeySym sym = NoSymbol;
  std::string text;
  char buffer[64];
  if (press && win.xic != nullptr) {
    // The input method turns key presses (dead keys, compose sequences,
    // other scripts) into UTF-8 text.
    Status status = 0;
    int length = Xutf8LookupString(win.xic, &event, buffer, sizeof buffer - 1, &sym, &status);
    if (status == XBufferOverflow) {
      std::string big(size_t(length) + 1, '\0');
      length = Xutf8LookupString(win.xic, &event, big.data(), int(big.size()) - 1, &sym, &status);
      if (status == XLookupChars || status == XLookupBoth) text.assign(big.data(), size_t(length));
    } else if (status == XLookupChars || status == XLookupBoth) {
      text.assign(buffer, size_t(length));
    }
    if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
  } else {
    XLookupString(&event, buffer, sizeof buffer - 1, &sym, nullptr);
    text = KeysymToUtf8(sym);
  }

  std::string bytes;
  int keyByte = KeyByte(sym);
  if (!press && fKeyText.count(event.keycode) != 0) {
    // A release carries what its press carried (the input method answers
    // presses only, and the keyboard mapping may have changed since).
    bytes = fKeyText[event.keycode];
    fKeyText.erase(event.keycode);
  } else if (keyByte >= 0) {
    bytes.assign(1, char(keyByte));
  } else if ((event.state & ControlMask) && event.keycode != 0) {
    // Ctrl+key is a shortcut: the toolkit wants the key's own character,
    // not the control code the keyboard mapping makes of it.
    XKeyEvent plain = event;
    plain.state &= ~ControlMask;
    KeySym plainSym = NoSymbol;
    XLookupString(&plain, buffer, sizeof buffer - 1, &plainSym, nullptr);
    // With a non-Latin layout active (Cyrillic, Greek), Ctrl+C is the key
    // that gives C in the keymap's first Latin group, as GTK and Qt match it.
    if (plainSym >= 0x100) {
      KeySym latin = LatinKeysym(event.keycode, event.state);
      if (latin != NoSymbol) plainSym = latin;
    }
    bytes = KeysymToUtf8(plainSym);
    if (plainSym != NoSymbol) sym = plainSym;
  } else if (!IsControlText(text)) {
    bytes = text;
  }
  if (bytes.empty()) return;  // a modifier alone, or a dead key still composing
  if (press && event.keycode != 0) fKeyText[event.keycode] = bytes;

  Event e;
  e.kind = press ? EventKind::KeyDown : EventKind::KeyUp;
  e.bytes = bytes;
  e.rawKey = uint32(sym);
  e.modifiers = Modifiers(event.state);
  e.where = BPoint(float(event.x - win.border), float(event.y - win.border));
  e.screenWhere = BPoint(float(event.x_root), float(event.y_root));
  Deliver(win, e);
}

KeySym X11Display::LatinKeysym(unsigned int keycode, unsigned int state) {
  if (fKeymap == nullptr) {
    fKeymap = XkbGetMap(fX, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (fKeymap == nullptr) return NoSymbol;
    // The first group whose keys give the Latin letters (the one holding a).
    fLatinGroup = -1;
    for (int group = 0; group < XkbNumKbdGroups && fLatinGroup < 0; group++) {
      for (int code = fKeymap->min_key_code; code <= fKeymap->max_key_code; code++) {
        if (XkbKeyNumGroups(fKeymap, code) > group &&
            XkbKeySymEntry(fKeymap, code, 0, group) == XK_a) {
          fLatinGroup = group;
          break;
        }
      }
    }
  }
  if (fLatinGroup < 0 || keycode < fKeymap->min_key_code || keycode > fKeymap->max_key_code ||
      XkbKeyNumGroups(fKeymap, keycode) <= fLatinGroup)
    return NoSymbol;
  // Shift picks the second level (Ctrl+Shift+Z is redo); a key without one
  // gives its first.
  int level = (state & ShiftMask) && XkbKeyGroupWidth(fKeymap, keycode, fLatinGroup) > 1 ? 1 : 0;
  KeySym sym = XkbKeySymEntry(fKeymap, keycode, level, fLatinGroup);
  return sym >= 0x20 && sym < 0x7f ? sym : NoSymbol;
}

void X11Display::ForgetKeymap() {
  if (fKeymap != nullptr) XkbFreeKeyboard(fKeymap, 0, True);
  fKeymap = nullptr;
}

void X11Display::OnFocus(Win& win, const XFocusChangeEvent& event) {
  // Grabs (ours for a pop-up menu, the window manager's for Alt+Tab) move the
  // focus only for a moment: the window stays the active one.
  if (event.mode == NotifyGrab || event.mode == NotifyUngrab) return;
  if (event.detail == NotifyPointer || event.detail == NotifyInferior) return;
  bool in = event.type == FocusIn;
  if (in == win.focused) return;
  win.focused = in;
  if (win.xic != nullptr) {
    if (in)
      XSetICFocus(win.xic);
    else
      XUnsetICFocus(win.xic);
  }
  Event e;
  e.kind = in ? EventKind::Activated : EventKind::Deactivated;
  Deliver(win, e);
}

// ---- Grabs ----

bool X11Display::GrabPointer(WindowId id) {
  return Call<bool>(
      [this, id] {
        auto win = Find(id);
        return win != nullptr && win->xid != 0 && DoGrab(*win);
      },
      false);
}

bool X11Display::DoGrab(Win& win) {
  if (fGrab != kNoWindow && fGrab != win.id) ReleaseGrab(fGrab);
  // The window must be viewable; a map request still on its way is not yet.
  XSync(fX, False);
  // owner_events False: every pointer event is reported to the menu, also
  // presses over other windows (which close it).
  unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  int pointer = GrabNotViewable;
  for (int attempt = 0; attempt < 20; attempt++) {
    pointer =
        XGrabPointer(fX, win.xid, False, mask, GrabModeAsync, GrabModeAsync, None, None, fLastTime);
    if (pointer == GrabSuccess || pointer == GrabInvalidTime) break;
    // AlreadyGrabbed: the window manager still holds the pointer after the
    // click that opened the menu. Wait for it a little (at most 100 ms).
    XSync(fX, False);
    usleep(5000);
  }
  if (pointer == GrabInvalidTime) {
    pointer = XGrabPointer(fX, win.xid, False, mask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime);
  }
  if (pointer != GrabSuccess) return false;
  int keyboard = XGrabKeyboard(fX, win.xid, False, GrabModeAsync, GrabModeAsync, fLastTime);
  if (keyboard == GrabInvalidTime)
    keyboard = XGrabKeyboard(fX, win.xid, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  // A menu without the keyboard still works with the mouse.
  fGrab = win.id;
  fDrag.reset();
  fWmMove.reset();
  fBorderPress = false;
  return true;
}

void X11Display::UngrabPointer(WindowId id) {
  Post([this, id] { ReleaseGrab(id); });
}

void X11Display::ReleaseGrab(WindowId id) {
  if (fGrab != id || fX == nullptr) return;
  fGrab = kNoWindow;
  XUngrabPointer(fX, CurrentTime);
  XUngrabKeyboard(fX, CurrentTime);
  XFlush(fX);
}

BPoint X11Display::PointerPosition(uint32* buttons) {
  struct Answer {
    BPoint where;
    uint32 buttons = 0;
  };
  Answer answer = Call<Answer>(
      [this] {
        Answer a;
        ::Window root, child;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int state = 0;
        if (XQueryPointer(fX, fRoot, &root, &child, &rootX, &rootY, &x, &y, &state)) {
          a.where = BPoint(float(rootX), float(rootY));
          a.buttons = Buttons(state);
        }
        return a;
      },
      Answer{});
  if (buttons != nullptr) *buttons = answer.buttons;
  return answer.where;
}

}  // namespace display
