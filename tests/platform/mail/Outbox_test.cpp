// The outbox keeps whole messages only: what a crash leaves half-written is
// never listed, delivered mail goes (or moves to "sent"), failures count up,
// and everything in it is private to the user.
#include "Outbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Files.h"
#include "SmtpCapture.h"

namespace {

using fqtest::ModeOf;

TEST(Outbox, StoresWholeMessagesOldestFirstAndPrivately) {
  fqtest::TempFolder dir;
  Outbox outbox(dir / "data/Flipquill/outbox");
  std::string first, second, error;
  // Two recipients, so the round trip below also shows that the list comes back complete and in
  // order.
  MailEnvelope envelope{"me@example.org", {"a@example.org", "b@example.org"}, true};
  ASSERT_EQ(outbox.Store("one\r\n", envelope, first, error), B_OK) << error;
  ASSERT_EQ(outbox.Store("two\r\n", envelope, second, error), B_OK) << error;
  // The two are stored back to back, so the order must hold even for ids made moments apart.
  EXPECT_EQ(outbox.List(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(ModeOf(outbox.Path()), 0700u);
  // "data" did not exist before either: parent folders created on the way must be as private as
  // the outbox itself.
  EXPECT_EQ(ModeOf(dir / "data"), 0700u);
  EXPECT_EQ(ModeOf(outbox.Path() + "/" + first + ".eml"), 0600u);

  std::string message;
  MailEnvelope loaded;
  ASSERT_EQ(outbox.Load(second, message, loaded, error), B_OK) << error;
  EXPECT_EQ(message, "two\r\n");
  EXPECT_EQ(loaded.from, envelope.from);
  EXPECT_EQ(loaded.recipients, envelope.recipients);
  EXPECT_TRUE(loaded.keepWhenSent);
}

TEST(Outbox, HalfWrittenEntriesAreNotListed) {
  fqtest::TempFolder dir;
  Outbox outbox(dir / "outbox");
  std::string id, error;
  ASSERT_EQ(outbox.Store("kept\r\n", {"", {"a@example.org"}, false}, id, error), B_OK);
  // What a writer killed on the way leaves: a temporary file, an envelope
  // without its message, a name from outside.
  fqtest::WriteFile(dir / "outbox/.20990101T000000.000000Z-deadbeef.eml.tmp", "half", 0600);
  // Listing goes by the .eml, so an envelope alone does not count. The reverse, an .eml without
  // its envelope, is listed and only set aside when it is sent.
  fqtest::WriteFile(dir / "outbox/20990101T000000.000000Z-0badf00d.envelope", "rcpt x\n", 0600);
  // This lands beside the outbox, in `dir` itself, so the Load of "../evil" below names a message
  // file that exists.
  fqtest::WriteFile(dir / "outbox/../evil.eml", "x", 0600);
  // The .eml ending is not enough: the name before it must have the form of an id.
  fqtest::WriteFile(dir / "outbox/not an id.eml", "x", 0600);
  EXPECT_EQ(outbox.List(), (std::vector<std::string>{id}));
  std::string message;
  MailEnvelope envelope;
  EXPECT_NE(outbox.Load("../evil", message, envelope, error), B_OK);
}

TEST(Outbox, DeliveredGoesAndFailuresAreCounted) {
  fqtest::TempFolder dir;
  Outbox outbox(dir / "outbox");
  std::string dropped, kept, error;
  ASSERT_EQ(outbox.Store("a\r\n", {"", {"a@example.org"}, false}, dropped, error), B_OK);
  ASSERT_EQ(outbox.Store("b\r\n", {"", {"a@example.org"}, true}, kept, error), B_OK);

  outbox.RecordFailure(dropped, "server away");
  // CR and LF each become one space, hence the two spaces expected below. The status holds one
  // "key = value" per line, which a raw line break would split.
  outbox.RecordFailure(dropped, "server away\r\nagain");
  std::string status = outbox.Status(dropped);
  EXPECT_NE(status.find("attempts = 2\n"), std::string::npos) << status;
  EXPECT_NE(status.find("error = server away  again\n"), std::string::npos) << status;

  // The flag matches the keepWhenSent each mail was stored with: false removes it, true moves it
  // to the sent folder.
  EXPECT_EQ(outbox.Delivered(dropped, false), B_OK);
  EXPECT_EQ(outbox.Delivered(kept, true), B_OK);
  EXPECT_TRUE(outbox.List().empty());
  // The failure record goes with its mail.
  EXPECT_TRUE(outbox.Status(dropped).empty());
  std::string copy;
  EXPECT_TRUE(fqtest::ReadFile(outbox.SentPath() + "/" + kept + ".eml", copy));
  EXPECT_EQ(copy, "b\r\n");
  EXPECT_FALSE(fqtest::ReadFile(outbox.SentPath() + "/" + dropped + ".eml", copy));
}

}  // namespace
