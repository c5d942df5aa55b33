// test-label: x11
// The desktop opens a received note file with Flipquill: the real program on
// a real X server registers the note type at its first start, and xdg-open
// on a note file (as a file manager's double click does) brings the note up
// in the running program, with its frame and text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "X11Session.h"
#include "notes/Palette.h"
#include "notes/SingleNoteFile.h"

namespace {

using fqtest::X11Session;

// The children of `parent` still there (running, or ended and not reaped).
int ChildrenOf(pid_t parent) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close != std::string::npos &&
        std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      count++;
  }
  return count;
}

F2Qstruct ReceivedRecord() { return fqtest::Record(BRect(420, 260, 680, 410), 3, 16); }

TEST(X11OpenWith, XdgOpenOnANoteFileShowsTheNoteInTheRunningProgram) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  s.WriteSettings();
  pid_t pid = s.Launch();
  ASSERT_TRUE(fqtest::WaitFor([&] { return s.Windows(pid).size() == 1; })) << "no first note";

  // What the file manager sees: our type, and us as its handler.
  std::string file = s.Root() + "/Lunch.flipquill";
  std::ofstream(file, std::ios::binary)
      << BuildSingleNote(ReceivedRecord(), "Lunch on Friday?\nBring the slides.");
  // The type is registered once the note is on screen.
  ASSERT_TRUE(fqtest::WaitFor([&] {
    return s.Run({"xdg-mime", "query", "default", "message/Flipquill"}).out ==
           "x-vnd.Flipquill.desktop\n";
  })) << "no default handler";
  // Every tool the registration started has been waited for: no zombies.
  EXPECT_TRUE(fqtest::WaitFor([&] { return ChildrenOf(pid) == 0; })) << ChildrenOf(pid);
  EXPECT_EQ(s.Run({"xdg-mime", "query", "filetype", file}).out, "message/Flipquill\n");

  // The second start that xdg-open makes hands the file over and ends.
  fqtest::RunResult opened = s.Run({"xdg-open", file}, std::chrono::seconds(20));
  EXPECT_EQ(opened.status, 0) << opened.out;
  std::vector<fqtest::Note> notes;
  ASSERT_TRUE(fqtest::WaitFor([&] {
    notes = s.SavedNotes();
    return notes.size() == 2;
  })) << notes.size()
      << " notes saved";
  EXPECT_EQ(notes[1].text, "Lunch on Friday?\nBring the slides.");
  EXPECT_EQ(notes[1].record.Frame, ReceivedRecord().Frame);
  EXPECT_EQ(notes[1].record.BackColor, Tab_Palette[3].BackColor);
  EXPECT_EQ(s.Windows(pid).size(), 2u);
}

}  // namespace
