// test-label: mail
// A note mailed from the running program through a real SMTP server on
// loopback, read back with Python's email package: the headers, the body,
// the single-note enclosure byte for byte, sending later, a server that is
// away, refused header values, and the enclosure opened again as a note.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "MailMessage.h"
#include "MailSettings.h"
#include "MailWindowHarness.h"
#include "Outbox.h"
#include "notes/SingleNoteFile.h"
#include "SmtpCapture.h"

namespace {

using namespace fqtest;

class MailDeliveryTest : public MailWindowTest {
 protected:
  void UseServer(int port) { fqtest::WriteMailSettings(port, "Flip Sender <sender@example.org>"); }
  void SetBoxes(bool body, bool now) {
    ChangeSettings([&](ProcessStruct& s) {
      s.AddBody = body;
      s.SendNow = now;
    });
  }
  // Presses Send and waits for the window to hide (it has handed the mail
  // over by then: sending runs before the window hides).
  void Send() {
    ClickControl("SendMail_Send");
    ASSERT_TRUE(fDesk.WaitFor([&] { return !MailShown(); }, "the mail window hides after Send"));
  }
  // The enclosure the note should travel as, from its record as it is now.
  std::string ExpectedImage(Child* note) {
    return fDesk.OnWindow(note, [&] {
      F2Qstruct record = *note->GetInfos();
      std::string image(1, '\0');
      image.append(MAIL_ENCLOSURE_TYPE, 14);
      image.append(reinterpret_cast<const char*>(&record), sizeof record);
      return image + note->GetText();
    });
  }
  size_t Waiting() { return Outbox().List().size(); }
  std::string AlertText(BWindow* window) {
    auto* alert = static_cast<BAlert*>(window);
    return fDesk.OnWindow(alert, [&] { return std::string(alert->TextView()->Text()); });
  }
};

TEST_F(MailDeliveryTest, NoteArrivesWithHeadersBodyAndEnclosure) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  const std::string text = "Grüße aus Köln ✓\nzweite Zeile — 日本語";
  Start({text});
  Child* note = Note(text);
  fDesk.OnWindow(note, [&] { note->MoveTo(130.5f, 90); });
  SetBoxes(true, true);
  Open(note);
  TypeInto("SendMail_To", "ann@example.org");
  TypeInto("SendMail_BCC", "hidden@example.org");
  Send();

  ASSERT_TRUE(server.WaitForCount(1));
  Facts f = server.MessageFacts(1);
  EXPECT_EQ(f.Get("defects"), "");
  EXPECT_EQ(f.Get("header.to"), "ann@example.org");
  EXPECT_FALSE(f.Has("header.cc"));
  EXPECT_FALSE(f.Has("header.bcc"));
  EXPECT_EQ(f.Get("header.subject"), "Flipquill Note");
  EXPECT_EQ(f.All("rcpt"), (std::vector<std::string>{"ann@example.org", "hidden@example.org"}));
  ASSERT_EQ(f.Get("parts"), "2");
  EXPECT_EQ(f.Get("part0.type"), "text/plain");
  std::string body = f.Get("part0.text");
  for (size_t at; (at = body.find("\r\n")) != std::string::npos;) body.erase(at, 1);
  EXPECT_EQ(body, text);
  EXPECT_EQ(f.Get("part1.type"), "message/flipquill");
  EXPECT_EQ(f.Get("part1.disposition"), "attachment");
  const std::string image = f.Get("part1.bytes");
  EXPECT_EQ(image, ExpectedImage(note));
  ASSERT_EQ(image.size(), 111 + text.size());
  // Offset 15 starts the record: the first byte of Frame.left (130.5f).
  float left = 130.5f;
  EXPECT_EQ(image[15], reinterpret_cast<const char*>(&left)[0]);
  EXPECT_EQ(Waiting(), 0u);
  // The boxes as they were are kept in the settings.
  EXPECT_EQ(Settings().AddBody.Raw(), 1);
  EXPECT_EQ(Settings().SendNow.Raw(), 1);
}

TEST_F(MailDeliveryTest, EmptyNoteWithoutBodyAndATranslatedSubject) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  Start({}, "245 Eine Notiz für dich\n");
  Child* note = Note("");
  SetBoxes(false, true);
  Open(note);
  TypeInto("SendMail_To", "ann@example.org");
  TypeInto("SendMail_CC", "carl@example.org");
  Send();

  ASSERT_TRUE(server.WaitForCount(1));
  Facts f = server.MessageFacts(1);
  EXPECT_EQ(f.Get("header.subject"), "Eine Notiz für dich");
  EXPECT_EQ(f.Get("header.cc"), "carl@example.org");
  ASSERT_EQ(f.Get("parts"), "1");
  EXPECT_EQ(f.Get("part0.type"), "message/flipquill");
  EXPECT_EQ(f.Get("part0.bytes").size(), 111u);
  EXPECT_EQ(f.Get("part0.bytes"), ExpectedImage(note));
}

