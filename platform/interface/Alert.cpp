/*
 * Builds a modal window around a text and up to three buttons, and reduces whatever the user does
 * to one button index. The constructor runs Init(), which creates the views, and then Layout(),
 * which sizes the window around them. Button messages, keys and close requests all lead to
 * Press(). From there the index goes either to the thread blocked in Go(), through a Result
 * guarded by a mutex, or out in the invoker's message. fButtons and fShortcuts run in parallel and
 * share that index.
 */
#include "Alert.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "AppDefs.h"
#include "Button.h"
#include "ControlLook.h"
#include "Invoker.h"
#include "TextView.h"
#include "display/Display.h"

namespace {
constexpr uint32 kMsgButton = FourCC("_ABT");  // field "which": the pressed button
constexpr ui_measure kIconGap{12};             // icon to text
constexpr ui_measure kLabelInset{12};          // label to a button's sides (B_WIDTH_FROM_LABEL)
constexpr ui_measure kOffsetGap{24};           // least gap after an offset first button
}  // namespace

// Shared by the thread waiting in Go() and by Press(). It lives on Go()'s stack, so fResult points
// to it only while an answer is due. An index of -1 means no answer yet.
struct BAlert::Result {
  std::mutex lock;
  std::condition_variable cv;
  int32 index = -1;
};

// The background: panel colour and the icon of the alert's type.
class BAlert::AlertView : public BView {
 public:
  AlertView(BRect frame, alert_type type)
      : BView(frame, "_alert_", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fType(type) {
    SetViewColor(control_look::kPanel);
  }

  void Draw(BRect updateRect) override {
    if (fType == B_EMPTY_ALERT) return;
    BRect icon(kMargin, kMargin, kMargin + kIconSize - 1, kMargin + kIconSize - 1);
    const char* glyph = "i";
    rgb_color color = {52, 110, 200, 255};
    switch (fType) {
      case B_STOP_ALERT:
        color = {200, 48, 40, 255};
        glyph = "!";
        break;
      case B_WARNING_ALERT:
        color = {235, 170, 20, 255};
        glyph = "!";
        break;
      case B_IDEA_ALERT:
        color = {240, 200, 40, 255};
        glyph = "?";
        break;
      default:
        break;
    }
    if (fType == B_WARNING_ALERT) {
      SetHighColor(color);
      FillTriangle(BPoint(icon.left + kIconSize / 2, icon.top), BPoint(icon.right, icon.bottom),
                   BPoint(icon.left, icon.bottom));
    } else if (fType == B_STOP_ALERT) {
      // An octagon, like a stop sign.
      SetHighColor(color);
      // Corner cut: 32 * 0.29 is 9.28, so 9 pixels. The two crossed bars leave four square
      // corners, and each triangle fills half of one.
      float c = std::floor(kIconSize * 0.29f);
      FillRect(BRect(icon.left + c, icon.top, icon.right - c, icon.bottom));
      FillRect(BRect(icon.left, icon.top + c, icon.right, icon.bottom - c));
      FillTriangle(BPoint(icon.left + c, icon.top), BPoint(icon.left, icon.top + c),
                   BPoint(icon.left + c, icon.top + c));
      FillTriangle(BPoint(icon.right - c, icon.top), BPoint(icon.right, icon.top + c),
                   BPoint(icon.right - c, icon.top + c));
      FillTriangle(BPoint(icon.left, icon.bottom - c), BPoint(icon.left + c, icon.bottom),
                   BPoint(icon.left + c, icon.bottom - c));
      FillTriangle(BPoint(icon.right, icon.bottom - c), BPoint(icon.right - c, icon.bottom),
                   BPoint(icon.right - c, icon.bottom - c));
    } else {
      SetHighColor(color);
      FillEllipse(icon);
    }
    BFont font(*be_bold_font);
    font.SetSize(20);
    SetFont(&font);
    SetHighColor(fType == B_WARNING_ALERT || fType == B_IDEA_ALERT ? control_look::kText
                                                                   : rgb_color{255, 255, 255, 255});
    float w = StringWidth(glyph);
    font_height fh;
    GetFontHeight(&fh);
    // With ascent 15 and descent 5 the baseline is 12 + (32 + 10) / 2 = 33. The triangle is widest
    // at its base, so its glyph sits 4 pixels lower.
    float baseline = icon.top + std::floor((kIconSize + fh.ascent - fh.descent) / 2) +
                     (fType == B_WARNING_ALERT ? 4 : 0);
    DrawString(glyph, BPoint(std::floor(icon.left + (kIconSize - w) / 2), baseline));
    SetFont(be_plain_font);
  }

 private:
  alert_type fType;
};

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : BAlert(title, text, button0, button1, button2, width, B_EVEN_SPACING, type) {}

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, button_spacing spacing, alert_type type)
    : BWindow(BRect(0, 0, 309, 99), title, B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_NOT_CLOSABLE),
      fType(type) {
  Init(text, button0, button1, button2, width, spacing);
}

