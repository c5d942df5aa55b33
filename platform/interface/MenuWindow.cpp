#include "MenuWindow.h"

#include <utility>

#include "AppDefs.h"
#include "Menu.h"
#include "WindowPrivate.h"

static_assert(MenuWindow::kGrabBroken == fq_window::kMsgGrabBroken);

MenuWindow::MenuWindow(BMenu* menu, BRect frame)
    : BWindow(frame, menu->Name(), B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL,
              B_AVOID_FOCUS | B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE |
                  B_NOT_MINIMIZABLE,
              B_ALL_WORKSPACES),
      fMenu(menu) {
  SetPopup(true);
  Lock();
  menu->MoveTo(0, 0);
  menu->ResizeTo(frame.Width(), frame.Height());
  AddChild(menu);
  Unlock();
}

MenuWindow::~MenuWindow() {
  // The menu belongs to its caller (or to its superitem), never to this window.
  if (fMenu != nullptr && fMenu->Window() == this) RemoveChild(fMenu);
}

void MenuWindow::ReleaseMenu() {
  if (fMenu != nullptr && fMenu->Window() == this) RemoveChild(fMenu);
  fMenu = nullptr;
  fInput = nullptr;
  fClosed = nullptr;
}

void MenuWindow::Quit() {
  // The session takes its windows down through ReleaseMenu first; a quit
  // that finds the handler still set comes from elsewhere.
  if (ClosedHandler closed = std::exchange(fClosed, nullptr)) closed();
  BWindow::Quit();
}

void MenuWindow::DispatchMessage(BMessage* message, BHandler* handler) {
  switch (message->what) {
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED: {
      // The window's record of posted pointer events (for GetMouse) is
      // settled here, as the window's own dispatch would.
      Private& p = *GetPrivate();
      int64 seq = message->GetInt64(fq_window::kSeqField);
      {
        std::lock_guard<std::mutex> l(p.fPointerLock);
        while (!p.fPending.empty() && p.fPending.front().seq <= seq) p.fPending.pop_front();
      }
      InputHandler input = fInput;  // the handler may end the menu (and reset fInput)
      if (input) input(message);
      return;
    }
    case B_KEY_DOWN:
    case kGrabBroken:
      // The menu's own rules, not the window's: no focus changes, no
      // shortcuts (Ctrl+W must not close a menu window behind its back).
      if (InputHandler input = fInput) input(message);
      return;
    case B_KEY_UP:
    case B_MOUSE_WHEEL_CHANGED:
      return;
    default:
      BWindow::DispatchMessage(message, handler);
  }
}