TEST_F(MailDeliveryTest, SendLaterWaitsInTheOutboxUntilTheNextSend) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  Start({"later", "now"});
  SetBoxes(true, false);
  Open(Note("later"));
  TypeInto("SendMail_To", "ann@example.org");
  Send();
  EXPECT_EQ(Waiting(), 1u);
  EXPECT_EQ(server.Count(), 0u);
  EXPECT_EQ(Settings().SendNow.Raw(), 0);

  Open(Note("now"));
  ClickControl("SendMail_SendNow");
  Send();
  ASSERT_TRUE(server.WaitForCount(2));
  EXPECT_EQ(server.MessageFacts(1).Get("part0.text"), "later");
  EXPECT_EQ(server.MessageFacts(2).Get("part0.text"), "now");
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(Settings().SendNow.Raw(), 1);
}

TEST_F(MailDeliveryTest, ABlankToIsSentAsItStands) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  Start({"blank"});
  SetBoxes(true, true);
  Open(Note("blank"));
  TypeInto("SendMail_To", " ");
  TypeInto("SendMail_BCC", "hidden@example.org");
  Send();
  EXPECT_FALSE(fDesk.FindWindow(kInvalidTitle));
  ASSERT_TRUE(server.WaitForCount(1));
  EXPECT_EQ(server.MessageFacts(1).All("rcpt"), (std::vector<std::string>{"hidden@example.org"}));
  EXPECT_NE(server.Raw(1).find("\r\nTo:  \r\n"), std::string::npos);
}

TEST_F(MailDeliveryTest, ServerAwayKeepsTheMailAndTheUserIsTold) {
  int port = SmtpCapture::UnusedPort();
  ASSERT_NE(port, 0);
  UseServer(port);
  Start({"kept"});
  SetBoxes(true, true);
  Open(Note("kept"));
  TypeInto("SendMail_To", "ann@example.org");
  Send();
  BWindow* alert = fDesk.WaitForWindow("Mail");
  ASSERT_NE(alert, nullptr);
  const std::string told = AlertText(alert);
  EXPECT_NE(told.find("cannot be reached"), std::string::npos) << told;
  EXPECT_NE(told.find(Outbox::DefaultPath()), std::string::npos) << told;
  EXPECT_EQ(Waiting(), 1u);
  fDesk.Key(B_ENTER);
  EXPECT_TRUE(fDesk.WaitWindowGone("Mail"));

  // With the server back, the next start of the service sends it.
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  BMailMessage::StartService();
  ASSERT_TRUE(server.WaitForCount(1));
  EXPECT_EQ(server.MessageFacts(1).Get("part0.text"), "kept");
  EXPECT_TRUE(fDesk.WaitFor([&] { return Waiting() == 0; }, "the outbox emptied"));
}

// A mail the server refuses for good: the alert quotes the server and
// offers "Keep it" and "Send again"; only "Send again" makes it go once
// more, and a later send leaves it alone.
TEST_F(MailDeliveryTest, ARefusedMailIsSentAgainOnlyWhenTheUserAsks) {
  SmtpCapture server(SmtpCapture::Mode::Refuse);
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  Start({"refused", "next"});
  SetBoxes(true, true);
  Open(Note("refused"));
  TypeInto("SendMail_To", "ann@example.org");
  Send();
  BWindow* alert = fDesk.WaitForWindow("Mail");
  ASSERT_NE(alert, nullptr);
  const std::string told = AlertText(alert);
  EXPECT_NE(told.find("554 5.7.1 Not accepted by the test server"), std::string::npos) << told;
  EXPECT_NE(told.find("not tried again"), std::string::npos) << told;
  fDesk.OnWindow(alert, [&] {
    auto* a = static_cast<BAlert*>(alert);
    ASSERT_EQ(a->CountButtons(), 2);
    // The default (at the right, Enter) keeps it.
    EXPECT_STREQ(a->ButtonAt(0)->Label(), "Send again");
    EXPECT_STREQ(a->ButtonAt(1)->Label(), "Keep it");
  });
  if (const char* dir = std::getenv("FLIPQUILL_SHOTS")) {
    fDesk.Settle(std::chrono::seconds(1));
    EXPECT_TRUE(fDesk.SaveWindowShot(alert, std::string(dir) + "/mail-refused.png"));
  }
  size_t connections = server.Connections();
  fDesk.Key(B_ENTER);
  EXPECT_TRUE(fDesk.WaitWindowGone("Mail"));
  EXPECT_EQ(Waiting(), 1u);

  // The next mail is refused too; the first is not tried with it.
  Open(Note("next"));
  Send();
  alert = fDesk.WaitForWindow("Mail");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(server.Connections(), connections + 1);
  EXPECT_EQ(Waiting(), 2u);
  ASSERT_TRUE(fDesk.ClickView(fDesk.FindView(alert, "Send again")));
  // Sent again (and refused again): one more attempt of the one mail.
  EXPECT_TRUE(fDesk.WaitFor([&] { return server.Connections() == connections + 2; },
                            "the mail sent again"));
  BWindow* again = fDesk.WaitForWindow("Mail");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(AlertText(again).find("554"), std::string::npos);
}

