// test-label: print
// The page-setup and job dialogs on the virtual display, clicked and typed
// into as a user does, while the thread that opened them waits for the
// answer. FLIPQUILL_WRITE_SCREENSHOTS=1 also writes the pictures in
// docs/images/.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <vector>

#include "Button.h"
#include "ChoiceButton.h"
#include "Desktop.h"
#include "DialogPanel.h"
#include "JobSetupWindow.h"
#include "PageSetupWindow.h"
#include "Pdf.h"
#include "TextControl.h"

namespace {

using fqtest::Desktop;
using namespace std::chrono_literals;

// Drives the page-setup and job dialogs through real windows and checks what comes back to the
// caller. Go blocks until its dialog is answered, so each test runs it with std::async, finds the
// window by title, works its controls by view name and then reads the status from the future. The
// settings are passed by pointer, so they must outlive that call. A future from std::async waits
// in its destructor, so a dialog has to be answered before its test can end.
class PrintDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes A4 the default paper, which the margin sums in the tests count on.
    setenv("LC_ALL", "C", 1);
    desk.StartApp([] { return new fqtest::TestApp(); });
  }

  // The dialog on screen with its thread running: a window is shown before
  // its thread starts, and Settle() passes over a window without one.
  BWindow* WaitForDialog(const char* title) {
    BWindow* window = desk.WaitForWindow(title);
    if (window == nullptr) return nullptr;
    if (!desk.WaitFor([&] { return window->Thread() != 0; }, "the dialog's thread")) return nullptr;
    desk.Settle();
    return window;
  }

  // The wait after the click lets the dialog deal with it before the test looks at the result. A
  // failed ASSERT leaves this helper but not the test that called it.
  void Press(BWindow* window, const std::string& name) {
    ASSERT_TRUE(desk.ClickView(window, name));
    desk.Settle();
  }

  // The text replaces what the field held, so a test can fill the same field several times.
  void Fill(BWindow* window, const std::string& name, const std::string& text) {
    ASSERT_TRUE(desk.FillField(window, name, text));
    desk.Settle();
  }

  std::string Notice(BWindow* window) {
    auto* panel = dynamic_cast<DialogPanel*>(desk.FindView(window, "print_dialog_panel").view);
    // The dialog has a thread of its own that may change the notice, so it is read through
    // OnWindow.
    return desk.OnWindow(window, [&] { return panel->Notice(); });
  }

  // The cast gives null when the named view is of another class than T.
  template <typename T>
  T* Control(BWindow* window, const std::string& name) {
    return dynamic_cast<T*>(desk.FindView(window, name).view);
  }

  bool Done(std::future<status_t>& answer) {
    // A wait of zero only asks whether the answer is there; get() would block for as long as the
    // dialog is open.
    return answer.wait_for(0s) == std::future_status::ready;
  }

  static void Shot(Desktop& d, BWindow* window, const char* name) {
    // Being set is what counts: even the value 0 turns the pictures on.
    if (getenv("FLIPQUILL_WRITE_SCREENSHOTS") == nullptr) return;
    EXPECT_TRUE(
        d.SaveWindowShot(window, std::string(FLIPQUILL_SOURCE_DIR) + "/docs/images/" + name));
  }

  Desktop desk;
};

TEST_F(PrintDialogs, PageSetupShowsTheSettingsAndTakesTheChoices) {
  PageSettings settings;
  settings.SetPaper(PaperSize::Letter);
  // Margins are held in points but shown in millimetres: 36 / 72 * 25.4 = 12.7, and 72 points make
  // 25.4.
  ASSERT_EQ(settings.SetMargins(36, 36, 36, 72), B_OK);
  PageSettings before = settings;
  auto answer = std::async(std::launch::async, [&] { return PageSetupWindow::Go(&settings); });
  BWindow* window = WaitForDialog(PageSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);
  desk.OnWindow(window, [&] {
    EXPECT_EQ(Control<ChoiceButton>(window, "paper_Letter")->Value(), B_CONTROL_ON);
    EXPECT_EQ(Control<ChoiceButton>(window, "paper_A4")->Value(), B_CONTROL_OFF);
    EXPECT_EQ(Control<ChoiceButton>(window, "portrait")->Value(), B_CONTROL_ON);
    EXPECT_STREQ(Control<BTextControl>(window, "margin_left")->Text(), "12.7");
    EXPECT_STREQ(Control<BTextControl>(window, "margin_bottom")->Text(), "25.4");
  });
  Press(window, "paper_A5");
  Press(window, "landscape");
  // On A5 landscape, 20 mm at the top is 56.69 points and the bottom keeps 72, which leaves about
  // 291 of 419.53, so OK will accept it.
  Fill(window, "margin_top", "20");
  Shot(desk, window, "page-setup.png");
  EXPECT_EQ(settings, before);  // nothing is changed before OK
  Press(window, "ok");
  ASSERT_EQ(answer.get(), B_OK);
  EXPECT_EQ(settings.Paper(), PaperSize::A5);
  EXPECT_EQ(settings.Orientation(), PageOrientation::Landscape);
  EXPECT_NEAR(settings.TopMargin(), 20 * 72 / 25.4, 0.001);
  // Margins left as shown keep their exact value.
  EXPECT_EQ(settings.LeftMargin(), 36);
  EXPECT_EQ(settings.BottomMargin(), 72);
  // The answer can arrive before the window has left the screen, so its going is waited for
  // separately.
  EXPECT_TRUE(desk.WaitWindowGone(PageSetupWindow::kTitle));
}

