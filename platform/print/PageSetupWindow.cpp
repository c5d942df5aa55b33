/*
 * Runs the dialog for paper, orientation and margins, showing margins in millimetres while
 * PageSettings keeps points. Go() opens the window and waits on a DialogResult shared with it. OK
 * leads to _Accept(), which applies the controls to a copy of the initial settings and either
 * shows a notice or hands the copy to the opener. Cancel, Escape and a close request finish with
 * B_CANCELED and leave the opener's settings unchanged.
 */
#include "PageSetupWindow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "AppDefs.h"
#include "Button.h"
#include "ChoiceButton.h"
#include "DialogPanel.h"
#include "DialogResult.h"
#include "Message.h"
#include "Screen.h"
#include "TextControl.h"

namespace {

constexpr uint32 kMsgOk = FourCC("PSok");
constexpr uint32 kMsgCancel = FourCC("PScn");
constexpr float kPointsPerMillimetre = 72.0f / 25.4f;
constexpr ui_measure kInset{12};       // window edge to content
constexpr ui_measure kCaptionGap{16};  // caption to the choices of its row
constexpr ui_measure kGap{10};         // between controls of a row
constexpr ui_measure kRowGap{8};       // between rows
constexpr int32 kPaperGroup = 1;
constexpr int32 kOrientationGroup = 2;

// Sets the order of the paper choices; fPaper[i] is the button for kPapers[i] in both _Build() and
// _Accept(). If kPaperCount grows, this list must grow too, because a missing entry would silently
// become the zero value, A4.
constexpr PaperSize kPapers[PageSettings::kPaperCount] = {PaperSize::A4, PaperSize::Letter,
                                                          PaperSize::Legal, PaperSize::A5};

// Gives `view` its preferred size with its top-left at (x, y); answers its right edge.
float Place(BView* parent, BView* view, float x, float y) {
  parent->AddChild(view);
  view->ResizeToPreferred();
  view->MoveTo(x, y);
  return view->Frame().right;
}

constexpr uint32 kDialogFlags =
    B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_ASYNCHRONOUS_CONTROLS;

}  // namespace

// Rounds to a tenth of a millimetre: the default margin of 36 points reads "12.7". _MarginFrom()
// relies on getting the same text again for the same value.
std::string PageSetupWindow::MarginText(float points) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", double(points / kPointsPerMillimetre));
  return text;
}

// Accepts one number with blanks around it: "12.7 " passes, while "12.7mm" and an empty text fail
// and leave *points untouched. A negative number passes here and is refused later by SetMargins().
bool PageSetupWindow::ParseMargin(const std::string& text, float* points) {
  const char* start = text.c_str();
  char* end = nullptr;
  double mm = std::strtod(start, &end);
  if (end == start) return false;
  while (*end == ' ' || *end == '\t') end++;
  if (*end != '\0' || !std::isfinite(mm)) return false;
  *points = float(mm) * kPointsPerMillimetre;
  return true;
}

// `settings` must stay valid until this returns, since the window writes to it from its own
// thread. The window may be gone soon after Show(), so only `result` is used from then on.
status_t PageSetupWindow::Go(PageSettings* settings) {
  if (settings == nullptr) return B_BAD_VALUE;
  auto result = std::make_shared<DialogResult>();
  auto* window = new PageSetupWindow(settings, result);
  window->Show();
  return result->Wait();
}

PageSetupWindow::PageSetupWindow(PageSettings* settings, std::shared_ptr<DialogResult> result)
    : BWindow(BRect(100, 100, 500, 300), kTitle, B_TITLED_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
              kDialogFlags),
      fTarget(settings),
      fInitial(*settings),
      fResult(std::move(result)) {
  // The opener's thread is still the one running, so the lock is held while the views are put in.
  Lock();
  _Build();
  Unlock();
}

