// BPrintJob: one print job — page setup, job setup, pages, commit. The page
// setup (paper, orientation, margins) travels between jobs as a settings
// message (SetSettings / Settings); the job dialog chooses where the pages go:
// a PDF file, or a CUPS printer that then gets the same PDF. Pages are drawn
// with the views' own drawing code on a cairo PDF surface, so text stays text.
//
// A job that is destroyed without CommitJob is abandoned: nothing is written
// under the chosen name and its temporary file is removed. Failures the user
// must know about (a print server that refused the job, a full disk, a file
// saved under another name) are shown in an alert, or handed to the notifier
// when one is set (tests set one).
//
// The calls a program makes are virtual so that a program's tests can put a
// job of their own in its place. A job belongs to the thread that made it. ConfigPage and ConfigJob
// show a dialog (a window with its own thread) and block the calling thread until the user closes
// it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CupsDestinations.h"
#include "JobSettings.h"
#include "PageSettings.h"
#include "Rect.h"
#include "SupportDefs.h"

class BMessage;
class BView;
class PdfSpooler;

class BPrintJob {
 public:
  // Answers the dialogs instead of a user. For tests only: the job still
  // prepares what the dialogs would show (defaults, the printer list) and
  // applies the answer exactly as if the user had given it.
  class DialogResponder {
   public:
    virtual ~DialogResponder() = default;
    // Edit `settings` and answer B_OK to accept, or B_CANCELED.
    virtual status_t AnswerPageSetup(PageSettings* settings) = 0;
    // `job` holds the dialog's initial choices; `printers` what it offers;
    // `serverProblem` the notice it shows when the print server is unreachable.
    virtual status_t AnswerJobSetup(JobSettings* job, const std::vector<PrinterInfo>& printers,
                                    const std::string& serverProblem) = 0;
  };
  using Notifier = std::function<void(const std::string&)>;

  explicit BPrintJob(const char* jobName);
  virtual ~BPrintJob();
  BPrintJob(const BPrintJob&) = delete;
  BPrintJob& operator=(const BPrintJob&) = delete;

  // Takes over `settings` (deletes it). A message that is not usable page
  // settings leaves the job with its default page setup.
  virtual void SetSettings(BMessage* settings);
  // The page setup as a new message, owned by the caller.
  virtual BMessage* Settings() const;

  // The page-setup dialog: B_OK when accepted (the job then holds its
  // choices), B_CANCELED when refused, another error when it could not run.
  virtual status_t ConfigPage();
  // The job dialog: destination, page range, copies. Same results.
  virtual status_t ConfigJob();

  // In points. PaperRect is (0, 0, width, height) of the oriented paper;
  // PrintableRect is the paper less the margins, also with left/top at 0.
  BRect PaperRect() const;
  virtual BRect PrintableRect() const;
  // The page range of the job dialog as 0-based page indexes (the dialog
  // shows them 1-based); LastPage is JobSettings::kAllPages for all pages.
  virtual int32 FirstPage() const;
  virtual int32 LastPage() const;

  // Starts spooling; needs an accepted ConfigJob.
  virtual status_t BeginJob();
  // Draws the part `rect` (view coordinates) of `view` and its children on the
  // current page, its top-left corner at `where` in the printable area.
  virtual void DrawView(BView* view, BRect rect, BPoint where);
  // Ends the current page.
  virtual status_t SpoolPage();
  // False once the job failed or was cancelled.
  virtual bool CanContinue() const;
  // Finishes the PDF and saves it, or hands it to the printer.
  virtual status_t CommitJob();
  // Abandons the job; nothing is saved or printed.
  virtual void CancelJob();

  const PageSettings& PageSetup() const { return fPage; }
  const JobSettings& JobSetup() const { return fJob; }

  static void SetNotifier(Notifier notifier);
  static void SetDialogResponder(DialogResponder* responder);

 private:
  enum class Notice { Problem, Information };
  void _Notify(const std::string& text, Notice kind) const;
  status_t _Fail(status_t status, const std::string& text);
  void _PrepareJobDefaults(std::vector<PrinterInfo>* printers, std::string* serverProblem);

  std::string fName;
  PageSettings fPage;
  JobSettings fJob;
  bool fJobConfigured = false;
  bool fJobDefaultsReady = false;
  std::unique_ptr<PdfSpooler> fSpooler;
  status_t fStatus = B_OK;
  bool fCommitted = false;
};
