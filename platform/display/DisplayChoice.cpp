/*
 * Keeps the process-wide display, application icon and connection-lost handler behind locks or an
 * atomic. The first CurrentDisplay without a display tries X11 once and remembers the outcome,
 * even a failure; the mutex stays held meanwhile, so other threads asking wait for that same
 * result.
 */
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "display/Display.h"

namespace display {

// Defined by the X11 back end; returns null when no X server can be reached.
Display* ConnectX11Display();

namespace {
std::mutex gMutex;
Display* gDisplay = nullptr;
bool gTriedX11 = false;
std::atomic<ConnectionLostHandler> gLostHandler{nullptr};
std::mutex gIconMutex;
std::vector<uint32> gIcon;  // guarded by gIconMutex
}  // namespace

void SetApplicationIcon(std::vector<uint32> icon) {
  std::lock_guard<std::mutex> lock(gIconMutex);
  gIcon = std::move(icon);
}

std::vector<uint32> ApplicationIcon() {
  std::lock_guard<std::mutex> lock(gIconMutex);
  return gIcon;
}

void SetConnectionLostHandler(ConnectionLostHandler handler) { gLostHandler.store(handler); }

ConnectionLostHandler CurrentConnectionLostHandler() { return gLostHandler.load(); }

Display* CurrentDisplay() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gDisplay == nullptr && !gTriedX11) {
    gTriedX11 = true;
    gDisplay = ConnectX11Display();
  }
  return gDisplay;
}

Display* InstalledDisplay() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gDisplay;
}

void SetDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(gMutex);
  gDisplay = display;
  // Counts as tried even for null, so uninstalling a display never makes CurrentDisplay connect to
  // X11 afterwards.
  gTriedX11 = true;
}

}  // namespace display