// Mail an earlier run left in the outbox goes at the next start, though the
// mail window is not made (it is made on first use), and its delivery is
// told once.
TEST_F(MailDeliveryTest, WaitingMailGoesAtTheNextStartWithoutTheMailWindow) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  {
    BMailMessage::SetNotifier([](const std::string&) {});
    BMailMessage mail;
    mail.AddHeaderField("To: ", "ann@example.org", true);
    mail.AddContent("left over", 9, B_ISO1_CONVERSION, false);
    ASSERT_EQ(mail.Send(false, false), B_OK);
    BMailMessage::SetNotifier({});
  }
  ASSERT_EQ(Waiting(), 1u);
  std::filesystem::create_directories(fDesk.SettingsFolder());
  fDesk.StartApp([] { return new Process(); }, {"flipquill"});
  fApp = static_cast<Process*>(fDesk.App());
  ASSERT_TRUE(server.WaitForCount(1));
  EXPECT_EQ(server.MessageFacts(1).Get("part0.text"), "left over");
  BWindow* alert = fDesk.WaitForWindow("Mail");
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(AlertText(alert).find("has been delivered (to ann@example.org)"), std::string::npos);
  EXPECT_EQ(fApp->MailWindow, nullptr);
  EXPECT_TRUE(fDesk.WaitFor([&] { return Waiting() == 0; }, "the outbox emptied"));
}

TEST_F(MailDeliveryTest, LineBreaksInAFieldAreRefused) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  Start({"injected"});
  SetBoxes(true, true);
  Open(Note("injected"));
  // Pasted text can carry a line break that typing cannot.
  fDesk.OnWindow(fMail,
                 [&] { fMail->ToField->SetText("ann@example.org\r\nBcc: evil@example.org"); });
  Send();
  BWindow* alert = fDesk.WaitForWindow("Mail");
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(AlertText(alert).find("line break"), std::string::npos) << AlertText(alert);
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(server.Count(), 0u);
}

// Mail a note, keep the received enclosure as a file, open that file in a
// second run: the same note comes back.
TEST_F(MailDeliveryTest, ReceivedEnclosureOpensAsTheSameNote) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  const std::string text = "Einkaufsliste:\n- Äpfel\n- Brot ✓";
  Start({text});
  Child* note = Note(text);
  fDesk.OnWindow(note, [&] {
    note->MoveTo(300, 200);
    note->ResizeTo(220, 140);
  });
  fDesk.Settle();
  F2Qstruct sent = fDesk.OnWindow(note, [&] { return *note->GetInfos(); });
  SetBoxes(false, true);
  Open(note);
  TypeInto("SendMail_To", "ann@example.org");
  Send();
  ASSERT_TRUE(server.WaitForCount(1));
  const std::string received = fDesk.Home() + "/received.flipquill";
  fqtest::WriteFile(received, server.MessageFacts(1).Get("part0.bytes"), 0644);
  ASSERT_TRUE(fDesk.QuitApp());

  fDesk.StartApp([] { return new Process(); }, {"flipquill", "--open", received});
  ASSERT_TRUE(
      fDesk.WaitFor([&] { return NoteWithText(text) != nullptr; }, "the mailed note opened again"));
  Child* again = Note(text);
  F2Qstruct opened = fDesk.OnWindow(again, [&] { return *again->GetInfos(); });
  EXPECT_EQ(opened.Frame, sent.Frame);
  EXPECT_EQ(std::memcmp(&opened.Font, &sent.Font, sizeof sent.Font), 0);
  EXPECT_EQ(std::memcmp(&opened.TextColor, &sent.TextColor, 4), 0);
  EXPECT_EQ(std::memcmp(&opened.BackColor, &sent.BackColor, 4), 0);
  EXPECT_EQ(opened.Look, sent.Look);
  EXPECT_EQ(opened.Feel, sent.Feel);
}

}  // namespace
