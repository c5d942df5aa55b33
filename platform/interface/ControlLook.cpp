/*
 * Shades and outlines are drawn by changing the view's high colour, which is put back before
 * returning, so callers keep their own. Label rings are only measured here from font metrics, then
 * passed to DrawFocusRing for clipping and stroking. Nothing is kept between calls.
 */
#include "ControlLook.h"

#include <cmath>

#include "View.h"

namespace control_look {

// Amount 0 gives `a`, 1 gives `b`; it isn't clamped, so callers keep it within that range.
rgb_color Mix(rgb_color a, rgb_color b, float amount) {
  auto mix = [amount](uint8 x, uint8 y) {
    return uint8(std::lround(float(x) + (float(y) - float(x)) * amount));
  };
  return rgb_color{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue),
                   mix(a.alpha, b.alpha)};
}

float CenteredBaseline(const BView* view, BRect frame) {
  font_height fh;
  view->GetFontHeight(&fh);
  float lineHeight = std::ceil(fh.ascent + fh.descent);
  // With 24 rows, ascent 11 and descent 3, the line starts 5 rows down and the baseline falls at
  // 16.
  float top = frame.top + std::floor((frame.Height() + 1 - lineHeight) / 2);
  return std::floor(top + fh.ascent + 0.5f);
}

void DrawButtonFrame(BView* view, BRect frame, bool pressed, bool enabled, bool isDefault) {
  rgb_color saved = view->HighColor();
  BRect face = frame;
  face.InsetBy(1, 1);
  // A simple vertical shade in a few bands: enough to read as raised.
  rgb_color top = pressed ? kButtonPressed : kButtonTop;
  rgb_color bottom = pressed ? Mix(kButtonPressed, kText, 0.05f) : kButtonBottom;
  int32 bands = 4;
  float bandHeight = (face.Height() + 1) / float(bands);
  for (int32 i = 0; i < bands; i++) {
    view->SetHighColor(Mix(top, bottom, float(i) / float(bands - 1)));
    // Each band ends one pixel before the next starts; the last takes face.bottom, so rounding
    // leaves no uncovered row.
    BRect band(face.left, face.top + std::floor(float(i) * bandHeight), face.right,
               i == bands - 1 ? face.bottom : face.top + std::floor(float(i + 1) * bandHeight) - 1);
    view->FillRect(band);
  }
  view->SetHighColor(enabled ? kBorder : kBorderDisabled);
  view->StrokeRoundRect(frame, 3, 3);
  if (isDefault && enabled) {
    view->SetHighColor(Mix(kBorder, kText, 0.5f));
    view->StrokeRoundRect(frame.InsetByCopy(1, 1), 2, 2);
  }
  view->SetHighColor(saved);
}

void DrawFocusRing(BView* view, BRect frame) {
  frame = frame & view->Bounds();
  if (!frame.IsValid()) return;
  rgb_color saved = view->HighColor();
  view->SetHighColor(kFocus);
  view->StrokeRect(frame);
  view->SetHighColor(saved);
}

void DrawLabelFocusRing(BView* view, float x, float baseline, float labelWidth) {
  font_height fh;
  view->GetFontHeight(&fh);
  // The 4-pixel minimum keeps the ring visible around an empty label.
  BRect ring(x - 2, std::floor(baseline - fh.ascent) - 1,
             std::ceil(x + std::max(labelWidth, 4.0f)) + 1, std::ceil(baseline + fh.descent));
  DrawFocusRing(view, ring);
}

}  // namespace control_look
