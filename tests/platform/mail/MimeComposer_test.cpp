// The encodings of the composer against their RFCs: quoted-printable
// (RFC 2045 6.7), base64 (RFC 4648 vectors), encoded-words (RFC 2047),
// address lists and folding (RFC 5322). Decoders here are independent
// readers of the rules, so a wrong encoder fails the round trip.
#include "MimeComposer.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  out.push_back(text.substr(start));
  return out;
}

// RFC 2045 6.7 read back: "=XX" is a byte, "=" at a line end is a soft break.
std::string DecodeQp(const std::string& qp) {
  std::string out;
  std::vector<std::string> lines = Lines(qp);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    bool soft = !line.empty() && line.back() == '=';
    for (size_t k = 0; k < line.size() - (soft ? 1 : 0); ++k) {
      if (line[k] == '=') {
        out += char(std::stoi(line.substr(k + 1, 2), nullptr, 16));
        k += 2;
      } else {
        out += line[k];
      }
    }
    if (!soft && i + 1 < lines.size()) out += "\r\n";
  }
  return out;
}

TEST(MimeComposer, QuotedPrintableKeepsEveryByteWithinTheLineLimit) {
  struct Case {
    std::string input;
    std::string expected;  // empty: only the round trip and the limits
  } cases[] = {
      {"a=b", "a=3Db"},
      {"end blank \nnext", "end blank=20\r\nnext"},
      {"tab at end\t", "tab at end=09"},
      {"Grüße", "Gr=C3=BC=C3=9Fe"},
      {"crlf\r\nand lf\n", "crlf\r\nand lf\r\n"},
      {std::string(200, 'x'), ""},
      {std::string(74, 'a') + "é" + std::string(80, 'b'), ""},  // an escape at the break
      {std::string(75, ' ') + "x", ""},
      {std::string("\0\x01\xff", 3), "=00=01=FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    std::string qp = MimeComposer::QuotedPrintable(c.input);
    if (!c.expected.empty()) {
      EXPECT_EQ(qp, c.expected);
    }
    for (const std::string& line : Lines(qp)) {
      EXPECT_LE(line.size(), 76u) << line;
      // A blank at the end of a line would be lost in transit.
      if (!line.empty()) {
        EXPECT_NE(line.back(), ' ');
      }
      // An escape is never split by a soft break.
      size_t eq = line.rfind('=');
      if (eq != std::string::npos && eq + 1 < line.size()) {
        EXPECT_LE(eq + 3, line.size()) << line;
      }
    }
    std::string lf = c.input;
    std::string want;
    for (size_t i = 0; i < lf.size(); ++i) {
      if (lf[i] == '\n' && (i == 0 || lf[i - 1] != '\r')) want += '\r';
      want += lf[i];
    }
    EXPECT_EQ(DecodeQp(qp), want);
  }
}

TEST(MimeComposer, Base64FollowsRfc4648) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) EXPECT_EQ(MimeComposer::Base64(c.input), c.expected) << c.input;
  // 57 bytes make one full line of 76; one more starts a second line.
  EXPECT_EQ(MimeComposer::Base64(std::string(57, 'a')).find("\r\n"), std::string::npos);
  std::vector<std::string> two = Lines(MimeComposer::Base64(std::string(58, 'a')));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].size(), 76u);
}

std::string DecodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;  // '=', line breaks
    bits = (bits << 6) | uint32_t(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xFF);
    }
  }
  return out;
}

TEST(MimeComposer, EncodedWordsStayShortAndWhole) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "äö✓日";
  std::string encoded = MimeComposer::EncodeWords(text);
  size_t start = 0;
  std::string joined;
  while (start < encoded.size()) {
    size_t end = encoded.find(' ', start);
    if (end == std::string::npos) end = encoded.size();
    std::string word = encoded.substr(start, end - start);
    EXPECT_LE(word.size(), 75u);
    ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
    ASSERT_EQ(word.substr(word.size() - 2), "?=");
    // Each word holds whole characters: it never starts with a continuation byte.
    std::string bytes = DecodeBase64(word.substr(10, word.size() - 12));
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80);
    joined += bytes;
    start = end + 1;
  }
  EXPECT_EQ(joined, text);
  EXPECT_TRUE(MimeComposer::NeedsEncoding("=?x?="));
  EXPECT_FALSE(MimeComposer::NeedsEncoding("Flipquill Note"));
}

