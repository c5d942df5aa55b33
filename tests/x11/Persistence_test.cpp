// test-label: x11
// The real program on a real X server: type a line with a non-ASCII
// character, let autosave write it, kill the process without warning, start
// again, and the line is back.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "X11Session.h"

namespace fqtest {
namespace {

TEST(Persistence, ALineTypedAndAutosavedSurvivesAKill) {
  X11Session x;
  ASSERT_TRUE(x.Start());
  x.WriteSettings();  // cascade: the first note at (100, 100, 240, 180); autosave every second
  const std::string notesFile = x.SettingsFolder() + "/" + FILENAME_CHILD;
  const std::string line = "Grüße, Zoë";

  // The keymap holds the line's letters before anything types: xdotool maps a
  // letter missing from it onto a spare key just for that key press and
  // restores the map right after, and a client that reads the map after the
  // restore gets no letter for that press (Xlib fetches the keymap anew once
  // told that it changed, and gets the one that stands by then).
  ASSERT_EQ(x.Run({"xmodmap", "-display", x.DisplayName(), "-e", "keycode any = udiaeresis", "-e",
                   "keycode any = ssharp", "-e", "keycode any = ediaeresis"})
                .status,
            0);
  pid_t first = x.Launch();
  ASSERT_TRUE(WaitFor([&] { return x.Windows(first).size() == 1; })) << "no note window";
  ASSERT_TRUE(x.Xdotool({"mousemove", "170", "140", "click", "1"}));
  ASSERT_TRUE(x.Xdotool({"type", "--delay", "20", line}));
  ASSERT_TRUE(WaitFor([&] {
    auto notes = x.SavedNotes();
    return notes.size() == 1 && notes[0].text == line;
  })) << "autosave never wrote the typed line";
  kill(first, SIGKILL);
  ASSERT_EQ(x.WaitExit(first), 128 + SIGKILL);

  // The kill left the whole file. The next start reopens the note: its next
  // autosave writes the line again from the window (a start without the
  // note would write one empty note instead).
  auto before = std::filesystem::last_write_time(notesFile);
  pid_t second = x.Launch();
  ASSERT_TRUE(WaitFor([&] { return x.Windows(second).size() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::last_write_time(notesFile) != before; }))
      << "no autosave after the restart";
  auto notes = x.SavedNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, line);
}

}  // namespace
}  // namespace fqtest
