// test-label: mail
// The mail service end to end: BMailMessage composes, stores in the outbox
// and submits to a real SMTP server on loopback; what arrived is read back
// with Python's email package (SmtpCapture).
#include "MailMessage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>

#include "MailSettings.h"
#include "Outbox.h"
#include "SmtpCapture.h"

using fqtest::Facts;
using fqtest::SmtpCapture;

namespace {

// Sends note mails and checks three results together: the status returned, the mails left waiting
// in the outbox, and the notices told to the user. A test points the settings file at a local
// SmtpCapture port, sends, then waits for a message count before it reads that message's parsed
// facts. Captured messages are numbered from 1 in arrival order and notices pile up within a test,
// so later checks depend on earlier sends. Failed deliveries leave the mail for SendQueuedMail,
// while malformed header values and a blank recipient leave nothing behind.
constexpr char kFrom[] = "Flip Sender <sender@example.org>";

// A single-note file as the program encloses it: 0x00, the marker, a record
// whose bytes include 0x00, CR, LF, '=' and 0xFF, then the text.
std::string NoteImage(const std::string& text) {
  // The count constructor is needed for the leading zero byte, since a string literal starting
  // with 0x00 would be taken as empty.
  std::string image(1, '\0');
  image += "Flipquill note";
  // The fixed formula gives the same 96 bytes on every call (13, 50, 87 and so on), so a test can
  // rebuild the image to compare instead of keeping it.
  for (int i = 0; i < 96; ++i) image += char((i * 37 + 13) & 0xFF);
  // The zero byte and the 14 marker characters fill indexes 0 to 14, so these five assignments
  // overwrite the start of the record and leave the marker whole.
  image[15] = '\0';
  image[16] = '\r';
  image[17] = '\n';
  image[18] = '=';
  image[19] = char(0xFF);
  return image + text;
}

std::string Lf(std::string text) {
  // Only the CR of each pair is erased, so "a\r\nb" becomes "a\nb". Every pass shortens the string
  // by one byte, which ends the loop.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

class MailTest : public fqtest::MailServiceTest {
 protected:
  // Can be called again within a test to change the port, the file mode or the login between two
  // sends.
  void WriteSettings(int port, mode_t mode = 0600, const std::string& extra = "") {
    fqtest::WriteMailSettings(port, kFrom, mode, extra);
  }

  // Builds a new Outbox for each call, so the count does not come from an object kept since before
  // the last send.
  size_t Waiting() const { return Outbox().List().size(); }

  // A note mail as the mail window builds it.
  status_t SendNote(const std::string& text, bool sendNow, bool body = true,
                    const char* to = "ann@example.org") {
    // The text is passed twice, as the readable body and inside the image. With a body the
    // enclosure is part1, without one it is part0.
    return SendNoteMail(text, NoteImage(text), sendNow, body, to);
  }
};

TEST_F(MailTest, MessageArrivesWithHeadersBodyAndEnclosureIntact) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port());

  // Non-ASCII in several scripts, a line longer than 76, a trailing blank,
  // '=' and a tab: each needs quoted-printable's care.
  const std::string text =
      "Grüße aus Köln — 日本語のメモ ✓\n"
      "A long line that goes on and on beyond the seventy-six characters of one encoded line.\n"
      "trailing blank \n=equals=\tand a tab\n";
  const std::string image = NoteImage(text);
  BMailMessage mail;
  EXPECT_EQ(mail.AddHeaderField("To: ", "Zoë Ann <ann@example.org>", true), B_OK);
  EXPECT_EQ(mail.AddHeaderField("Cc: ", "carl@example.org", true), B_OK);
  EXPECT_EQ(mail.AddHeaderField("Bcc: ", "hidden@example.org", true), B_OK);
  EXPECT_EQ(mail.AddHeaderField("Subject: ", "Flipquill Note", true), B_OK);
  // The bytes handed over are UTF-8 despite the constant passed here; the checks below expect
  // charset utf-8 and unchanged characters.
  EXPECT_EQ(mail.AddContent(text.data(), int32(text.size()), B_ISO1_CONVERSION, false), B_OK);
  EXPECT_EQ(mail.AddEnclosure("message/Flipquill", image.data(), int32(image.size()), false), B_OK);
  ASSERT_EQ(mail.Send(true, false), B_OK) << AllTold();