// The alert owns the invoker given to Go(BInvoker*), so the caller must not delete it.
BAlert::~BAlert() { delete fInvoker; }

void BAlert::Init(const char* text, const char* button0, const char* button1, const char* button2,
                  button_width width, button_spacing spacing) {
  Lock();
  fBackground = new AlertView(Bounds(), fType);
  AddChild(fBackground);
  fTextView = new BTextView(BRect(0, 0, kTextWidth - 1, 20), "_tv_",
                            BRect(0, 0, kTextWidth - 1, 20), B_FOLLOW_NONE, B_WILL_DRAW);
  fTextView->MakeEditable(false);
  fTextView->MakeSelectable(false);
  fTextView->SetWordWrap(true);
  fTextView->SetViewColor(control_look::kPanel);
  fBackground->AddChild(fTextView);
  fTextView->SetText(text != nullptr ? text : "");

  // Buttons in the order given; a null label ends the list.
  const char* labels[3] = {button0, button1, button2};
  for (const char* label : labels) {
    if (label == nullptr) break;
    auto* message = new BMessage(kMsgButton);
    // The count before the push is the button's own index in fButtons. Each push there is paired
    // with one to fShortcuts, which keeps both the same length.
    message->AddInt32("which", int32(fButtons.size()));
    auto* button = new BButton(BRect(0, 0, 74, 23), label, label, message);
    fBackground->AddChild(button);
    fButtons.push_back(button);
    fShortcuts.push_back(0);
  }
  if (fButtons.empty()) {
    // An alert nobody can answer would block its caller for ever.
    auto* message = new BMessage(kMsgButton);
    message->AddInt32("which", 0);
    auto* button = new BButton(BRect(0, 0, 74, 23), "OK", "OK", message);
    fBackground->AddChild(button);
    fButtons.push_back(button);
    fShortcuts.push_back(0);
  }
  for (BButton* button : fButtons) button->SetTarget(this);
  fButtons.back()->MakeDefault(true);
  fButtons.back()->MakeFocus(true);
  Layout(width, spacing);
  Unlock();
}

