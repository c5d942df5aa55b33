// test-label: print
// BPrintJob from page setup to commit, with the dialogs answered by a test
// responder: the pages as a PDF read back with pdfinfo/pdftotext/pdftoppm,
// abandoned jobs, existing files, a print server that is down, and a job
// that goes to a real (private) CUPS scheduler.
#include "PrintJob.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Message.h"
#include "Pdf.h"
#include "PrivateCups.h"
#include "View.h"

namespace {

using fqtest::TempFolder;

// Text lines every 20 units ("Line 0" with its top at 0, ...) and a black
// square at the top left.
class LinesView : public BView {
 public:
  LinesView(float height, int32 lines)
      : BView(BRect(0, 0, 400, height), "lines", B_FOLLOW_NONE, B_WILL_DRAW), fLines(lines) {
    BFont font(*be_plain_font);
    font.SetSize(12);
    SetFont(&font);
  }
  void Draw(BRect) override {
    SetHighColor(0, 0, 0);
    FillRect(BRect(0, 0, 9, 9));
    for (int32 i = 1; i < fLines; i++)
      DrawString(("Line " + std::to_string(i)).c_str(), BPoint(20, 20.0f * i + 12));
  }

 private:
  int32 fLines;
};

class Responder : public BPrintJob::DialogResponder {
 public:
  status_t AnswerPageSetup(PageSettings* settings) override {
    pageSetups++;
    if (pageAnswer != B_OK) return pageAnswer;
    settings->SetPaper(PaperSize::Letter);
    settings->SetOrientation(PageOrientation::Portrait);
    settings->SetMargins(36, 72, 36, 72);  // printable 540 x 648
    return B_OK;
  }
  status_t AnswerJobSetup(JobSettings* job, const std::vector<PrinterInfo>& offered,
                          const std::string& problem) override {
    printers = offered;
    serverProblem = problem;
    initial = *job;
    if (jobAnswer != B_OK) return jobAnswer;
    if (edit) edit(job);
    return B_OK;
  }

  status_t pageAnswer = B_OK;
  status_t jobAnswer = B_OK;
  std::function<void(JobSettings*)> edit;
  int32 pageSetups = 0;
  std::vector<PrinterInfo> printers;
  std::string serverProblem;
  JobSettings initial;
};

class PrintJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("LC_ALL", "C", 1);
    // No print server unless a test starts one.
    setenv("CUPS_SERVER", (runtime / "no-cupsd.sock").c_str(), 1);
    BPrintJob::SetDialogResponder(&responder);
    BPrintJob::SetNotifier([this](const std::string& text) { notices.push_back(text); });
  }
  void TearDown() override {
    BPrintJob::SetDialogResponder(nullptr);
    BPrintJob::SetNotifier(nullptr);
  }

  // Page setup and job setup answered, pages spooled strip by strip.
  status_t PrintStrips(BPrintJob* job, BView* view, int32 pages) {
    if (job->ConfigPage() != B_OK || job->ConfigJob() != B_OK) return B_ERROR;
    BRect printable = job->PrintableRect();
    if (job->BeginJob() != B_OK) return B_ERROR;
    for (int32 i = 0; i < pages; i++) {
      BRect strip = printable;
      strip.OffsetTo(0, printable.Height() * float(i));
      job->DrawView(view, strip, BPoint(0, 0));
      job->SpoolPage();
    }
    return B_OK;
  }

  TempFolder home;
  TempFolder runtime;
  Responder responder;
  std::vector<std::string> notices;
};

TEST_F(PrintJobTest, StripsBecomePdfPagesWithTextThatStaysText) {
  std::string target = home / "lines.pdf";
  responder.edit = [&](JobSettings* job) { job->pdfPath = target; };
  // 648 units per page: lines 1..31 on page 1 (the line at 640 is cut by the
  // strip's edge), 33..63 on page 2.
  LinesView view(1296, 64);
  BPrintJob job("Lines");
  ASSERT_EQ(PrintStrips(&job, &view, 2), B_OK);
  ASSERT_EQ(job.CommitJob(), B_OK);
  EXPECT_TRUE(notices.empty()) << notices.front();

  EXPECT_TRUE(fqtest::PdfIs(target, 2, 612, 792, "Lines"));
  // pdftotext finds the words: they are text in the PDF, with a font.
  std::string text = fqtest::PdfText(target);
  size_t pageBreak = text.find('\f');
  ASSERT_NE(pageBreak, std::string::npos);
  EXPECT_LT(text.find("Line 1\n"), pageBreak);
  EXPECT_LT(text.find("Line 30"), pageBreak);
  EXPECT_GT(text.find("Line 33"), pageBreak);
  EXPECT_GT(text.find("Line 63"), pageBreak);
  EXPECT_EQ(fqtest::Count(text, "Line 33"), 1);
  EXPECT_NE(fqtest::Run({"pdffonts", target}).out.find("DejaVu"), std::string::npos);

  // The square at the view's origin lands at the printable area's corner
  // (left margin 36, top 72): at 72 dpi, pixels 36..45 and 72..81.
  fqtest::InkBox first = fqtest::PageInk(target, 72, 1);
  ASSERT_TRUE(first.Valid());
  EXPECT_EQ(first.left, 36);
  EXPECT_EQ(first.top, 72);
  // Nothing is drawn outside the strip: the bottom margin stays blank.
  EXPECT_LE(first.bottom, 792 - 72);
  // Only what lies inside the job's folder is the PDF itself.
  EXPECT_EQ(fqtest::Names(home.Path()), std::set<std::string>{"lines.pdf"});
}

