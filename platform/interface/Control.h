// BControl: the base of views that hold a value and send a message when the
// user changes it (check boxes, buttons, text fields). It is a BView and a
// BInvoker: Invoke() posts a copy of the control's message, with "when",
// "source" and "be:value" (the control's value), to the target, which is the
// control's window unless SetTarget named another handler.
//
// Controls draw over their parent's view colour (they take it when attached)
// and, when B_NAVIGABLE, show a focus mark while they hold the keyboard focus.
// Like every view, call a control with its window locked.
#pragma once

#include <string>

#include "Invoker.h"
#include "View.h"

class BControl : public BView, public BInvoker {
 public:
  BControl(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
           uint32 flags);
  ~BControl() override;

  void AttachedToWindow() override;
  void MakeFocus(bool focus = true) override;
  void MessageReceived(BMessage* message) override;

  virtual void SetLabel(const char* label);
  const char* Label() const { return fLabel.c_str(); }
  virtual void SetValue(int32 value);
  int32 Value() const { return fValue; }
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return fEnabled; }

  // Posts `message` (the control's own message when null) with the fields
  // above. B_BAD_VALUE when there is no message, B_BAD_HANDLER when there is
  // no target to send it to.
  status_t Invoke(BMessage* message = nullptr) override;

 protected:
  // The pointer is held down inside the control (buttons draw pressed).
  bool IsTracking() const { return fTracking; }
  void SetTracking(bool tracking) { fTracking = tracking; }

 private:
  std::string fLabel;
  int32 fValue = B_CONTROL_OFF;
  bool fEnabled = true;
  bool fTracking = false;
};
