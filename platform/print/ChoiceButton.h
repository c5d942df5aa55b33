// ChoiceButton: one choice of several (a radio button) in the print dialogs.
// Choices that share a parent view and a group number exclude each other:
// choosing one (a click, or Space while it has the focus) turns the others
// of its group off and sends the control's message. Setting the value from
// the program turns the others off too, but sends nothing. Call it with its
// window locked, like every control.
#pragma once

#include "Control.h"

class ChoiceButton : public BControl {
 public:
  ChoiceButton(BRect frame, const char* name, const char* label, int32 group, BMessage* message,
               uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  ~ChoiceButton() override;

  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void GetPreferredSize(float* width, float* height) override;
  void SetValue(int32 value) override;

  int32 Group() const { return fGroup; }

 private:
  BRect _CircleFrame() const;
  void _Choose();

  int32 fGroup;
  bool fInside = false;
};
