// Where windows go: a random frame inside the main screen, the test of a
// frame against a screen, and centring on the main screen.
#include <cmath>
#include <cstdlib>

#include "Screen.h"
#include "Window.h"
#include "app/Process.h"
#include "window/Child.h"

namespace {

// The room left for a random place along one axis, as the integer the draw
// is taken modulo. A note too large for the screen (or a size that is not a
// number) leaves none: 0.
long RandomRoom(float screenEdge, float size) {
  double room = double(screenEdge) - double(size) - 4.0;
  if (!(room >= 1.0)) return 0;
  if (room > 2147483647.0) room = 2147483647.0;
  return long(room);
}

}  // namespace

BRect Process::RandomRect(float width, float height) {
  BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
  BRect r(0, 0, -1, -1);

  // A note larger than the screen has no random place: it goes to the
  // margin. Every loop below is bounded, so a screen that keeps changing
  // between reads cannot keep us drawing for ever.
  constexpr int kMaxDraws = 64;

  long m = RandomRoom(screen.bottom, height);
  if (m == 0) {
    r.top = 4;
    r.bottom = r.top + height;
  } else {
    for (int i = 0; i < kMaxDraws; i++) {
      long v = std::rand();
      r.top = float(v % m + 4);
      r.bottom = r.top + height;
      BRect now = BScreen(B_MAIN_SCREEN_ID).Frame();
      if (!(now.right < r.right || now.bottom < r.bottom)) break;
    }
  }

  m = RandomRoom(screen.right, width);
  if (m == 0) {
    r.left = 4;
    r.right = r.left + width;
  } else {
    for (int i = 0; i < kMaxDraws; i++) {
      long v = std::rand();
      r.left = float(v % m + 4);
      r.right = r.left + width;
      BRect now = BScreen(B_MAIN_SCREEN_ID).Frame();
      if (!(r.right > now.right || r.bottom > now.bottom)) break;
    }
  }
  return r;
}

bool Process::IsRectValid(BRect* rect, Child* window) {
  BRect screen = window ? BScreen(window).Frame() : BScreen(B_MAIN_SCREEN_ID).Frame();
  // Comparisons with NaN are false, so a value that is not a number does not
  // make the frame invalid.
  if (rect->right > screen.right) return false;
  if (rect->bottom > screen.bottom) return false;
  return true;
}

void Process::CenterMe(BWindow* window) {
  BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
  BRect frame = window->Frame();
  float x = ((screen.right - screen.left) - (frame.right - frame.left)) * 0.5f;
  float y = ((screen.bottom - screen.top) - (frame.bottom - frame.top)) * 0.5f;
  window->MoveTo(x, y);
}