void PageSetupWindow::_Build() {
  fPanel = new DialogPanel(Bounds());
  AddChild(fPanel);
  float line = fPanel->LineHeight();
  float y = kInset;
  float right = 0;
  // The choices of every row begin after the widest caption.
  float column = kInset + kCaptionGap;
  for (const char* caption : {"Paper", "Orientation", "Margins (mm)"})
    column = std::max(column, std::ceil(kInset + fPanel->CaptionWidth(caption) + kCaptionGap));

  // Paper.
  fPanel->AddCaption("Paper", BPoint(kInset, y + ui_scaled(3)));
  float x = column;
  float rowHeight = 0;
  for (int32 i = 0; i < PageSettings::kPaperCount; i++) {
    std::string name = std::string("paper_") + PageSettings::PaperName(kPapers[i]);
    fPaper[i] = new ChoiceButton(BRect(0, 0, 10, 10), name.c_str(),
                                 PageSettings::PaperName(kPapers[i]), kPaperGroup, nullptr);
    // Place() returns the right edge, so the next choice starts one gap further on. After the loop
    // x still includes that last gap, which is why the final width has one kGap taken off.
    x = Place(fPanel, fPaper[i], x, y) + kGap;
    rowHeight = std::max(rowHeight, fPaper[i]->Frame().Height());
    if (kPapers[i] == fInitial.Paper()) fPaper[i]->SetValue(B_CONTROL_ON);
  }
  right = std::max(right, x);
  y += rowHeight + kRowGap;

  // Orientation.
  fPanel->AddCaption("Orientation", BPoint(kInset, y + ui_scaled(3)));
  fPortrait =
      new ChoiceButton(BRect(0, 0, 10, 10), "portrait", "Portrait", kOrientationGroup, nullptr);
  fLandscape =
      new ChoiceButton(BRect(0, 0, 10, 10), "landscape", "Landscape", kOrientationGroup, nullptr);
  x = Place(fPanel, fPortrait, column, y) + kGap;
  x = Place(fPanel, fLandscape, x, y) + kGap;
  (fInitial.Orientation() == PageOrientation::Portrait ? fPortrait : fLandscape)
      ->SetValue(B_CONTROL_ON);
  right = std::max(right, x);
  y += fPortrait->Frame().Height() + kRowGap + ui_scaled(4);

  // Margins, in millimetres.
  fPanel->AddCaption("Margins (mm)", BPoint(kInset, y + ui_scaled(3)));
  auto makeField = [&](const char* name, const char* label, float points) {
    return new BTextControl(BRect(0, 0, 100, 20), name, label, MarginText(points).c_str(), nullptr);
  };
  fLeft = makeField("margin_left", "Left", fInitial.LeftMargin());
  fRight = makeField("margin_right", "Right", fInitial.RightMargin());
  fTop = makeField("margin_top", "Top", fInitial.TopMargin());
  fBottom = makeField("margin_bottom", "Bottom", fInitial.BottomMargin());
  // Two rows of two, the entries lined up.
  float labelWidth = 0;
  for (BTextControl* f : {fLeft, fRight, fTop, fBottom})
    labelWidth = std::max(labelWidth, fPanel->StringWidth(f->Label()));
  // All four fields get room for the widest label, which puts their entries at the same offset.
  float fieldWidth = std::ceil(labelWidth) + ui_scaled(8) + BTextControl::kMinimumEntryWidth;
  float fieldHeight = 0;
  // The first pass finds the tallest preferred height; the second can then give every field the
  // same size and divider.
  for (BTextControl* f : {fLeft, fRight, fTop, fBottom}) {
    fPanel->AddChild(f);
    f->ResizeToPreferred();
    fieldHeight = std::max(fieldHeight, f->Frame().Height());
  }
  for (BTextControl* f : {fLeft, fRight, fTop, fBottom}) {
    f->ResizeTo(fieldWidth, fieldHeight);
    f->SetDivider(std::ceil(labelWidth) + ui_scaled(8));
  }
  fTop->MoveTo(column, y);
  fBottom->MoveTo(column + fieldWidth + 2 * kGap, y);
  y += fieldHeight + kRowGap;
  fLeft->MoveTo(column, y);
  fRight->MoveTo(column + fieldWidth + 2 * kGap, y);
  right = std::max(right, fRight->Frame().right + kGap);
  y += fieldHeight + kRowGap;

  // The notice line, for margins that do not fit.
  float width = std::max(right, ui_scaled(360)) + kInset - kGap;
  // Room for two lines is kept from the start, so the layout stays as it is when a notice appears.
  fPanel->SetNoticeFrame(BRect(kInset, y, width - kInset, y + 2 * line));
  y += 2 * line + kRowGap;

  // Buttons, at the bottom right: Cancel, then OK (the default).
  fOk = new BButton(BRect(0, 0, 10, 10), "ok", "OK", new BMessage(kMsgOk));
  fCancel = new BButton(BRect(0, 0, 10, 10), "cancel", "Cancel", new BMessage(kMsgCancel));
  fPanel->AddChild(fOk);
  fPanel->AddChild(fCancel);
  fOk->ResizeToPreferred();
  fCancel->ResizeToPreferred();
  fOk->MakeDefault(true);
  // Placed from the right edge inwards: OK ends at the inset, and Cancel ends one gap before OK.
  fOk->MoveTo(width - kInset - fOk->Frame().Width(), y);
  fCancel->MoveTo(fOk->Frame().left - kGap - fCancel->Frame().Width(), y);
  float height = y + fOk->Frame().Height() + kInset;

  // The frame given to the constructor was provisional; the real size is known only after the rows
  // are measured.
  ResizeTo(width, height);
  fPanel->ResizeTo(width, height);
  BRect screen = BScreen().Frame();
  // Centred across, with one third of the spare height above: a dialog 300 high on a screen of
  // 1080 starts 260 below the top.
  MoveTo(std::floor(screen.left + (screen.Width() - width) / 2),
         std::floor(screen.top + (screen.Height() - height) / 3));
  fOk->MakeFocus(true);
}

