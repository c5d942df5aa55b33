#include "Control.h"

#include "Window.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags),
      BInvoker(message, nullptr, nullptr),
      fLabel(label != nullptr ? label : "") {}

BControl::~BControl() = default;

void BControl::AttachedToWindow() {
  BView::AttachedToWindow();
  if (Parent() != nullptr) {
    SetViewColor(Parent()->ViewColor());
    SetLowColor(Parent()->ViewColor());
  }
  // A control nobody aimed elsewhere talks to its window.
  if (Target() == nullptr && Window() != nullptr) SetTarget(Window());
}

void BControl::MakeFocus(bool focus) {
  // Redraw whatever IsFocus() says: the window may have moved its focus on
  // already when it tells the old focus view.
  BView::MakeFocus(focus);
  Invalidate();
}

void BControl::MessageReceived(BMessage* message) { BView::MessageReceived(message); }

void BControl::SetLabel(const char* label) {
  std::string text = label != nullptr ? label : "";
  if (text == fLabel) return;
  fLabel = std::move(text);
  Invalidate();
}

void BControl::SetValue(int32 value) {
  if (value == fValue) return;
  fValue = value;
  Invalidate();
}

void BControl::SetEnabled(bool enabled) {
  if (enabled == fEnabled) return;
  fEnabled = enabled;
  if (!enabled && IsFocus()) MakeFocus(false);
  Invalidate();
}

status_t BControl::Invoke(BMessage* message) {
  BMessage* source = message != nullptr ? message : Message();
  if (source == nullptr) return B_BAD_VALUE;
  BLooper* looper = nullptr;
  BHandler* handler = Target(&looper);
  if (looper == nullptr) return B_BAD_HANDLER;
  // "source" is the control itself (not its invoker part), so that a
  // receiver can cast it back to the control class it expects.
  BMessage copy(*source);
  copy.RemoveName("when");
  copy.AddInt64("when", system_time());
  copy.RemoveName("source");
  copy.AddPointer("source", static_cast<BControl*>(this));
  copy.RemoveName("be:value");
  copy.AddInt32("be:value", fValue);
  return looper->PostMessage(&copy, handler);
}
