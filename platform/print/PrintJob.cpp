/*
 * Carries one print job from its two dialogs to a saved PDF or a CUPS printer. ConfigPage and
 * ConfigJob have a copy of the settings edited and store it only when accepted. BeginJob then
 * opens a PdfSpooler, DrawView and SpoolPage fill and end the pages, and CommitJob finishes the
 * PDF and delivers it. Spooler and printer failures go through _Fail, which keeps the first status
 * in fStatus and tells the user; CanContinue is false from then on. The notifier and the dialog
 * responder are shared by all jobs and guarded by sHooksLock.
 */
#include "PrintJob.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Alert.h"
#include "JobSetupWindow.h"
#include "Message.h"
#include "PageSetupWindow.h"
#include "PdfSpooler.h"
#include "View.h"
#include "Window.h"

namespace {

std::mutex sHooksLock;
BPrintJob::Notifier sNotifier;
BPrintJob::DialogResponder* sResponder = nullptr;

// For example, "/home/a/x.pdf" gives "/home/a", "/x.pdf" gives "/" and "x.pdf" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A relative path in either variable is passed over, as it would depend on the current directory.
std::string SpoolFolder() {
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    return runtime;
  if (const char* tmp = getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') return tmp;
  return "/tmp";
}

}  // namespace

BPrintJob::BPrintJob(const char* jobName) : fName(jobName != nullptr ? jobName : "") {}

BPrintJob::~BPrintJob() {
  // An uncommitted spooler removes its temporary file as it goes.
  fSpooler.reset();
}

void BPrintJob::SetNotifier(Notifier notifier) {
  std::lock_guard<std::mutex> lock(sHooksLock);
  sNotifier = std::move(notifier);
}

void BPrintJob::SetDialogResponder(DialogResponder* responder) {
  std::lock_guard<std::mutex> lock(sHooksLock);
  sResponder = responder;
}

// The notifier is copied under the lock and called after its release, so it may itself call
// SetNotifier without a deadlock, and a slow one does not hold the lock.
void BPrintJob::_Notify(const std::string& text, Notice kind) const {
  Notifier notifier;
  {
    std::lock_guard<std::mutex> lock(sHooksLock);
    notifier = sNotifier;
  }
  if (notifier) {
    notifier(text);
    return;
  }
  // The user hears of it in an alert; the caller waits until it is read.
  auto* alert = new BAlert("Print", text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL,
                           kind == Notice::Problem ? B_WARNING_ALERT : B_INFO_ALERT);
  alert->Go();
}

status_t BPrintJob::_Fail(status_t status, const std::string& text) {
  if (fStatus == B_OK) fStatus = status;
  _Notify(text, Notice::Problem);
  return status;
}

void BPrintJob::SetSettings(BMessage* settings) {
  if (settings == nullptr) return;
  // The message is read into a local object, so that an unusable one cannot leave fPage half
  // changed.
  PageSettings page;
  if (page.FromMessage(*settings) == B_OK) fPage = page;
  delete settings;
}

BMessage* BPrintJob::Settings() const {
  auto* message = new BMessage(PAGE_SETTINGS_WHAT);
  fPage.ToMessage(message);
  return message;
}

status_t BPrintJob::ConfigPage() {
  DialogResponder* responder;
  {
    std::lock_guard<std::mutex> lock(sHooksLock);
    responder = sResponder;
  }
  PageSettings choice = fPage;
  status_t result;
  if (responder != nullptr)
    result = responder->AnswerPageSetup(&choice);
  else
    result = PageSetupWindow::Go(&choice);
  if (result != B_OK) return result;
  fPage = choice;
  return B_OK;
}

void BPrintJob::_PrepareJobDefaults(std::vector<PrinterInfo>* printers,
                                    std::string* serverProblem) {
  // If the list cannot be had it is emptied and the dialog still opens, with serverProblem as its
  // notice.
  if (CupsDestinations::List(printers, serverProblem) != B_OK) printers->clear();
  if (fJobDefaultsReady) {
    // Keep the user's earlier choices, unless the printer went away.
    bool known = false;
    // If fJob.printer is "office" and the list now holds only "home", known stays false and the
    // destination turns to PdfFile.
    for (const PrinterInfo& p : *printers) known = known || p.FullName() == fJob.printer;
    if (fJob.destination == PrintDestination::Printer && !known)
      fJob.destination = PrintDestination::PdfFile;
    return;
  }
  fJobDefaultsReady = true;
  fJob = JobSettings();
  fJob.pdfPath = JobSettings::DefaultPdfPath(fName);
  // A default printer also becomes the destination. Without one the destination stays as
  // JobSettings set it, and the first printer is merely filled in as the one to offer.
  for (const PrinterInfo& p : *printers) {
    if (p.isDefault) {
      fJob.destination = PrintDestination::Printer;
      fJob.printer = p.FullName();
      break;
    }
  }
  if (fJob.printer.empty() && !printers->empty()) fJob.printer = printers->front().FullName();
}

status_t BPrintJob::ConfigJob() {
  DialogResponder* responder;
  {
    std::lock_guard<std::mutex> lock(sHooksLock);
    responder = sResponder;
  }
  std::vector<PrinterInfo> printers;
  std::string serverProblem;
  _PrepareJobDefaults(&printers, &serverProblem);
  JobSettings choice = fJob;
  status_t result;
  if (responder != nullptr)
    result = responder->AnswerJobSetup(&choice, printers, serverProblem);
  else
    result = JobSetupWindow::Go(&choice, printers, serverProblem);
  if (result != B_OK) return result;
  // An accepted answer is still checked; a bad one leaves fJob and fJobConfigured as they were.
  if (choice.Validate() != B_OK) return B_BAD_VALUE;
  fJob = choice;
  fJobConfigured = true;
  return B_OK;
}

BRect BPrintJob::PaperRect() const { return fPage.PaperRect(); }

BRect BPrintJob::PrintableRect() const { return fPage.PrintableRect(); }

int32 BPrintJob::FirstPage() const { return fJob.FirstPage(); }

int32 BPrintJob::LastPage() const { return fJob.LastPage(); }

status_t BPrintJob::BeginJob() {
  if (!fJobConfigured) return fStatus = B_NO_INIT;
  if (fSpooler != nullptr || fCommitted) return B_NOT_ALLOWED;
  fSpooler = std::make_unique<PdfSpooler>();
  BRect paper = fPage.PaperRect();
  BPoint size(paper.Width(), paper.Height());
  status_t status;
  // The PDF is made in the target's own folder because CommitTo renames it, and rename() cannot
  // cross file systems. A printer's spool file is handed on and then removed, so it can lie
  // elsewhere and stay private.
  if (fJob.destination == PrintDestination::PdfFile)
    status = fSpooler->Begin(FolderOf(fJob.pdfPath), fName, size, PdfSpooler::FileAccess::Document);
  else
    status = fSpooler->Begin(SpoolFolder(), fName, size, PdfSpooler::FileAccess::Private);
  if (status != B_OK) return _Fail(status, fSpooler->ErrorText());
  return B_OK;
}

void BPrintJob::DrawView(BView* view, BRect rect, BPoint where) {
  if (view == nullptr || fSpooler == nullptr || !CanContinue()) return;
  cairo_t* cr = fSpooler->Page();
  if (cr == nullptr || !rect.IsValid()) return;
  BRect printable = fPage.PrintableOnPaper();
  cairo_save(cr);
  // With printable.left at 36 and where.x at 10, the new origin lies 46 points from the paper's
  // left edge. The clip below is measured from that origin.
  cairo_translate(cr, printable.left + where.x, printable.top + where.y);
  // Only the asked-for part: the neighbouring strips belong to other pages.
  cairo_rectangle(cr, 0, 0, rect.Width(), rect.Height());
  cairo_clip(cr);
  BWindow* window = view->Window();
  // A view without a window is drawn without a lock; the flag makes sure that Unlock follows only
  // a Lock that succeeded.
  bool locked = window != nullptr && window->Lock();
  view->DrawInto(cr, rect);
  if (locked) window->Unlock();
  cairo_restore(cr);
}

status_t BPrintJob::SpoolPage() {
  if (fSpooler == nullptr) return B_NO_INIT;
  if (!CanContinue()) return fStatus != B_OK ? fStatus : fSpooler->Status();
  status_t status = fSpooler->EndPage();
  if (status != B_OK) return _Fail(status, fSpooler->ErrorText());
  return B_OK;
}

bool BPrintJob::CanContinue() const {
  // The spooler's own status counts too, since a write can fail while a page is being drawn,
  // before _Fail has heard of it.
  return fStatus == B_OK && fSpooler != nullptr && fSpooler->Status() == B_OK && !fCommitted;
}

status_t BPrintJob::CommitJob() {
  if (fSpooler == nullptr) return fStatus != B_OK ? fStatus : B_NO_INIT;
  if (fCommitted) return B_NOT_ALLOWED;
  if (fStatus != B_OK) return fStatus;
  status_t status = fSpooler->Finish();
  if (status != B_OK) {
    std::string text = fSpooler->ErrorText();
    fSpooler->Abandon();
    return _Fail(status, text);
  }
  // Set before delivery, so whatever happens below, a second CommitJob is refused and CancelJob
  // leaves the spooler alone.
  fCommitted = true;
  if (fSpooler->PageCount() == 0) {
    // A PDF without pages is no document, and a printer would print nothing.
    fSpooler->Abandon();
    _Notify("Nothing was printed: the chosen pages lie past the end of \"" + fName + "\".",
            Notice::Information);
    return B_OK;
  }

  if (fJob.destination == PrintDestination::PdfFile) {
    std::string saved;
    status = fSpooler->CommitTo(fJob.pdfPath, fJob.replaceExisting, &saved);
    if (status != B_OK) {
      std::string text = fSpooler->ErrorText();
      fSpooler->Abandon();
      return _Fail(status, text);
    }
    if (saved != fJob.pdfPath)
      _Notify("\"" + fJob.pdfPath + "\" already exists, so the PDF was saved as \"" + saved + "\".",
              Notice::Information);
    return B_OK;
  }

  std::string error;
  status = CupsDestinations::Submit(fJob.printer, fSpooler->TemporaryPath(), fName, fJob.copies,
                                    PageSettings::MediaName(fPage.Paper()), &error);
  // The printer has its own copy now (or none is wanted): the spool file goes.
  fSpooler->Abandon();
  if (status != B_OK) return _Fail(status, error + " Nothing was printed.");
  return B_OK;
}

void BPrintJob::CancelJob() {
  // The spooler is emptied but kept, so BeginJob will not start this job again.
  if (fSpooler != nullptr && !fCommitted) fSpooler->Abandon();
  if (fStatus == B_OK) fStatus = B_CANCELED;
}
