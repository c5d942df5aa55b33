// test-label: mail
// The outbox against what goes wrong on the way: an entry that cannot be
// read, a server that refuses for good or for now, a connection that ends
// after the whole mail went out. Each mail is sent at most once without the
// user's word, the others go on, and the user hears what happened, quoting
// the server. A real SMTP server on loopback (SmtpCapture) plays each part.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>

#include "MailMessage.h"
#include "MailSettings.h"
#include "Outbox.h"
#include "SmtpCapture.h"

using fqtest::SmtpCapture;

namespace {

class OutboxFaults : public fqtest::MailServiceTest {
 protected:
  void UseServer(int port) { fqtest::WriteMailSettings(port, "Me <me@example.org>"); }

  status_t SendNote(const std::string& text, bool now, const char* to = "ann@example.org") {
    return SendNoteMail(text, text, now, true, to);
  }
};

// An .eml without its envelope (or with an envelope naming nobody), sorting
// before the good mail: it is set aside and named, every other mail goes.
TEST_F(OutboxFaults, AnUnreadableEntryIsSetAsideAndTheOthersGo) {
  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SendNote("queued " + std::to_string(i), false), B_OK);
  const std::string box = Outbox::DefaultPath();
  fqtest::WriteFile(box + "/20000101T000000.000000Z-00000000.eml", "Subject: x\r\n\r\nx\r\n", 0600);
  fqtest::WriteFile(box + "/20000101T000000.000000Z-00000001.eml", "Subject: y\r\n\r\ny\r\n", 0600);
  fqtest::WriteFile(box + "/20000101T000000.000000Z-00000001.envelope", "from a@b.c\n", 0600);
  ASSERT_EQ(Outbox().List().size(), 5u);

  EXPECT_NE(BMailMessage::SendQueuedMail(), B_OK);
  ASSERT_TRUE(server.WaitForCount(3)) << AllTold();
  EXPECT_EQ(server.MessageFacts(1).Get("part0.text"), "queued 0");
  EXPECT_EQ(server.MessageFacts(3).Get("part0.text"), "queued 2");
  EXPECT_TRUE(Outbox().List().empty());
  const std::string aside = Outbox().SetAsidePath();
  EXPECT_TRUE(std::filesystem::exists(aside + "/20000101T000000.000000Z-00000000.eml"));
  EXPECT_TRUE(std::filesystem::exists(aside + "/20000101T000000.000000Z-00000001.envelope"));
  EXPECT_EQ(ToldWith("20000101T000000.000000Z-00000000.eml cannot be read"), 1u) << AllTold();
  EXPECT_EQ(ToldWith("20000101T000000.000000Z-00000001.eml cannot be read"), 1u) << AllTold();
  EXPECT_EQ(ToldWith("moved to " + aside), 2u) << AllTold();
  EXPECT_EQ(ToldWith("could not be sent"), 0u) << AllTold();
}

// A 5xx answer ends the mail's tries: later sends and starts leave it alone,
// the alert quotes the server; "Send again" sends it once more.
TEST_F(OutboxFaults, APermanentRefusalIsNotTriedAgainAndQuotesTheServer) {
  SmtpCapture server(SmtpCapture::Mode::Refuse);
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  EXPECT_NE(SendNote("refused", true), B_OK);
  ASSERT_EQ(Told().size(), 1u) << AllTold();
  EXPECT_NE(Told()[0].find("554 5.7.1 Not accepted by the test server"), std::string::npos)
      << AllTold();
  EXPECT_EQ(Told()[0].find("Weird"), std::string::npos) << AllTold();
  EXPECT_NE(Told()[0].find("not tried again"), std::string::npos) << AllTold();
  Outbox outbox;
  ASSERT_EQ(outbox.List().size(), 1u);
  const std::string id = outbox.List()[0];
  EXPECT_NE(Told()[0].find(id + ".eml"), std::string::npos) << AllTold();
  OutboxStatus status = outbox.ReadStatus(id);
  EXPECT_EQ(status.state, OutboxStatus::State::Failed);
  EXPECT_NE(status.error.find("554 5.7.1"), std::string::npos) << status.error;
  size_t connections = server.Connections();
  EXPECT_GE(connections, 1u);

  // Neither the next send nor the next start tries it.
  EXPECT_EQ(BMailMessage::SendQueuedMail(), B_OK);
  BMailMessage::StartService();
  BMailMessage::StopService();
  EXPECT_EQ(server.Connections(), connections);
  EXPECT_EQ(outbox.List().size(), 1u);
  EXPECT_EQ(Told().size(), 1u) << AllTold();

  // The user asks for it: it goes again (and is refused again).
  BMailMessage::SendAgain({id});
  EXPECT_TRUE(fqtest::WaitFor([&] { return Told().size() == 2; })) << AllTold();
  EXPECT_GT(server.Connections(), connections);
  EXPECT_EQ(outbox.ReadStatus(id).attempts, 2);
}

