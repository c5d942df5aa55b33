/*
 * Hands every caller the same mutex, built on the first call.
 */
#include "settings/SettingsLock.h"

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}
