// The one scale factor of the interface kit: the display's, read where a
// measure is taken (ui_scaled) and where pango gets a font's size
// (fq_font::Describe). A program (an application object exists) connects
// to its display here if nothing has yet, as its first window would: the
// first note's default size is measured before that window is made. Without
// an application and a display (a test that measures fonts alone) it is 1,
// and asking never connects to the X server.
#include <cmath>

#include "Application.h"
#include "InterfaceDefs.h"
#include "display/Display.h"

float ui_scale() {
  display::Display* d = display::InstalledDisplay();
  if (d == nullptr && be_app != nullptr) d = display::CurrentDisplay();
  float scale = d != nullptr ? d->Scale() : 1.0f;
  return scale > 0 && std::isfinite(scale) ? scale : 1.0f;
}

float ui_scaled(float length) { return std::round(length * ui_scale()); }
