// The one scale factor of the interface kit: the display's, read where a
// measure is taken (ui_scaled) and where pango gets a font's size
// (fq_font::Describe). Without a display yet (a test that builds views
// without one) it is 1, and asking never connects to the X server.
#include <cmath>

#include "InterfaceDefs.h"
#include "display/Display.h"

float ui_scale() {
  display::Display* d = display::InstalledDisplay();
  float scale = d != nullptr ? d->Scale() : 1.0f;
  return scale > 0 && std::isfinite(scale) ? scale : 1.0f;
}

float ui_scaled(float length) { return std::round(length * ui_scale()); }
