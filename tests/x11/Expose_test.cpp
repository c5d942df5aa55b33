// test-label: x11
// A note that another program's window covered shows the same pixels again
// once uncovered. A small note keeps no copy of its pixels on the display
// side (its window presents them again for the expose); a large one keeps
// its shadow buffer and MIT-SHM image. Both must come back exactly, text
// included, and not as the X window's grey background.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "X11Session.h"

namespace {

using fqtest::X11Session;
using namespace std::chrono_literals;

// A digest of the screen's pixels in a rectangle.
std::string RegionDigest(X11Session& s, int x, int y, int width, int height) {
  return s
      .Shell("xwd -root -silent | convert xwd:- -crop " + std::to_string(width) + "x" +
             std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
             " rgb:- | md5sum")
      .out;
}

TEST(X11Expose, ACoveredNoteShowsItsPixelsAgain) {
  struct Case {
    const char* name;
    BRect frame;  // 141 x 81 pixels: no MIT-SHM; 321 x 241: a segment of its own
  } cases[] = {
      {"small note", BRect(100, 100, 240, 180)},
      {"large note", BRect(100, 100, 420, 340)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X11Session s;
    ASSERT_TRUE(s.Start());
    // Three lines; the caret blinks after the last, outside the compared rows.
    s.WriteSettings();
    s.WriteNotes({{c.frame, "Milk and eggs\nCall Anna\nRent"}});
    s.Launch();
    int left = int(c.frame.left), top = int(c.frame.top), width = int(c.frame.Width()) + 1;
    std::string yellow = "#FAFA00";
    ASSERT_TRUE(fqtest::WaitFor([&] { return s.Pixel(left + width - 10, top + 60) == yellow; }))
        << "the note did not appear";

    // The first two lines of text and the background beside them, once
    // they stopped changing.
    std::string before;
    ASSERT_TRUE(fqtest::WaitFor([&] {
      std::string now = RegionDigest(s, left, top, width, 30);
      bool same = now == before;
      before = now;
      return same;
    }));

    std::string cover = s.Shell("xlogo -geometry 600x450+40+40 >/dev/null 2>&1 & echo $!").out;
    pid_t logo = pid_t(std::atoi(cover.c_str()));
    ASSERT_GT(logo, 0);
    EXPECT_TRUE(fqtest::WaitFor([&] { return s.Pixel(left + width - 10, top + 60) != yellow; }))
        << "the other window did not cover the note";
    kill(logo, SIGTERM);

    std::string after;
    EXPECT_TRUE(fqtest::WaitFor([&] {
      after = RegionDigest(s, left, top, width, 30);
      return after == before;
    })) << "the uncovered note shows other pixels; below the text: "
        << s.Pixel(left + width - 10, top + 60);
    EXPECT_EQ(s.Pixel(left + width - 10, top + 60), yellow);
  }
}

}  // namespace
