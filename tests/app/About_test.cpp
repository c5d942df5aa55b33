// test-label: app
// The about box of the running program on the virtual display: its text
// with the version and the number of open notes, the shortcut help behind
// its first button, and the catalog's translations of both.
#include <gtest/gtest.h>

#include "Alert.h"
#include "Button.h"
#include "TextView.h"
#include "app/About.h"
#include "app/MessageCodes.h"
#include "app/Version.h"
#include "notes/SingleNoteFile.h"
#include "ProgramHelpers.h"

using namespace fqtest;

namespace fqapp {
namespace {

const std::string kShortcuts =
    "Shortcut keys\n\nX  : Cut\nC  : Copy\nV  : Paste\nZ  : Undo\nA  : Select All\n"
    "W  : Close note without saving it\nQ  : Quit without saving all\n"
    "+  : Increment font size\n-  : Decrement font size\nE  : Change background color\n";

struct AlertSeen {
  std::string text;
  std::vector<std::string> buttons;
};

AlertSeen Look(Desktop& d, BWindow* window) {
  BAlert* alert = dynamic_cast<BAlert*>(window);
  EXPECT_NE(alert, nullptr);
  if (alert == nullptr) return {};
  return d.OnWindow(alert, [&] {
    AlertSeen seen;
    seen.text = alert->TextView()->Text();
    for (int32 i = 0; i < alert->CountButtons(); i++)
      seen.buttons.push_back(alert->ButtonAt(i)->Label());
    return seen;
  });
}

void PressButton(Desktop& d, BWindow* window, int32 index) {
  BAlert* alert = static_cast<BAlert*>(window);
  BButton* button = d.OnWindow(alert, [&] { return alert->ButtonAt(index); });
  ASSERT_TRUE(d.ClickView(d.FindView(alert, button->Name())));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(AboutBox, NamesTheVersionCountsTheNotesAndShowsTheShortcuts) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  // Two words and, with nothing to reopen, one empty note.
  Process* p = StartProgram(d, {"flipquill", "one", "two"});
  ASSERT_TRUE(WaitNotes(d, p, 3));

  p->PostMessage(B_ABOUT_REQUESTED);
  AlertSeen about = Look(d, d.WaitForWindow("About"));
  std::vector<std::string> lines = Lines(about.text);
  ASSERT_EQ(lines.size(), 6u) << about.text;
  EXPECT_EQ(lines[0], "Flipquill");
  EXPECT_EQ(lines[1], std::string("Version ") + FlipquillVersion());
  EXPECT_EQ(lines[2], "");
  EXPECT_FALSE(lines[3].empty());
  EXPECT_FALSE(lines[4].empty());
  EXPECT_EQ(lines[5], "Number of open notes :  3");
  EXPECT_EQ(about.text.back(), '\n');
  EXPECT_EQ(about.buttons, (std::vector<std::string>{"Give me the shortcuts", "OK"}));
  EXPECT_EQ(d.OnWindow(d.FindWindow("About"),
                       [&] { return static_cast<BAlert*>(d.FindWindow("About"))->Type(); }),
            B_INFO_ALERT);

  // "OK" ends it without the shortcut list: the application is free for the
  // next command at once.
  PressButton(d, d.FindWindow("About"), 1);
  ASSERT_TRUE(d.WaitWindowGone("About"));
  p->PostMessage(MSG_CREATE_CHILD);
  ASSERT_TRUE(WaitNotes(d, p, 4));
  EXPECT_EQ(d.FindWindow("About ShortCut"), nullptr);

  // "Give me the shortcuts": the second box with 515 followed by 520.
  p->PostMessage(B_ABOUT_REQUESTED);
  PressButton(d, d.WaitForWindow("About"), 0);
  BWindow* help = d.WaitForWindow("About ShortCut");
  AlertSeen shortcuts = Look(d, help);
  EXPECT_EQ(shortcuts.text, kShortcuts);
  EXPECT_EQ(shortcuts.buttons, std::vector<std::string>{"OK"});
  PressButton(d, help, 0);
  ASSERT_TRUE(d.WaitWindowGone("About ShortCut"));

  // The application is free again.
  p->PostMessage(MSG_CREATE_CHILD);
  ASSERT_TRUE(WaitNotes(d, p, 5));
  ASSERT_TRUE(d.QuitApp());
}

TEST(AboutBox, TranslatedTextsChangeAndTheTitlesStay) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteFile(d.SettingsFile(FILENAME_LOCAL),
            "500 Notes ouvertes :\n"
            "505 Les raccourcis\n"
            "510 Bien\n"
            "515 Touches\\n\n"
            "520 E  : Couleur\\n\n");
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));

  p->PostMessage(B_ABOUT_REQUESTED);
  BWindow* window = d.WaitForWindow("About");
  AlertSeen about = Look(d, window);
  EXPECT_EQ(Lines(about.text).back(), "Notes ouvertes : 1");
  EXPECT_EQ(about.buttons, (std::vector<std::string>{"Les raccourcis", "Bien"}));
  PressButton(d, window, 0);
  BWindow* help = d.WaitForWindow("About ShortCut");
  AlertSeen shortcuts = Look(d, help);
  EXPECT_EQ(shortcuts.text, "Touches\nE  : Couleur\n");
  EXPECT_EQ(shortcuts.buttons, std::vector<std::string>{"Bien"});
  PressButton(d, help, 0);
  ASSERT_TRUE(d.WaitWindowGone("About ShortCut"));
  ASSERT_TRUE(d.QuitApp());
}

TEST(AboutBox, WithNoNoteOpenTheCountIsZero) {
  Desktop d;
  Process* p = StartWithNotes(d);
  ASSERT_NE(p, nullptr);
  // The only note closed without the last-note ending: the list is empty
  // while the program runs.
  OnApp(p, [&] { p->RemoveChild(Notes(p)[0]); });
  ASSERT_EQ(CountNotes(p), 0);

  p->PostMessage(B_ABOUT_REQUESTED);
  BWindow* window = d.WaitForWindow("About");
  EXPECT_EQ(Lines(Look(d, window).text).back(), "Number of open notes :  0");
  PressButton(d, window, 1);
  ASSERT_TRUE(d.WaitWindowGone("About"));
  p->PostMessage(MSG_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
}

}  // namespace
}  // namespace fqapp