// Works from the inside out: button widths, window width, wrapped text height, window height, then
// positions. Each step needs the one before it. Button sizes are BRect-style, one less than the
// pixels covered, hence the + 1 and - 1 terms.
void BAlert::Layout(button_width width, button_spacing spacing) {
  // Button widths by the requested rule.
  std::vector<float> widths;
  float buttonHeight = 0;
  for (BButton* button : fButtons) {
    float w, h;
    button->GetPreferredSize(&w, &h);
    buttonHeight = std::max(buttonHeight, h);
    // Drops the minimum width of GetPreferredSize(): a label 16 wide gives 16 + 24 = 40 instead of
    // 75.
    if (width == B_WIDTH_FROM_LABEL)
      w = std::ceil(button->StringWidth(button->Label())) + 2 * kLabelInset;
    widths.push_back(w);
  }
  if (width == B_WIDTH_FROM_WIDEST) {
    float widest = *std::max_element(widths.begin(), widths.end());
    std::fill(widths.begin(), widths.end(), widest);
  }
  float buttonsWidth = 0;
  for (float w : widths) buttonsWidth += w + 1;
  buttonsWidth += kButtonSpacing * float(widths.size() - 1);
  bool offset = spacing == B_OFFSET_SPACING && widths.size() > 1;
  if (offset) buttonsWidth += kOffsetGap;

  float textLeft = fType == B_EMPTY_ALERT ? kMargin : kMargin + kIconSize + kIconGap;
  // With an icon the text needs 56 + 300 + 12 = 368 pixels. A wider button row widens the window,
  // and the text then wraps at that greater width.
  float windowWidth = std::max(textLeft + kTextWidth + kMargin, buttonsWidth + 2 * kMargin);
  float textWidth = windowWidth - textLeft - kMargin;

  // Wrap the text at its width and make the view as high as the lines.
  fTextView->ResizeTo(textWidth - 1, 20);
  fTextView->SetTextRect(BRect(0, 0, textWidth - 1, 20));
  float textHeight = std::ceil(fTextView->TextHeight(0, fTextView->CountLines() - 1));
  BRect screen(0, 0, 1023, 767);
  if (display::Display* d = display::CurrentDisplay()) screen = d->ScreenFrame(0);
  // A text taller than the screen is cut, never the buttons.
  float maxText =
      std::max(40.0f, screen.Height() - 2 * kMargin - kTextToButtons - buttonHeight - 80);
  // On a screen 768 pixels high, with buttonHeight 24, the limit is 767 - 24 - 14 - 24 - 80 = 625.
  // The lower bound of 1 keeps the view's height from going negative.
  textHeight = std::min(std::max(textHeight, 1.0f), maxText);
  fTextView->MoveTo(textLeft, kMargin);
  fTextView->ResizeTo(textWidth - 1, textHeight - 1);
  fTextView->SetTextRect(BRect(0, 0, textWidth - 1, textHeight - 1));

  // The icon sets the least height. Text 20 high beside it gives 12 + 32 = 44, so the buttons
  // start at 58, and with buttonHeight 24 the window is 58 + 24 + 1 + 12 = 95 high.
  float contentBottom =
      kMargin + std::max(textHeight, fType == B_EMPTY_ALERT ? 0.0f : float(kIconSize));
  float buttonTop = contentBottom + kTextToButtons;
  float windowHeight = buttonTop + buttonHeight + 1 + kMargin;

  // Right-aligned row; with offset spacing the first button keeps to the left.
  float x = windowWidth - kMargin;
  for (size_t i = fButtons.size(); i-- > 0;) {
    if (offset && i == 0) x = textLeft + widths[0];
    fButtons[i]->MoveTo(x - widths[i], buttonTop);
    fButtons[i]->ResizeTo(widths[i], buttonHeight);
    x -= widths[i] + 1 + kButtonSpacing;
  }

  // Centred on the main screen.
  float left = std::floor(screen.left + (screen.Width() + 1 - windowWidth) / 2);
  float top = std::floor(screen.top + (screen.Height() + 1 - windowHeight) / 2);
  MoveTo(left, top);
  ResizeTo(windowWidth - 1, windowHeight - 1);
  fBackground->ResizeTo(windowWidth - 1, windowHeight - 1);
}

BButton* BAlert::ButtonAt(int32 index) const {
  if (index < 0 || index >= CountButtons()) return nullptr;
  return fButtons[size_t(index)];
}

void BAlert::SetShortcut(int32 index, char key) {
  if (index < 0 || index >= CountButtons()) return;
  // Takes Escape from its earlier holder. Giving the holder another key also removes its Escape,
  // and EscapeIndex() then falls back to the last button. Other keys may repeat; the lowest index
  // wins.
  if (key == B_ESCAPE) std::replace(fShortcuts.begin(), fShortcuts.end(), char(B_ESCAPE), char(0));
  fShortcuts[size_t(index)] = key;
}