  ASSERT_TRUE(server.WaitForCount(1));
  Facts f = server.MessageFacts(1);
  // An empty list means that Python's parser met nothing malformed, so the values below were not
  // read from a repaired message.
  EXPECT_EQ(f.Get("defects"), "");
  EXPECT_EQ(f.Get("header.to"), "Zoë Ann <ann@example.org>");
  EXPECT_EQ(f.Get("header.cc"), "carl@example.org");
  EXPECT_FALSE(f.Has("header.bcc"));
  EXPECT_EQ(f.Get("header.subject"), "Flipquill Note");
  EXPECT_EQ(f.Get("header.from"), kFrom);
  EXPECT_TRUE(f.Has("header.date"));
  EXPECT_EQ(f.Get("header.message-id").find('<'), 0u);
  // The envelope sender is the bare address, while the From header above keeps the display name as
  // well.
  EXPECT_EQ(f.Get("mail_from"), "sender@example.org");
  // The envelope must name the Bcc address although no header does, or that recipient would get no
  // mail. The order is To, Cc, Bcc.
  EXPECT_EQ(f.All("rcpt"), (std::vector<std::string>{"ann@example.org", "carl@example.org",
                                                     "hidden@example.org"}));

  EXPECT_EQ(f.Get("type"), "multipart/mixed");
  // Fatal on a mismatch, because the part0 and part1 facts below mean nothing with another number
  // of parts.
  ASSERT_EQ(f.Get("parts"), "2");
  EXPECT_EQ(f.Get("part0.type"), "text/plain");
  EXPECT_EQ(f.Get("part0.charset"), "utf-8");
  EXPECT_EQ(f.Get("part0.cte"), "quoted-printable");
  // RFC 2046 4.1.1: line breaks of text travel as CRLF.
  EXPECT_EQ(Lf(f.Get("part0.text")), text);
  EXPECT_EQ(f.Get("part1.type"), "message/flipquill");
  EXPECT_EQ(f.Get("part1.cte"), "base64");
  EXPECT_EQ(f.Get("part1.disposition"), "attachment");
  EXPECT_EQ(f.Get("part1.filename"), "note.flipquill");
  EXPECT_EQ(f.Get("part1.bytes"), image);

  // On the wire: 7-bit, lines within the RFC 5322 limit, no trace of Bcc.
  const std::string raw = server.Raw(1);
  // The unsigned type matters: where char is signed, a byte such as 0xC3 would be negative and
  // pass the comparison.
  for (unsigned char c : raw) ASSERT_LT(c, 0x80);
  size_t start = 0;
  // Measures each line without its CRLF, the way the 78 character limit is counted, and steps over
  // the two bytes to the next line.
  for (size_t end; (end = raw.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LE(end - start, 78u) << raw.substr(start, end - start);
  EXPECT_EQ(raw.find("hidden@"), std::string::npos);
  EXPECT_EQ(Waiting(), 0u);
  // A mail delivered at once gives no notice; notices are for mail that waits, fails or leaves the
  // outbox later.
  EXPECT_TRUE(Told().empty()) << AllTold();
}

TEST_F(MailTest, HeaderValuesComeBackAsTheyWereGiven) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port());
  struct Case {
    std::string subject;
  } cases[] = {
      {"Flipquill Note"},
      {"Notiz für dich ✓"},
      // Longer than one encoded-word and one line: split between characters.
      {"Ein sehr langer Betreff mit Umlauten äöü ÄÖÜ ß und noch mehr Wörtern, die "
       "über die Zeile hinaus gehen — 日本語のテキストもここに"},
      // Looks like an encoded-word: must not be decoded by the reader.
      {"=?UTF-8?B?aGFja2Vk?= plain"},
  };
  // One server collects the messages of all cases, so the running count is also the number of the
  // current message. It is raised in WaitForCount, before MessageFacts uses it.
  size_t n = 0;
  for (const Case& c : cases) {
    BMailMessage mail;
    mail.AddHeaderField("To: ", "ann@example.org");
    mail.AddHeaderField("Subject: ", c.subject.c_str());
    mail.AddEnclosure("message/Flipquill", "x", 1);
    ASSERT_EQ(mail.Send(true), B_OK) << AllTold();
    ASSERT_TRUE(server.WaitForCount(++n));
    Facts f = server.MessageFacts(n);
    EXPECT_EQ(f.Get("header.subject"), c.subject);
    EXPECT_EQ(f.Get("defects"), "");
  }
}

TEST_F(MailTest, EmptyNoteAndNoBody) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port());

  // An empty text with a body requested still yields a text/plain part, so the enclosure stays at
  // part1.
  ASSERT_EQ(SendNote("", true, /*body=*/true), B_OK) << AllTold();
  ASSERT_EQ(SendNote("only enclosed", true, /*body=*/false), B_OK) << AllTold();
  ASSERT_TRUE(server.WaitForCount(2));

  Facts empty = server.MessageFacts(1);
  ASSERT_EQ(empty.Get("parts"), "2");
  EXPECT_EQ(empty.Get("part0.type"), "text/plain");
  EXPECT_EQ(empty.Get("part0.text"), "");
  // 1 zero byte, 14 marker characters and 96 record bytes make 111, with no text after them.
  EXPECT_EQ(empty.Get("part1.bytes").size(), 111u);
  EXPECT_EQ(empty.Get("part1.bytes"), NoteImage(""));

  Facts bare = server.MessageFacts(2);
  ASSERT_EQ(bare.Get("parts"), "1");
  EXPECT_EQ(bare.Get("part0.type"), "message/flipquill");
  EXPECT_EQ(bare.Get("part0.bytes"), NoteImage("only enclosed"));
}