TEST(MimeComposer, AddressListsSplitOnlyAtTopLevelCommas) {
  struct Case {
    std::string list;
    std::vector<std::string> specs;
  } cases[] = {
      {"ann@example.org", {"ann@example.org"}},
      {"\"Doe, John\" <john@example.org>, b@example.org", {"john@example.org", "b@example.org"}},
      {"a@example.org (work, mostly)", {"a@example.org"}},
      {" , <c@example.org>,, ", {"c@example.org"}},
      {"Zoë <z@example.org>", {"z@example.org"}},
      {" ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::string> specs;
    for (const std::string& item : MimeComposer::SplitAddresses(c.list))
      specs.push_back(MimeComposer::AddressSpec(item));
    EXPECT_EQ(specs, c.specs);
  }
  // Only the display name is encoded; the address stays readable.
  EXPECT_EQ(MimeComposer::EncodeAddressList("Zoë <z@example.org>"),
            "=?UTF-8?B?Wm/Dqw==?= <z@example.org>");
}

TEST(MimeComposer, BccNeverAppearsAndRecipientsComeFromAllThree) {
  MimeComposer composer;
  composer.SetHeader("To", "a@example.org");
  composer.SetHeader("Bcc", "secret@example.org");
  composer.SetHeader("Cc", "c@example.org, a@example.org");
  composer.SetHeader("Subject", std::string(30, 'w') + " " + std::string(60, 'v'));
  EXPECT_EQ(composer.Recipients(),
            (std::vector<std::string>{"a@example.org", "c@example.org", "secret@example.org"}));
  std::string m = composer.Compose("Me <me@example.org>", 0, "<id@example.org>", "=_b");
  EXPECT_EQ(m.find("secret"), std::string::npos);
  EXPECT_EQ(m.find("Bcc"), std::string::npos);
  for (const std::string& line : Lines(m)) EXPECT_LE(line.size(), 78u) << line;
  EXPECT_NE(m.find("Subject: " + std::string(30, 'w') + "\r\n " + std::string(60, 'v')),
            std::string::npos);
}

// What Python's email package reads in the header of `message`: the
// Subject as its default policy decodes it, the defects it found, and for
// To and From each mailbox as "name|address", the name decoded by its RFC
// 2047 decoder (email.header). (Its default policy's address parser keeps
// the blank between two encoded-words of one display name, which RFC 2047
// 6.2 says to drop, so the names are read the standard way.)
std::map<std::string, std::string> PythonHeaders(const std::string& message) {
  char path[] = "/tmp/flipquill-fold-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  { std::ofstream(path, std::ios::binary) << message; }
  const std::string command =
      std::string("/usr/bin/python3 -c '") +
      "import email, email.header, email.policy, email.utils, sys\n"
      "raw = open(sys.argv[1], \"rb\").read()\n"
      "m = email.message_from_bytes(raw, policy=email.policy.default)\n"
      "d = [type(x).__name__ for x in m.defects]\n"
      "for k, v in m.items(): d += [type(x).__name__ for x in getattr(v, \"defects\", ())]\n"
      "out = {\"subject\": str(m[\"subject\"]), \"defects\": \" \".join(d)}\n"
      "c = email.message_from_bytes(raw, policy=email.policy.compat32)\n"
      "for k in (\"to\", \"from\"):\n"
      "  boxes = email.utils.getaddresses([str(c[k])])\n"
      "  out[k] = \"\\n\".join(str(email.header.make_header(email.header.decode_header(n))) +"
      " \"|\" + a for n, a in boxes)\n"
      "for k, v in out.items(): print(k, v.encode().hex())\n"
      "' " +
      path;
  std::map<std::string, std::string> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[65536];
    while (fgets(line, sizeof line, p)) {
      std::string text = line;
      size_t blank = text.find(' ');
      if (blank == std::string::npos) continue;
      std::string hex = text.substr(blank + 1);
      while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
      std::string value;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        value += char(std::stoi(hex.substr(i, 2), nullptr, 16));
      out[text.substr(0, blank)] = value;
    }
    pclose(p);
  }
  unlink(path);
  return out;
}

