// BView: the tree, geometry, resizing modes, coordinate conversion, focus and
// input state. Drawing is in ViewDrawing.cpp.
#include "View.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "AppDefs.h"
#include "Window.h"
#include "WindowPrivate.h"

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name),
      fFrame(frame),
      fResizingMode(resizingMode),
      fFlags(flags),
      fFont(*be_plain_font) {}

BView::~BView() {
  // A view deleted while still in a tree leaves it first; its hooks run as
  // the plain view's, since the derived part is already gone.
  if (fParent != nullptr)
    fParent->RemoveChild(this);
  else if (fWindow != nullptr)
    _Detach();
  std::vector<BView*> children;
  children.swap(fChildren);
  for (BView* child : children) {
    child->fParent = nullptr;
    delete child;
  }
}

// ---- Hooks (defaults) ----

void BView::AttachedToWindow() {}
void BView::AllAttached() {}
void BView::DetachedFromWindow() {}
void BView::Draw(BRect) {}
void BView::DrawAfterChildren(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}
void BView::KeyDown(const char*, int32) {}
void BView::KeyUp(const char*, int32) {}
void BView::FrameMoved(BPoint) {}
void BView::FrameResized(float, float) {}
void BView::WindowActivated(bool) {}
void BView::Pulse() {}
bool BView::EditCommand(uint32) { return false; }

bool BView::IsEditCommand(uint32 command) {
  static constexpr uint32 kCommands[] = {B_CUT, B_COPY, B_PASTE, B_SELECT_ALL, B_UNDO, B_REDO};
  return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}
void BView::MessageReceived(BMessage* message) { BHandler::MessageReceived(message); }

void BView::GetPreferredSize(float* width, float* height) {
  if (width != nullptr) *width = fFrame.Width();
  if (height != nullptr) *height = fFrame.Height();
}

void BView::ResizeToPreferred() {
  float width = fFrame.Width(), height = fFrame.Height();
  GetPreferredSize(&width, &height);
  ResizeTo(width, height);
}

void BView::MakeFocus(bool focus) {
  if (fWindow == nullptr) return;
  BWindow::Private* p = fWindow->GetPrivate();
  if (focus) {
    p->SetFocus(this);
  } else if (p->fFocus == this) {
    p->fFocus = nullptr;
  }
}

bool BView::IsFocus() const { return fWindow != nullptr && fWindow->GetPrivate()->fFocus == this; }

// ---- Tree ----

void BView::_Attach(BWindow* window) {
  fWindow = window;
  window->AddHandler(this);
  SetNextHandler(fParent != nullptr ? static_cast<BHandler*>(fParent) : window);
  AttachedToWindow();
  for (size_t i = 0; i < fChildren.size(); i++) fChildren[i]->_Attach(window);
  if (fFlags & B_PULSE_NEEDED) window->GetPrivate()->UpdatePulse();
}

void BView::SetFlags(uint32 flags) {
  bool pulse = ((flags ^ fFlags) & B_PULSE_NEEDED) != 0;
  fFlags = flags;
  if (pulse && fWindow != nullptr) fWindow->GetPrivate()->UpdatePulse();
}

void BView::_Detach() {
  if (fWindow == nullptr) return;
  DetachedFromWindow();
  for (size_t i = 0; i < fChildren.size(); i++) fChildren[i]->_Detach();
  fWindow->GetPrivate()->ViewDetached(this);
  fWindow->RemoveHandler(this);
  SetNextHandler(nullptr);
  fWindow = nullptr;
}

namespace {
void CallAllAttached(BView* view) {
  for (int32 i = 0; i < view->CountChildren(); i++) CallAllAttached(view->ChildAt(i));
  view->AllAttached();
}
}  // namespace

void BView::AddChild(BView* child, BView* before) {
  if (child == nullptr || child == this || child->fParent != nullptr || child->fWindow != nullptr)
    return;
  auto pos = std::find(fChildren.begin(), fChildren.end(), before);
  fChildren.insert(before != nullptr ? pos : fChildren.end(), child);
  child->fParent = this;
  if (fWindow != nullptr) {
    child->_Attach(fWindow);
    CallAllAttached(child);
    Invalidate(child->fFrame);
  }
}

bool BView::RemoveChild(BView* child) {
  auto it = std::find(fChildren.begin(), fChildren.end(), child);
  if (child == nullptr || it == fChildren.end()) return false;
  if (fWindow != nullptr) {
    Invalidate(child->fFrame);
    child->_Detach();
  }
  fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
  child->fParent = nullptr;
  return true;
}

bool BView::RemoveSelf() { return fParent != nullptr && fParent->RemoveChild(this); }

int32 BView::CountChildren() const { return int32(fChildren.size()); }

