// JobSetupWindow: the job dialog of a print job: where the pages go (a PDF
// file, or one of the CUPS printers found), which pages, and how many copies
// a printer makes. When the print server cannot be reached the dialog says
// so and offers the PDF file only. A PDF file that already exists is not
// replaced unless the user confirms it (the Print button turns to Replace).
//
// Go() builds and shows the window and blocks the calling thread until the
// user closes it; the window runs on its own thread and goes away by itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CupsDestinations.h"
#include "JobSettings.h"
#include "Window.h"

class BButton;
class BTextControl;
class ChoiceButton;
class DialogPanel;
class DialogResult;

class JobSetupWindow : public BWindow {
 public:
  static constexpr const char* kTitle = "Print";

  // B_OK with `job` changed when the user pressed Print, B_CANCELED when not.
  // `printers` are offered besides the PDF file; `serverProblem`, when not
  // empty, is shown as the reason why no printer is offered.
  static status_t Go(JobSettings* job, const std::vector<PrinterInfo>& printers,
                     const std::string& serverProblem);

  void MessageReceived(BMessage* message) override;
  void DispatchMessage(BMessage* message, BHandler* handler) override;
  bool QuitRequested() override;

  // "~/x" and bare names as the user types them, made absolute: "~" is the
  // home folder, a name without a folder goes into `folder`.
  static std::string ExpandPath(const std::string& typed, const std::string& folder);

 private:
  JobSetupWindow(JobSettings* job, const std::vector<PrinterInfo>& printers,
                 const std::string& serverProblem, std::shared_ptr<DialogResult> result);
  void _Build(const std::string& serverProblem);
  void _UpdateEnabled();
  void _Accept();
  void _Close(status_t status);
  void _ResetConfirmation();

  JobSettings* fTarget;  // the opener's; written once, just before Finish
  JobSettings fInitial;
  std::vector<PrinterInfo> fPrinters;
  std::shared_ptr<DialogResult> fResult;
  std::string fConfirmedPath;  // a file the user agreed to replace
  DialogPanel* fPanel = nullptr;
  ChoiceButton* fPdf = nullptr;
  BTextControl* fPath = nullptr;
  std::vector<ChoiceButton*> fPrinterChoices;
  ChoiceButton* fAllPages = nullptr;
  ChoiceButton* fSomePages = nullptr;
  BTextControl* fFrom = nullptr;
  BTextControl* fTo = nullptr;
  BTextControl* fCopies = nullptr;
  BButton* fPrint = nullptr;
  BButton* fCancel = nullptr;
};
