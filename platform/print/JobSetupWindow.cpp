/*
 * Runs the dialog in which the user picks a PDF file or a printer, the pages and the number of
 * copies. Go() creates the window on the opener's thread and sleeps on the shared DialogResult,
 * while the controls' messages arrive in MessageReceived(). Pressing the default button leads to
 * _Accept(), which fills a copy of the settings and stops with a notice at the first problem,
 * leaving the dialog open. When everything holds, the copy goes to the opener's JobSettings before
 * the result is finished, because finishing wakes the opener.
 */
#include "JobSetupWindow.h"

#include <sys/stat.h>

#include <cmath>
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

constexpr uint32 kMsgPrint = FourCC("JSpr");
constexpr uint32 kMsgCancel = FourCC("JScn");
constexpr uint32 kMsgChoice = FourCC("JSch");
constexpr uint32 kMsgPathEdited = FourCC("JSpe");
constexpr ui_measure kInset{12};
constexpr ui_measure kIndent{28};  // controls under a choice
constexpr ui_measure kGap{10};
constexpr ui_measure kRowGap{6};
constexpr ui_measure kWidth{460};  // of the window
constexpr int32 kDestinationGroup = 1;
constexpr int32 kPagesGroup = 2;
constexpr uint32 kDialogFlags =
    B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_ASYNCHRONOUS_CONTROLS;

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path, for the check in _Accept(): "a.pdf" gives ".", "/a.pdf" gives "/" and
// "/tmp/a.pdf" gives "/tmp".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A whole number from 1 to `max`, spaces around allowed.
bool ParseCount(const char* text, int32 max, int32* value) {
  char* end = nullptr;
  // strtol skips leading white space itself. On overflow it returns LONG_MAX, which is above both
  // limits that _Accept() passes in.
  long n = std::strtol(text, &end, 10);
  if (end == text) return false;
  while (*end == ' ') end++;
  // n is compared as a long, before the cast to int32 could cut it. "12 " gives 12; "12a", "0" and
  // "-3" are refused.
  if (*end != '\0' || n < 1 || n > max) return false;
  *value = int32(n);
  return true;
}

std::string Trimmed(const std::string& s) {
  size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string JobSetupWindow::ExpandPath(const std::string& typed, const std::string& folder) {
  std::string path = Trimmed(typed);
  if (path.empty()) return "";
  // Only "~" alone or before a slash means the home folder: with HOME at /home/u, "~/x.pdf"
  // becomes "/home/u/x.pdf". A name like "~old.pdf" is an ordinary file name and goes into
  // `folder`.
  if (path == "~" || path.rfind("~/", 0) == 0) {
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "") + path.substr(1);
  }
  if (path[0] == '/') return path;
  // An empty folder stands for the current directory, which also gives base.back() a character to
  // look at.
  std::string base = folder.empty() ? "." : folder;
  if (base.back() != '/') base += '/';
  return base + path;
}

// The window keeps the `job` pointer and writes through it from its own thread, so the settings
// must stay valid, and be left alone by others, until this returns.
status_t JobSetupWindow::Go(JobSettings* job, const std::vector<PrinterInfo>& printers,
                            const std::string& serverProblem) {
  if (job == nullptr) return B_BAD_VALUE;
  auto result = std::make_shared<DialogResult>();
  auto* window = new JobSetupWindow(job, printers, serverProblem, result);
  // Once shown, the window may be closed at any moment by the user, so the raw pointer is not used
  // again; the wait goes through `result` instead.
  window->Show();
  return result->Wait();
}

JobSetupWindow::JobSetupWindow(JobSettings* job, const std::vector<PrinterInfo>& printers,
                               const std::string& serverProblem,
                               std::shared_ptr<DialogResult> result)
    : BWindow(BRect(100, 100, 100 + kWidth, 400), kTitle, B_TITLED_WINDOW_LOOK,
              B_MODAL_APP_WINDOW_FEEL, kDialogFlags),
      fTarget(job),
      fInitial(*job),
      fPrinters(printers),
      fResult(std::move(result)) {
  // This still runs on the opener's thread, so the window is locked while its views are added and
  // arranged.
  Lock();
  _Build(serverProblem);
  Unlock();
}

