// BCheckBox: a box with a label that the user ticks on and off. A click (press
// and release inside) or Space while it has the focus flips the value and
// sends the control's message. Its preferred size fits the box and the label
// in the view's font.
#pragma once

#include "Control.h"

class BCheckBox : public BControl {
 public:
  BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  ~BCheckBox() override;

  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void GetPreferredSize(float* width, float* height) override;

  // Geometry from the font (view coordinates).
  BRect BoxFrame() const;

 private:
  void Toggle();
  bool fInside = false;
};
