// test-label: app
// Every window around the notes holds what it shows: the controls of the
// preferences window, the mail window, the alerts and the print dialogs lie
// at least 8 pixels inside their window, and no label is cut (measured with
// the control's own font), with the catalog's texts and with a language
// file whose every text is half as long again. FLIPQUILL_WRITE_SCREENSHOTS=1
// also writes the pictures in docs/images/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "Alert.h"
#include "WindowPrivate.h"
#include "Button.h"
#include "CheckBox.h"
#include "ChoiceButton.h"
#include "DialogPanel.h"
#include "TextControl.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "ProgramHelpers.h"
#include "settings/EMsgLocal.h"
#include "settings/EMsgLocalList.h"

using namespace fqtest;

namespace fqapp {
namespace {

constexpr float kLeast = 8;  // the least margin between a control and its window's edge

// A language file that gives every catalog text half its length again, made
// of the text's own words so that the widths grow as a translation's do.
std::string LongerLanguage() {
  std::string file;
  for (EMsgLocal* e = LocalDefault; e->Id != 0; e++) {
    std::string text = e->Text;
    std::string longer = text;
    size_t want = text.size() + (text.size() + 1) / 2;
    std::string tail;
    for (char c : text)
      if (c != '\n') tail += c;
    if (tail.empty()) tail = "x";
    while (longer.size() < want) longer += longer.back() == ' ' ? "" : " ", longer += tail;
    longer.resize(std::max(want, text.size()));
    // A language line holds one line of text: line breaks are written as the
    // catalog writes them, "\n".
    std::string escaped;
    for (char c : longer) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    file += std::to_string(e->Id) + " " + escaped + "\n";
  }
  return file;
}

float LineHeight(const BFont& font) {
  font_height fh;
  font.GetHeight(&fh);
  return std::ceil(fh.ascent + fh.descent);
}

// What does not fit in `window`, one line each; empty when all fits. Runs
// under the window's lock.
std::vector<std::string> Misfits(BWindow* window) {
  std::vector<std::string> misfits;
  BRect bounds = window->Bounds();
  auto say = [&](BView* view, const std::string& what) {
    std::ostringstream line;
    BRect f = view->Frame();
    line << window->Title() << ": " << view->Name() << " (" << f.left << ", " << f.top << ", "
         << f.right << ", " << f.bottom << ") in " << bounds.right << " x " << bounds.bottom << ": "
         << what;
    misfits.push_back(line.str());
  };
  for (int32 i = 0; i < window->CountChildren(); i++) {
    BView* background = window->ChildAt(i);
    if (background->Frame() != bounds) say(background, "the background does not cover the window");
    if (auto* panel = dynamic_cast<DialogPanel*>(background)) {
      for (BRect caption : panel->CaptionFrames())
        if (caption.left < kLeast || caption.right > bounds.right - kLeast)
          say(panel, "a caption is cut");
    }
    for (int32 j = 0; j < background->CountChildren(); j++) {
      BView* view = background->ChildAt(j);
      if (view->IsHidden()) continue;
      BRect f = view->Frame();
      if (f.left < kLeast || f.top < kLeast || f.right > bounds.right - kLeast ||
          f.bottom > bounds.bottom - kLeast)
        say(view, "closer than 8 pixels to the window's edge");
      BFont font;
      view->GetFont(&font);
      if (auto* box = dynamic_cast<BCheckBox*>(view)) {
        float w, h;
        box->GetPreferredSize(&w, &h);
        if (w > f.Width() || h > f.Height() + 1) say(view, "the box's label is cut");
      } else if (auto* choice = dynamic_cast<ChoiceButton*>(view)) {
        float w, h;
        choice->GetPreferredSize(&w, &h);
        if (w > f.Width() || h > f.Height() + 1) say(view, "the choice's label is cut");
      } else if (auto* button = dynamic_cast<BButton*>(view)) {
        if (font.StringWidth(button->Label()) + 8 > f.Width())
          say(view, "the button's label is cut");
        if (LineHeight(font) + 2 > f.Height() + 1) say(view, "the button is lower than its label");
      } else if (auto* field = dynamic_cast<BTextControl*>(view)) {
        if (font.StringWidth(field->Label()) > field->Divider())
          say(view, "the field's label is cut");
        BRect entry = field->TextView()->Frame();
        BFont entryFont;
        field->TextView()->GetFontAndColor(0, &entryFont);
        if (entryFont.StringWidth(field->Text()) + 2 > entry.Width())
          say(view, "the field's text is cut");
        if (LineHeight(entryFont) > entry.Height() + 1)
          say(view, "the entry is lower than its text");
      } else if (auto* text = dynamic_cast<BTextView*>(view)) {
        float height = text->TextHeight(0, text->CountLines() - 1);
        if (height > f.Height() + 1) say(view, "the text is cut at the bottom");
        for (int32 line = 0; line < text->CountLines(); line++)
          if (text->LineWidth(line) > f.Width() + 1) say(view, "a line of the text is cut");
      }
    }
  }
  return misfits;
}

struct Language {
  const char* what;
  bool longer;
  const char* suffix;  // of the screenshots' names
  float scale = 1;     // the screen's (2 = Xft.dpi 192)
};

void PrintTo(const Language& l, std::ostream* os) { *os << l.what; }

class WindowsFit : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    ProcessStruct settings = QuietSettings();
    settings.ValidateQuit = true;
    WriteSettings(d, settings);
    d.Display().SetScale(GetParam().scale);
    if (GetParam().longer) WriteFile(d.SettingsFile("Flipquill_language"), LongerLanguage());
    testing::internal::CaptureStdout();
    p = StartProgram(d, {"flipquill", "one", "two"});
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(WaitNotes(d, p, 3));
    note = Notes(p)[0];
  }

