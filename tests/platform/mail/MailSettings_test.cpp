// The mail settings file: what is accepted, what is refused and why, and
// that neither the password nor a mistyped secret ever reaches a message or
// the server URL.
#include "MailSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SmtpCapture.h"

namespace {

// Writes small settings files into a temporary folder, loads each with a new MailSettings, and
// compares the status, the explanation and the values read. Load takes the explanation string
// first and the path second, and fills the string when it refuses a file. File mode is part of the
// input: 0644 is accepted without a password and refused with one.
TEST(MailSettings, ReadsWhatTheFileSays) {
  fqtest::TempFolder dir;
  // The cases cover the default ports, 587 for smtp and 465 for smtps, a port in the server line
  // or in its own key, a bracketed IPv6 host, padding, and a last line without a newline.
  struct Case {
    const char* text;
    const char* url;
    MailSettings::Security security;
  } cases[] = {
      {"server = smtp://mail.example.org\nfrom = a@example.org\n", "smtp://mail.example.org:587",
       MailSettings::Security::StartTls},
      {"server = smtps://mail.example.org\nfrom = a@example.org\n", "smtps://mail.example.org:465",
       MailSettings::Security::Tls},
      {"# comment\n\n  server = mail.example.org:2525  \nsecurity = none\nfrom = a@example.org",
       "smtp://mail.example.org:2525", MailSettings::Security::None},
      {"server = smtp://[::1]\nport = 26\nsecurity = none\nfrom = a@example.org\n",
       "smtp://[::1]:26", MailSettings::Security::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fqtest::WriteFile(dir / "s", c.text, 0644);
    MailSettings settings;
    std::string why;
    ASSERT_EQ(settings.Load(why, dir / "s"), B_OK) << why;
    EXPECT_EQ(settings.Url(), c.url);
    EXPECT_EQ(settings.SecurityMode(), c.security);
  }
}

TEST(MailSettings, RefusesWhatWouldBeUnsafeOrWrong) {
  fqtest::TempFolder dir;
  // Completes the other lines of a case, so that it is refused for the one fault it shows. Alone,
  // it is the case with no server.
  const std::string ok = "from = a@example.org\n";
  struct Case {
    std::string text;
    mode_t mode;
    status_t status;
    // A fragment the explanation must contain, which ties the refusal to its cause and not just to
    // a status.
    const char* told;
  } cases[] = {
      {"server = smtp://ann:pw@host\n" + ok, 0600, B_BAD_DATA, "server"},
      {"server = smtp://host/path\n" + ok, 0600, B_BAD_DATA, "host name"},
      {"server = http://host\n" + ok, 0600, B_BAD_DATA, "smtp://"},
      {"server = smtp://host:0\n" + ok, 0600, B_BAD_DATA, "port"},
      {"server = smtp://host\nport = 70000\n" + ok, 0600, B_BAD_DATA, "port"},
      {"server = smtps://host\nsecurity = starttls\n" + ok, 0600, B_BAD_DATA, "smtps://"},
      {"server = smtp://host\nsecurity = maybe\n" + ok, 0600, B_BAD_DATA, "security"},
      {"server = smtp://host\n", 0600, B_BAD_DATA, "sender"},
      {ok, 0600, B_BAD_DATA, "server"},
      {"server = smtp://host\npasword = hunter2\n" + ok, 0600, B_BAD_DATA, "pasword"},
      {"server = smtp://host\npassword = hunter2\n" + ok, 0644, B_PERMISSION_DENIED, "chmod 600"},
      {"server = smtp://host\npassword = hunter2\n" + ok, 0660, B_PERMISSION_DENIED, "chmod 600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case reuses one file name, so the mode has to take effect on a file that already
    // exists.
    fqtest::WriteFile(dir / "s", c.text, c.mode);
    MailSettings settings;
    std::string why;
    EXPECT_EQ(settings.Load(why, dir / "s"), c.status);
    EXPECT_NE(why.find(c.told), std::string::npos) << why;
    // For the misspelt key "pasword" the explanation names the key but must leave out its value,
    // which may be a real password.
    EXPECT_EQ(why.find("hunter2"), std::string::npos) << why;
    // A refused load leaves no password in the object, even where the file held one.
    EXPECT_TRUE(settings.Password().empty());
  }
}

TEST(MailSettings, MissingFileSaysWhereItGoesAndWhatItHolds) {
  fqtest::TempFolder dir;
  MailSettings settings;
  std::string why;
  EXPECT_EQ(settings.Load(why, dir / "nothing"), B_ENTRY_NOT_FOUND);
  EXPECT_NE(why.find(dir / "nothing"), std::string::npos) << why;
  // The explanation doubles as a guide for writing the file, so it must name every key listed here
  // and the chmod command.
  for (const char* key :
       {"server =", "port =", "security =", "user =", "password =", "from =", "chmod 600"})
    EXPECT_NE(why.find(key), std::string::npos) << key;
}

TEST(MailSettings, PrivateFileGivesTheLoginButNeverPutsItInTheUrl) {
  fqtest::TempFolder dir;
  fqtest::WriteFile(dir / "s",
                    "server = smtp://mail.example.org\nuser = ann\npassword = hunter2\n"
                    "from = Ann <ann@example.org>\n",
                    0600);
  MailSettings settings;
  std::string why;
  ASSERT_EQ(settings.Load(why, dir / "s"), B_OK) << why;
  EXPECT_EQ(settings.User(), "ann");
  EXPECT_EQ(settings.Password(), "hunter2");
  // The host name does not contain "ann", so a match could only come from the login.
  EXPECT_EQ(settings.Url().find("ann"), std::string::npos);
  EXPECT_EQ(settings.From(), "Ann <ann@example.org>");
}

}  // namespace
