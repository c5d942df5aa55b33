// test-label: print
// Printing notes as a user does it: the context menu's Print (or Page Setup),
// the "Print Choice" alert, the page-setup and job dialogs clicked and typed
// into on the virtual display, and the PDF read back with pdftotext, pdfinfo
// and pdftoppm.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Alert.h"
#include "Button.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "ProgramHelpers.h"
#include "Pdf.h"
#include "PrivateCups.h"
#include "settings/SettingsLock.h"

using namespace fqtest;

namespace fqapp {
namespace {

using fqtest::ViewSpot;

ProcessStruct PrintSettingsRecord(bool description) {
  ProcessStruct s = QuietSettings();
  s.AddPrintDesc = description;
  return s;
}

class NotePrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing here talks to the machine's print server.
    setenv("CUPS_SERVER", (d.Home() + "/no-cupsd.sock").c_str(), 1);
    // A4 with the default half-inch margins: 523.28 x 769.89 printable.
    setenv("LC_ALL", "C", 1);
    mkdir((d.Home() + "/Documents").c_str(), 0700);
  }

  Process* Start(bool description, const std::vector<std::string>& texts) {
    WriteSettings(d, PrintSettingsRecord(description));
    std::vector<Note> notes;
    for (size_t i = 0; i < texts.size(); i++)
      notes.push_back(
          {Record(BRect(40 + 160 * float(i), 40, 190 + 160 * float(i), 140)), texts[i]});
    WriteNotes(d, notes);
    Process* p = StartProgram(d);
    EXPECT_TRUE(WaitNotes(d, p, int32(texts.size())));
    return p;
  }

  // The context menu's Options submenu: Print is its first item, Page Setup
  // the second.
  void ChooseFromMenu(Child* note, int32 subItem) {
    d.Click(NoteCentre(note), B_SECONDARY_MOUSE_BUTTON);
    ASSERT_TRUE(d.WaitFor([&] { return d.Display().GrabbingWindow() != display::kNoWindow; },
                          "the context menu opens"));
    for (int i = 0; i < 4; i++) d.Key(B_DOWN_ARROW);
    d.Key(B_RIGHT_ARROW);
    for (int i = 0; i < subItem; i++) d.Key(B_DOWN_ARROW);
    d.Key(B_ENTER);
  }

  // A window on screen with its thread running: a window is shown before
  // its thread starts, and Settle() passes over a window without one.
  BWindow* WaitForDialog(const char* title) {
    BWindow* window = d.WaitForWindow(title);
    if (window == nullptr) return nullptr;
    if (!d.WaitFor([&] { return window->Thread() != 0; }, "the thread of " + std::string(title)))
      return nullptr;
    return window;
  }

  BAlert* WaitForChoice() { return dynamic_cast<BAlert*>(WaitForDialog("Print Choice")); }

  std::vector<std::string> ButtonLabels(BAlert* alert) {
    return d.OnWindow(alert, [&] {
      std::vector<std::string> labels;
      for (int32 i = 0; i < alert->CountButtons(); i++)
        labels.push_back(alert->ButtonAt(i)->Label());
      return labels;
    });
  }

  void Press(BWindow* window, const std::string& name) { ASSERT_TRUE(d.ClickView(window, name)); }

  // Replaces the text of a field of the job or page-setup dialog.
  void Fill(BWindow* window, const std::string& name, const std::string& text) {
    ASSERT_TRUE(d.FillField(window, name, text));
  }

  // Accepts the page setup if it is asked for.
  void AcceptPageSetup() {
    BWindow* setup = WaitForDialog("Page Setup");
    ASSERT_NE(setup, nullptr);
    Press(setup, "ok");
    ASSERT_TRUE(d.WaitWindowGone("Page Setup"));
  }