// Every header line within its limit (76 where it holds an encoded-word,
// 78 otherwise), counted with the field's name, and every value read back
// as it was given by an independent reader.
TEST(MimeComposer, HeaderLinesStayWithinTheLimitsAndReadBack) {
  const std::string longName = "Ana María José Gonçalves-Ødegård Ünal Şahin-Łukasiewicz Ðorđević";
  struct Case {
    std::string subject, to, from;
  } cases[] = {
      {"Flipquill Note", "ann@example.org", "Me <me@example.org>"},
      {"Grüße", "Zoë <z@example.org>", "Zoë <me@example.org>"},
      // Long enough that the first encoded word must be cut to fit after "Subject: ".
      {std::string("Notiz für die Besprechung am Donnerstag über die Änderungen"), "a@example.org",
       "Me <me@example.org>"},
      {"日本語のメモ、とても長い件名がここに続きます。折り返しが必要です。さらに続きます。",
       longName + " <ana@example.org>, Ünal <u@example.org>", longName + " <me@example.org>"},
      {std::string(200, 'x') + " ü", "\"Doe, Jöhn\" <john@example.org>, b@example.org",
       "\"" + longName + " " + longName + "\" <me@example.org>"},
      {"✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓",
       "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀 <smile@example.org>", "Me <me@example.org>"},
      {"plain ascii words that go on and on past the seventy-eight characters of a line "
       "and further still",
       "A very long plain display name that does not need any encoding at all <x@example.org>",
       "Me <me@example.org>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    MimeComposer composer;
    composer.SetHeader("To", c.to);
    composer.SetHeader("Subject", c.subject);
    composer.AddEnclosure({"application/octet-stream", "n", "x"});
    std::string m = composer.Compose(c.from, 0, "<id@example.org>", "=_b");
    std::string header = m.substr(0, m.find("\r\n\r\n"));
    for (const std::string& line : Lines(header)) {
      // A run of 200 letters has no blank to fold at: only that line may go over.
      if (line.find(std::string(100, 'x')) != std::string::npos) continue;
      bool encoded = line.find("=?") != std::string::npos;
      EXPECT_LE(line.size(), encoded ? 76u : 78u) << line;
    }
    std::map<std::string, std::string> read = PythonHeaders(m);
    ASSERT_FALSE(read.empty()) << "python3 could not read the message";
    EXPECT_EQ(read["subject"], c.subject);
    EXPECT_EQ(read["defects"], "");
    auto mailboxes = [](const std::string& list) {
      std::string out;
      for (const std::string& item : MimeComposer::SplitAddresses(list)) {
        size_t angle = item.find('<');
        std::string name = angle == std::string::npos ? std::string() : item.substr(0, angle);
        std::string plain;
        for (size_t i = 0; i < name.size(); ++i) {
          if (name[i] == '\\')
            plain += name[++i];
          else if (name[i] != '"')
            plain += name[i];
        }
        while (!plain.empty() && plain.back() == ' ') plain.pop_back();
        if (!out.empty()) out += "\n";
        out += plain + "|" + MimeComposer::AddressSpec(item);
      }
      return out;
    };
    EXPECT_EQ(read["to"], mailboxes(c.to));
    EXPECT_EQ(read["from"], mailboxes(c.from));
  }
}

}  // namespace
