// BScreen on the display's monitors. Without a display (a program that never
// shows a window, or a unit test) there is one 1024 x 768 screen, so that
// placement arithmetic still has a screen to work with.
#include "Screen.h"

#include "Window.h"
#include "display/Display.h"

namespace {
constexpr BRect kFallbackScreen(0, 0, 1023, 767);
}

BScreen::BScreen(screen_id id) : fIndex(id.id) {
  display::Display* d = display::CurrentDisplay();
  int32 count = d != nullptr ? d->CountScreens() : 1;
  fValid = fIndex >= 0 && fIndex < count;
  if (!fValid) fIndex = 0;
}

BScreen::BScreen(BWindow* window) {
  display::Display* d = display::CurrentDisplay();
  fValid = true;
  // A window on no monitor (its monitor was unplugged) is on the main screen.
  fIndex = (d != nullptr && window != nullptr) ? d->ScreenFor(window->Frame()) : 0;
}

BRect BScreen::Frame() {
  display::Display* d = display::CurrentDisplay();
  if (d == nullptr) return kFallbackScreen;
  BRect frame = d->ScreenFrame(fIndex);
  return frame.IsValid() ? frame : d->ScreenFrame(0);
}