  // The job dialog: the pages go to `pdf`, with an optional page range.
  void PrintTo(const std::string& pdf, int32 from = 0, int32 to = 0) {
    BWindow* job = WaitForDialog("Print");
    ASSERT_NE(job, nullptr);
    Fill(job, "pdf_path", pdf);
    if (from > 0) {
      Press(job, "pages_range");
      // The fields open for input once the window has handled the choice.
      ViewSpot field = d.FindView(job, "page_from");
      ASSERT_TRUE(d.WaitFor(
          [&] {
            return d.OnWindow(job, [&] { return static_cast<BControl*>(field.view)->IsEnabled(); });
          },
          "the page fields open"));
      Fill(job, "page_from", std::to_string(from));
      Fill(job, "page_to", std::to_string(to));
    }
    Press(job, "print");
    ASSERT_TRUE(d.WaitWindowGone("Print"));
    ASSERT_TRUE(d.WaitFor([&] { return Desktop::FileExists(pdf); }, "the PDF " + pdf));
  }

  // pdftotext's reading of the PDF, line by line as laid out (empty lines
  // kept), less the form feed and line breaks it adds at the end.
  static std::string Text(const std::string& pdf) {
    std::string text = fqtest::Run({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"}).out;
    while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
    return text;
  }

  std::string Pdf(const std::string& name) const { return d.Home() + "/Documents/" + name; }

  // Opens the print choice and presses `button`.
  void Print(Child* note, const std::string& button) {
    ChooseFromMenu(note, 0);
    BAlert* choice = WaitForChoice();
    ASSERT_NE(choice, nullptr);
    Press(choice, button);
  }

  BMessage* HeldSettings(Process* p) {
    return OnApp(p, [&] { return p->PrintSettings; });
  }
  std::string HeldBytes(Process* p) {
    return OnApp(p, [&] {
      return p->PrintSettings != nullptr ? p->PrintSettings->Flatten() : std::string();
    });
  }

  Desktop d;
};

TEST_F(NotePrinting, OneNoteWithItsDescriptionLine) {
  Process* p = Start(true, {"Buy milk\nand bread"});
  ChooseFromMenu(Notes(p)[0], 0);
  BAlert* choice = WaitForChoice();
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(ButtonLabels(choice), (std::vector<std::string>{"This note", "Cancel"}));
  EXPECT_EQ(d.OnWindow(choice, [&] { return std::string(choice->TextView()->Text()); }),
            "Do you want to print :");
  Press(choice, "This note");
  AcceptPageSetup();
  PrintTo(Pdf("one.pdf"));
  EXPECT_EQ(Text(Pdf("one.pdf")), "==> Note : 1\n\nBuy milk\nand bread");
  fqtest::PdfFacts facts = fqtest::PdfInfo(Pdf("one.pdf"));
  EXPECT_EQ(facts.pages, 1);
  EXPECT_EQ(facts.title, "Flipquill Note");
  EXPECT_NE(HeldSettings(p), nullptr);
}

struct ListCase {
  const char* what;
  bool description;
  const char* choice;
  int32 clicked;  // the note whose menu is used
  const char* expected;
};

class NotePrintingChoices : public NotePrinting, public ::testing::WithParamInterface<ListCase> {};

// Between two notes the separator's three line breaks: two empty lines.
const ListCase kListCases[] = {
    {"AllNumbered", true, "All notes", 0,
     "==> Note : 1\n\none\n\n\n==> Note : 2\n\ntwo\n\n\n==> Note : 3\n\nthree"},
    {"AllPlain", false, "All notes", 2, "one\n\n\ntwo\n\n\nthree"},
    // "This note" on the second note: still number 1.
    {"SecondNoteStillNumberOne", true, "This note", 1, "==> Note : 1\n\ntwo"},
};

TEST_P(NotePrintingChoices, PrintsTheChosenNotesInListOrder) {
  const ListCase& c = GetParam();
  Process* p = Start(c.description, {"one", "two", "three"});
  ChooseFromMenu(Notes(p)[size_t(c.clicked)], 0);
  BAlert* choice = WaitForChoice();
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(ButtonLabels(choice), (std::vector<std::string>{"This note", "All notes", "Cancel"}));
  Press(choice, c.choice);
  AcceptPageSetup();
  PrintTo(Pdf("notes.pdf"));
  EXPECT_EQ(Text(Pdf("notes.pdf")), c.expected);
  // FLIPQUILL_WRITE_SCREENSHOTS=1: the printed page as a picture, for the docs.
  if (getenv("FLIPQUILL_WRITE_SCREENSHOTS") != nullptr && std::string(c.what) == "AllNumbered") {
    EXPECT_EQ(fqtest::Run({"pdftoppm", "-png", "-r", "60", "-singlefile", Pdf("notes.pdf"),
                           std::string(FLIPQUILL_SOURCE_DIR) + "/docs/images/printed-page"})
                  .status,
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NotePrintingChoices, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                           return std::string(info.param.what);
                         });

TEST_F(NotePrinting, ThePageSetupIsAskedOnceAndKeptForTheRun) {
  Process* p = Start(false, {"kept"});
  Child* note = Notes(p)[0];

  // Refused the first time: nothing printed, nothing kept, asked again next time.
  Print(note, "This note");
  BWindow* setup = WaitForDialog("Page Setup");
  ASSERT_NE(setup, nullptr);
  Press(setup, "cancel");
  ASSERT_TRUE(d.WaitWindowGone("Page Setup"));
  d.Settle();
  EXPECT_EQ(d.FindWindow("Print"), nullptr);
  EXPECT_EQ(HeldSettings(p), nullptr);

  Print(note, "This note");
  setup = WaitForDialog("Page Setup");
  ASSERT_NE(setup, nullptr);
  Press(setup, "paper_Letter");
  Press(setup, "ok");
  PrintTo(Pdf("first.pdf"));
  EXPECT_NEAR(fqtest::PdfInfo(Pdf("first.pdf")).width, 612, 0.5);
  std::string kept = HeldBytes(p);
  ASSERT_FALSE(kept.empty());

  // The second print goes straight to the job dialog, on the same paper.
  Print(note, "This note");
  ASSERT_NE(WaitForDialog("Print"), nullptr);
  EXPECT_EQ(d.FindWindow("Page Setup"), nullptr);
  PrintTo(Pdf("second.pdf"));
  EXPECT_NEAR(fqtest::PdfInfo(Pdf("second.pdf")).height, 792, 0.5);
  EXPECT_EQ(HeldBytes(p), kept);

  // Page Setup refused: the earlier settings stay, unchanged.
  ChooseFromMenu(note, 1);
  setup = WaitForDialog("Page Setup");
  ASSERT_NE(setup, nullptr);
  Press(setup, "paper_A5");
  Press(setup, "cancel");
  ASSERT_TRUE(d.WaitWindowGone("Page Setup"));
  ASSERT_TRUE(d.WaitFor([&] { return HeldBytes(p) == kept; }, "the earlier page setup"));
  d.Settle();
  EXPECT_EQ(HeldBytes(p), kept);

  // Accepted: it holds for the next print.
  ChooseFromMenu(note, 1);
  setup = WaitForDialog("Page Setup");
  ASSERT_NE(setup, nullptr);
  Press(setup, "paper_Legal");
  Press(setup, "landscape");
  Press(setup, "ok");
  ASSERT_TRUE(d.WaitFor([&] { return HeldBytes(p) != kept; }, "the new page setup"));
  Print(note, "This note");
  PrintTo(Pdf("legal.pdf"));
  fqtest::PdfFacts legal = fqtest::PdfInfo(Pdf("legal.pdf"));
  EXPECT_NEAR(legal.width, 1008, 0.5);
  EXPECT_NEAR(legal.height, 612, 0.5);
}

TEST_F(NotePrinting, PageSetupRefusedWithNoneBeforeLeavesNone) {
  Process* p = Start(false, {"x"});
  ChooseFromMenu(Notes(p)[0], 1);
  BWindow* setup = WaitForDialog("Page Setup");
  ASSERT_NE(setup, nullptr);
  Press(setup, "cancel");
  ASSERT_TRUE(d.WaitWindowGone("Page Setup"));
  d.Settle();
  EXPECT_EQ(HeldSettings(p), nullptr);
}

TEST_F(NotePrinting, CancelInTheChoicePrintsNothing) {
  Process* p = Start(true, {"a", "b"});
  Print(Notes(p)[1], "Cancel");
  ASSERT_TRUE(d.WaitWindowGone("Print Choice"));
  d.Settle();
  EXPECT_EQ(d.FindWindow("Page Setup"), nullptr);
  EXPECT_EQ(d.FindWindow("Print"), nullptr);
  EXPECT_TRUE(fqtest::Names(d.Home() + "/Documents").empty());
}

TEST_F(NotePrinting, AnEmptyNotePrintsOnePageWithItsDescriptionOnly) {
  Process* p = Start(true, {""});
  Print(Notes(p)[0], "This note");
  AcceptPageSetup();
  PrintTo(Pdf("empty.pdf"));
  EXPECT_EQ(fqtest::PdfInfo(Pdf("empty.pdf")).pages, 1);
  EXPECT_EQ(Text(Pdf("empty.pdf")), "==> Note : 1");
}

// A long line wraps at the printable width: the text keeps to the area
// between the margins (36 points each side on A4) and fills most of it.
TEST_F(NotePrinting, ALongLineWrapsAtThePrintableWidth) {
  std::string line;
  for (int i = 1; i <= 80; i++) line += "word" + std::to_string(i) + " ";
  Process* p = Start(false, {line});
  Print(Notes(p)[0], "This note");
  AcceptPageSetup();
  PrintTo(Pdf("long.pdf"));
  std::string text = Text(Pdf("long.pdf"));
  EXPECT_GT(fqtest::Count(text, "\n"), 3) << text;
  size_t last = 0;
  for (int i = 1; i <= 80; i++) {
    size_t at = text.find("word" + std::to_string(i) + " ", last);
    if (at == std::string::npos) at = text.find("word" + std::to_string(i) + "\n", last);
    if (i == 80 && at == std::string::npos) at = text.find("word80", last);
    ASSERT_NE(at, std::string::npos) << "word" << i << " in order";
    last = at;
  }
  fqtest::InkBox ink = fqtest::PageInk(Pdf("long.pdf"), 72);
  ASSERT_TRUE(ink.Valid());
  EXPECT_GE(ink.left, 36);
  EXPECT_LE(ink.right, 595 - 36);
  EXPECT_GT(ink.right, 595 - 36 - 80);
}

// The text view's layout for the text the program prints, made here the
// same way: the default font, wrapped at the printable width.
struct Layout {
  float lineHeight;
  float height;
};
Layout LayoutOf(const std::string& text, float width) {
  BTextView view(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view.SetText(text.c_str());
  view.SetWordWrap(true);
  view.ResizeTo(width, 0);
  view.SetTextRect(BRect(0, 0, width, 0));
  return {view.LineHeight(0), view.TextHeight(0, view.CountLines())};
}

std::string TallText(int32 lines) {
  std::string text;
  for (int32 i = 0; i < lines; i++) {
    char line[64];
    std::snprintf(line, sizeof(line), "%sline %03d \u2588\u2588\u2588\u2588", i > 0 ? "\n" : "",
                  int(i));
    text += line;
  }
  return text;
}

// Pages of the printable height, the last one holding the rest; a line that
// crosses the boundary between two strips is drawn in part on each page.
TEST_F(NotePrinting, ATallTextIsCutIntoPageHighStrips) {
  const float kWidth = 595.2756f - 72, kPageHeight = 841.8898f - 72;
  std::string text = TallText(130);
  Layout layout = LayoutOf(text, kWidth);
  int32 pages = int32((layout.height - 1) / kPageHeight) + 1;
  ASSERT_GE(pages, 2);
  int32 crossing = int32(kPageHeight / layout.lineHeight);  // the line the first boundary cuts
  ASSERT_GT(kPageHeight - float(crossing) * layout.lineHeight, 0.5f)
      << "no line crosses the boundary";

  Process* p = Start(false, {text});
  Print(Notes(p)[0], "This note");
  AcceptPageSetup();
  PrintTo(Pdf("tall.pdf"));
  EXPECT_EQ(fqtest::PdfInfo(Pdf("tall.pdf")).pages, pages);

  std::string all = Text(Pdf("tall.pdf"));
  size_t pageBreak = all.find('\f');
  ASSERT_NE(pageBreak, std::string::npos);
  char name[32];
  std::snprintf(name, sizeof(name), "line %03d", int(crossing));
  size_t before = all.find(name);
  size_t after = all.find(name, pageBreak);
  EXPECT_LT(before, pageBreak) << name << " on the first page";
  EXPECT_NE(after, std::string::npos) << name << " on the second page";
  std::snprintf(name, sizeof(name), "line %03d", int(crossing) + 1);
  EXPECT_GT(all.find(name), pageBreak);
  std::snprintf(name, sizeof(name), "line %03d", int(crossing) - 1);
  EXPECT_LT(all.find(name), pageBreak);
  EXPECT_EQ(all.find(name, pageBreak), std::string::npos);

  // Ink runs to the strip's edge on the first page and starts at the top of
  // the printable area on the second: the line is cut there, not moved.
  fqtest::InkBox first = fqtest::PageInk(Pdf("tall.pdf"), 72, 1);
  fqtest::InkBox second = fqtest::PageInk(Pdf("tall.pdf"), 72, 2);
  ASSERT_TRUE(first.Valid());
  ASSERT_TRUE(second.Valid());
  EXPECT_LE(first.bottom, 36 + int(kPageHeight));
  EXPECT_GE(first.bottom, 36 + int(kPageHeight) - 2);
  EXPECT_LE(second.top, 36 + 1);
}

TEST_F(NotePrinting, APageRangePrintsOnlyThosePages) {
  const float kWidth = 595.2756f - 72, kPageHeight = 841.8898f - 72;
  std::string text = TallText(130);
  Layout layout = LayoutOf(text, kWidth);
  int32 crossing = int32(kPageHeight / layout.lineHeight);
  Process* p = Start(false, {text});
  Print(Notes(p)[0], "This note");
  AcceptPageSetup();
  PrintTo(Pdf("range.pdf"), 2, 2);
  EXPECT_EQ(fqtest::PdfInfo(Pdf("range.pdf")).pages, 1);
  std::string page = Text(Pdf("range.pdf"));
  char name[32];
  std::snprintf(name, sizeof(name), "line %03d", int(crossing));
  EXPECT_EQ(page.rfind(name, 0), 0u) << page.substr(0, 40);
  EXPECT_EQ(page.find("line 000"), std::string::npos);
}

// Where a CUPS printer exists (here a private scheduler with a cups-pdf
// queue), it is the default choice of the job dialog and gets the pages.
TEST_F(NotePrinting, AllNotesGoToTheDefaultCupsPrinter) {
  fqtest::PrivateCups cups;
  if (!cups.Available()) GTEST_SKIP() << cups.SkipReason();
  setenv("CUPS_SERVER", cups.Socket().c_str(), 1);
  Process* p = Start(true, {"to the printer", "and another"});
  Print(Notes(p)[0], "All notes");
  AcceptPageSetup();
  BWindow* job = WaitForDialog("Print");
  ASSERT_NE(job, nullptr);
  std::string printer = std::string("printer_") + fqtest::PrivateCups::kQueue;
  ViewSpot choice = d.FindView(job, printer);
  ASSERT_TRUE(choice);
  EXPECT_EQ(d.OnWindow(job, [&] { return static_cast<BControl*>(choice.view)->Value(); }),
            B_CONTROL_ON);
  Press(job, "print");
  ASSERT_TRUE(d.WaitWindowGone("Print"));
  ASSERT_TRUE(d.WaitFor([&] { return !fqtest::Names(cups.OutFolder()).empty(); },
                        "the printer's output", 60s));
  std::string made = cups.OutFolder() + "/" + *fqtest::Names(cups.OutFolder()).begin();
  EXPECT_NE(made.find("Flipquill_Note"), std::string::npos) << made;
  // cups-pdf may still be writing: wait until the file is a whole PDF.
  ASSERT_TRUE(d.WaitFor([&] { return fqtest::PdfInfo(made).pages == 1; }, "a whole PDF", 60s));
  fqtest::InkBox ink = fqtest::PageInk(made, 72);
  ASSERT_TRUE(ink.Valid());
  EXPECT_NEAR(ink.left, 36, 2);
  EXPECT_NEAR(ink.top, 36, 3);
  EXPECT_TRUE(fqtest::Names(d.Home() + "/Documents").empty());
}

}  // namespace
}  // namespace fqapp
