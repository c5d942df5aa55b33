/*
 * Turns a mouse click or a key into the control's message and draws the button to match.
 * MouseDown() starts tracking, MouseMoved() keeps fInside up to date for Draw(), and MouseUp()
 * ends tracking and decides whether it was a click. MakeDefault() and AttachedToWindow() keep the
 * window's default button in step with fDefault.
 */
#include "Button.h"

#include <cmath>

#include "ControlLook.h"
#include "Window.h"

namespace {
constexpr ui_measure kLabelInset{12};    // label to the button's sides
constexpr ui_measure kVerticalInset{4};  // label to the top and bottom
}  // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

BButton::~BButton() = default;

void BButton::GetPreferredSize(float* width, float* height) {
  font_height fh;
  GetFontHeight(&fh);
  // A label 60 wide gives 84; one 40 wide gives 64, which is raised to 75.
  float w = std::ceil(StringWidth(Label())) + 2 * kLabelInset;
  if (w < kMinimumWidth) w = kMinimumWidth;
  float h = std::ceil(fh.ascent + fh.descent) + 2 * kVerticalInset + 2;
  if (width) *width = w;
  if (height) *height = h;
}

void BButton::GetLabelSize(float* width, float* height) {
  font_height fh;
  GetFontHeight(&fh);
  if (width) *width = std::ceil(StringWidth(Label())) + 2 * kLabelInset;
  if (height) *height = std::ceil(fh.ascent + fh.descent) + 4;
}

void BButton::Draw(BRect updateRect) {
  using namespace control_look;
  bool pressed = (IsTracking() && fInside) || Value() != B_CONTROL_OFF;
  control_look::DrawButtonFrame(this, Bounds(), pressed, IsEnabled(), fDefault);
  float textWidth = StringWidth(Label());
  BRect bounds = Bounds();
  float x = std::floor(bounds.left + (bounds.Width() + 1 - textWidth) / 2);
  float baseline = CenteredBaseline(this, bounds);
  SetHighColor(IsEnabled() ? kText : kTextDisabled);
  DrawString(Label(), BPoint(x, baseline));
  if (IsFocus()) DrawFocusRing(this, bounds.InsetByCopy(3, 3));
}

void BButton::AttachedToWindow() {
  BControl::AttachedToWindow();
  // MakeDefault() can't reach a window before the button is attached, so the registration is made
  // up for here.
  if (fDefault && Window() != nullptr) Window()->SetDefaultButton(this);
}

void BButton::MakeDefault(bool isDefault) {
  if (isDefault != fDefault) {
    fDefault = isDefault;
    Invalidate();
  }
  BWindow* window = Window();
  if (window == nullptr) return;
  if (isDefault && window->DefaultButton() != this) window->SetDefaultButton(this);
  // Clears the window's default only if it is this button, so another button's role is left alone.
  if (!isDefault && window->DefaultButton() == this) window->SetDefaultButton(nullptr);
}

void BButton::Press() { Invoke(); }

void BButton::MouseDown(BPoint where) {
  if (!IsEnabled()) return;
  SetTracking(true);
  fInside = true;
  // Pointer events keep coming while the pointer is outside the view, so a release there still
  // ends the tracking.
  SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
  Invalidate();
}

void BButton::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) {
  if (!IsTracking()) return;
  bool inside = Bounds().Contains(where);
  if (inside == fInside) return;
  fInside = inside;
  Invalidate();
}

void BButton::MouseUp(BPoint where) {
  if (!IsTracking()) return;
  SetTracking(false);
  fInside = false;
  Invalidate();
  // Judged by the point of release, not by fInside, which may be out of date if no move came
  // before it.
  if (Bounds().Contains(where)) Press();
}

void BButton::KeyDown(const char* bytes, int32 numBytes) {
  if (numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER) && IsEnabled()) {
    Press();
    return;
  }
  BControl::KeyDown(bytes, numBytes);
}