BView* BView::ChildAt(int32 index) const {
  if (index < 0 || index >= int32(fChildren.size())) return nullptr;
  return fChildren[size_t(index)];
}

BView* BView::FindView(const char* name) const {
  if (name == nullptr) return nullptr;
  if (std::strcmp(Name(), name) == 0) return const_cast<BView*>(this);
  for (BView* child : fChildren)
    if (BView* found = child->FindView(name)) return found;
  return nullptr;
}

// ---- Geometry ----

BRect BView::Frame() const { return fFrame; }

BRect BView::Bounds() const {
  return BRect(fScroll.x, fScroll.y, fScroll.x + fFrame.Width(), fScroll.y + fFrame.Height());
}

namespace {
// Where the view's own area lies for an invalidation by its parent (or, for
// the top view, by the window).
void InvalidateInParent(BView* view, BWindow* window, BRect parentRect) {
  if (window == nullptr) return;
  if (view->Parent() != nullptr)
    view->Parent()->Invalidate(parentRect);
  else
    window->GetPrivate()->InvalidateWindowRect(parentRect);
}
}  // namespace

void BView::MoveTo(float x, float y) {
  if (std::isnan(x) || std::isnan(y) || (x == fFrame.left && y == fFrame.top)) return;
  BRect old = fFrame;
  fFrame.OffsetTo(x, y);
  InvalidateInParent(this, fWindow, old | fFrame);
  if (fWindow != nullptr && (fFlags & B_FRAME_EVENTS)) FrameMoved(fFrame.LeftTop());
}

void BView::MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }

void BView::ResizeTo(float width, float height) {
  if (std::isnan(width) || std::isnan(height)) return;
  float dw = width - fFrame.Width(), dh = height - fFrame.Height();
  if (dw == 0 && dh == 0) return;
  BRect old = fFrame;
  fFrame.right = fFrame.left + width;
  fFrame.bottom = fFrame.top + height;
  for (size_t i = 0; i < fChildren.size(); i++) fChildren[i]->_ParentResized(dw, dh);
  InvalidateInParent(this, fWindow, old | fFrame);
  if (fWindow != nullptr && (fFlags & B_FRAME_EVENTS)) FrameResized(width, height);
}

void BView::ResizeBy(float dw, float dh) { ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh); }

// The resizing mode keeps each edge at its distance from one edge of the
// parent (or from its centre) when the parent changes size by dw, dh.
void BView::_ParentResized(float dw, float dh) {
  uint32 top = (fResizingMode >> 12) & 0xf, left = (fResizingMode >> 8) & 0xf;
  uint32 bottom = (fResizingMode >> 4) & 0xf, right = fResizingMode & 0xf;
  auto horizontal = [dw](uint32 rule) {
    return rule == _FQ_VIEW_RIGHT_ ? dw : rule == _FQ_VIEW_CENTER_ ? dw / 2 : 0.0f;
  };
  auto vertical = [dh](uint32 rule) {
    return rule == _FQ_VIEW_BOTTOM_ ? dh : rule == _FQ_VIEW_CENTER_ ? dh / 2 : 0.0f;
  };
  BRect f = fFrame;
  f.left += horizontal(left);
  f.right += horizontal(right);
  f.top += vertical(top);
  f.bottom += vertical(bottom);
  bool moved = f.left != fFrame.left || f.top != fFrame.top;
  if (moved) fFrame.OffsetTo(f.left, f.top);
  if (f.Width() != fFrame.Width() || f.Height() != fFrame.Height()) ResizeTo(f.Width(), f.Height());
  if (moved && fWindow != nullptr && (fFlags & B_FRAME_EVENTS)) FrameMoved(fFrame.LeftTop());
}

void BView::ScrollTo(BPoint where) {
  if (std::isnan(where.x) || std::isnan(where.y) || where == fScroll) return;
  fScroll = where;
  Invalidate();
}

void BView::ScrollBy(float dx, float dy) { ScrollTo(BPoint(fScroll.x + dx, fScroll.y + dy)); }

void BView::Hide() {
  if (fHidden) return;
  fHidden = true;
  InvalidateInParent(this, fWindow, fFrame);
}

void BView::Show() {
  if (!fHidden) return;
  fHidden = false;
  InvalidateInParent(this, fWindow, fFrame);
}

// ---- Coordinates ----

BPoint BView::ConvertToParent(BPoint p) const { return p - fScroll + fFrame.LeftTop(); }

BRect BView::ConvertToParent(BRect r) const {
  BPoint d = fFrame.LeftTop() - fScroll;
  return r.OffsetByCopy(d.x, d.y);
}

BPoint BView::ConvertFromParent(BPoint p) const { return p - fFrame.LeftTop() + fScroll; }

