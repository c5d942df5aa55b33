// test-label: app
// The mail window in the running program on the virtual desktop: how it is
// built and laid out (also with longer texts from a language file), how it
// opens beside a note with the settings' boxes, how Cancel and the close box
// keep the boxes, and the alert for an empty To field.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "MailWindowHarness.h"
#include "Outbox.h"

namespace {

using namespace fqtest;

TEST_F(MailWindowTest, BuiltHiddenWithItsControlsInOrder) {
  Start();
  fDesk.OnWindow(fMail, [&] {
    EXPECT_TRUE(fMail->IsHidden());
    EXPECT_STREQ(fMail->Title(), kMailTitle);
    EXPECT_EQ(fMail->Look(), B_FLOATING_WINDOW_LOOK);
    EXPECT_EQ(fMail->Feel(), B_MODAL_APP_WINDOW_FEEL);
    EXPECT_EQ(fMail->Flags(), uint32(B_NOT_RESIZABLE));
    EXPECT_EQ(fMail->CurrentNote, nullptr);
    EXPECT_EQ(fMail->Settings, nullptr);

    BView* back = fMail->BackView;
    ASSERT_EQ(fMail->CountChildren(), 1);
    EXPECT_EQ(fMail->ChildAt(0), back);
    EXPECT_STREQ(back->Name(), "FQL_email_window");
    EXPECT_EQ(back->ResizingMode(), 0x1234u);
    EXPECT_EQ(back->Flags(), 0xA0000000u);
    rgb_color c = back->ViewColor();
    EXPECT_EQ((std::vector<int>{c.red, c.green, c.blue, c.alpha}),
              (std::vector<int>{216, 216, 216, 0}));

    struct Expected {
      BView* view;
      const char* name;
      const char* label;
      uint32 resizing;
      uint32 command;
    } expected[] = {
        {fMail->ToField, "SendMail_To", "to:", 0x0202, 0},
        {fMail->CcField, "SendMail_CC", "cc:", 0x0202, 0},
        {fMail->BccField, "SendMail_BCC", "bcc:", 0x0202, 0},
        {fMail->AddBodyBox, "SendMail_AddBody", "Put the note in the body message", 0x0202, 0},
        {fMail->SendNowBox, "SendMail_SendNow", "Send the email now", 0x0202, 0},
        {fMail->SendButton, "SendMail_Send", "Send", 0x1212, MSG_MAIL_SEND},
        {fMail->CancelButton, "SendMail_Cancel", "Cancel", 0x1212, MSG_MAIL_CANCEL},
    };
    ASSERT_EQ(back->CountChildren(), int32(std::size(expected)));
    for (int32 i = 0; i < back->CountChildren(); ++i) {
      const Expected& e = expected[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(back->ChildAt(i), e.view);
      EXPECT_STREQ(e.view->Name(), e.name);
      auto* control = dynamic_cast<BControl*>(e.view);
      ASSERT_NE(control, nullptr);
      EXPECT_STREQ(control->Label(), e.label);
      EXPECT_EQ(e.view->ResizingMode(), e.resizing);
      // A text field hands B_NAVIGABLE on to its entry, the view that takes
      // the focus; the others keep the flags as given.
      if (dynamic_cast<BTextControl*>(e.view) != nullptr)
        EXPECT_TRUE(static_cast<BTextControl*>(e.view)->TextView()->Flags() & B_NAVIGABLE);
      else
        EXPECT_EQ(e.view->Flags(), 0x22000000u);
      EXPECT_EQ(control->Command(), e.command);
    }
    for (BTextControl* field : {fMail->ToField, fMail->CcField, fMail->BccField})
      EXPECT_STREQ(field->Text(), "");
    EXPECT_TRUE(fMail->SendButton->IsDefault());  // Enter in a field sends
  });
}

// The layout rules, applied to whatever the toolkit's preferred sizes are:
// the built-in texts, and longer ones from a language file.
struct LayoutCase {
  const char* what;
  const char* language;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class MailLayoutTest : public MailWindowTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(MailLayoutTest, FollowsThePreferredSizes) {
  Start({}, GetParam().language);
  fDesk.OnWindow(fMail, [&] {
    float y = 10, labelWidth = 0, w = 0, h = 0;
    for (BTextControl* field : {fMail->ToField, fMail->CcField, fMail->BccField})
      labelWidth = std::max(labelWidth, field->StringWidth(field->Label()));
    // 200 wide, or as wide as the label and the least entry need.
    float fieldWidth = 200;
    for (BTextControl* field : {fMail->ToField, fMail->CcField, fMail->BccField}) {
      field->GetPreferredSize(&w, &h);
      fieldWidth = std::max(fieldWidth, w);
    }
    for (BTextControl* field : {fMail->ToField, fMail->CcField, fMail->BccField}) {
      SCOPED_TRACE(field->Name());
      field->GetPreferredSize(&w, &h);
      EXPECT_EQ(field->Frame(), BRect(10, y, 10 + fieldWidth, y + h));
      y += h + 10;
    }
    for (BTextControl* field : {fMail->ToField, fMail->CcField, fMail->BccField})
      EXPECT_EQ(field->Divider(), std::floor(labelWidth + 10)) << field->Name();  // pixel-aligned
    float right = 10 + fieldWidth, widest = 0;
    for (BCheckBox* box : {fMail->AddBodyBox, fMail->SendNowBox}) {
      SCOPED_TRACE(box->Name());
      box->GetPreferredSize(&w, &h);
      EXPECT_EQ(box->Frame(), BRect(10, y, 10 + w, y + h));
      y += h + 10;
      right = std::max(right, w);
      widest = std::max(widest, w);
    }
    y += 10;
    // right + 14 wide at least, and at least 8 pixels between every control
    // and the right edge; Cancel 10 pixels from that edge.
    float W = std::max(right + 14, 10 + widest + 8);
    EXPECT_EQ(fMail->SendButton->Frame(), BRect(10, y, 80, y + 20));
    EXPECT_EQ(fMail->CancelButton->Frame(), BRect(W - 80, y, W - 10, y + 20));
    EXPECT_EQ(fMail->Bounds().Width(), W);
    EXPECT_EQ(fMail->Bounds().Height(), y + 34);
    EXPECT_EQ(fMail->BackView->Bounds(), fMail->Bounds());
    float minW, maxW, minH, maxH;
    fMail->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ((std::vector<float>{minW, maxW, minH, maxH}),
              (std::vector<float>{W, W, y + 34, y + 34}));

    const std::string what = GetParam().what;
    if (what == "long bcc label") {
      EXPECT_GT(labelWidth, fMail->ToField->StringWidth("to:"));
    }
    if (what == "long box text") {
      EXPECT_GT(right, 210);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MailLayoutTest,
    ::testing::Values(
        LayoutCase{"built-in texts", ""},
        LayoutCase{"long bcc label", "215 blind carbon copy, hidden from the others:\n"},
        LayoutCase{"long box text",
                   "227 Put the whole text of this note into the body of the message as well\n"},
        LayoutCase{"both boxes long",
                   "227 Put the note in the body of the message, please\n"
                   "230 Send the e-mail at once, without waiting for the next time\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

TEST_F(MailWindowTest, OpensBesideEachNoteAndKeepsTheAddresses) {
  Start({"first note", "second note"});
  Child* first = Note("first note");
  Child* second = Note("second note");
  ASSERT_TRUE(first && second);
  fDesk.OnWindow(first, [&] { first->MoveTo(100, 120); });
  fDesk.OnWindow(second, [&] { second->MoveTo(400, 300); });

  Open(first);
  fDesk.OnWindow(fMail, [&] {
    EXPECT_EQ(fMail->CurrentNote, first);
    EXPECT_EQ(fMail->Settings, &fApp->Settings);
    EXPECT_EQ(fMail->Frame().LeftTop(), BPoint(120, 140));
    EXPECT_EQ(fMail->Workspaces(), uint32(1) << current_workspace());
    // The defaults of the settings: the note in the body, not sent at once.
    EXPECT_EQ(fMail->AddBodyBox->Value(), 1);
    EXPECT_EQ(fMail->SendNowBox->Value(), 0);
  });
  TypeInto("SendMail_To", "ann@example.org");
  TypeInto("SendMail_CC", "carl@example.org");
  if (const char* dir = std::getenv("FLIPQUILL_SHOTS")) {
    EXPECT_TRUE(fDesk.SaveWindowShot(fMail, std::string(dir) + "/mail-window.png"));
  }
  ClickControl("SendMail_Cancel");
  EXPECT_FALSE(MailShown());

  Open(second);
  fDesk.OnWindow(fMail, [&] {
    EXPECT_EQ(fMail->CurrentNote, second);
    EXPECT_EQ(fMail->Frame().LeftTop(), BPoint(420, 320));
  });
  EXPECT_EQ(FieldText(&SendMail::ToField), "ann@example.org");
  EXPECT_EQ(FieldText(&SendMail::CcField), "carl@example.org");
}

TEST_F(MailWindowTest, CancelAndTheCloseBoxStoreTheBoxes) {
  Start();
  Child* note = Note("");
  ChangeSettings([](ProcessStruct& s) {
    s.AddBody = false;
    s.SendNow = false;
  });

  Open(note);
  ClickControl("SendMail_AddBody");
  ClickControl("SendMail_Cancel");
  EXPECT_FALSE(MailShown());
  EXPECT_EQ(Settings().AddBody.Raw(), 1);
  EXPECT_EQ(Settings().SendNow.Raw(), 0);

  Open(note);
  EXPECT_EQ(fDesk.OnWindow(fMail, [&] { return fMail->AddBodyBox->Value(); }), 1);
  ClickControl("SendMail_SendNow");
  fDesk.Close(fMail);
  ASSERT_TRUE(fDesk.WaitFor([&] { return !MailShown(); }, "the close box hides the window"));
  EXPECT_EQ(Settings().AddBody.Raw(), 1);
  EXPECT_EQ(Settings().SendNow.Raw(), 1);
  // It only hid: the same window opens again.
  Open(note);
  EXPECT_EQ(fApp->MailWindow, fMail);
}

TEST_F(MailWindowTest, EmptyToShowsTheAlertAndSendsNothing) {
  Start();
  Open(Note(""));
  TypeInto("SendMail_CC", "carl@example.org");
  // The mail window's thread waits in the alert: no Settle here.
  ASSERT_TRUE(fDesk.ClickView(fDesk.FindView(fMail, "SendMail_Send")));
  BWindow* window = fDesk.WaitForWindow(kInvalidTitle);
  ASSERT_NE(window, nullptr);
  auto* alert = static_cast<BAlert*>(window);
  fDesk.OnWindow(alert, [&] {
    EXPECT_EQ(std::string(alert->TextView()->Text()), "The email adress is invalide");
    ASSERT_EQ(alert->CountButtons(), 1);
    EXPECT_STREQ(alert->ButtonAt(0)->Label(), "OK");
    EXPECT_EQ(alert->Type(), B_INFO_ALERT);
  });
  if (const char* dir = std::getenv("FLIPQUILL_SHOTS")) {
    fDesk.Settle(1s);
    EXPECT_TRUE(fDesk.SaveWindowShot(alert, std::string(dir) + "/mail-alert.png"));
  }
  // The window's thread holds its lock while it waits in the alert.
  EXPECT_TRUE(MailOnDisplay());
  EXPECT_TRUE(Outbox().List().empty());

  fDesk.Key(B_ENTER);
  ASSERT_TRUE(fDesk.WaitWindowGone(kInvalidTitle));
  fDesk.Settle();
  EXPECT_TRUE(MailShown());
  EXPECT_EQ(FieldText(&SendMail::CcField), "carl@example.org");
  EXPECT_TRUE(Outbox().List().empty());
}

// The keys of a dialog: the To field has them when the window opens; Tab
// and Shift+Tab walk To, Cc, Bcc, the boxes and the buttons in screen order;
// Space ticks the box that has the focus; Escape is Cancel (the boxes are
// stored); Enter in a field is Send, with the button's checks.
TEST_F(MailWindowTest, KeysWalkTheFieldsEscapeCancelsAndEnterSends) {
  Start();
  ChangeSettings([](ProcessStruct& s) {
    s.AddBody = false;
    s.SendNow = false;  // into the outbox: no server needed
  });
  Child* note = Note("");
  Open(note);
  // The control that holds the focus (a field's entry counts as its field).
  auto focus = [&] {
    return fDesk.OnWindow(fMail, [&]() -> std::string {
      BView* f = fMail->CurrentFocus();
      if (f == nullptr) return "<none>";
      if (dynamic_cast<BTextControl*>(f->Parent()) != nullptr) f = f->Parent();
      return f->Name();
    });
  };
  const std::vector<std::string> order = {"SendMail_To",      "SendMail_CC",      "SendMail_BCC",
                                          "SendMail_AddBody", "SendMail_SendNow", "SendMail_Send",
                                          "SendMail_Cancel"};
  EXPECT_EQ(focus(), order[0]) << "when the window opens";
  for (size_t i = 1; i <= order.size(); i++) {
    fDesk.Key(B_TAB);
    fDesk.Settle();
    EXPECT_EQ(focus(), order[i % order.size()]) << "Tab " << i;
  }
  for (size_t i = order.size(); i-- > 0;) {
    fDesk.Key(B_TAB, B_SHIFT_KEY);
    fDesk.Settle();
    EXPECT_EQ(focus(), order[i]) << "Shift+Tab to " << order[i];
  }

  // Space ticks the focused box; Escape is Cancel, which stores it.
  for (int i = 0; i < 3; i++) fDesk.Key(B_TAB);
  fDesk.Settle();
  ASSERT_EQ(focus(), "SendMail_AddBody");
  fDesk.Key(' ');
  fDesk.Settle();
  EXPECT_EQ(fDesk.OnWindow(fMail, [&] { return fMail->AddBodyBox->Value(); }), 1);
  fDesk.Key(B_ESCAPE);
  ASSERT_TRUE(fDesk.WaitFor([&] { return !MailShown(); }, "Escape hides the window"));
  EXPECT_EQ(Settings().AddBody.Raw(), 1);
  EXPECT_TRUE(Outbox().List().empty());

  // Opened again, the keys start in To. Enter there with To empty: the
  // button's check, its alert, nothing sent.
  Open(note);
  EXPECT_EQ(focus(), "SendMail_To");
  fDesk.Key(B_ENTER);
  ASSERT_NE(fDesk.WaitForWindow(kInvalidTitle), nullptr);
  fDesk.Key(B_ENTER);
  ASSERT_TRUE(fDesk.WaitWindowGone(kInvalidTitle));
  fDesk.Settle();
  EXPECT_TRUE(MailShown());
  EXPECT_TRUE(Outbox().List().empty());

  // With an address, Enter in the Cc field sends the note.
  TypeInto("SendMail_To", "ann@example.org");
  ClickControl("SendMail_CC");
  fDesk.Key(B_ENTER);
  ASSERT_TRUE(fDesk.WaitFor([&] { return !MailShown(); }, "Enter sends and hides the window"));
  EXPECT_EQ(Outbox().List().size(), 1u);
}

// A send command that names no note (or a note closed meanwhile) leaves the
// window without a note: Send then tells the user and sends nothing, rather
// than reading a note that is not there.
TEST_F(MailWindowTest, SendWithoutANoteTellsTheUserAndSendsNothing) {
  Start();
  fApp->PostMessage(MSG_SEND_EMAIL);
  ASSERT_TRUE(fDesk.WaitFor([&] { return MailShown(); }, "the mail window shown"));
  fDesk.Settle();
  EXPECT_EQ(fDesk.OnWindow(fMail, [&] { return fMail->CurrentNote; }), nullptr);
  TypeInto("SendMail_To", "ann@example.org");
  ClickControl("SendMail_Send");
  BWindow* alert = fDesk.WaitForWindow("Mail");
  ASSERT_NE(alert, nullptr);
  std::string told = fDesk.OnWindow(
      alert, [&] { return std::string(static_cast<BAlert*>(alert)->TextView()->Text()); });
  EXPECT_NE(told.find("no longer open"), std::string::npos) << told;
  EXPECT_FALSE(MailShown());
  EXPECT_TRUE(Outbox().List().empty());
}

// The program ends while the mail window is open (a quit request, SIGTERM):
// the boxes ticked in it are in the settings file it writes (bytes 98, 99),
// and nothing touches the windows after they were closed (under ASan).
TEST_F(MailWindowTest, TheBoxesAreKeptWhenTheProgramEndsWithTheWindowOpen) {
  for (bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "SIGTERM" : "quit request");
    Start();
    ChangeSettings([](ProcessStruct& s) {
      s.AddBody = false;
      s.SendNow = false;
    });
    Open(Note(""));
    ClickControl("SendMail_AddBody");
    ClickControl("SendMail_SendNow");
    ASSERT_TRUE(MailShown());
    if (signal) {
      kill(getpid(), SIGTERM);
      ASSERT_TRUE(fDesk.WaitAppEnded());
    }
    ASSERT_TRUE(fDesk.QuitApp());
    std::string file = fqtest::Desktop::ReadFile(fDesk.SettingsFile("Flipquill_settings"));
    ASSERT_GE(file.size(), 100u);
    EXPECT_EQ(int(file[98]), 1);
    EXPECT_EQ(int(file[99]), 1);
    std::filesystem::remove(fDesk.SettingsFile("Flipquill_settings"));
  }
}

// The mail service speaks through the catalog: a language file's texts
// reach its alert (text, title and button).
TEST_F(MailWindowTest, TheMailAlertsAreCatalogTexts) {
  Start({}, "780 La note n'est plus ouverte; rien n'est parti.\n794 Courrier\n793 D'accord\n");
  fApp->PostMessage(MSG_SEND_EMAIL);
  ASSERT_TRUE(fDesk.WaitFor([&] { return MailShown(); }, "the mail window shown"));
  fDesk.Settle();
  TypeInto("SendMail_To", "ann@example.org");
  ClickControl("SendMail_Send");
  BWindow* alert = fDesk.WaitForWindow("Courrier");
  ASSERT_NE(alert, nullptr);
  fDesk.OnWindow(alert, [&] {
    auto* a = static_cast<BAlert*>(alert);
    EXPECT_EQ(std::string(a->TextView()->Text()), "La note n'est plus ouverte; rien n'est parti.");
    ASSERT_EQ(a->CountButtons(), 1);
    EXPECT_STREQ(a->ButtonAt(0)->Label(), "D'accord");
  });
  EXPECT_TRUE(Outbox().List().empty());
}

}  // namespace
