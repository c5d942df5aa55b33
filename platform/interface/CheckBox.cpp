/*
 * Draws a tickable box with its label and flips the value on a click or Space. BoxFrame() derives
 * the box from the font, and both GetPreferredSize() and Draw() build on it, so measuring and
 * drawing agree. The mouse methods track a press through fInside, and a completed click or key
 * ends in Toggle().
 */
#include "CheckBox.h"

#include <cmath>

#include "ControlLook.h"

namespace {
constexpr ui_measure kLabelGap{6};  // between the box and the label
constexpr ui_measure kMargin{1};    // around box and label
}  // namespace

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

BCheckBox::~BCheckBox() = default;

BRect BCheckBox::BoxFrame() const {
  font_height fh;
  GetFontHeight(&fh);
  // Ascent 12 gives floor(10.8 + 2) = 12 pixels. In a view 20 pixels high the box then starts 4
  // below the top.
  float side = std::floor(fh.ascent * 0.9f + 2);
  if (side < 10) side = 10;
  float lineHeight = std::ceil(fh.ascent + fh.descent);
  BRect bounds = Bounds();
  float top = bounds.top + std::floor((bounds.Height() + 1 - side) / 2);
  // In a view lower than a line of text, centring could push the box above the top edge, so it is
  // pinned to the margin.
  if (bounds.Height() + 1 < lineHeight) top = bounds.top + kMargin;
  return BRect(bounds.left + kMargin, top, bounds.left + kMargin + side - 1, top + side - 1);
}

void BCheckBox::GetPreferredSize(float* width, float* height) {
  font_height fh;
  GetFontHeight(&fh);
  float lineHeight = std::ceil(fh.ascent + fh.descent + fh.leading);
  BRect box = BoxFrame();
  // With a box of 12 and a label 40 wide this is 1 + 12 + 6 + 40 + 1 + 2 = 62.
  float w = kMargin + box.Width() + 1 + kLabelGap + std::ceil(StringWidth(Label())) + kMargin + 2;
  float h = std::max(lineHeight, box.Height() + 1) + 2 * kMargin + 2;
  // Sizes are reported BRect-style: a preferred width w makes a frame of
  // left..left+w.
  if (width) *width = w;
  if (height) *height = h;
}

void BCheckBox::Draw(BRect updateRect) {
  using namespace control_look;
  BRect box = BoxFrame();
  bool enabled = IsEnabled();
  bool pressed = IsTracking() && fInside;
  SetHighColor(pressed ? kButtonPressed : kFieldBackground);
  FillRect(box);
  SetHighColor(enabled ? kBorder : kBorderDisabled);
  StrokeRect(box);
  if (Value() != B_CONTROL_OFF) {
    // A tick drawn as two strokes.
    SetHighColor(enabled ? kText : kTextDisabled);
    SetPenSize(2);
    // The tick's points are fractions of the box's width, so it scales with the font.
    float s = box.Width();
    BPoint a(box.left + s * 0.22f, box.top + s * 0.52f);
    BPoint b(box.left + s * 0.42f, box.top + s * 0.75f);
    BPoint c(box.left + s * 0.80f, box.top + s * 0.25f);
    StrokeLine(a, b);
    StrokeLine(b, c);
    // The pen size stays with the view, so the next box outline would be drawn thick without this.
    SetPenSize(1);
  }
  float x = box.right + 1 + kLabelGap;
  float baseline = CenteredBaseline(this, Bounds());
  SetHighColor(enabled ? kText : kTextDisabled);
  SetLowColor(ViewColor());
  DrawString(Label(), BPoint(x, baseline));
  if (IsFocus()) DrawLabelFocusRing(this, x, baseline, StringWidth(Label()));
}

void BCheckBox::Toggle() {
  // Any value other than off becomes off. The value changes before Invoke(), so it is already the
  // new one when the message is sent.
  SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
  Invoke();
}

void BCheckBox::MouseDown(BPoint where) {
  if (!IsEnabled()) return;
  SetTracking(true);
  fInside = true;
  SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
  Invalidate();
}

void BCheckBox::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) {
  if (!IsTracking()) return;
  bool inside = Bounds().Contains(where);
  if (inside == fInside) return;
  fInside = inside;
  Invalidate();
}

void BCheckBox::MouseUp(BPoint where) {
  if (!IsTracking()) return;
  SetTracking(false);
  fInside = false;
  // A release outside changes no value, so the pressed look is cleared by an explicit redraw.
  if (Bounds().Contains(where))
    Toggle();
  else
    Invalidate();
}

void BCheckBox::KeyDown(const char* bytes, int32 numBytes) {
  // Enter is not taken here, unlike in BButton; it goes on to BControl.
  if (numBytes == 1 && bytes[0] == B_SPACE && IsEnabled()) {
    Toggle();
    return;
  }
  BControl::KeyDown(bytes, numBytes);
}
