// test-label: x11
// The program follows the screen's resolution setting on a real X server:
// the Xft.dpi resource that xrdb writes into the root window's
// RESOURCE_MANAGER. Set to 192 while the program runs, the next context menu
// is twice as large as at 96 dpi; a start with it already set opens notes
// twice as large as 96-dpi ones.
#include <gtest/gtest.h>

#include <cmath>

#include "X11Session.h"

namespace {

using fqtest::Geometry;
using fqtest::X11Session;

// The first cascaded note's content, at 96 dpi: (100, 100) and 141 x 81.
constexpr int kLeft = 100, kTop = 100;

// Opens the context menu inside the note, measures it and closes it again.
Geometry MenuSize(X11Session& s, pid_t pid) {
  Geometry size;
  EXPECT_TRUE(s.Xdotool(
      {"mousemove", std::to_string(kLeft + 40), std::to_string(kTop + 30), "click", "3"}));
  auto menu = [&] { return s.WindowOfType(pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU"); };
  EXPECT_TRUE(fqtest::WaitFor([&] { return menu().has_value(); })) << "no context menu";
  if (auto id = menu()) size = s.GeometryOf(*id);
  EXPECT_TRUE(s.Xdotool({"key", "Escape"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return !menu().has_value(); })) << "the menu stayed open";
  return size;
}

bool SetDpi(X11Session& s, int dpi) {
  return s.Shell("echo 'Xft.dpi: " + std::to_string(dpi) + "' | xrdb -merge").status == 0;
}

TEST(X11Scale, TheContextMenuDoublesWhenXftDpiIsSetTo192) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  if (s.Run({"xrdb", "-version"}).status < 0) GTEST_SKIP() << "xrdb is not installed";
  std::string id;
  pid_t pid = s.LaunchOneNote(&id);
  ASSERT_FALSE(id.empty());
  Geometry normal = MenuSize(s, pid);
  ASSERT_GT(normal.width, 50);

  // The resource changes while the program runs: the next menu follows.
  ASSERT_TRUE(SetDpi(s, 192));
  Geometry doubled;
  EXPECT_TRUE(fqtest::WaitFor([&] {
    doubled = MenuSize(s, pid);
    return std::abs(doubled.width - 2 * normal.width) <= 4;
  })) << normal.width
      << " x " << normal.height << " at 96 dpi, " << doubled.width << " x " << doubled.height
      << " at 192";
  EXPECT_NEAR(doubled.height, 2 * normal.height, 4);
  // The note keeps its frame (stored frames are screen pixels) and the
  // 5-pixel border it was made with.
  Geometry note = s.GeometryOf(id);
  EXPECT_EQ(note.width, 141 + 2 * 5);
  EXPECT_EQ(note.height, 81 + 2 * 5);
}

TEST(X11Scale, AStartAt192DpiMakesItsNotesTwiceAsLarge) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  if (s.Run({"xrdb", "-version"}).status < 0) GTEST_SKIP() << "xrdb is not installed";
  ASSERT_TRUE(SetDpi(s, 192));
  // No settings yet: notes are placed at random, and the note of a word on
  // the command line is measured before any window exists.
  pid_t pid = s.Launch({"word"});
  std::vector<std::string> notes;
  EXPECT_TRUE(fqtest::WaitFor([&] {
    notes = s.Windows(pid);
    if (notes.empty()) return false;
    for (const std::string& id : notes)
      if (!s.GeometryOf(id).viewable) return false;
    return true;
  })) << "the notes did not appear";
  ASSERT_FALSE(notes.empty());
  for (const std::string& id : notes) {
    // 140 x 80 at 96 dpi (141 x 81 pixels of content), twice that at 192,
    // in a border twice as wide (10 pixels), so that it is as easy to grab.
    Geometry note = s.GeometryOf(id);
    EXPECT_EQ(note.width, 281 + 2 * 10) << id;
    EXPECT_EQ(note.height, 161 + 2 * 10) << id;
  }
}

}  // namespace
