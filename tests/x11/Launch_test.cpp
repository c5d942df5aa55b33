// test-label: x11
// Starting the program on a real X server: a second start hands its words and
// documents to the running program and ends; the new notes take the current
// workspace and a note moved to another desktop keeps it; SIGTERM and the
// window manager's close become quit requests that end the program cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "X11Session.h"

namespace {

using fqtest::X11Session;
using namespace std::chrono_literals;

TEST(X11Launch, SecondStartHandsOverAndNewNotesTakeTheCurrentWorkspace) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  std::string first;
  pid_t pid = s.LaunchOneNote(&first);
  ASSERT_FALSE(first.empty());

  ASSERT_TRUE(s.Xdotool({"set_desktop", "2"}));
  ASSERT_TRUE(fqtest::WaitFor(
      [&] { return s.RootProperty("_NET_CURRENT_DESKTOP").find("= 2") != std::string::npos; }));

  std::string one = s.Root() + "/doc one.txt";
  std::string two = s.Root() + "/doc two.txt";
  std::ofstream(one) << "from a file";
  std::ofstream(two) << "from a URI";
  std::string uri = "file://" + s.Root() + "/doc%20two.txt";
  pid_t second = s.Launch({"on two", uri, "--open", one});
  EXPECT_EQ(s.WaitExit(second), 0) << "the second start did not hand over and end";

  // Four notes in the running program, the three new ones on desktop 2.
  std::vector<fqtest::Note> notes;
  ASSERT_TRUE(fqtest::WaitFor([&] {
    notes = s.SavedNotes();
    return notes.size() == 4;
  })) << notes.size()
      << " notes";
  std::multiset<std::string> texts;
  for (size_t i = 1; i < notes.size(); i++) {
    texts.insert(notes[i].text);
    EXPECT_EQ(notes[i].record.Workspaces, 1u << 2) << notes[i].text;
  }
  EXPECT_EQ(texts, (std::multiset<std::string>{"on two", "from a file", "from a URI"}));
  std::string onTwo =
      s.Run({"xdotool", "search", "--onlyvisible", "--desktop", "2", "--pid", std::to_string(pid)})
          .out;
  EXPECT_EQ(std::count(onTwo.begin(), onTwo.end(), '\n'), 3) << onTwo;

  // The user moves the first note to desktop 3: the program's note follows.
  ASSERT_TRUE(s.Xdotool({"set_desktop_for_window", first, "3"}));
  EXPECT_TRUE(fqtest::WaitFor([&] {
    auto now = s.SavedNotes();
    return now.size() == 4 && now[0].record.Workspaces == 1u << 3;
  })) << "the moved note's workspaces: "
      << s.SavedNotes()[0].record.Workspaces;
}

// Waits for `count` windows of `pid` (any number: 0), one of them with its
// content's corner at (x, y), and for the window manager to make that one the active window;
// `what` names the note in the failure.
testing::AssertionResult ActiveNoteAt(X11Session& s, pid_t pid, int x, int y, size_t count,
                                      const std::string& what) {
  std::optional<std::string> note;
  if (!fqtest::WaitFor([&] {
        if (count > 0 && s.Windows(pid).size() != count) return false;
        note = s.WindowAt(pid, x, y);
        return note.has_value();
      }))
    return testing::AssertionFailure() << what << " did not appear";
  if (!fqtest::WaitFor([&] { return s.IsActive(*note); }))
    return testing::AssertionFailure()
           << what << " has no focus: " << s.RootProperty("_NET_ACTIVE_WINDOW");
  return testing::AssertionSuccess();
}

