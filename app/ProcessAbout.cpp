// FIXME: the about box is not built yet.
#include "app/Process.h"

void Process::AboutRequested() {}
