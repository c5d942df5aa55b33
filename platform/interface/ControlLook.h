// ControlLook: the colours and the few drawing routines that the toolkit's
// own controls, menus and alerts share, so that they look like one family.
// Functions draw into the given view (inside its Draw, on its window's thread).
// Not part of the public toolkit.
#pragma once

#include "InterfaceDefs.h"

class BView;

namespace control_look {

constexpr rgb_color kPanel = {216, 216, 216, 255};
constexpr rgb_color kFieldBackground = {255, 255, 255, 255};
constexpr rgb_color kBorder = {140, 140, 140, 255};
constexpr rgb_color kBorderDisabled = {184, 184, 184, 255};
constexpr rgb_color kText = {0, 0, 0, 255};
constexpr rgb_color kTextDisabled = {128, 128, 128, 255};
constexpr rgb_color kFocus = {40, 100, 200, 255};  // keyboard focus marks
constexpr rgb_color kButtonTop = {245, 245, 245, 255};
constexpr rgb_color kButtonBottom = {222, 222, 222, 255};
constexpr rgb_color kButtonPressed = {190, 190, 190, 255};
constexpr rgb_color kMenuBackground = {238, 238, 238, 255};
constexpr rgb_color kMenuHighlight = {60, 110, 200, 255};
constexpr rgb_color kMenuHighlightText = {255, 255, 255, 255};

rgb_color Mix(rgb_color a, rgb_color b, float amount);

// The text's baseline that centres one line of the view's font in `frame`.
float CenteredBaseline(const BView* view, BRect frame);

// A button face: a rounded, lightly shaded rectangle with a border (thicker
// when `isDefault`), darker while pressed.
void DrawButtonFrame(BView* view, BRect frame, bool pressed, bool enabled, bool isDefault);

// The focus ring: a 1-pixel frame in the focus colour along `frame`, cut to
// the view's bounds.
void DrawFocusRing(BView* view, BRect frame);

// The ring around a label drawn at `x` on `baseline` (check boxes, choices).
void DrawLabelFocusRing(BView* view, float x, float baseline, float labelWidth);

}  // namespace control_look
