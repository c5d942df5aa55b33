// BButton: a push button with a label. A click (press and release inside) or
// Space / Enter while it has the focus sends the control's message. A default
// button (MakeDefault) is drawn with a heavier border; alerts mark the button
// that Enter presses that way.
#pragma once

#include "Control.h"

class BButton : public BControl {
 public:
  BButton(BRect frame, const char* name, const char* label, BMessage* message,
          uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
          uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  ~BButton() override;

  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void GetPreferredSize(float* width, float* height) override;
  // The least size (BRect width and height) that shows the label uncut:
  // the label with a little room around it, without the preferred size's
  // minimum width. Layouts that fix a button's size grow it to this.
  void GetLabelSize(float* width, float* height);

  // Drawn with a heavier border, and the button Enter presses in its window
  // (BWindow::SetDefaultButton): one default button per window.
  void MakeDefault(bool isDefault);
  bool IsDefault() const { return fDefault; }

  // The narrowest a button is made from its label (pixels, BRect width).
  static constexpr ui_measure kMinimumWidth{75};

 private:
  void Press();
  bool fInside = false;
  bool fDefault = false;
};
