/*
 * Draws a round choice control with its label and turns mouse or keyboard input into a choice. A
 * press starts tracking, moves update the pressed look, and a release inside ends in _Choose, as
 * Space does. SetValue finds the rest of the group among the parent's children at each call, so
 * buttons of one group must be direct children of the same view.
 */
#include "ChoiceButton.h"

#include <algorithm>
#include <cmath>

#include "ControlLook.h"

namespace {
constexpr ui_measure kLabelGap{6};
constexpr ui_measure kMargin{1};
}  // namespace

ChoiceButton::ChoiceButton(BRect frame, const char* name, const char* label, int32 group,
                           BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags), fGroup(group) {}

ChoiceButton::~ChoiceButton() = default;

// The side follows the font but is at least 10: an ascent of 10 gives floor(9 + 2) = 11. BRect
// edges are inclusive, hence the + 1 on the height and the - 1 on right and bottom.
BRect ChoiceButton::_CircleFrame() const {
  font_height fh;
  GetFontHeight(&fh);
  float side = std::max(10.0f, std::floor(fh.ascent * 0.9f + 2));
  BRect bounds = Bounds();
  float top = bounds.top + std::floor((bounds.Height() + 1 - side) / 2);
  return BRect(bounds.left + kMargin, top, bounds.left + kMargin + side - 1, top + side - 1);
}

void ChoiceButton::GetPreferredSize(float* width, float* height) {
  font_height fh;
  GetFontHeight(&fh);
  float lineHeight = std::ceil(fh.ascent + fh.descent + fh.leading);
  BRect circle = _CircleFrame();
  float w =
      kMargin + circle.Width() + 1 + kLabelGap + std::ceil(StringWidth(Label())) + kMargin + 2;
  float h = std::max(lineHeight, circle.Height() + 1) + 2 * kMargin + 2;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

void ChoiceButton::Draw(BRect updateRect) {
  using namespace control_look;
  BRect circle = _CircleFrame();
  bool enabled = IsEnabled();
  SetHighColor(IsTracking() && fInside ? kButtonPressed : kFieldBackground);
  FillEllipse(circle);
  SetHighColor(enabled ? kBorder : kBorderDisabled);
  StrokeEllipse(circle);
  if (Value() != B_CONTROL_OFF) {
    BRect dot = circle;
    // A circle 11 pixels across has Width() 10, so the inset is floor(2.8) = 2 and the dot is 7
    // across.
    float inset = std::floor(circle.Width() * 0.28f);
    dot.InsetBy(inset, inset);
    SetHighColor(enabled ? kText : kTextDisabled);
    FillEllipse(dot);
  }
  float x = circle.right + 1 + kLabelGap;
  float baseline = CenteredBaseline(this, Bounds());
  SetHighColor(enabled ? kText : kTextDisabled);
  SetLowColor(ViewColor());
  DrawString(Label(), BPoint(x, baseline));
  if (IsFocus()) DrawLabelFocusRing(this, x, baseline, StringWidth(Label()));
}

void ChoiceButton::SetValue(int32 value) {
  if (value != B_CONTROL_OFF && Parent() != nullptr) {
    for (int32 i = 0; i < Parent()->CountChildren(); i++) {
      auto* other = dynamic_cast<ChoiceButton*>(Parent()->ChildAt(i));
      // Siblings are cleared through BControl directly, past this override; other groups and other
      // kinds of view stay untouched.
      if (other != nullptr && other != this && other->fGroup == fGroup)
        other->BControl::SetValue(B_CONTROL_OFF);
    }
  }
  BControl::SetValue(value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
}

// The value is set before Invoke, so the group has settled when the message goes out.
void ChoiceButton::_Choose() {
  SetValue(B_CONTROL_ON);
  Invoke();
}

void ChoiceButton::MouseDown(BPoint where) {
  if (!IsEnabled()) return;
  SetTracking(true);
  fInside = true;
  // Keeps moves and the release coming here after the pointer leaves the view; tracking ends only
  // in MouseUp.
  SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
  Invalidate();
}

void ChoiceButton::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) {
  if (!IsTracking()) return;
  bool inside = Bounds().Contains(where);
  if (inside == fInside) return;
  fInside = inside;
  Invalidate();
}

void ChoiceButton::MouseUp(BPoint where) {
  if (!IsTracking()) return;
  SetTracking(false);
  fInside = false;
  // The release point decides: dragging off and letting go there chooses nothing.
  if (Bounds().Contains(where))
    _Choose();
  else
    Invalidate();
}

void ChoiceButton::KeyDown(const char* bytes, int32 numBytes) {
  if (numBytes == 1 && bytes[0] == B_SPACE && IsEnabled()) {
    _Choose();
    return;
  }
  BControl::KeyDown(bytes, numBytes);
}
