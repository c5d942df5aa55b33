// test-label: x11
// Fast typing into a long paragraph: 2,000 keys sent by xdotool at about 300
// a second into one 40 KB paragraph all reach the note, in order, and the
// next autosave writes them. How fast they are handled is bench/typing.sh's
// business; this test only waits for them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "X11Session.h"

namespace fqtest {
namespace {

TEST(Typing, TwoThousandFastKeysInALongParagraphAreAllSavedInOrder) {
  X11Session x;
  ASSERT_TRUE(x.Start());
  x.WriteSettings();  // autosave every second
  // Lower-case words, no digits: the typed digits are found by where they
  // start.
  std::string paragraph;
  std::mt19937 random(11);
  static const char* const kWords[] = {"note", "milk", "call", "remember", "the", "office"};
  while (paragraph.size() < 40000) {
    paragraph += kWords[random() % 6];
    paragraph += ' ';
  }
  x.WriteNotes({{BRect(100, 100, 500, 400), paragraph}});
  std::string typed;
  for (int i = 0; i < 2000; i++) typed += char('0' + random() % 10);

  pid_t pid = x.Launch();
  ASSERT_TRUE(WaitFor([&] { return x.Windows(pid).size() == 1; }, 30s)) << "no note window";
  std::string note = x.Windows(pid)[0];
  Geometry g = x.GeometryOf(note);
  ASSERT_TRUE(x.ClickToFocus(note, g.x + g.width / 2, g.y + g.height / 2));
  RunResult sent = x.Run({"xdotool", "type", "--delay", "3", typed}, 120s);
  ASSERT_EQ(sent.status, 0) << "xdotool failed: " << sent.out;

  // Every key, in order, at the caret placed by the click.
  std::string saved;
  bool complete = WaitFor(
      [&] {
        auto notes = x.SavedNotes();
        if (notes.size() != 1) return false;
        saved = notes[0].text;
        return saved.size() >= paragraph.size() + typed.size();
      },
      120s);
  ASSERT_TRUE(complete) << "autosave wrote "
                        << saved.size() - std::min(saved.size(), paragraph.size()) << " of "
                        << typed.size() << " typed characters";
  size_t at = saved.find_first_of("0123456789");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(saved.substr(0, at), paragraph.substr(0, at));
  EXPECT_EQ(saved.substr(at, typed.size()), typed);
  EXPECT_EQ(saved.substr(at + typed.size()), paragraph.substr(at));
}

}  // namespace
}  // namespace fqtest
