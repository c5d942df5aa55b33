// BAlert: a small modal window with a message, an icon for its type and one
// to three buttons, laid out left to right in the order given (the last one
// at the right is the default). Go() shows it, blocks the calling thread
// until the user presses a button, returns that button's index (0-based) and
// deletes the alert; only the caller waits, every window keeps running. Go()
// with an invoker returns at once and sends the invoker's message with the
// field "which" (the index) when a button is pressed.
//
// Keys: the default (last) button has the focus when the alert opens and Tab
// moves it; Enter or Space press the focused button. Escape presses the
// cancel button: the last button unless SetShortcut(index, B_ESCAPE) names
// another (see docs/ARCHITECTURE.md, "Alerts", for why). A close request
// from the window manager counts as Escape.
//
// Make it with new; it deletes itself when it closes. Calls other than Go()
// belong to the thread that made it, before Go().
#pragma once

#include <string>
#include <vector>

#include "Window.h"

class BButton;
class BInvoker;
class BTextView;

class BAlert : public BWindow {
 public:
  BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
         const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
         alert_type type = B_INFO_ALERT);
  BAlert(const char* title, const char* text, const char* button0, const char* button1,
         const char* button2, button_width width, button_spacing spacing, alert_type type);
  ~BAlert() override;

  int32 Go();
  status_t Go(BInvoker* invoker);

  // Pressing `key` (alone) presses button `index`. B_ESCAPE names the cancel
  // button (one button at a time holds it).
  void SetShortcut(int32 index, char key);
  char Shortcut(int32 index) const;

  BButton* ButtonAt(int32 index) const;
  int32 CountButtons() const { return int32(fButtons.size()); }
  BTextView* TextView() const { return fTextView; }
  alert_type Type() const { return fType; }

  void MessageReceived(BMessage* message) override;
  void DispatchMessage(BMessage* message, BHandler* handler) override;
  bool QuitRequested() override;

  // Layout metrics (pixels).
  static constexpr ui_measure kMargin{12};
  static constexpr ui_measure kIconSize{32};
  static constexpr ui_measure kTextWidth{300};  // wrapping width of the text
  static constexpr ui_measure kButtonSpacing{8};
  static constexpr ui_measure kTextToButtons{14};

 private:
  class AlertView;
  void Init(const char* text, const char* button0, const char* button1, const char* button2,
            button_width width, button_spacing spacing);
  void Layout(button_width width, button_spacing spacing);
  void Press(int32 index);
  int32 EscapeIndex() const;

  alert_type fType;
  AlertView* fBackground = nullptr;
  BTextView* fTextView = nullptr;
  std::vector<BButton*> fButtons;
  std::vector<char> fShortcuts;
  BInvoker* fInvoker = nullptr;
  bool fAsync = false;

  // Go(): the caller waits for the pressed button.
  struct Result;
  Result* fResult = nullptr;
};
