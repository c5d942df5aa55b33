// test-label: print
#include "PdfSpooler.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "Files.h"
#include "Pdf.h"

namespace {

using fqtest::TempFolder;

// Takes PdfSpooler through a job's life and looks at what lies in the folder after each stage.
// Begin creates a temporary file in the given folder, drawing goes to the cairo context from Page,
// EndPage closes a page, Finish completes the PDF and CommitTo gives it its final name. Until that
// commit, Abandon or the destructor takes the temporary file away again. This page size, A4 in
// points, serves all the jobs here.
const BPoint kA4(595.28f, 841.89f);

void DrawText(cairo_t* cr, const char* text) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  // The point is where the baseline starts, one inch in from the left and one down from the top.
  cairo_move_to(cr, 72, 72);
  cairo_show_text(cr, text);
}

TEST(PdfSpooler, PagesBecomeAPdfWithSelectableText) {
  TempFolder dir;
  PdfSpooler spooler;
  ASSERT_EQ(spooler.Begin(dir.Path(), "Flipquill Note", kA4, PdfSpooler::FileAccess::Document),
            B_OK);
  DrawText(spooler.Page(), "First page, with ünïcode");
  ASSERT_EQ(spooler.EndPage(), B_OK);
  ASSERT_EQ(spooler.EndPage(), B_OK);  // an empty page is a page
  DrawText(spooler.Page(), "Third page");
  ASSERT_EQ(spooler.EndPage(), B_OK);
  EXPECT_EQ(spooler.PageCount(), 3);
  ASSERT_EQ(spooler.Finish(), B_OK);
  std::string saved;
  ASSERT_EQ(spooler.CommitTo(dir / "out.pdf", false, &saved), B_OK);
  EXPECT_EQ(saved, dir / "out.pdf");
  // The temporary file has become out.pdf; no second entry stays beside it.
  EXPECT_EQ(fqtest::Names(dir.Path()), std::set<std::string>{"out.pdf"});

  EXPECT_TRUE(fqtest::PdfIs(saved, 3, 595.28, 841.89, "Flipquill Note"));
  std::string text = fqtest::PdfText(saved);
  EXPECT_NE(text.find("First page, with ünïcode"), std::string::npos) << text;
  EXPECT_NE(text.find("Third page"), std::string::npos);
  // Pages are separated by form feeds: the text of page 3 follows two of them.
  EXPECT_LT(text.find('\f'), text.find("Third page"));
}

TEST(PdfSpooler, NeverOverwritesAnExistingFileUnlessAsked) {
  TempFolder dir;
  fqtest::WriteFile(dir / "out.pdf", "the user's own file");
  // The order matters: the first round needs the user's file in place to step around it, the
  // second then replaces it.
  for (bool replace : {false, true}) {
    PdfSpooler spooler;
    ASSERT_EQ(spooler.Begin(dir.Path(), "t", kA4, PdfSpooler::FileAccess::Document), B_OK);
    ASSERT_EQ(spooler.EndPage(), B_OK);
    ASSERT_EQ(spooler.Finish(), B_OK);
    std::string saved;
    // The commit succeeds either way, so the caller has to read the name really used from saved.
    ASSERT_EQ(spooler.CommitTo(dir / "out.pdf", replace, &saved), B_OK);
    if (!replace) {
      EXPECT_EQ(saved, dir / "out 2.pdf");
      EXPECT_EQ(fqtest::ReadFile(dir / "out.pdf"), "the user's own file");
    } else {
      EXPECT_EQ(saved, dir / "out.pdf");
      EXPECT_EQ(fqtest::PdfInfo(dir / "out.pdf").pages, 1);
    }
  }
}

TEST(PdfSpooler, AbandonedOrUncommittedJobsLeaveNothingBehind) {
  TempFolder dir;
  {
    // The inner scope ends the spooler's life, and its destructor does the clearing up.
    PdfSpooler spooler;
    ASSERT_EQ(spooler.Begin(dir.Path(), "t", kA4, PdfSpooler::FileAccess::Document), B_OK);
    DrawText(spooler.Page(), "never seen");
    spooler.EndPage();
    EXPECT_EQ(fqtest::Names(dir.Path()).size(), 1u);  // the temporary file
  }
  EXPECT_TRUE(fqtest::Names(dir.Path()).empty());
  {
    PdfSpooler spooler;
    ASSERT_EQ(spooler.Begin(dir.Path(), "t", kA4, PdfSpooler::FileAccess::Document), B_OK);
    spooler.EndPage();
    ASSERT_EQ(spooler.Finish(), B_OK);  // finished but never committed
  }
  EXPECT_TRUE(fqtest::Names(dir.Path()).empty());
  PdfSpooler spooler;
  ASSERT_EQ(spooler.Begin(dir.Path(), "t", kA4, PdfSpooler::FileAccess::Document), B_OK);
  spooler.Abandon();
  EXPECT_TRUE(fqtest::Names(dir.Path()).empty());
  // An abandoned spooler still exists but takes no more pages.
  EXPECT_NE(spooler.EndPage(), B_OK);
}

TEST(PdfSpooler, SpoolFilesForPrintersAreReadableByTheUserOnly) {
  TempFolder dir;
  PdfSpooler spooler;
  ASSERT_EQ(spooler.Begin(dir.Path(), "t", kA4, PdfSpooler::FileAccess::Private), B_OK);
  struct stat st;
  // Looked at before a page is drawn, since the file must be private before it has contents.
  ASSERT_EQ(stat(spooler.TemporaryPath().c_str(), &st), 0);
  // The mask picks the permission bits of group and others.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(PdfSpooler, AFolderThatCannotTakeTheFileIsReported) {
  PdfSpooler spooler;
  EXPECT_EQ(spooler.Begin("/nonexistent/folder", "t", kA4, PdfSpooler::FileAccess::Document),
            B_ENTRY_NOT_FOUND);
  EXPECT_NE(spooler.ErrorText().find("/nonexistent/folder"), std::string::npos);
  // A failed Begin leaves no context to draw on, so its result must be checked before Page is
  // used.
  EXPECT_EQ(spooler.Page(), nullptr);
}

// A disk that fills up mid-job: the failure sticks, nothing is committed and
// the partial file goes away: writes fail past a few bytes.
TEST(PdfSpooler, AFailedWriteIsNeverTakenForSuccess) {
  TempFolder dir;
  PdfSpooler spooler;
  ASSERT_EQ(spooler.Begin(dir.Path(), "t", kA4, PdfSpooler::FileAccess::Document), B_OK);
  // The limit comes after Begin, so it is the writing that fails, not the creation of the file.
  fqtest::FileSizeLimit full(2000);
  // Without the limit in force the writes would succeed and the test would prove nothing.
  ASSERT_TRUE(full.Holds());
  for (int page = 0; page < 5; page++) {
    DrawText(spooler.Page(),
             "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod");
    // Buffering decides which page first meets the limit, so no result is checked here; Finish
    // must report the failure in any case.
    spooler.EndPage();
  }
  EXPECT_NE(spooler.Finish(), B_OK);
  EXPECT_NE(spooler.Status(), B_OK);
  EXPECT_FALSE(spooler.ErrorText().empty());
  std::string saved;
  EXPECT_NE(spooler.CommitTo(dir / "out.pdf", false, &saved), B_OK);
  spooler.Abandon();
  EXPECT_TRUE(fqtest::Names(dir.Path()).empty());
}

}  // namespace
