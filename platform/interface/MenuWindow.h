// MenuWindow: the window that shows one level of an open pop-up menu (the
// menu itself, or one cascaded submenu): a pop-up window (no decorations,
// above everything, never focused) whose only view is the BMenu. The window of
// the first level holds the pointer grab, so every pointer and key event of
// the whole open menu arrives there and goes to its MenuSession; the windows
// of submenus only draw. Not part of the public toolkit.
#pragma once

#include <functional>

#include "Window.h"

class BMenu;

class MenuWindow : public BWindow {
 public:
  // The window shows `menu` (added as its view) at `frame` (screen
  // coordinates); it is not shown yet.
  MenuWindow(BMenu* menu, BRect frame);
  ~MenuWindow() override;

  // Input of the whole open menu (first level only). The handler gets the
  // message (B_MOUSE_*, B_KEY_DOWN, or kGrabBroken) on the window's thread.
  using InputHandler = std::function<void(BMessage* message)>;
  void SetInputHandler(InputHandler handler) { fInput = std::move(handler); }

  // Called when someone other than the menu's session quits the window (the
  // end of the application's loop closes every window left): the session
  // ends as if the user had dismissed the menu, so that the thread waiting
  // in Go() goes on. Runs on the quitting thread, with the window locked.
  using ClosedHandler = std::function<void()>;
  void SetClosedHandler(ClosedHandler handler) { fClosed = std::move(handler); }

  void DispatchMessage(BMessage* message, BHandler* handler) override;
  bool QuitRequested() override { return false; }
  void Quit() override;

  // Takes the menu out of the window again (window locked); the caller keeps it.
  void ReleaseMenu();
  BMenu* Menu() const { return fMenu; }

  static constexpr uint32 kGrabBroken = FourCC("_GBK");

 private:
  BMenu* fMenu;
  InputHandler fInput;
  ClosedHandler fClosed;
};