BRect BView::ConvertFromParent(BRect r) const {
  BPoint d = fScroll - fFrame.LeftTop();
  return r.OffsetByCopy(d.x, d.y);
}

BPoint BView::ConvertToWindow(BPoint p) const {
  for (const BView* v = this; v != nullptr; v = v->fParent) p = v->ConvertToParent(p);
  return p;
}

BRect BView::ConvertToWindow(BRect r) const {
  BPoint d = ConvertToWindow(BPoint(0, 0));
  return r.OffsetByCopy(d.x, d.y);
}

BPoint BView::ConvertFromWindow(BPoint p) const {
  BPoint origin = ConvertToWindow(BPoint(0, 0));
  return p - origin;
}

BRect BView::ConvertFromWindow(BRect r) const {
  BPoint origin = ConvertToWindow(BPoint(0, 0));
  return r.OffsetByCopy(-origin.x, -origin.y);
}

BPoint BView::ConvertToScreen(BPoint p) const {
  BPoint w = ConvertToWindow(p);
  return fWindow != nullptr ? fWindow->ConvertToScreen(w) : w;
}

BRect BView::ConvertToScreen(BRect r) const {
  BPoint d = ConvertToScreen(BPoint(0, 0));
  return r.OffsetByCopy(d.x, d.y);
}

BPoint BView::ConvertFromScreen(BPoint p) const {
  return ConvertFromWindow(fWindow != nullptr ? fWindow->ConvertFromScreen(p) : p);
}

BRect BView::ConvertFromScreen(BRect r) const {
  BPoint d = ConvertFromScreen(BPoint(0, 0));
  return r.OffsetByCopy(d.x, d.y);
}

// ---- Input state ----

void BView::GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue) {
  if (fWindow == nullptr) {
    if (location != nullptr) *location = BPoint();
    if (buttons != nullptr) *buttons = 0;
    return;
  }
  fWindow->GetPrivate()->GetMouseState(this, location, buttons, checkMessageQueue);
}

// Asked for inside a press, the mask lasts until the buttons are released;
// asked for with no button held (a menu tracking the pointer), it lasts until
// the view asks for a mask without B_POINTER_EVENTS or leaves the window.
status_t BView::SetMouseEventMask(uint32 mask, uint32) {
  if (fWindow == nullptr) return B_NO_INIT;
  BWindow::Private* p = fWindow->GetPrivate();
  if (mask & B_POINTER_EVENTS) {
    p->fMaskView = this;
    p->fMaskSticky = p->fPointerButtons == 0 && p->fPressView == nullptr;
  } else if (p->fMaskView == this) {
    p->fMaskView = nullptr;
    p->fMaskSticky = false;
  }
  return B_OK;
}

// ---- Colours and font ----

void BView::SetViewColor(rgb_color color) {
  if (color == fViewColor) return;
  fViewColor = color;
  Invalidate();
}

void BView::SetFont(const BFont* font, uint32 mask) {
  if (font == nullptr) return;
  if ((mask & B_FONT_ALL) == B_FONT_ALL) {
    fFont = *font;
  } else {
    if (mask & B_FONT_FAMILY_AND_STYLE) {
      std::string family, style;
      font->GetFamilyAndStyle(&family, &style);
      fFont.SetFamilyAndStyle(family.c_str(), style.c_str());
      fFont.SetWeight(font->Weight());
      fFont.SetSlant(font->Slant());
    }
    if (mask & B_FONT_SIZE) fFont.SetSize(font->Size());
    if (mask & B_FONT_SHEAR) fFont.SetShear(font->Shear());
    if (mask & B_FONT_FACE) fFont.SetFace(font->Face());
  }
  RedrawForFontChange();
}

void BView::SetFontSize(float size) {
  fFont.SetSize(size);
  RedrawForFontChange();
}

void BView::RedrawForFontChange() {
  // Inside Draw the font is drawing state, like the high colour: a view that
  // switches fonts while it draws must not ask for another pass, or its
  // window would redraw for ever.
  if (fWindow != nullptr && fWindow->GetPrivate()->fInUpdate) return;
  Invalidate();
}

void BView::GetFontHeight(font_height* height) const { fFont.GetHeight(height); }

float BView::StringWidth(const char* string) const { return fFont.StringWidth(string); }

float BView::StringWidth(const char* string, int32 length) const {
  return fFont.StringWidth(string, length);
}

// ---- Invalidation ----

void BView::Invalidate() { Invalidate(Bounds()); }

void BView::Invalidate(BRect rect) {
  if (fWindow == nullptr || fHidden) return;
  BRect r = rect & Bounds();
  if (!r.IsValid()) return;
  fWindow->GetPrivate()->InvalidateWindowRect(ConvertToWindow(r));
}

void BView::ScreenScaleChanged(float scale) {}
