// X11Display: window geometry: frames asked for and told back (with the size
// limits), and the toolkit's own border with its move and resize
// (_NET_WM_MOVERESIZE, or our own tracking without it).
#include <X11/cursorfont.h>

#include <algorithm>
#include <cmath>

#include "display/DisplayX11.h"

namespace display {

namespace {

// EWMH _NET_WM_MOVERESIZE directions, indexed by MoveResize.
constexpr long kMoveResizeDirection[] = {
    8,  // Move
    1,  // Top
    5,  // Bottom
    7,  // Left
    3,  // Right
    0,  // TopLeft
    2,  // TopRight
    6,  // BottomLeft
    4,  // BottomRight
};

constexpr long kMoveResizeCancel = 11;  // _NET_WM_MOVERESIZE_CANCEL

constexpr unsigned int kZoneCursorShape[] = {
    XC_fleur,
    XC_top_side,
    XC_bottom_side,
    XC_left_side,
    XC_right_side,
    XC_top_left_corner,
    XC_top_right_corner,
    XC_bottom_left_corner,
    XC_bottom_right_corner,
};

}  // namespace

// ---- Calls from any thread ----

void X11Display::SetFrame(WindowId id, BRect frame) {
  Post([this, id, frame] {
    if (auto win = Find(id); win && win->xid) DoSetFrame(*win, frame);
  });
}

void X11Display::BeginMoveResize(WindowId id, BPoint screenWhere, MoveResize where, uint32 button) {
  Post([=, this] {
    if (auto win = Find(id); win && win->xid && win->mapped)
      StartMoveResize(*win, int(screenWhere.x), int(screenWhere.y), where, button);
  });
}

// ---- Display thread ----

BRect X11Display::ClampFrame(const Win& win, BRect frame, bool keepRight, bool keepBottom) const {
  // No side beyond 32000 pixels: X sizes are 16-bit (the limits are never below 0).
  constexpr float kMost = 32000.0f;
  return ClampSize(frame, std::min(win.minWidth, kMost), std::min(win.maxWidth, kMost),
                   std::min(win.minHeight, kMost), std::min(win.maxHeight, kMost), keepRight,
                   keepBottom);
}

void X11Display::DoSetFrame(Win& win, BRect frame) {
  frame = ClampFrame(win, frame, false, false);
  int w = PixelSize(frame.Width()), h = PixelSize(frame.Height());
  int b = win.border;
  bool resized = w + 2 * b != win.width || h + 2 * b != win.height;
  win.width = w + 2 * b;
  win.height = h + 2 * b;
  // Fixed-size windows keep min = max in their hints, so the hints follow a
  // size change the program makes.
  if (resized) ApplyNormalHints(win);
  // With StaticGravity (ApplyNormalHints) the window manager puts our window,
  // not its frame, at the position we ask for.
  XMoveResizeWindow(fX, win.xid, int(std::lround(frame.left)) - b, int(std::lround(frame.top)) - b,
                    unsigned(win.width), unsigned(win.height));
  if (!win.mapped) {
    // No ConfigureNotify reaches us from the window manager before the map;
    // what we asked for is the frame until the server says otherwise.
    win.frame = frame;
  }
  // Before its first map, or while the window manager places it, the frame
  // the program sets is the one the placement is checked against.
  if (!win.everMapped || win.placing) {
    win.placeFrame = frame;
    win.placeAsked = false;
  }
  if (resized) DrawBorder(win);
}

void X11Display::OnConfigure(Win& win, const XConfigureEvent& event) {
  int x = event.x, y = event.y;
  // A real ConfigureNotify of a reparented window is relative to the window
  // manager's frame; synthetic ones (ICCCM 4.1.5) and unparented windows give
  // root coordinates.
  if (!event.send_event && win.parent != 0 && win.parent != fRoot) {
    ::Window child;
    if (!XTranslateCoordinates(fX, win.xid, fRoot, 0, 0, &x, &y, &child)) return;
  }
  bool resized = event.width != win.width || event.height != win.height;
  win.width = event.width;
  win.height = event.height;
  int b = win.border;
  BRect frame(float(x + b), float(y + b), float(x + win.width - b - 1),
              float(y + win.height - b - 1));
  if (resized) DrawBorder(win);
  CheckPlacement(win, frame);
  if (win.frameKnown && frame == win.frame) return;
  win.frame = frame;
  win.frameKnown = true;
  Event changed;
  changed.kind = EventKind::FrameChanged;
  changed.frame = frame;
  Deliver(win, changed);
}

void X11Display::DrawBorder(Win& win) {
  int b = win.border;
  if (b == 0 || win.xid == 0) return;
  int w = win.width, h = win.height;
  // Outer dark line, a grey band, an inner line: visible on any note colour.
  XSetForeground(fX, fGC, Pixel(0x9c9c9c));
  XRectangle band[4] = {{0, 0, (unsigned short)w, (unsigned short)b},
                        {0, short(h - b), (unsigned short)w, (unsigned short)b},
                        {0, 0, (unsigned short)b, (unsigned short)h},
                        {short(w - b), 0, (unsigned short)b, (unsigned short)h}};
  XFillRectangles(fX, win.xid, fGC, band, 4);
  XSetForeground(fX, fGC, Pixel(0x404040));
  XDrawRectangle(fX, win.xid, fGC, 0, 0, unsigned(w - 1), unsigned(h - 1));
  XSetForeground(fX, fGC, Pixel(0x6c6c6c));
  XDrawRectangle(fX, win.xid, fGC, b - 1, b - 1, unsigned(w - 2 * b + 1), unsigned(h - 2 * b + 1));
}

// Corners resize diagonally, the left, right and bottom edges resize, the top
// edge moves the window. A fixed-size window moves from anywhere on its border.
// A corner reaches kCorner pixels along each side, but at most a third of it:
// on a window smaller than three corners the middle third still belongs to
// the edge, so no zone swallows another and each one stays in reach.
int X11Display::BorderZone(const Win& win, int x, int y) const {
  int b = win.border;
  if (b == 0) return kZoneContent;
  int w = win.width, h = win.height;
  if (x >= b && x < w - b && y >= b && y < h - b) return kZoneContent;
  int dx = 0, dy = 0;
  // The corners scale with the border the window was given.
  int corner = kCorner * b / kBorder;
  int cornerW = std::min(corner, w / 3), cornerH = std::min(corner, h / 3);
  bool nearLeft = x < cornerW, nearRight = x >= w - cornerW;
  bool nearTop = y < cornerH, nearBottom = y >= h - cornerH;
  if ((nearLeft || nearRight) && (nearTop || nearBottom)) {
    dx = nearLeft ? -1 : 1;
    dy = nearTop ? -1 : 1;
  } else if (y >= h - b) {
    dy = 1;
  } else if (x < b) {
    dx = -1;
  } else if (x >= w - b) {
    dx = 1;
  }
  if (!win.traits.userResizesWidth) dx = 0;
  if (!win.traits.userResizesHeight) dy = 0;
  if (dx == 0 && dy == 0) {
    return win.traits.userMoves ? int(MoveResize::Move) : kZoneInert;
  }
  MoveResize where;
  if (dy < 0)
    where = dx < 0 ? MoveResize::TopLeft : dx > 0 ? MoveResize::TopRight : MoveResize::Top;
  else if (dy > 0)
    where = dx < 0 ? MoveResize::BottomLeft : dx > 0 ? MoveResize::BottomRight : MoveResize::Bottom;
  else
    where = dx < 0 ? MoveResize::Left : MoveResize::Right;
  return int(where);
}

void X11Display::ShowZoneCursor(Win& win, int zone) {
  if (zone == win.hoverZone) return;
  win.hoverZone = zone;
  if (zone < 0) {
    XUndefineCursor(fX, win.xid);
    return;
  }
  if (fCursors[zone] == 0) fCursors[zone] = XCreateFontCursor(fX, kZoneCursorShape[zone]);
  XDefineCursor(fX, win.xid, fCursors[zone]);
}

void X11Display::StartMoveResize(Win& win, int rootX, int rootY, MoveResize where, uint32 button) {
  int xbutton = button == kSecondaryButton ? 3 : button == kTertiaryButton ? 2 : 1;
  Drag drag;
  drag.id = win.id;
  drag.where = where;
  drag.startX = rootX;
  drag.startY = rootY;
  drag.startFrame = win.frame;
  if (!win.popup && WmSupports(fA._NET_WM_MOVERESIZE)) {
    // EWMH _NET_WM_MOVERESIZE: our implicit grab from the press must end so
    // that the window manager can take the pointer.
    XUngrabPointer(fX, fLastTime);
    SendRootMessage(win.xid, fA._NET_WM_MOVERESIZE, rootX, rootY, kMoveResizeDirection[int(where)],
                    xbutton, 1);
    XFlush(fX);
    fWmMove = drag;       // until the window manager grabs the pointer (OnCrossing)
    fBorderPress = true;  // the rest of this press is not the client's
    return;
  }
  fDrag = drag;
}

void X11Display::FinishWmMove(Win& win, int rootX, int rootY) {
  // The button came up before the window manager took the pointer: left
  // alone it would go on moving the window until the next click. Call its
  // move off and make the whole move ourselves.
  SendRootMessage(win.xid, fA._NET_WM_MOVERESIZE, rootX, rootY, kMoveResizeCancel, 0, 1);
  fDrag = fWmMove;
  fWmMove.reset();
  ContinueDrag(rootX, rootY);
  fDrag.reset();
}

void X11Display::ContinueDrag(int rootX, int rootY) {
  auto win = Find(fDrag->id);
  if (win == nullptr || win->xid == 0) {
    fDrag.reset();
    return;
  }
  float dx = float(rootX - fDrag->startX), dy = float(rootY - fDrag->startY);
  BRect f = DraggedFrame(fDrag->startFrame, fDrag->where, dx, dy);
  // Resizing from the left or top keeps the opposite edge where it is.
  f = ClampFrame(*win, f, DragsLeftEdge(fDrag->where), DragsTopEdge(fDrag->where));
  int b = win->border;
  int w = PixelSize(f.Width()) + 2 * b, h = PixelSize(f.Height()) + 2 * b;
  XMoveResizeWindow(fX, win->xid, int(f.left) - b, int(f.top) - b, unsigned(w), unsigned(h));
}

}  // namespace display