char BAlert::Shortcut(int32 index) const {
  if (index < 0 || index >= CountButtons()) return 0;
  return fShortcuts[size_t(index)];
}

int32 BAlert::EscapeIndex() const {
  for (size_t i = 0; i < fShortcuts.size(); i++) {
    if (fShortcuts[i] == B_ESCAPE) return int32(i);
  }
  // Not negative, because Init() makes at least one button.
  return CountButtons() - 1;
}

int32 BAlert::Go() {
  Result result;
  // Must be set before Show(): Press() drops an answer while fResult is null.
  fResult = &result;
  Show();
  // FIXME: a window thread that calls Go() does not redraw its own window
  // until the alert closes.
  int32 index;
  {
    std::unique_lock<std::mutex> l(result.lock);
    // The predicate covers an answer given before the wait began as well as spurious wake-ups.
    result.cv.wait(l, [&] { return result.index >= 0; });
    index = result.index;
  }
  Lock();
  Quit();  // waits for the alert's thread, then deletes the alert
  return index;
}

status_t BAlert::Go(BInvoker* invoker) {
  // Both fields are set before Show(), since a press may follow at once. Nothing touches the alert
  // after Show(), because it may already have deleted itself.
  fInvoker = invoker;
  fAsync = true;
  Show();
  return B_OK;
}

// The single way to answer. An index out of range is ignored, such as the -1 that
// MessageReceived() passes when "which" is missing.
void BAlert::Press(int32 index) {
  if (index < 0 || index >= CountButtons()) return;
  if (fAsync) {
    if (fInvoker != nullptr && fInvoker->Message() != nullptr) {
      // A copy keeps the invoker's own message unchanged. Any "which" already in it is removed, or
      // the receiver could read that value instead of the index.
      BMessage copy(*fInvoker->Message());
      copy.RemoveName("which");
      copy.AddInt32("which", index);
      fInvoker->Invoke(&copy);
    }
    Hide();
    Quit();  // after this message
    return;
  }
  // Null before Go() and after the first answer, so further presses do nothing.
  if (fResult == nullptr) return;
  Hide();
  Result* result = fResult;
  fResult = nullptr;  // one answer only
  {
    std::lock_guard<std::mutex> l(result->lock);
    result->index = index;
  }
  result->cv.notify_all();
}

void BAlert::MessageReceived(BMessage* message) {
  if (message->what == kMsgButton) {
    Press(message->GetInt32("which", -1));
    return;
  }
  BWindow::MessageReceived(message);
}

// Sees keys before the focused view does. The order sets the priority: Escape, shortcuts, then
// Enter, so a shortcut on Enter beats the focused button. Other keys, such as a Space that is no
// shortcut, go on to BWindow.
void BAlert::DispatchMessage(BMessage* message, BHandler* handler) {
  if (message->what == B_KEY_DOWN) {
    std::string bytes = message->GetString("bytes");
    uint32 modifiers = uint32(message->GetInt32("modifiers"));
    // Shift is not in the mask and bytes are compared exactly, so 'y' and 'Y' are different
    // shortcuts.
    bool plain = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0;
    if (bytes.size() == 1 && plain) {
      char key = bytes[0];
      if (key == B_ESCAPE) {
        Press(EscapeIndex());
        return;
      }
      for (size_t i = 0; i < fShortcuts.size(); i++) {
        if (fShortcuts[i] != 0 && fShortcuts[i] == key) {
          Press(int32(i));
          return;
        }
      }
      if (key == B_ENTER) {
        // Enter presses the focused button (the default one unless the user
        // moved the focus).
        BView* focus = CurrentFocus();
        auto it = std::find(fButtons.begin(), fButtons.end(), focus);
        Press(it != fButtons.end() ? int32(it - fButtons.begin()) : CountButtons() - 1);
        return;
      }
    }
  }
  BWindow::DispatchMessage(message, handler);
}

bool BAlert::QuitRequested() {
  // The window manager's close (or a quit request to every window) is an
  // Escape; the alert itself ends only through Go()/Press.
  Press(EscapeIndex());
  return false;
}