TEST_F(PrintDialogs, PageSetupKeepsAskingUntilTheMarginsFitAndCancelChangesNothing) {
  PageSettings settings;
  PageSettings before = settings;
  auto answer = std::async(std::launch::async, [&] { return PageSetupWindow::Go(&settings); });
  BWindow* window = WaitForDialog(PageSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);
  // "12 mm" is refused as well: a field takes a bare number, without its unit. The 10 mm left by
  // the first case are about 28 points, less than the smallest printable size.
  struct Case {
    const char* left;
    const char* right;
  };
  // 210 mm of A4 less 100 + 100 leaves 10 mm; "abc" and "-3" are no margins.
  for (Case c : {Case{"100", "100"}, Case{"abc", "10"}, Case{"-3", "10"}, Case{"12 mm", "10"}}) {
    SCOPED_TRACE(std::string(c.left) + " / " + c.right);
    Fill(window, "margin_left", c.left);
    Fill(window, "margin_right", c.right);
    Press(window, "ok");
    // A refused OK leaves the same window open, which is why the next case can go on filling its
    // fields.
    EXPECT_FALSE(Done(answer));
    EXPECT_FALSE(Notice(window).empty());
  }
  // By now the fields hold values that differ from the settings; cancelling drops them.
  Press(window, "cancel");
  ASSERT_EQ(answer.get(), B_CANCELED);
  EXPECT_EQ(settings, before);
}

TEST_F(PrintDialogs, TheCloseBoxOrEscapeCancelsEitherDialog) {
  PageSettings page;
  auto pageAnswer = std::async(std::launch::async, [&] { return PageSetupWindow::Go(&page); });
  BWindow* window = WaitForDialog(PageSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);
  desk.Close(window);
  EXPECT_EQ(pageAnswer.get(), B_CANCELED);

  JobSettings job;
  job.pdfPath = desk.Home() + "/x.pdf";
  // The empty list and the empty text stand for no printers and no server problem to show.
  auto jobAnswer = std::async(std::launch::async, [&] { return JobSetupWindow::Go(&job, {}, ""); });
  window = WaitForDialog(JobSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);
  desk.Close(window);
  EXPECT_EQ(jobAnswer.get(), B_CANCELED);

  for (bool pageDialog : {true, false}) {
    SCOPED_TRACE(pageDialog ? "page setup, Escape" : "job, Escape");
    auto answer = std::async(std::launch::async, [&] {
      return pageDialog ? PageSetupWindow::Go(&page) : JobSetupWindow::Go(&job, {}, "");
    });
    window = WaitForDialog(pageDialog ? PageSetupWindow::kTitle : JobSetupWindow::kTitle);
    ASSERT_NE(window, nullptr);
    // The key names no window, so the dialog must have the focus for Escape to reach it.
    desk.Key(B_ESCAPE);
    EXPECT_EQ(answer.get(), B_CANCELED);
    EXPECT_TRUE(desk.WaitWindowGone(pageDialog ? PageSetupWindow::kTitle : JobSetupWindow::kTitle));
  }
}

// Enter in a field presses the dialog's default button (OK, Print), after
// the field has taken what was typed.
TEST_F(PrintDialogs, EnterInAFieldPressesTheDefaultButton) {
  PageSettings page;
  auto pageAnswer = std::async(std::launch::async, [&] { return PageSetupWindow::Go(&page); });
  BWindow* window = WaitForDialog(PageSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);
  // A dialog still open after the deadline is cancelled, so the test ends.
  auto answered = [&](std::future<status_t>& answer, BWindow* dialog) {
    if (desk.WaitFor([&] { return Done(answer); }, "Enter answers the dialog")) return true;
    Press(dialog, "cancel");
    return false;
  };
  Fill(window, "margin_top", "20");
  // Nothing is clicked after Fill, so the key goes to the field that was just filled.
  desk.Key(B_ENTER);
  ASSERT_TRUE(answered(pageAnswer, window));
  ASSERT_EQ(pageAnswer.get(), B_OK);
  EXPECT_NEAR(page.TopMargin(), 20 * 72 / 25.4, 0.001);
  EXPECT_TRUE(desk.WaitWindowGone(PageSetupWindow::kTitle));

  JobSettings job;
  job.pdfPath = desk.Home() + "/x.pdf";
  auto jobAnswer = std::async(std::launch::async, [&] { return JobSetupWindow::Go(&job, {}, ""); });
  window = WaitForDialog(JobSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);
  // The folder exists and the file does not, so a single Enter is enough: there is nothing to
  // confirm.
  Fill(window, "pdf_path", desk.Home() + "/typed.pdf");
  desk.Key(B_ENTER);
  ASSERT_TRUE(answered(jobAnswer, window));
  ASSERT_EQ(jobAnswer.get(), B_OK);
  EXPECT_EQ(job.pdfPath, desk.Home() + "/typed.pdf");
  EXPECT_EQ(job.destination, PrintDestination::PdfFile);
}