TEST_F(PrintJobTest, AnAbandonedJobLeavesNoFileBehind) {
  std::string target = home / "never.pdf";
  responder.edit = [&](JobSettings* job) { job->pdfPath = target; };
  LinesView view(100, 3);
  {
    BPrintJob job("Abandoned");
    ASSERT_EQ(PrintStrips(&job, &view, 1), B_OK);
    EXPECT_EQ(fqtest::Names(home.Path()).size(), 1u);  // the spool file, hidden
  }
  EXPECT_TRUE(fqtest::Names(home.Path()).empty());
  {
    BPrintJob job("Cancelled");
    ASSERT_EQ(PrintStrips(&job, &view, 1), B_OK);
    job.CancelJob();
    EXPECT_FALSE(job.CanContinue());
    EXPECT_NE(job.CommitJob(), B_OK);
  }
  EXPECT_TRUE(fqtest::Names(home.Path()).empty());
}

TEST_F(PrintJobTest, AnExistingFileIsNotOverwrittenSilently) {
  fqtest::WriteFile(home / "note.pdf", "the user's own");
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace confirmed" : "no confirmation");
    notices.clear();
    responder.edit = [&](JobSettings* job) {
      job->pdfPath = home / "note.pdf";
      job->replaceExisting = replace;
    };
    LinesView view(100, 3);
    BPrintJob job("Note");
    ASSERT_EQ(PrintStrips(&job, &view, 1), B_OK);
    ASSERT_EQ(job.CommitJob(), B_OK);
    if (!replace) {
      EXPECT_EQ(fqtest::ReadFile(home / "note.pdf"), "the user's own");
      EXPECT_EQ(fqtest::PdfInfo(home / "note 2.pdf").pages, 1);
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find("note 2.pdf"), std::string::npos) << notices[0];
    } else {
      EXPECT_EQ(fqtest::PdfInfo(home / "note.pdf").pages, 1);
      EXPECT_TRUE(notices.empty());
    }
  }
}

TEST_F(PrintJobTest, ThePdfGoesToTheDocumentsFolderByDefault) {
  mkdir((home / "Documents").c_str(), 0700);
  LinesView view(100, 3);
  BPrintJob job("Flipquill Note");
  ASSERT_EQ(PrintStrips(&job, &view, 1), B_OK);
  EXPECT_EQ(responder.initial.destination, PrintDestination::PdfFile);
  EXPECT_EQ(responder.initial.pdfPath, home / "Documents/Flipquill Note.pdf");
  ASSERT_EQ(job.CommitJob(), B_OK);
  EXPECT_EQ(fqtest::PdfInfo(home / "Documents/Flipquill Note.pdf").pages, 1);
}

// No server: the dialog offers the PDF file only and says why; a printer
// chosen all the same fails at commit, and the user is told, not left guessing.
TEST_F(PrintJobTest, APrintServerThatIsDownIsReported) {
  responder.edit = [&](JobSettings* job) {
    job->destination = PrintDestination::Printer;
    job->printer = "office";
  };
  LinesView view(100, 3);
  BPrintJob job("Flipquill Note");
  ASSERT_EQ(PrintStrips(&job, &view, 1), B_OK);
  EXPECT_TRUE(responder.printers.empty());
  EXPECT_NE(responder.serverProblem.find("cannot be reached"), std::string::npos)
      << responder.serverProblem;
  EXPECT_EQ(responder.initial.destination, PrintDestination::PdfFile);
  EXPECT_NE(job.CommitJob(), B_OK);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("Nothing was printed"), std::string::npos) << notices[0];
  // The spool file went too.
  EXPECT_TRUE(fqtest::Names(runtime.Path()).empty() ||
              fqtest::Names(runtime.Path()) == std::set<std::string>{"no-cupsd.sock"});
}

