/*
 * Gives callers FLIPQUILL_VERSION through a function instead of the macro itself.
 */
#include "app/Version.h"

const char* FlipquillVersion() { return FLIPQUILL_VERSION; }