TEST_F(MailTest, SendLaterWaitsForTheNextSend) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port());

  // Kept for later, and the user hears where it waits and when it goes.
  ASSERT_EQ(SendNote("first", false), B_OK);
  EXPECT_EQ(Waiting(), 1u);
  EXPECT_EQ(server.Count(), 0u);
  ASSERT_EQ(Told().size(), 1u) << AllTold();
  EXPECT_NE(Told()[0].find("waits in the outbox " + Outbox::DefaultPath()), std::string::npos)
      << AllTold();
  EXPECT_NE(Told()[0].find("next mail sent at once"), std::string::npos) << AllTold();

  // The next send takes it along; its delivery is told once, the mail sent
  // now is not (the window closing says that).
  ASSERT_EQ(SendNote("second", true), B_OK) << AllTold();
  ASSERT_TRUE(server.WaitForCount(2));
  // The waiting mail is submitted before the new one, so "first" is message 1 although "second"
  // triggered the delivery.
  EXPECT_EQ(server.MessageFacts(1).Get("part1.bytes"), NoteImage("first"));
  EXPECT_EQ(server.MessageFacts(2).Get("part1.bytes"), NoteImage("second"));
  EXPECT_EQ(Waiting(), 0u);
  // One notice from storing "first" plus one from its delivery; the new one is at index 1.
  ASSERT_EQ(Told().size(), 2u) << AllTold();
  EXPECT_NE(Told()[1].find("waited in the outbox has been delivered (to ann@example.org)"),
            std::string::npos)
      << AllTold();
  // With nothing waiting, the call succeeds and adds no notice.
  EXPECT_EQ(BMailMessage::SendQueuedMail(), B_OK);
  EXPECT_EQ(Told().size(), 2u) << AllTold();
}

TEST_F(MailTest, UnreachableServerKeepsTheMailAndTellsTheUser) {
  int deadPort = SmtpCapture::UnusedPort();
  ASSERT_NE(deadPort, 0);
  WriteSettings(deadPort);

  EXPECT_NE(SendNote("keep me", true), B_OK);
  EXPECT_EQ(Waiting(), 1u);
  ASSERT_EQ(Told().size(), 1u);
  EXPECT_NE(AllTold().find("cannot be reached"), std::string::npos) << AllTold();
  EXPECT_NE(AllTold().find(Outbox::DefaultPath()), std::string::npos) << AllTold();
  Outbox outbox;
  // The failed try is recorded with the stored mail. at() throws on an empty list, where
  // operator[] would be undefined.
  EXPECT_NE(outbox.Status(outbox.List().at(0)).find("attempts = 1"), std::string::npos);

  // The server is back (elsewhere): the kept mail goes out, unchanged.
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  // The port differs from the one in force when the mail was stored, so it can arrive only if the
  // settings are read again for the later send.
  WriteSettings(server.Port());
  EXPECT_EQ(BMailMessage::SendQueuedMail(), B_OK) << AllTold();
  ASSERT_TRUE(server.WaitForCount(1));
  EXPECT_EQ(server.MessageFacts(1).Get("part1.bytes"), NoteImage("keep me"));
  EXPECT_EQ(Waiting(), 0u);
}

TEST_F(MailTest, RefusedMailIsKeptAndTheAnswerShown) {
  SmtpCapture server(SmtpCapture::Mode::Refuse);
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port());

  EXPECT_NE(SendNote("refused", true), B_OK);
  EXPECT_EQ(Waiting(), 1u);
  ASSERT_EQ(Told().size(), 1u);
  // 554 is a permanent failure in SMTP, yet the mail stays in the outbox and the user sees the
  // server's code.
  EXPECT_NE(AllTold().find("554"), std::string::npos) << AllTold();
}