// A margin of 20 points is shown as "7.1", which would read back as about 20.13, so opening the
// dialog and pressing OK would shift it. `ok` is only ever set to false here, which lets one flag
// gather the result of several fields.
float PageSetupWindow::_MarginFrom(BTextControl* field, float original, bool* ok) const {
  std::string text = field->Text();
  // Left as shown: the exact margin, not the rounded millimetres.
  if (text == MarginText(original)) return original;
  float points = 0;
  if (!ParseMargin(text, &points)) *ok = false;
  // After a failed parse this is 0, a value the caller must discard by checking `ok`.
  return points;
}

void PageSetupWindow::_Accept() {
  // Paper and orientation come before the margins, because SetMargins() measures against the
  // oriented sheet. The two setters may reset margins on the way, but SetMargins() replaces all
  // four with what the fields say.
  PageSettings choice = fInitial;
  for (int32 i = 0; i < PageSettings::kPaperCount; i++)
    if (fPaper[i]->Value() != B_CONTROL_OFF) choice.SetPaper(kPapers[i]);
  choice.SetOrientation(fLandscape->Value() != B_CONTROL_OFF ? PageOrientation::Landscape
                                                             : PageOrientation::Portrait);
  bool ok = true;
  float left = _MarginFrom(fLeft, fInitial.LeftMargin(), &ok);
  float top = _MarginFrom(fTop, fInitial.TopMargin(), &ok);
  float right = _MarginFrom(fRight, fInitial.RightMargin(), &ok);
  float bottom = _MarginFrom(fBottom, fInitial.BottomMargin(), &ok);
  // Has to be tested before SetMargins(), which would take the 0 from an unreadable field as a
  // valid margin.
  if (!ok) {
    fPanel->SetNotice("Margins are numbers of millimetres, such as 12.7.");
    return;
  }
  // The limit behind the notice is kMinimumPrintable, 72 points or 25.4 mm, applied to width and
  // height separately.
  if (choice.SetMargins(left, top, right, bottom) != B_OK) {
    fPanel->SetNotice(
        "These margins leave too little of the paper to print on (at least 25 mm each way), "
        "or one of them is below 0.");
    return;
  }
  *fTarget = choice;
  // The opener's settings are written before this call, since it wakes the opener, which may use
  // them at once.
  _Close(B_OK);
}

void PageSetupWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kMsgOk:
      _Accept();
      break;
    case kMsgCancel:
      _Close(B_CANCELED);
      break;
    default:
      BWindow::MessageReceived(message);
  }
}

// Handled before the key is passed on, so Escape works while a margin field has the focus. With
// Command, Control or Option held it is passed on; Shift makes no difference.
void PageSetupWindow::DispatchMessage(BMessage* message, BHandler* handler) {
  // Escape backs out of the dialog, as Cancel does.
  if (message->what == B_KEY_DOWN &&
      message->GetString("bytes") == std::string(1, char(B_ESCAPE)) &&
      (uint32(message->GetInt32("modifiers")) & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) ==
          0) {
    _Close(B_CANCELED);
    return;
  }
  BWindow::DispatchMessage(message, handler);
}

void PageSetupWindow::_Close(status_t status) {
  // Hidden first: the opener goes on at once, and a dialog still on screen
  // would hold off input to the other windows for a moment.
  Hide();
  // From here on the opener may be running again, so its settings are not touched after this.
  // Quit() comes last, and the callers return straight after it.
  fResult->Finish(status);
  Quit();
}

bool PageSetupWindow::QuitRequested() {
  // The close box, or Ctrl+W: the same as Cancel.
  Hide();
  // Finish() keeps the first status it is given, so this cannot turn an earlier B_OK into a
  // cancel.
  fResult->Finish(B_CANCELED);
  return true;
}
