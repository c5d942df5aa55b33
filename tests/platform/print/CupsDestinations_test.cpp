// test-label: print
// The CUPS side of printing against a real scheduler of the test's own (a
// private cupsd with a cups-pdf queue), and against one that is not there.
#include "CupsDestinations.h"

#include <cairo.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "PdfSpooler.h"
#include "Pdf.h"
#include "PrivateCups.h"

namespace {

using fqtest::TempFolder;

// A finished one-page PDF with `text` on it.
std::string MakePdf(const TempFolder& dir, const std::string& text) {
  PdfSpooler spooler;
  if (spooler.Begin(dir.Path(), "t", BPoint(595.28f, 841.89f), PdfSpooler::FileAccess::Private) !=
      B_OK)
    return "";
  cairo_t* cr = spooler.Page();
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_move_to(cr, 72, 100);
  cairo_show_text(cr, text.c_str());
  spooler.EndPage();
  spooler.Finish();
  std::string saved;
  if (spooler.CommitTo(dir / "in.pdf", true, &saved) != B_OK) return "";
  return saved;
}

// Waits (with a deadline) for the job to end; its final state and title.
bool WaitForJob(fqtest::PrivateCups& cups, int32 jobId, ipp_jstate_t* state, std::string* title) {
  return cups.WaitForJob([&](const cups_job_t& job) {
    if (job.id != jobId) return false;
    *state = job.state;
    *title = job.title != nullptr ? job.title : "";
    return job.state >= IPP_JSTATE_STOPPED;
  });
}

TEST(CupsDestinations, ARealSchedulerListsItsPdfPrinterAndPrintsTheJob) {
  fqtest::PrivateCups cups;
  if (!cups.Available()) GTEST_SKIP() << cups.SkipReason();
  setenv("CUPS_SERVER", cups.Socket().c_str(), 1);
  TempFolder home;
  setenv("HOME", home.Path().c_str(), 1);  // no lpoptions of the user's

  std::vector<PrinterInfo> printers;
  std::string error;
  ASSERT_EQ(CupsDestinations::List(&printers, &error), B_OK) << error;
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].name, fqtest::PrivateCups::kQueue);
  EXPECT_TRUE(printers[0].isDefault);

  TempFolder work;
  std::string pdf = MakePdf(work, "Printed through a real CUPS");
  ASSERT_FALSE(pdf.empty());
  int32 jobId = 0;
  ASSERT_EQ(CupsDestinations::Submit(printers[0].FullName(), pdf, "Flipquill Note", 1,
                                     "iso_a4_210x297mm", &error, &jobId),
            B_OK)
      << error;
  ASSERT_GT(jobId, 0);
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  std::string title;
  ASSERT_TRUE(WaitForJob(cups, jobId, &state, &title)) << cups.ErrorLog();
  EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << cups.ErrorLog();
  EXPECT_EQ(title, "Flipquill Note");

  // cups-pdf names its file after the job's title.
  std::set<std::string> out = fqtest::Names(cups.OutFolder());
  ASSERT_EQ(out.size(), 1u) << cups.ErrorLog();
  const std::string made = cups.OutFolder() + "/" + *out.begin();
  EXPECT_NE(made.find("Flipquill_Note"), std::string::npos) << made;
  fqtest::PdfFacts facts = fqtest::PdfInfo(made);
  EXPECT_EQ(facts.pages, 1);
  EXPECT_NEAR(facts.width, 595, 1);
  // The printer's pipeline (PDF to PostScript and back through ghostscript)
  // turns the page into an image, so the text is checked where it shows:
  // the ink lies where it lies on the page we sent.
  fqtest::InkBox sent = fqtest::PageInk(pdf, 36);
  fqtest::InkBox printed = fqtest::PageInk(made, 36);
  ASSERT_TRUE(sent.Valid());
  ASSERT_TRUE(printed.Valid());
  EXPECT_NEAR(printed.left, sent.left, 2);
  EXPECT_NEAR(printed.top, sent.top, 2);
  EXPECT_NEAR(printed.right, sent.right, 2);
  EXPECT_NEAR(printed.bottom, sent.bottom, 2);
}

TEST(CupsDestinations, AnUnknownPrinterIsRefusedWithItsName) {
  fqtest::PrivateCups cups;
  if (!cups.Available()) GTEST_SKIP() << cups.SkipReason();
  setenv("CUPS_SERVER", cups.Socket().c_str(), 1);
  TempFolder work;
  std::string pdf = MakePdf(work, "x");
  std::string error;
  EXPECT_EQ(CupsDestinations::Submit("no-such-printer", pdf, "Flipquill Note", 1, "", &error),
            B_ENTRY_NOT_FOUND);
  EXPECT_NE(error.find("no-such-printer"), std::string::npos) << error;
}

// A print server that is not running is an error with a reason, never an
// empty list that looks like "no printers".
TEST(CupsDestinations, AServerThatIsDownIsReported) {
  TempFolder dir;
  std::string socket = dir / "nobody-listens.sock";
  setenv("CUPS_SERVER", socket.c_str(), 1);
  std::vector<PrinterInfo> printers{PrinterInfo{"stale", "", "", false}};
  std::string error;
  EXPECT_NE(CupsDestinations::List(&printers, &error), B_OK);
  EXPECT_TRUE(printers.empty());
  EXPECT_NE(error.find("cannot be reached"), std::string::npos) << error;

  TempFolder work;
  std::string pdf = MakePdf(work, "x");
  error.clear();
  EXPECT_NE(CupsDestinations::Submit("office", pdf, "Flipquill Note", 1, "", &error), B_OK);
  EXPECT_FALSE(error.empty());
}

}  // namespace
