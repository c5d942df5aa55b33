/*
 * Joins seconds and nanoseconds into whole microseconds, dropping any remainder.
 */
#include <ctime>

#include "SupportDefs.h"

bigtime_t system_time() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
