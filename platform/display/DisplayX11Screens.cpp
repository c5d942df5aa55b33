// X11Display: monitors (XRandR) and workspaces (EWMH desktops).
//
// Screens: RandR 1.5 monitors, else the active CRTCs, else the whole X
// screen; the primary monitor is screen 0. Workspaces: _NET_NUMBER_OF_DESKTOPS
// and _NET_CURRENT_DESKTOP on the root window; a window's mask maps onto its
// _NET_WM_DESKTOP, where "all workspaces" is the sticky value 0xFFFFFFFF.
// Without a window manager that offers desktops there is one workspace, 0.
//
// Scale: the Xft.dpi resource of the RESOURCE_MANAGER property on the root
// window (what xrdb and every desktop's settings daemon write, and what GTK
// and Qt read), divided by 96; 1 when it is missing or not a sane number.
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "display/DisplayX11.h"

namespace display {

namespace {
constexpr long kAllDesktops = 0xFFFFFFFFl;

// The scale that the resource database `resources` asks for: its Xft.dpi
// line ("Xft.dpi:\t192") over 96, between 0.5 and 8; 1 without one.
float ScaleFromResources(const std::string& resources) {
  size_t at = 0;
  while (at < resources.size()) {
    size_t end = resources.find('\n', at);
    if (end == std::string::npos) end = resources.size();
    std::string line = resources.substr(at, end - at);
    at = end + 1;
    static const std::string kName = "Xft.dpi:";
    if (line.compare(0, kName.size(), kName) != 0) continue;
    const char* value = line.c_str() + kName.size();
    char* rest = nullptr;
    double dpi = std::strtod(value, &rest);
    if (rest == value || !std::isfinite(dpi) || dpi < 48 || dpi > 768) return 1.0f;
    return float(dpi / 96.0);
  }
  return 1.0f;
}
}  // namespace

// ---- Calls from any thread (cached state) ----

int32 X11Display::CountScreens() {
  std::lock_guard<std::mutex> lock(fStateLock);
  return int32(fMonitors.size());
}

BRect X11Display::ScreenFrame(int32 index) {
  std::lock_guard<std::mutex> lock(fStateLock);
  if (fMonitors.empty()) return BRect(0, 0, 1023, 767);
  if (index < 0 || index >= int32(fMonitors.size())) index = 0;
  return fMonitors[size_t(index)].frame;
}

int32 X11Display::ScreenFor(BRect frame) {
  std::lock_guard<std::mutex> lock(fStateLock);
  int32 best = 0;
  float bestArea = 0;
  for (size_t i = 0; i < fMonitors.size(); i++) {
    BRect r = fMonitors[i].frame & frame;
    if (!r.IsValid()) continue;
    float area = (r.Width() + 1) * (r.Height() + 1);
    if (area > bestArea) {
      bestArea = area;
      best = int32(i);
    }
  }
  return best;  // on no monitor at all (one was unplugged): the main screen
}

int32 X11Display::CurrentWorkspace() { return fCurrentDesktop.load(); }

int32 X11Display::CountWorkspaces() { return fDesktopCount.load(); }

void X11Display::SetWorkspaces(WindowId id, uint32 mask) {
  Post([this, id, mask] {
    if (auto win = Find(id); win && win->xid) DoSetWorkspaces(*win, mask);
  });
}

// ---- Display thread ----

void X11Display::ReadMonitors() {
  std::vector<Monitor> monitors;
  if (fRandrEvent >= 0 && fRandrMonitors) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(fX, fRoot, True, &count);
    for (int i = 0; i < count; i++) {
      Monitor m;
      m.frame = BRect(float(info[i].x), float(info[i].y), float(info[i].x + info[i].width - 1),
                      float(info[i].y + info[i].height - 1));
      m.primary = info[i].primary != 0;
      monitors.push_back(m);
    }
    if (info != nullptr) XRRFreeMonitors(info);
  } else if (fRandrEvent >= 0) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(fX, fRoot);
    RROutput primary = XRRGetOutputPrimary(fX, fRoot);
    if (resources != nullptr) {
      for (int i = 0; i < resources->ncrtc; i++) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(fX, resources, resources->crtcs[i]);
        if (crtc == nullptr) continue;
        if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
          Monitor m;
          m.frame = BRect(float(crtc->x), float(crtc->y), float(crtc->x + int(crtc->width) - 1),
                          float(crtc->y + int(crtc->height) - 1));
          for (int k = 0; k < crtc->noutput; k++) m.primary |= crtc->outputs[k] == primary;
          monitors.push_back(m);
        }
        XRRFreeCrtcInfo(crtc);
      }
      XRRFreeScreenResources(resources);
    }
  }
  if (monitors.empty()) {
    Monitor whole;
    whole.frame =
        BRect(0, 0, float(DisplayWidth(fX, fScreen) - 1), float(DisplayHeight(fX, fScreen) - 1));
    whole.primary = true;
    monitors.push_back(whole);
  }
  // The main screen first; without a primary monitor the first one is main.
  std::stable_partition(monitors.begin(), monitors.end(),
                        [](const Monitor& m) { return m.primary; });
  std::lock_guard<std::mutex> lock(fStateLock);
  fMonitors = std::move(monitors);
}