void JobSetupWindow::_Build(const std::string& serverProblem) {
  fPanel = new DialogPanel(Bounds());
  AddChild(fPanel);
  float line = fPanel->LineHeight();
  float y = kInset;
  // Captures y by reference, so each call uses the height reached so far. The frame it returns is
  // the one at preferred size; a later ResizeTo() does not change that copy.
  auto place = [&](BView* view, float x) {
    fPanel->AddChild(view);
    view->ResizeToPreferred();
    view->MoveTo(x, y);
    return view->Frame();
  };

  // Where the pages go.
  fPanel->AddCaption("Print to", BPoint(kInset, y));
  y += line + kRowGap;
  fPdf = new ChoiceButton(BRect(0, 0, 10, 10), "destination_pdf", "Save as PDF", kDestinationGroup,
                          new BMessage(kMsgChoice));
  y = place(fPdf, kInset).bottom + 2;
  fPath = new BTextControl(BRect(0, 0, 10, 10), "pdf_path", "File", fInitial.pdfPath.c_str(),
                           new BMessage(kMsgPathEdited));
  BRect pathFrame = place(fPath, kIndent);
  fPath->ResizeTo(kWidth - kInset - kIndent, pathFrame.Height());
  y = pathFrame.bottom + kRowGap;

  for (size_t i = 0; i < fPrinters.size(); i++) {
    const PrinterInfo& p = fPrinters[i];
    std::string label = p.Label();
    if (p.isDefault) label += ", the default printer";
    std::string name = "printer_" + p.FullName();
    auto* choice = new ChoiceButton(BRect(0, 0, 10, 10), name.c_str(), label.c_str(),
                                    kDestinationGroup, new BMessage(kMsgChoice));
    y = place(choice, kInset).bottom + 2;
    // fPrinterChoices[i] must stay the button of fPrinters[i]: _Accept() uses the index of the
    // chosen button to find the printer's name.
    fPrinterChoices.push_back(choice);
    if (fInitial.destination == PrintDestination::Printer && p.FullName() == fInitial.printer)
      choice->SetValue(B_CONTROL_ON);
  }
  if (!serverProblem.empty()) {
    std::string text = serverProblem + " Only a PDF file can be made now.";
    float width = kWidth - 2 * kInset;
    float height = float(fPanel->CountWrappedLines(text, width)) * line;
    fPanel->AddNote(text, BRect(kInset, y + 2, kInset + width, y + 2 + height));
    y += height + 4;
  }
  // With a PDF destination, or a remembered printer that is no longer in the list, no printer
  // choice is on. The PDF file is then chosen, so that the dialog opens with a destination.
  bool printerChosen = false;
  for (ChoiceButton* c : fPrinterChoices)
    printerChosen = printerChosen || c->Value() != B_CONTROL_OFF;
  if (!printerChosen) fPdf->SetValue(B_CONTROL_ON);
  y += kRowGap + 4;

  // Which pages, how many copies.
  fPanel->AddCaption("Pages", BPoint(kInset, y));
  y += line + kRowGap;
  fAllPages = new ChoiceButton(BRect(0, 0, 10, 10), "pages_all", "All", kPagesGroup,
                               new BMessage(kMsgChoice));
  fSomePages = new ChoiceButton(BRect(0, 0, 10, 10), "pages_range", "From", kPagesGroup,
                                new BMessage(kMsgChoice));
  BRect all = place(fAllPages, kInset);
  BRect some = place(fSomePages, all.right + 2 * kGap);
  std::string from = std::to_string(fInitial.fromPage);
  std::string to = std::to_string(fInitial.toPage);
  fFrom = new BTextControl(BRect(0, 0, 10, 10), "page_from", "", from.c_str(),
                           new BMessage(kMsgChoice));
  fTo =
      new BTextControl(BRect(0, 0, 10, 10), "page_to", "to", to.c_str(), new BMessage(kMsgChoice));
  BRect fromFrame = place(fFrom, some.right + 2);
  // The field has no label of its own, because the "From" choice beside it serves as one. The
  // divider at 0 leaves the whole width to the entry.
  fFrom->SetDivider(0);
  fFrom->ResizeTo(ui_scaled(50), fromFrame.Height());
  // Asks for the frame again instead of using fromFrame, which still holds the width from before
  // the resize.
  BRect toFrame = place(fTo, fFrom->Frame().right + kGap);
  fTo->ResizeTo(fTo->Divider() + ui_scaled(50), toFrame.Height());
  (fInitial.allPages ? fAllPages : fSomePages)->SetValue(B_CONTROL_ON);
  // The row is as tall as its tallest control, the choices centred on it.
  float rowHeight = std::max(all.Height(), fromFrame.Height());
  // In a row 20 high, a choice 17 high moves down by floor(1.5) = 1.
  fAllPages->MoveTo(all.left, y + std::floor((rowHeight - all.Height()) / 2));
  fSomePages->MoveTo(some.left, y + std::floor((rowHeight - some.Height()) / 2));
  y += rowHeight + kRowGap;

  std::string copies = std::to_string(fInitial.copies);
  // Without a message this field reports nothing when edited; _Accept() reads its text when the
  // button is pressed.
  fCopies =
      new BTextControl(BRect(0, 0, 10, 10), "copies", "Copies (printer)", copies.c_str(), nullptr);
  BRect copiesFrame = place(fCopies, kInset);
  fCopies->ResizeTo(fCopies->Divider() + ui_scaled(50), copiesFrame.Height());
  y = copiesFrame.bottom + kRowGap;

  // The notice, for what keeps the job from starting.
  fPanel->SetNoticeFrame(BRect(kInset, y, kWidth - kInset, y + 2 * line));
  // Two lines stay reserved even while the notice is empty, so the buttons need not move when one
  // appears.
  y += 2 * line + kRowGap;

  fPrint = new BButton(BRect(0, 0, 10, 10), "print", "Print", new BMessage(kMsgPrint));
  fCancel = new BButton(BRect(0, 0, 10, 10), "cancel", "Cancel", new BMessage(kMsgCancel));
  fPanel->AddChild(fPrint);
  fPanel->AddChild(fCancel);
  fPrint->ResizeToPreferred();
  fCancel->ResizeToPreferred();
  fPrint->MakeDefault(true);
  // The buttons are placed from the right edge inwards. With a width of 460, an inset of 12 and a
  // button 80 wide, Print starts at 368; Cancel ends one gap before that.
  fPrint->MoveTo(kWidth - kInset - fPrint->Frame().Width(), y);
  fCancel->MoveTo(fPrint->Frame().left - kGap - fCancel->Frame().Width(), y);
  float height = y + fPrint->Frame().Height() + kInset;

  ResizeTo(kWidth, height);
  fPanel->ResizeTo(kWidth, height);
  BRect screen = BScreen().Frame();
  // Centred across, with a third of the spare height above: a dialog 480 high on a screen of 1080
  // starts 200 below the top.
  MoveTo(std::floor(screen.left + (screen.Width() - kWidth) / 2),
         std::floor(screen.top + (screen.Height() - height) / 3));
  // Must come after the initial choices are switched on, since it reads their values.
  _UpdateEnabled();
  fPrint->MakeFocus(true);
}

