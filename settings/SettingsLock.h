// The settings record is owned by the application object and read on its
// thread, while the preferences and mail windows write their choices into it
// from their own threads. Every access to the shared fields, on any thread,
// holds this lock, so no read can see a half-written record.
#pragma once

#include <mutex>

std::mutex& SettingsLock();
