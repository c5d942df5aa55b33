// The application's two printing commands: Print (this note or all notes,
// chosen in the "Print Choice" alert) and Page Setup. The notes' plain texts
// are laid out in an off-screen text view as wide as the printable area and
// printed strip by strip through EPrint. The page setup obtained here is kept
// in PrintSettings for the rest of the run; it is never written to disk.
// Everything runs on the application thread.
#include <cstdio>
#include <string>

#include "Alert.h"
#include "InterfaceDefs.h"
#include "Message.h"
#include "TextView.h"
#include "Window.h"
#include "app/Process.h"
#include "print/EPrint.h"
#include "settings/EMsgLocalList.h"
#include "window/Child.h"

namespace {

// The note's text, copied under its window's lock. A note whose window is
// already gone gives nothing. Lock order: settings/SettingsLock.h.
std::string CopyText(Child* note) {
  std::string text;
  if (note != nullptr && note->Lock()) {
    if (const char* t = note->GetText()) text = t;
    note->Unlock();
  }
  return text;
}

}  // namespace

void Process::PrintCommand(BMessage* msg) {
  // 1.
  Child* note = SearchChild(msg);
  if (note == nullptr) return;

  // 2.-3. Three buttons when there is more than one note to choose from.
  int32 count = CountChild();
  BAlert* alert;
  if (count > 1)
    alert = new BAlert("Print Choice", Msg->ShowMsg(700), Msg->ShowMsg(710), Msg->ShowMsg(720),
                       Msg->ShowMsg(730), B_WIDTH_FROM_LABEL, B_INFO_ALERT);
  else
    alert = new BAlert("Print Choice", Msg->ShowMsg(700), Msg->ShowMsg(710), Msg->ShowMsg(730),
                       nullptr, B_WIDTH_FROM_LABEL, B_INFO_ALERT);
  int32 index = alert->Go();

  // 4. With two buttons "This note" prints the only note, as all notes.
  if (count > 1) {
    if (index == 0)
      PrintNote(note);
    else if (index == 1)
      PrintNote(nullptr);
  } else if (index == 0) {
    PrintNote(nullptr);
  }
}

void Process::PrintNote(Child* note) {
  // 1. The off-screen window and its text view; the window is never shown.
  auto* window =
      new BWindow(BRect(0, 0, 100, 100), "", B_UNTYPED_WINDOW, B_AVOID_FOCUS, B_CURRENT_WORKSPACE);
  window->Lock();
  auto* view = new BTextView(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES,
                             B_WILL_DRAW);
  view->SetWordWrap(false);
  // Laid out for paper: the fonts' own sizes, whatever the screen's scale.
  view->SetScreenScaled(false);

  // 2. The texts, each piece appended after the last.
  bool description = SettingsSnapshot().AddPrintDesc;
  if (note != nullptr) {
    if (description) {
      view->Insert(Msg->ShowMsg(740));
      view->Insert(" 1\n\n");
    }
    view->Insert(CopyText(note).c_str());
  } else {
    int32 count = ChildList->CountItems();
    for (int32 i = 0; i < count; i++) {
      if (i > 0) view->Insert("\n\n\n");
      if (description) {
        char number[32];
        std::snprintf(number, sizeof(number), " %d\n\n", int(i + 1));
        view->Insert(Msg->ShowMsg(740));
        view->Insert(number);
      }
      view->Insert(CopyText(static_cast<Child*>(ChildList->ItemAt(i))).c_str());
    }
  }

  // 3.
  window->AddChild(view);
  window->Unlock();

  // 4.
  auto* print = new EPrint(view, "Flipquill Note");

  // 5. The kept page setup, or a new one; refused, nothing is printed.
  bool printIt = true;
  if (PrintSettings != nullptr) {
    print->SetPrintSettings(new BMessage(*PrintSettings));
  } else {
    print->PageSetup();
    PrintSettings = print->GetPrintSettings();
    printIt = PrintSettings != nullptr;
  }

  if (printIt) {
    // 6. Wrap the text at the printable width; the view is as tall as the
    // wrapped text, so the strips cover all of it.
    float width = print->PrintableSize().x;
    window->Lock();
    view->SetWordWrap(true);
    view->ResizeTo(width, 0);
    view->SetTextRect(BRect(0, 0, width, 0));
    int32 lines = view->CountLines();
    float height = view->TextHeight(0, lines);
    view->ResizeTo(width, height);
    view->SetTextRect(BRect(0, 0, width, height));
    window->Unlock();

    // 7. The job dialog and the pages; its result is not used.
    print->Print();
  }

  // 8. The copy handed in is the EPrint's to drop; settings it obtained
  // itself are the application's now.
  BMessage* held = print->GetPrintSettings();
  if (held != PrintSettings) delete held;
  delete print;
  if (window->Lock()) window->Quit();
}

void Process::PageSetupCommand() {
  auto* print = new EPrint(nullptr, "Flipquill Page Setup");
  if (PrintSettings != nullptr) print->SetPrintSettings(new BMessage(*PrintSettings));
  print->PageSetup();
  // Accepted: the new settings; refused: the copy handed in (the earlier page
  // setup, unchanged) or none.
  delete PrintSettings;
  PrintSettings = print->GetPrintSettings();
  delete print;
}
