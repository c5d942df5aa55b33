// The encodings of the composer against their RFCs: quoted-printable
// (RFC 2045 6.7), base64 (RFC 4648 vectors), encoded-words (RFC 2047),
// address lists and folding (RFC 5322). Decoders here are independent
// readers of the rules, so a wrong encoder fails the round trip.
#include "MimeComposer.h"

#include <gtest/gtest.h>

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
            (std::vector<std::string> {"a@example.org", "c@example.org", "secret@example.org"}));
  std::string m = composer.Compose("Me <me@example.org>", 0, "<id@example.org>", "=_b");
  EXPECT_EQ(m.find("secret"), std::string::npos);
  EXPECT_EQ(m.find("Bcc"), std::string::npos);
  for (const std::string& line : Lines(m)) EXPECT_LE(line.size(), 78u) << line;
  EXPECT_NE(m.find("Subject: " + std::string(30, 'w') + "\r\n " + std::string(60, 'v')),
            std::string::npos);
}

}  // namespace
