// BScreen: one monitor of the display. Built from a window it is the monitor
// that holds most of the window (the main screen when none does).
#pragma once

#include "InterfaceDefs.h"

class BWindow;

struct screen_id {
  int32 id;
};
constexpr screen_id B_MAIN_SCREEN_ID = {0};

class BScreen {
 public:
  explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);
  explicit BScreen(BWindow* window);
  bool IsValid() const { return fValid; }
  BRect Frame();
  screen_id ID() const { return {fIndex}; }

 private:
  int32 fIndex = 0;
  bool fValid = false;
};