  // Waits for the window titled `title` with its thread running and drawn.
  BWindow* Shown(const std::string& title) {
    BWindow* window = d.WaitForWindow(title);
    if (window == nullptr) return nullptr;
    if (!d.WaitFor([&] { return window->Thread() != 0; }, "the thread of " + title)) return nullptr;
    d.WaitFor([&] { return d.OnWindow(window, [&] { return !window->IsHidden(); }); },
              title + " shown");
    // Twice: the window has handled what it was sent and drawn after it.
    // Only this window: another may be waiting in an alert's loop.
    fq_window::SyncWindow(window, 5000000);
    fq_window::SyncWindow(window, 5000000);
    return window;
  }

  void Check(BWindow* window, const std::string& shot) {
    ASSERT_NE(window, nullptr);
    std::vector<std::string> misfits = d.OnWindow(window, [&] { return Misfits(window); });
    for (const std::string& m : misfits) ADD_FAILURE() << GetParam().what << ": " << m;
    if (!shot.empty() && std::getenv("FLIPQUILL_WRITE_SCREENSHOTS") != nullptr) {
      EXPECT_TRUE(d.SaveWindowShot(window, std::string(FLIPQUILL_SOURCE_DIR) + "/docs/images/" +
                                               shot + GetParam().suffix + ".png"));
    }
  }

  void Press(BWindow* window, const std::string& name) { ASSERT_TRUE(d.ClickView(window, name)); }

  // Presses an alert's button and waits until the alert has gone.
  void PressAlert(BWindow* window, int32 index) {
    auto* alert = static_cast<BAlert*>(window);
    std::string title = alert->Title();
    BButton* button = d.OnWindow(alert, [&] { return alert->ButtonAt(index); });
    Press(alert, button->Name());
    ASSERT_TRUE(d.WaitWindowGone(title));
  }

  Desktop d;
  Process* p = nullptr;
  Child* note = nullptr;
};

TEST_P(WindowsFit, EveryControlLiesInsideItsWindowAndNoTextIsCut) {
  // The preferences window.
  p->PostMessage(MSG_OPEN_PREFERENCES);
  BWindow* prefs = Shown(Msg->ShowMsg(250));
  Check(prefs, "preferences");
  d.Close(prefs);
  ASSERT_TRUE(d.WaitFor([&] { return d.OnWindow(prefs, [&] { return prefs->IsHidden(); }); },
                        "prefs hidden"));

  // The mail window, and the alert for a missing address.
  BMessage mail(MSG_SEND_EMAIL);
  mail.AddPointer("Child", note);
  p->PostMessage(&mail);
  BWindow* mailWindow = Shown(Msg->ShowMsg(200));
  Check(mailWindow, "mail-window");
  Press(mailWindow, "SendMail_Send");
  BWindow* noAddress = Shown("SendMail_InvalideEmail");
  Check(noAddress, "mail-alert");
  PressAlert(noAddress, 0);
  d.Close(mailWindow);

  // The about box and the shortcuts behind it.
  p->PostMessage(B_ABOUT_REQUESTED);
  BWindow* about = Shown("About");
  Check(about, "about");
  PressAlert(about, 0);
  BWindow* shortcuts = Shown("About ShortCut");
  Check(shortcuts, "");
  PressAlert(shortcuts, 0);

  // The question before a note closes.
  note->PostMessage(B_QUIT_REQUESTED);
  BWindow* question = Shown("Quit");
  Check(question, "close-question");
  PressAlert(question, 1);  // No

  // Printing: the choice, the page setup and the job dialog.
  BMessage print(MSG_PRINT);
  print.AddPointer("Child", note);
  p->PostMessage(&print);
  BWindow* choice = Shown("Print Choice");
  Check(choice, "");
  PressAlert(choice, 0);  // this note
  BWindow* setup = Shown("Page Setup");
  Check(setup, "");
  Press(setup, "ok");
  BWindow* job = Shown("Print");
  Check(job, "");
  Press(job, "cancel");
  ASSERT_TRUE(d.WaitWindowGone("Print"));
}

INSTANTIATE_TEST_SUITE_P(Catalogs, WindowsFit,
                         ::testing::Values(Language{"the catalog's texts", false, ""},
                                           Language{"texts half as long again", true, "-longer"},
                                           Language{"longer texts at 192 dpi", true,
                                                    "-longer-192dpi", 2}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return std::string(info.param.longer ? "Longer" : "Catalog") +
                                  (info.param.scale != 1 ? "At192Dpi" : "");
                         });

}  // namespace
}  // namespace fqapp