TEST_F(PrintJobTest, RefusedDialogsChangeNothing) {
  BPrintJob job("Flipquill Note");
  BRect before = job.PrintableRect();
  responder.pageAnswer = B_CANCELED;
  EXPECT_EQ(job.ConfigPage(), B_CANCELED);
  EXPECT_EQ(job.PrintableRect(), before);
  responder.jobAnswer = B_CANCELED;
  EXPECT_EQ(job.ConfigJob(), B_CANCELED);
  EXPECT_NE(job.BeginJob(), B_OK);
  // A job dialog answer that cannot make a job is refused as well.
  responder.jobAnswer = B_OK;
  responder.edit = [](JobSettings* job) { job->pdfPath.clear(); };
  EXPECT_EQ(job.ConfigJob(), B_BAD_VALUE);
  EXPECT_NE(job.BeginJob(), B_OK);
}

TEST_F(PrintJobTest, SettingsTravelAsAMessageAndTheRangeIsZeroBased) {
  BPrintJob first("a");
  ASSERT_EQ(first.ConfigPage(), B_OK);
  BMessage* settings = first.Settings();
  std::string bytes = settings->Flatten();
  delete settings;
  auto* rebuilt = new BMessage;
  ASSERT_EQ(rebuilt->Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
  BPrintJob second("b");
  second.SetSettings(rebuilt);  // taken over
  EXPECT_EQ(second.PrintableRect(), BRect(0, 0, 540, 648));
  // Something that is no page setup leaves the job's own.
  BPrintJob third("c");
  BRect own = third.PrintableRect();
  third.SetSettings(new BMessage(FourCC("what")));
  EXPECT_EQ(third.PrintableRect(), own);

  responder.edit = [&](JobSettings* job) {
    job->pdfPath = home / "x.pdf";
    job->allPages = false;
    job->fromPage = 2;
    job->toPage = 3;
  };
  ASSERT_EQ(second.ConfigJob(), B_OK);
  EXPECT_EQ(second.FirstPage(), 1);
  EXPECT_EQ(second.LastPage(), 2);
}

TEST_F(PrintJobTest, AJobForAPrinterReachesARealCupsWithItsName) {
  fqtest::PrivateCups cups;
  if (!cups.Available()) GTEST_SKIP() << cups.SkipReason();
  setenv("CUPS_SERVER", cups.Socket().c_str(), 1);
  LinesView view(300, 10);
  BPrintJob job("Flipquill Note");
  ASSERT_EQ(PrintStrips(&job, &view, 1), B_OK);
  // The default printer is offered and chosen at first.
  ASSERT_EQ(responder.printers.size(), 1u);
  EXPECT_TRUE(responder.serverProblem.empty());
  EXPECT_EQ(responder.initial.destination, PrintDestination::Printer);
  EXPECT_EQ(responder.initial.printer, fqtest::PrivateCups::kQueue);
  ASSERT_EQ(job.CommitJob(), B_OK) << (notices.empty() ? "" : notices.front());
  EXPECT_TRUE(notices.empty());
  // The spool file is gone once the server has the pages.
  EXPECT_TRUE(fqtest::Names(runtime.Path()).count("no-cupsd.sock") ==
              fqtest::Names(runtime.Path()).size());

  // cups-pdf writes the page; wait for it (the job's title names the file).
  std::string made;
  cups.WaitForJob(
      [&](const cups_job_t& job) {
        if (std::string(job.title) != "Flipquill Note") return false;
        for (const std::string& n : fqtest::Names(cups.OutFolder()))
          made = cups.OutFolder() + "/" + n;
        return !made.empty();
      },
      CUPS_WHICHJOBS_COMPLETED);
  ASSERT_FALSE(made.empty()) << cups.ErrorLog();
  EXPECT_NE(made.find("Flipquill_Note"), std::string::npos);
  fqtest::PdfFacts facts = fqtest::PdfInfo(made);
  EXPECT_EQ(facts.pages, 1);
  // Printed on the paper of the page setup (Letter), not the queue's default.
  EXPECT_NEAR(facts.width, 612, 1);
  EXPECT_NEAR(facts.height, 792, 1);
  fqtest::InkBox ink = fqtest::PageInk(made, 72);
  ASSERT_TRUE(ink.Valid());
  EXPECT_NEAR(ink.left, 36, 2);
  EXPECT_NEAR(ink.top, 72, 2);
}

}  // namespace