TEST_F(PrintDialogs, PrintersAreOfferedWithTheDefaultChosen) {
  // The name comes first, the description third and the default mark last; the label expected
  // below for "office" is put together from these three.
  std::vector<PrinterInfo> printers = {{"office", "", "Office laser", true},
                                       {"lab", "", "", false}};
  JobSettings job;
  job.pdfPath = "/home/ann/Documents/Flipquill Note.pdf";
  job.destination = PrintDestination::Printer;
  job.printer = "office";
  auto answer =
      std::async(std::launch::async, [&] { return JobSetupWindow::Go(&job, printers, ""); });
  BWindow* window = WaitForDialog(JobSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);
  desk.OnWindow(window, [&] {
    EXPECT_EQ(Control<ChoiceButton>(window, "printer_office")->Value(), B_CONTROL_ON);
    EXPECT_STREQ(Control<ChoiceButton>(window, "printer_office")->Label(),
                 "Office laser (office), the default printer");
    EXPECT_EQ(Control<ChoiceButton>(window, "printer_lab")->Value(), B_CONTROL_OFF);
    EXPECT_EQ(Control<ChoiceButton>(window, "destination_pdf")->Value(), B_CONTROL_OFF);
    // Fields follow the choices: a printer opens the copies and shuts the PDF path, and printing
    // all pages shuts the range.
    EXPECT_TRUE(Control<BTextControl>(window, "copies")->IsEnabled());
    EXPECT_FALSE(Control<BTextControl>(window, "pdf_path")->IsEnabled());
    EXPECT_FALSE(Control<BTextControl>(window, "page_from")->IsEnabled());
  });
  Press(window, "printer_lab");
  Fill(window, "copies", "3");
  // The range must be chosen before its fields are filled, since they are disabled until then.
  Press(window, "pages_range");
  Fill(window, "page_from", "4");
  Fill(window, "page_to", "6");
  Shot(desk, window, "print-job.png");
  // What cannot make a job keeps the dialog open and says why.
  Fill(window, "copies", "0");
  Press(window, "print");
  EXPECT_NE(Notice(window).find("Copies"), std::string::npos);
  // The copies are put right before the range is spoilt, so the next notice can come only from the
  // pages.
  Fill(window, "copies", "3");
  Fill(window, "page_to", "2");
  Press(window, "print");
  EXPECT_NE(Notice(window).find("Pages"), std::string::npos);
  EXPECT_FALSE(Done(answer));
  Fill(window, "page_to", "6");
  Press(window, "print");
  ASSERT_EQ(answer.get(), B_OK);
  EXPECT_EQ(job.destination, PrintDestination::Printer);
  EXPECT_EQ(job.printer, "lab");
  EXPECT_EQ(job.copies, 3);
  EXPECT_FALSE(job.allPages);
  // Pages 4 to 6 as typed are 3 to 5 here, where counting starts at zero.
  EXPECT_EQ(job.FirstPage(), 3);
  EXPECT_EQ(job.LastPage(), 5);
}

