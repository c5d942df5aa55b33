// test-label: x11
// The end of a desktop session, which the user did not choose in the
// program: a logout or shutdown (SIGTERM), a closed terminal or session
// (SIGHUP) and the X server going away. Each writes the notes before the
// program ends, so a line typed after the last autosave is in the notes file
// for the next start. Autosave is off here: only the end can have written it.
#include <gtest/gtest.h>
#include <signal.h>

#include "X11Session.h"

namespace fqtest {
namespace {

struct End {
  const char* name;
  int signal;  // 0: the X server goes away
  int exitCode;
};

void PrintTo(const End& e, std::ostream* out) { *out << e.name; }

class SessionEnd : public ::testing::TestWithParam<End> {};

TEST_P(SessionEnd, WritesTheLineTypedSinceTheLastSave) {
  const End& end = GetParam();
  X11Session x;
  ASSERT_TRUE(x.Start());
  x.WriteSettings(0);  // cascade: the first note at (100, 100, 240, 180); no autosave
  const std::string line = "typed just before the end";

  pid_t program = x.Launch();
  ASSERT_TRUE(WaitFor([&] { return x.Windows(program).size() == 1; })) << "no note window";
  ASSERT_TRUE(WaitFor([&] { return x.Pixel(230, 160) == "#FAFA00"; })) << "the note is not drawn";
  ASSERT_TRUE(x.Xdotool({"mousemove", "170", "140", "click", "1"}));
  ASSERT_TRUE(x.Xdotool({"type", "--delay", "10", line}));
  // The colour shortcut comes after the typing in the note's queue: once the
  // colour shows, the line is in the note.
  ASSERT_TRUE(x.Xdotool({"key", "ctrl+e"}));
  ASSERT_TRUE(WaitFor([&] { return x.Pixel(230, 160) == "#FA00FA"; }))
      << "the shortcut did nothing";
  EXPECT_TRUE(x.SavedNotes().empty()) << "something saved the notes before the end";

  if (end.signal != 0)
    kill(program, end.signal);
  else
    x.KillServer();
  EXPECT_EQ(x.WaitExit(program, 20s), end.exitCode);
  auto notes = x.SavedNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, line);
  EXPECT_EQ(notes[0].record.BackColor, (rgb_color{250, 0, 250, 0}));
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEnd,
                         ::testing::Values(End{"SIGTERM", SIGTERM, 0}, End{"SIGHUP", SIGHUP, 0},
                                           End{"XServerGone", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fqtest
