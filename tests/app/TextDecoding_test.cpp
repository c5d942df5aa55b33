// Text files opened as new notes: UTF-8 as it is; anything else decoded from
// the locale's charset when that is not UTF-8 and the bytes fit it, else as
// Windows-1252; never a row of replacement characters.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files.h"
#include "Spawn.h"
#include "app/TextDecoding.h"

namespace {

// Sets LC_ALL (and LOCPATH) for the test's duration.
struct LocaleScope {
  LocaleScope(const char* all, const std::string& path = "") {
    setenv("LC_ALL", all, 1);
    if (!path.empty()) setenv("LOCPATH", path.c_str(), 1);
  }
  ~LocaleScope() {
    unsetenv("LC_ALL");
    unsetenv("LOCPATH");
  }
};

TEST(TextDecoding, Utf8StaysAndOtherBytesBecomeWindows1252InAUtf8Locale) {
  LocaleScope scope("C.UTF-8");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii\n", "plain ascii\n"},
      {"Grüße, Zoë € 😀", "Grüße, Zoë € 😀"},
      {"caf\xe9", "café"},  // Latin-1
      {"\x93quoted\x94 \x80 5\x96"
       "6",
       "“quoted” € 5–6"},                                          // Windows-1252's own
      {"\x81\x8d\x8f\x90\x9d", "\u0081\u008d\u008f\u0090\u009d"},  // its five undefined bytes
      {"cut \xc3", "cut Ã"},                                       // a cut UTF-8 sequence
      {"\xed\xa0\x80", "í\u00a0€"},  // an encoded surrogate is not UTF-8
      {"\xc0\xaf", "À¯"},            // nor an overlong form
      {"\xff\xfe", "ÿþ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TextFileToUtf8(c.in.data(), c.in.size()), c.out);
  }
}

TEST(TextDecoding, AnAsciiLocaleFallsBackToWindows1252) {
  LocaleScope scope("C");
  std::string in = "na\xefve";
  EXPECT_EQ(TextFileToUtf8(in.data(), in.size()), "naïve");
}

TEST(TextDecoding, ALocaleOfAnotherCharsetDecodesItsOwnText) {
  // A KOI8-R locale made for the test (the system may have none installed).
  fqtest::TempFolder folder("fq-locale");
  ASSERT_FALSE(folder.Path().empty());
  const std::string dir = folder.Path();
  // localedef says 1 for warnings about a charset it still builds.
  int made =
      fqtest::Run({"localedef", "-i", "ru_RU", "-f", "KOI8-R", folder / "ru_RU.KOI8-R"}).status;
  if (made < 0 || made > 1) {
    GTEST_SKIP() << "localedef cannot make ru_RU.KOI8-R here (the locales package is missing)";
  }
  {
    LocaleScope scope("ru_RU.KOI8-R", dir);
    ASSERT_EQ(UserCharset(), "KOI8-R");
    std::string in = "\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2";  // "Привет, мир"
    EXPECT_EQ(TextFileToUtf8(in.data(), in.size()), "Привет, мир");
    std::string utf8 = "Привет";
    EXPECT_EQ(TextFileToUtf8(utf8.data(), utf8.size()), utf8);
  }
}

}  // namespace