TEST_F(MailTest, LineBreaksInHeaderValuesAreRefused) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port());
  const char* fields[] = {"To: ", "Cc: ", "Bcc: ", "Subject: "};
  // The values try a smuggled second header after CRLF, the same after a bare LF, a lone CR at the
  // end, and an empty line that would start the body.
  const char* values[] = {"ann@example.org\r\nBcc: evil@example.org", "ann@example.org\nX: y",
                          "ann@example.org\r", "\r\n\r\nbody of my own"};
  for (const char* field : fields)
    for (const char* value : values) {
      SCOPED_TRACE(std::string(field) + value);
      BMailMessage mail;
      // A valid recipient goes in first, so the failure of Send below cannot come from a missing
      // one.
      EXPECT_EQ(mail.AddHeaderField("To: ", "ann@example.org"), B_OK);
      EXPECT_EQ(mail.AddHeaderField(field, value), B_BAD_VALUE);
      mail.AddEnclosure("message/Flipquill", "x", 1);
      // The message remembers the refused field: Send fails too, even for a caller that ignored
      // the status of AddHeaderField.
      EXPECT_EQ(mail.Send(true), B_BAD_VALUE);
    }
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(server.Count(), 0u);
  // 4 fields times 4 values make 16 notices, one per mail, although two calls fail for each.
  ASSERT_EQ(Told().size(), std::size(fields) * std::size(values));
  for (const std::string& t : Told()) EXPECT_NE(t.find("line break"), std::string::npos) << t;
}

TEST_F(MailTest, SettingsWithAPasswordMustBePrivate) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  // Readable by group and others, by group alone, and by others alone: each is enough for refusal.
  for (mode_t mode : {0644, 0640, 0604}) {
    SCOPED_TRACE(mode);
    WriteSettings(server.Port(), mode, "user = ann\npassword = s3cret-pw\n");
    EXPECT_NE(SendNote("private", true), B_OK);
    EXPECT_NE(AllTold().find("chmod 600"), std::string::npos) << AllTold();
  }
  EXPECT_EQ(AllTold().find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(server.Count(), 0u);
  // One mail kept for each of the three modes.
  EXPECT_EQ(Waiting(), 3u);
}

TEST_F(MailTest, LoginRefusedNeverShowsThePassword) {
  SmtpCapture server(SmtpCapture::Mode::Auth);
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port(), 0600, "user = ann\npassword = wrong-pw-123\n");
  // A refused login has its own status, unlike the other delivery failures here, which are only
  // checked to differ from B_OK.
  EXPECT_EQ(SendNote("login", true), B_PERMISSION_DENIED);
  EXPECT_NE(AllTold().find("refused the login"), std::string::npos) << AllTold();
  EXPECT_EQ(AllTold().find("wrong-pw-123"), std::string::npos) << AllTold();
  EXPECT_EQ(Waiting(), 1u);

  WriteSettings(server.Port(), 0600, "user = ann\npassword = s3cret-pw\n");
  EXPECT_EQ(BMailMessage::SendQueuedMail(), B_OK) << AllTold();
  ASSERT_TRUE(server.WaitForCount(1));
  EXPECT_EQ(server.MessageFacts(1).Get("part1.bytes"), NoteImage("login"));
  // Nothing on disk keeps the password either.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fHome / "data")) {
    std::string text;
    if (entry.is_regular_file() && fqtest::ReadFile(entry.path(), text)) {
      // Searching for the start of the password also finds a shortened copy.
      EXPECT_EQ(text.find("wrong-pw"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(MailTest, WithoutSettingsTheUserIsToldWhereTheyGo) {
  EXPECT_NE(SendNote("no account yet", true), B_OK);
  EXPECT_EQ(Waiting(), 1u);
  const std::string told = AllTold();
  EXPECT_NE(told.find(MailSettings::DefaultPath()), std::string::npos) << told;
  EXPECT_NE(told.find("server = "), std::string::npos) << told;
  EXPECT_NE(told.find("from = "), std::string::npos) << told;

  // Set up afterwards: the waiting mail goes out with the sender filled in.
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port());
  EXPECT_EQ(BMailMessage::SendQueuedMail(), B_OK) << AllTold();
  ASSERT_TRUE(server.WaitForCount(1));
  Facts f = server.MessageFacts(1);
  // The note was queued before any sender was configured, so both sender values must come from the
  // settings written afterwards.
  EXPECT_EQ(f.Get("header.from"), kFrom);
  EXPECT_EQ(f.Get("mail_from"), "sender@example.org");
  EXPECT_EQ(f.Get("defects"), "");
  EXPECT_EQ(f.Get("part1.bytes"), NoteImage("no account yet"));
}

TEST_F(MailTest, BlankToAloneNamesNoRecipient) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  WriteSettings(server.Port());
  EXPECT_EQ(SendNote("nobody", true, true, " "), B_BAD_VALUE);
  EXPECT_NE(AllTold().find("no recipient"), std::string::npos) << AllTold();
  // Unlike a mail whose server is down, one without a recipient could not be delivered by a later
  // try, so it is not stored.
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(server.Count(), 0u);
}

}  // namespace