TEST(X11Launch, TheLastNoteShownTakesTheKeysWithoutAClick) {
  // Typing right after the start, before any click: the window manager gives
  // the focus to each note as it maps, so the last one shown has it.
  struct Case {
    const char* name;
    std::vector<std::pair<BRect, std::string>> saved;
    BRect last;  // the note that takes the keys
  } cases[] = {
      {"no notes file", {}, BRect(100, 100, 240, 180)},
      {"two saved notes",
       {{BRect(300, 200, 440, 280), "first"}, {BRect(500, 300, 640, 380), "second"}},
       BRect(500, 300, 640, 380)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X11Session s;
    ASSERT_TRUE(s.Start());
    s.WriteSettings();
    if (!c.saved.empty()) s.WriteNotes(c.saved);
    pid_t pid = s.Launch();
    size_t count = std::max<size_t>(1, c.saved.size());
    ASSERT_TRUE(ActiveNoteAt(s, pid, int(c.last.left), int(c.last.top), count, "the last note"));

    ASSERT_TRUE(s.Xdotool({"type", "--delay", "30", "typed"}));
    std::vector<fqtest::Note> notes;
    EXPECT_TRUE(fqtest::WaitFor([&] {
      notes = s.SavedNotes();
      return notes.size() == count && notes.back().text.find("typed") != std::string::npos;
    })) << "the keys did not reach the last note";
    if (c.saved.size() == 2 && notes.size() == 2) {
      EXPECT_EQ(notes.front().text, "first");
    }
  }
}

TEST(X11Launch, ANoteMadeFromTheMenuTakesTheKeys) {
  // After input the window manager weighs the new note's user time against
  // the user's last input: the note made by the menu's key still gets them.
  X11Session s;
  ASSERT_TRUE(s.Start());
  std::string first;
  pid_t pid = s.LaunchOneNote(&first);
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(s.Xdotool({"mousemove", "170", "140", "click", "1", "click", "3"}));
  ASSERT_TRUE(fqtest::WaitFor(
      [&] { return s.WindowOfType(pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU").has_value(); }));
  // About, Create child.
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "60", "Home", "Down", "Return"}));
  // At the cascade's next place.
  ASSERT_TRUE(ActiveNoteAt(s, pid, 120, 120, 0, "the new note"));
  ASSERT_TRUE(s.Xdotool({"type", "--delay", "30", "child"}));
  std::vector<fqtest::Note> notes;
  EXPECT_TRUE(fqtest::WaitFor([&] {
    notes = s.SavedNotes();
    return notes.size() == 2 && notes.back().text == "child" && notes.front().text.empty();
  })) << "the keys did not reach the new note";
}

TEST(X11Launch, SigtermAndTheCloseButtonAreQuitRequests) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  std::string settings = s.SettingsFolder() + "/Flipquill_settings";
  std::string socket = s.RuntimeFolder() + "/application_x-vnd.Flipquill.launch";

  std::string id;
  pid_t pid = s.LaunchOneNote(&id);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(access(socket.c_str(), F_OK), 0) << "the first start does not listen";
  // The program writes its settings on the way out of a quit request; remove
  // them to see that happen.
  ASSERT_EQ(unlink(settings.c_str()), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(s.WaitExit(pid), 0);
  EXPECT_EQ(access(settings.c_str(), F_OK), 0) << "SIGTERM did not end in a quit";
  EXPECT_NE(access(socket.c_str(), F_OK), 0) << "the launch socket was left behind";

  // The window manager's close (WM_DELETE_WINDOW) on the last note ends the
  // program the same way.
  pid = s.LaunchOneNote(&id);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(unlink(settings.c_str()), 0);
  ASSERT_TRUE(s.Xdotool({"windowactivate", "--sync", id, "key", "alt+F4"}));
  EXPECT_EQ(s.WaitExit(pid), 0);
  EXPECT_EQ(access(settings.c_str(), F_OK), 0);
}

}  // namespace

// A second start reads its command line before it hands anything over: an
// unknown option ends it with status 2 and reaches nothing; "--" lets a note
// start with "-"; a file that cannot be opened is named on standard error and
// in an alert of the running program, and the start fails when nothing could
// be opened. The desktop entry's "--open %F" without files changes nothing.
TEST(X11Launch, ASecondStartChecksItsCommandLineFirst) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  std::string first;
  pid_t pid = s.LaunchOneNote(&first);
  ASSERT_FALSE(first.empty());
  const std::string binary = FLIPQUILL_BINARY;
  auto run = [&](const std::string& args) {
    return s.Shell("'" + binary + "' " + args + " 2>&1; echo \"status=$?\"");
  };

  fqtest::RunResult bad = run("--foo");
  EXPECT_NE(bad.out.find("unknown option '--foo'"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("status=2"), std::string::npos) << bad.out;
  EXPECT_NE(run("'a note' -x").out.find("status=2"), std::string::npos);
  EXPECT_NE(run("--open").out.find("status=0"), std::string::npos);

  fqtest::RunResult dashed = run("-- --foo -x");
  EXPECT_NE(dashed.out.find("status=0"), std::string::npos) << dashed.out;
  std::vector<fqtest::Note> notes;
  ASSERT_TRUE(fqtest::WaitFor([&] {
    notes = s.SavedNotes();
    return notes.size() == 3;
  })) << notes.size()
      << " notes";
  EXPECT_EQ(notes[1].text, "--foo");
  EXPECT_EQ(notes[2].text, "-x");

  std::string missing = s.Root() + "/missing.txt";
  fqtest::RunResult none = run("--open '" + missing + "'");
  EXPECT_NE(none.out.find("'" + missing + "': " + std::strerror(ENOENT)), std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("status=1"), std::string::npos) << none.out;
  std::string present = s.Root() + "/present.txt";
  std::ofstream(present) << "present";
  fqtest::RunResult some = run("--open '" + missing + "' '" + present + "'");
  EXPECT_NE(some.out.find("status=0"), std::string::npos) << some.out;
  EXPECT_NE(some.out.find(missing), std::string::npos) << some.out;
  EXPECT_TRUE(fqtest::WaitFor([&] {
    notes = s.SavedNotes();
    return notes.size() == 4 && notes[3].text == "present";
  })) << notes.size()
      << " notes";
  // The running program says so on the screen, in an alert of its own.
  EXPECT_TRUE(fqtest::WaitFor([&] {
    std::string found = s.Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid),
                               "--name", "^Open$"})
                            .out;
    return !found.empty();
  })) << "no alert";
}