void X11Display::ReadScale() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string resources;
  // The whole database (it is text of a few kilobytes); 1 MiB at most.
  if (XGetWindowProperty(fX, fRoot, XA_RESOURCE_MANAGER, 0, 1l << 18, False, XA_STRING, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8)
    resources.assign(reinterpret_cast<const char*>(data), count);
  if (data != nullptr) XFree(data);
  float scale = ScaleFromResources(resources);
  if (scale == fScale.exchange(scale)) return;
  std::vector<std::shared_ptr<Win>> windows;
  {
    std::lock_guard<std::mutex> lock(fWindowsLock);
    for (auto& [id, win] : fWindows) windows.push_back(win);
  }
  for (auto& win : windows) {
    Event event;
    event.kind = EventKind::ScaleChanged;
    Deliver(*win, event);
  }
}

void X11Display::ReadDesktops() {
  unsigned long count = 0, current = 0;
  if (!ReadCardinal(fRoot, fA._NET_NUMBER_OF_DESKTOPS, &count) || count == 0) count = 1;
  if (!ReadCardinal(fRoot, fA._NET_CURRENT_DESKTOP, &current) || current >= count) current = 0;
  fDesktopCount = int32(std::min<unsigned long>(count, 32));
  fCurrentDesktop = int32(std::min<unsigned long>(current, 31));
}

long X11Display::DesktopForMask(uint32 mask) const {
  int32 current = fCurrentDesktop.load();
  int32 count = fDesktopCount.load();
  if (mask == kCurrentWorkspace) return current;
  uint32 every = count >= 32 ? 0xffffffffu : (1u << count) - 1;
  if ((mask & every) == every && count > 1) return kAllDesktops;
  if (mask == kAllWorkspaces) return kAllDesktops;
  // A desktop holds a window on one desktop or on all: of several chosen
  // ones, the current desktop when it is among them, else the first.
  if (mask & (1u << current)) return current;
  for (int32 i = 0; i < 32; i++) {
    if (mask & (1u << i)) return i;
  }
  return current;
}

uint32 X11Display::MaskForDesktop(long desktop) {
  if (desktop == kAllDesktops || desktop < 0 || desktop >= 32) return kAllWorkspaces;
  return 1u << desktop;
}

void X11Display::DoSetWorkspaces(Win& win, uint32 mask) {
  if (mask == 0) mask = 1u << std::clamp(fCurrentDesktop.load(), 0, 31);
  long desktop = DesktopForMask(mask);
  win.workspaces = mask;
  win.askedDesktop = desktop;
  if (win.shown && WmSupports(fA._NET_WM_DESKTOP)) {
    // EWMH: a mapped window asks the window manager (source 1: application).
    SendRootMessage(win.xid, fA._NET_WM_DESKTOP, desktop, 1);
  } else {
    SetCardinalProperty(win.xid, fA._NET_WM_DESKTOP, (unsigned long)desktop);
  }
  // The window keeps the mask it asked for (BWindow caches it); only a change
  // the user makes through the window manager is reported back.
}

void X11Display::ReadWindowDesktop(Win& win) {
  unsigned long value = 0;
  if (!ReadCardinal(win.xid, fA._NET_WM_DESKTOP, &value)) return;
  long desktop = long(value);
  if (desktop == win.askedDesktop) return;  // our own request, already known
  win.askedDesktop = desktop;
  uint32 mask = MaskForDesktop(desktop);
  if (mask == win.workspaces) return;
  win.workspaces = mask;
  Event changed;
  changed.kind = EventKind::WorkspacesChanged;
  changed.workspaces = mask;
  Deliver(win, changed);
}

}  // namespace display
