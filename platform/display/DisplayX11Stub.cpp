// Placeholder until the X11 back end lands: no X server support yet.
#include "display/Display.h"

namespace display {
Display* ConnectX11Display() { return nullptr; }
}  // namespace display
