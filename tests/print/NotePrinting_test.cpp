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
#include "app/ProgramHelpers.h"
#include "platform/print/PrintTestSupport.h"
#include "settings/SettingsLock.h"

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
    mkdir((d.Home() + "/Documents").c_str(), 0700);
  }

  Process* Start(bool description, const std::vector<std::string>& texts) {
    WriteSettings(d, PrintSettingsRecord(description));
    std::vector<Note> notes;
    for (size_t i = 0; i < texts.size(); i++)
      notes.push_back({Record(BRect(40 + 160 * float(i), 40, 190 + 160 * float(i), 140)), texts[i]});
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

  BAlert* WaitForChoice() { return dynamic_cast<BAlert*>(d.WaitForWindow("Print Choice")); }

  std::vector<std::string> ButtonLabels(BAlert* alert) {
    return d.OnWindow(alert, [&] {
      std::vector<std::string> labels;
      for (int32 i = 0; i < alert->CountButtons(); i++) labels.push_back(alert->ButtonAt(i)->Label());
      return labels;
    });
  }

  void Press(BWindow* window, const std::string& name) {
    ViewSpot spot = d.FindView(window, name);
    ASSERT_TRUE(spot) << "no view " << name;
    d.ClickView(spot);
  }

  // Replaces the text of a field of the job or page-setup dialog.
  void Fill(BWindow* window, const std::string& name, const std::string& text) {
    ViewSpot spot = d.FindView(window, name);
    ASSERT_TRUE(spot) << "no field " << name;
    d.ClickViewAt(spot, BPoint(spot.screenFrame.Width() - 10, spot.screenFrame.Height() / 2));
    d.Shortcut('a');
    d.Type(text);
  }

  // Accepts the page setup if it is asked for.
  void AcceptPageSetup() {
    BWindow* setup = d.WaitForWindow("Page Setup");
    ASSERT_NE(setup, nullptr);
    Press(setup, "ok");
    ASSERT_TRUE(d.WaitWindowGone("Page Setup"));
  }

  // The job dialog: the pages go to `pdf`, with an optional page range.
  void PrintTo(const std::string& pdf, int32 from = 0, int32 to = 0) {
    BWindow* job = d.WaitForWindow("Print");
    ASSERT_NE(job, nullptr);
    Fill(job, "pdf_path", pdf);
    if (from > 0) {
      Press(job, "pages_range");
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
    std::string text = printtest::Run({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"}).output;
    while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
    return text;
  }

  std::string Pdf(const std::string& name) const { return d.Home() + "/Documents/" + name; }

  BMessage* HeldSettings(Process* p) { return OnApp(p, [&] { return p->PrintSettings; }); }
  std::string HeldBytes(Process* p) {
    return OnApp(p, [&] { return p->PrintSettings != nullptr ? p->PrintSettings->Flatten() : std::string(); });
  }

  Desktop d;
};

TEST_F(NotePrinting, OneNoteWithItsDescriptionLine) {
  Process* p = Start(true, {"Buy milk\nand bread"});
  ChooseFromMenu(Notes(p)[0], 0);
  BAlert* choice = WaitForChoice();
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(ButtonLabels(choice), (std::vector<std::string>{"This note", "Cancel"}));
  EXPECT_EQ(d.OnWindow(choice, [&] { return std::string(choice->TextView()->Text()); }), "Do you want to print :");
  Press(choice, "This note");
  AcceptPageSetup();
  PrintTo(Pdf("one.pdf"));
  EXPECT_EQ(Text(Pdf("one.pdf")), "==> Note : 1\n\nBuy milk\nand bread");
  printtest::PdfFacts facts = printtest::PdfInfo(Pdf("one.pdf"));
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
    {"AllNumbered", true, "All notes", 0, "==> Note : 1\n\none\n\n\n==> Note : 2\n\ntwo\n\n\n==> Note : 3\n\nthree"},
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
}

INSTANTIATE_TEST_SUITE_P(Cases, NotePrintingChoices, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace fqapp