// Both destination fields follow fPdf alone: the file name matters only when it is on, the copies
// only when it is off.
void JobSetupWindow::_UpdateEnabled() {
  fPath->SetEnabled(fPdf->Value() != B_CONTROL_OFF);
  fCopies->SetEnabled(fPdf->Value() == B_CONTROL_OFF);
  bool range = fSomePages->Value() != B_CONTROL_OFF;
  fFrom->SetEnabled(range);
  fTo->SetEnabled(range);
}

// Takes back the agreement to replace a file once the field names another one. Expanded paths are
// compared, so typing the same file in another form, such as "~/x.pdf" for its full path, can keep
// the agreement.
void JobSetupWindow::_ResetConfirmation() {
  std::string path = ExpandPath(fPath->Text(), JobSettings::DocumentsFolder());
  if (!fConfirmedPath.empty() && path != fConfirmedPath) {
    fConfirmedPath.clear();
    fPrint->SetLabel("Print");
    fPanel->SetNotice("");
  }
}

// Works on a copy of fInitial, so each early return leaves the opener's settings as they were.
// Values of disabled fields are not parsed and keep their initial contents.
void JobSetupWindow::_Accept() {
  JobSettings choice = fInitial;
  choice.replaceExisting = false;
  if (fPdf->Value() != B_CONTROL_OFF) {
    choice.destination = PrintDestination::PdfFile;
    choice.pdfPath = ExpandPath(fPath->Text(), JobSettings::DocumentsFolder());
  } else {
    choice.destination = PrintDestination::Printer;
    for (size_t i = 0; i < fPrinterChoices.size(); i++)
      if (fPrinterChoices[i]->Value() != B_CONTROL_OFF) choice.printer = fPrinters[i].FullName();
    // Checked for a printer only, so leftover text in the disabled copies field cannot hold up a
    // PDF job.
    if (!ParseCount(fCopies->Text(), JobSettings::kMaxCopies, &choice.copies)) {
      fPanel->SetNotice("Copies: a number from 1 to " + std::to_string(JobSettings::kMaxCopies) +
                        ".");
      return;
    }
  }
  choice.allPages = fAllPages->Value() != B_CONTROL_OFF;
  if (!choice.allPages) {
    // The limit is one below kAllPages, which keeps a typed page number from being taken for the
    // "all pages" mark.
    if (!ParseCount(fFrom->Text(), JobSettings::kAllPages - 1, &choice.fromPage) ||
        !ParseCount(fTo->Text(), JobSettings::kAllPages - 1, &choice.toPage) ||
        choice.toPage < choice.fromPage) {
      fPanel->SetNotice("Pages: two page numbers from 1 on, the second not below the first.");
      return;
    }
  }

  if (choice.destination == PrintDestination::PdfFile) {
    const std::string& path = choice.pdfPath;
    if (path.empty() || path.back() == '/') {
      fPanel->SetNotice("Give the PDF file a name.");
      return;
    }
    // The tests go from the name to its folder to the file itself, so the notice names the first
    // thing the user has to correct.
    if (!IsFolder(FolderOf(path))) {
      fPanel->SetNotice("The folder " + FolderOf(path) + " does not exist.");
      return;
    }
    if (IsFolder(path)) {
      fPanel->SetNotice(path + " is a folder: give the PDF file a name.");
      return;
    }
    // For an existing /tmp/a.pdf, the first press stores the path, shows Replace and returns. The
    // second press finds the same path stored and goes on. If the file is gone by then, this block
    // is skipped and replaceExisting stays false.
    if (JobSettings::Exists(path)) {
      if (path != fConfirmedPath) {
        // Never overwritten silently: the next press of the button replaces it.
        fConfirmedPath = path;
        fPrint->SetLabel("Replace");
        fPanel->SetNotice("A file named " + path +
                          " already exists. Press Replace to overwrite it, "
                          "or give another name.");
        return;
      }
      choice.replaceExisting = true;
    }
  }
  if (choice.Validate() != B_OK) {
    fPanel->SetNotice("Choose where to print.");
    return;
  }
  *fTarget = choice;
  // The copy above has to come first: _Close() wakes the opener, which may then read its settings
  // or let them go.
  _Close(B_OK);
}

void JobSetupWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kMsgPrint:
      // The text may have changed since Replace was offered, so an outdated agreement is dropped
      // before _Accept() looks at it. Another existing file is then asked about afresh.
      _ResetConfirmation();
      _Accept();
      break;
    case kMsgCancel:
      _Close(B_CANCELED);
      break;
    case kMsgChoice:
      _UpdateEnabled();
      // The problem shown was about the earlier choice.
      fPanel->SetNotice("");
      break;
    case kMsgPathEdited:
      _ResetConfirmation();
      break;
    default:
      BWindow::MessageReceived(message);
  }
}

// Catches the key here, before it is passed on to a handler such as a text field. Escape with
// Command, Control or Option goes on as usual; Shift is not tested, so Shift+Escape closes the
// dialog too.
void JobSetupWindow::DispatchMessage(BMessage* message, BHandler* handler) {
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

void JobSetupWindow::_Close(status_t status) {
  // Hidden first: the opener goes on at once, and a dialog still on screen
  // would hold off input to the other windows for a moment.
  Hide();
  // Finish() is the last use of the opener's side. Quit() follows it, and the callers return
  // without touching a member again.
  fResult->Finish(status);
  Quit();
}

// Covers a close request that does not come through _Close(). If an answer was already given,
// Finish() keeps that first status and ignores this one.
bool JobSetupWindow::QuitRequested() {
  Hide();
  fResult->Finish(B_CANCELED);
  return true;
}