TEST_F(PrintDialogs, AnExistingPdfIsReplacedOnlyOnceTheUserConfirms) {
  // Has to exist, because the bare name typed below is looked up in it.
  mkdir((desk.Home() + "/Documents").c_str(), 0700);
  std::string existing = desk.Home() + "/Documents/taken.pdf";
  fqtest::WriteFile(existing, "mine");
  JobSettings job;
  job.pdfPath = desk.Home() + "/Documents/Flipquill Note.pdf";
  auto answer = std::async(std::launch::async, [&] { return JobSetupWindow::Go(&job, {}, ""); });
  BWindow* window = WaitForDialog(JobSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);

  // A bare name goes into the documents folder.
  Fill(window, "pdf_path", "taken.pdf");
  Press(window, "print");
  EXPECT_FALSE(Done(answer));
  // The first press only asks: the dialog stays open, gives the reason and renames its button.
  EXPECT_NE(Notice(window).find("already exists"), std::string::npos) << Notice(window);
  EXPECT_EQ(desk.OnWindow(window,
                          [&] { return std::string(Control<BButton>(window, "print")->Label()); }),
            "Replace");
  // Another name: no confirmation carried over.
  Fill(window, "pdf_path", "~/nowhere/x.pdf");
  Press(window, "print");
  // A missing folder is reported, not created.
  EXPECT_NE(Notice(window).find("does not exist"), std::string::npos) << Notice(window);
  EXPECT_EQ(desk.OnWindow(window,
                          [&] { return std::string(Control<BButton>(window, "print")->Label()); }),
            "Print");
  Fill(window, "pdf_path", existing);
  Press(window, "print");
  // Going back to the first name starts afresh: the earlier question was dropped with the change
  // of path, so one press is again not enough.
  EXPECT_FALSE(Done(answer));
  Press(window, "print");  // now "Replace"
  ASSERT_EQ(answer.get(), B_OK);
  EXPECT_EQ(job.pdfPath, existing);
  // This flag carries the user's consent to the commit, which otherwise picks a free name beside
  // the existing file.
  EXPECT_TRUE(job.replaceExisting);
  EXPECT_EQ(job.destination, PrintDestination::PdfFile);
}

TEST_F(PrintDialogs, WithTheServerDownOnlyThePdfIsOfferedAndTheReasonShown) {
  JobSettings job;
  job.pdfPath = desk.Home() + "/a.pdf";
  const std::string problem = "The print server localhost cannot be reached (Connection refused).";
  auto answer =
      std::async(std::launch::async, [&] { return JobSetupWindow::Go(&job, {}, problem); });
  BWindow* window = WaitForDialog(JobSetupWindow::kTitle);
  ASSERT_NE(window, nullptr);
  desk.OnWindow(window, [&] {
    EXPECT_EQ(Control<ChoiceButton>(window, "destination_pdf")->Value(), B_CONTROL_ON);
    EXPECT_FALSE(Control<BTextControl>(window, "copies")->IsEnabled());
    // Counting the buttons of the group, instead of asking for names, would also find a printer
    // offered under a name the test does not know.
    int32 choices = 0;
    BView* panel = window->FindView("print_dialog_panel");
    for (int32 i = 0; i < panel->CountChildren(); i++) {
      auto* c = dynamic_cast<ChoiceButton*>(panel->ChildAt(i));
      if (c != nullptr && c->Group() == 1) choices++;
    }
    EXPECT_EQ(choices, 1);
  });
  // The reason is on screen: dark red ink under the PDF field.
  BRect field = desk.FindView(window, "pdf_path").screenFrame;
  // Searches a strip 200 wide, from 4 to 30 below the field, and stops at the first pixel that
  // fits.
  bool red = false;
  for (float y = field.bottom + 4; y < field.bottom + 30 && !red; y++)
    for (float x = field.left; x < field.left + 200 && !red; x++) {
      rgb_color c = desk.ScreenPixel(BPoint(x, y));
      // Black, grey and white have equal channels and cannot pass: red must be above 100 while
      // green and blue stay below 80.
      red = c.red > 100 && c.green < 80 && c.blue < 80;
    }
  EXPECT_TRUE(red);
  // The server problem does not stand in the way of a PDF, so one press is enough.
  Press(window, "print");
  ASSERT_EQ(answer.get(), B_OK);
  EXPECT_EQ(job.destination, PrintDestination::PdfFile);
  EXPECT_FALSE(job.replaceExisting);
}

TEST(JobSetupWindowPaths, TypedNamesAreMadeAbsolute) {
  // The value is fixed so that the expected paths can be written out; no such folder has to exist,
  // as the paths are only worked out as text.
  setenv("HOME", "/home/ann", 1);
  struct Case {
    const char* typed;
    std::string expected;
  };
  // Blanks at either end are cut, and a name of blanks alone becomes empty, which
  // JobSettings::Validate refuses for a PDF. A tilde means the home folder when it stands alone or
  // before a slash; "~ann" is an ordinary name and goes under /docs like other relative ones.
  const Case cases[] = {
      {"note.pdf", "/docs/note.pdf"},     {"  sub/note.pdf ", "/docs/sub/note.pdf"},
      {"~/n.pdf", "/home/ann/n.pdf"},     {"~", "/home/ann"},
      {"/tmp/a.pdf", "/tmp/a.pdf"},       {"   ", ""},
      {"~ann/x.pdf", "/docs/~ann/x.pdf"},  // no other users' homes
  };
  for (const Case& c : cases)
    EXPECT_EQ(JobSetupWindow::ExpandPath(c.typed, "/docs"), c.expected) << c.typed;
}

}  // namespace