// A 4xx answer or no connection: the mail waits, is tried again after a wait
// that grows, and the user hears once when it will be tried.
TEST_F(OutboxFaults, ATemporaryRefusalWaitsLongerEachTime) {
  SmtpCapture server(SmtpCapture::Mode::Defer);
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  std::time_t before = std::time(nullptr);
  EXPECT_NE(SendNote("later", true), B_OK);
  Outbox outbox;
  ASSERT_EQ(outbox.List().size(), 1u);
  const std::string id = outbox.List()[0];
  OutboxStatus first = outbox.ReadStatus(id);
  EXPECT_EQ(first.state, OutboxStatus::State::Waiting);
  EXPECT_GE(first.nextAttempt, before + 60);
  EXPECT_LE(first.nextAttempt, std::time(nullptr) + 60);
  ASSERT_EQ(Told().size(), 1u) << AllTold();
  EXPECT_NE(Told()[0].find("451 4.3.0 Busy at the test server"), std::string::npos) << AllTold();
  EXPECT_NE(Told()[0].find("tried again at"), std::string::npos) << AllTold();

  EXPECT_NE(BMailMessage::SendQueuedMail(), B_OK);
  OutboxStatus second = outbox.ReadStatus(id);
  EXPECT_EQ(second.attempts, 2);
  EXPECT_GE(second.nextAttempt - std::time(nullptr), 119);  // doubled
  EXPECT_EQ(Told().size(), 1u) << "a retry that fails again is quiet\n" << AllTold();

  // The service waits for each due time by itself (1 s, then 2 s here) and
  // goes on trying while the server defers.
  BMailMessage::SetFirstRetryWait(1);
  std::filesystem::remove(outbox.Path() + "/" + id + ".status");
  size_t connections = server.Connections();
  BMailMessage::StartService();
  // An attempt is counted before it connects: wait for the connection too.
  EXPECT_TRUE(fqtest::WaitFor([&] {
    return outbox.ReadStatus(id).attempts >= 3 && server.Connections() >= connections + 3;
  })) << server.Connections();
  BMailMessage::StopService();
  EXPECT_GE(server.Connections(), connections + 3);
  EXPECT_EQ(outbox.List().size(), 1u);
  EXPECT_EQ(Told().size(), 1u) << AllTold();
}

// A mail sent at once that the server defers is tried again when it is due
// without anything else asking: the service's thread waits for it.
TEST_F(OutboxFaults, ADeferredSendIsRetriedWhenDueByItself) {
  SmtpCapture server(SmtpCapture::Mode::Defer);
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  BMailMessage::SetFirstRetryWait(1);
  EXPECT_NE(SendNote("retried", true), B_OK);
  Outbox outbox;
  ASSERT_EQ(outbox.List().size(), 1u);
  const std::string id = outbox.List()[0];
  EXPECT_EQ(outbox.ReadStatus(id).attempts, 1);
  EXPECT_TRUE(fqtest::WaitFor([&] { return outbox.ReadStatus(id).attempts >= 2; }))
      << "no retry came";
  EXPECT_EQ(Told().size(), 1u) << AllTold();
}

// The connection ends after the final "." and before the server's answer:
// the server has the mail. It is kept as "possibly sent", the user is asked,
// and nothing sends it again by itself; sent again on request, it carries
// the same Message-ID.
TEST_F(OutboxFaults, AMailThatMayHaveArrivedIsNeverSentAgainUnasked) {
  SmtpCapture server(SmtpCapture::Mode::DropOnce);
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  EXPECT_NE(SendNote("once", true), B_OK);
  ASSERT_TRUE(server.WaitForCount(1));
  ASSERT_EQ(Told().size(), 1u) << AllTold();
  EXPECT_NE(Told()[0].find("may have been delivered"), std::string::npos) << AllTold();
  EXPECT_NE(Told()[0].find("ann@example.org"), std::string::npos) << AllTold();
  Outbox outbox;
  ASSERT_EQ(outbox.List().size(), 1u);
  const std::string id = outbox.List()[0];
  EXPECT_EQ(outbox.ReadStatus(id).state, OutboxStatus::State::Unsure);

  // A later send and a start: the new mail goes, the unsure one does not.
  ASSERT_EQ(SendNote("next", true), B_OK) << AllTold();
  BMailMessage::StartService();
  BMailMessage::StopService();
  ASSERT_TRUE(server.WaitForCount(2));
  EXPECT_EQ(server.MessageFacts(2).Get("part0.text"), "next");
  EXPECT_EQ(server.Count(), 2u);

  // Asked for, it goes again with the Message-ID it was given when queued.
  BMailMessage::SendAgain({id});
  ASSERT_TRUE(server.WaitForCount(3)) << AllTold();
  EXPECT_EQ(server.MessageFacts(3).Get("part0.text"), "once");
  EXPECT_NE(server.MessageFacts(1).Get("header.message-id"), "<none>");
  EXPECT_EQ(server.MessageFacts(3).Get("header.message-id"),
            server.MessageFacts(1).Get("header.message-id"));
  EXPECT_TRUE(fqtest::WaitFor([&] { return outbox.List().empty(); }));
}

// The server cannot be reached: the mail waits and the user hears why and
// when it will be tried; once the server is back, the delivery is told once.
TEST_F(OutboxFaults, QueuedMailSaysSoAndItsDeliveryIsToldOnce) {
  int deadPort = SmtpCapture::UnusedPort();
  ASSERT_NE(deadPort, 0);
  UseServer(deadPort);
  EXPECT_NE(SendNote("waiting", true), B_OK);
  ASSERT_EQ(Told().size(), 1u) << AllTold();
  EXPECT_NE(Told()[0].find("waits in the outbox " + Outbox::DefaultPath()), std::string::npos)
      << AllTold();
  EXPECT_NE(Told()[0].find("cannot be reached"), std::string::npos) << AllTold();
  EXPECT_NE(Told()[0].find("tried again at"), std::string::npos) << AllTold();

  SmtpCapture server;
  ASSERT_NE(server.Port(), 0) << server.Log();
  UseServer(server.Port());
  BMailMessage::StartService();
  ASSERT_TRUE(server.WaitForCount(1));
  EXPECT_TRUE(fqtest::WaitFor([&] { return Told().size() == 2; })) << AllTold();
  BMailMessage::StopService();
  EXPECT_EQ(ToldWith("has been delivered (to ann@example.org)"), 1u) << AllTold();
  EXPECT_EQ(BMailMessage::SendQueuedMail(), B_OK);
  EXPECT_EQ(Told().size(), 2u) << AllTold();
}

}  // namespace
