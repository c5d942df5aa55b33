// test-label: x11
// The window-manager matrix: the same user checks under each window manager
// that install-deps installs (openbox, xfwm4, metacity, i3, icewm), each
// check on its own Xvfb:
//   maps      the note is on the screen and managed, for four start orders:
//             the window manager ready before the program starts ("before"),
//             both started at the same moment ("0"), the window manager
//             started 10 ms after the program ("+10ms") and 1 s after it
//             ("+1s"); "before" also needs the note at its stored frame;
//   move      the top border moves the note by exactly the drag;
//   resize    the bottom-right corner resizes it by exactly the drag;
//   menu      the context menu opens at the pointer and closes on Escape
//             and on a click outside it;
//   typing    keys reach the note once it is shown, and after a click;
//   restarts  five quit/start cycles leave the note where it was.
// Every check writes its cell ("pass", "FAIL", "not installed") to
// build/desktops/<wm>.<check>, and scripts/test-desktops.sh prints the table
// (docs/DESKTOPS.md). A window manager that is not installed is skipped.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "X11Session.h"

namespace fqtest {
namespace {

constexpr int kBorder = 5;  // the toolkit's border around a note
// The stored note: content (300, 200) to (500, 320), 201 x 121 pixels.
const BRect kFrame(300, 200, 500, 320);
constexpr int kWidth = 201, kHeight = 121;

struct WindowManager {
  const char* name;
  std::vector<std::string> argv;  // {config} is replaced by a config file's path
  const char* config = nullptr;   // the contents of that file
};

// How each one starts on a bare Xvfb: xfwm4 and metacity get a D-Bus session
// bus of their own (their settings go through it) and xfwm4 no compositor;
// i3 a configuration without a bar and without focus following the mouse.
const std::vector<WindowManager>& WindowManagers() {
  static const std::vector<WindowManager> list = {
      {"openbox", {"openbox", "--sm-disable"}},
      {"xfwm4", {"dbus-run-session", "--", "xfwm4", "--compositor=off"}},
      {"metacity", {"dbus-run-session", "--", "metacity"}},
      {"i3",
       {"i3", "-c", "{config}"},
       "# i3 config file (v4)\n"
       "font pango:DejaVu Sans 8\n"
       "focus_follows_mouse no\n"},
      {"icewm", {"icewm"}},
  };
  return list;
}

bool Installed(const std::string& program) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Where the cells of the table go: beside the program, in desktops/.
std::string CellFile(const std::string& wm, const std::string& check) {
  std::filesystem::path folder = std::filesystem::path(FLIPQUILL_BINARY).parent_path() / "desktops";
  std::filesystem::create_directories(folder);
  return (folder / (wm + "." + check)).string();
}

void WriteCell(const std::string& wm, const std::string& check, const std::string& value) {
  std::ofstream(CellFile(wm, check)) << value << "\n";
}

// One check's desktop: the window manager `fWmName` on the session's server.
class DesktopSession : public testing::Test {
 protected:
  explicit DesktopSession(std::string wm) : fWmName(std::move(wm)) {}

  const WindowManager& Wm() const {
    for (const WindowManager& wm : WindowManagers())
      if (wm.name == fWmName) return wm;
    return WindowManagers().front();
  }

  // Skips (and says so in the table) when the window manager is missing.
  bool Available(const std::string& check) {
    const std::string& program = Wm().argv[0] == "dbus-run-session" ? Wm().argv[2] : Wm().argv[0];
    if (Installed(program)) {
      fPending.push_back(check);
      return true;
    }
    WriteCell(Wm().name, check, "not installed");
    return false;
  }

  void StartWm() {
    std::vector<std::string> argv = Wm().argv;
    for (std::string& arg : argv) {
      if (arg != "{config}") continue;
      arg = s.Root() + "/" + Wm().name + ".conf";
      std::ofstream(arg) << Wm().config;
    }
    s.StartWindowManager(argv);
  }

  // The session with the window manager ready and the program started with
  // the stored note; the note's window id (empty when it never showed).
  std::string StartAll() {
    if (!s.StartServer() || !(StartWm(), s.WaitForWindowManager(20s))) return "";
    Prepare();
    fProgram = s.Launch();
    std::string id = WaitForNote();
    // Settled where it belongs before any input (a window manager may put
    // it elsewhere first; the maps check reports that).
    if (!id.empty()) WaitFor([&] { return AtFrame(id, 300, 200, kWidth, kHeight); });
    return id;
  }

  void Prepare() {
    s.WriteSettings();
    s.WriteNotes({{kFrame, ""}});
  }

  // The note on the screen and managed by the window manager.
  std::string WaitForNote(std::chrono::milliseconds deadline = 10s) {
    std::string id;
    WaitFor(
        [&] {
          auto windows = s.Windows(fProgram);
          if (windows.size() != 1) return false;
          id = windows.front();
          return s.Property(id, "WM_STATE").find("Normal") != std::string::npos;
        },
        deadline);
    return id;
  }

  testing::AssertionResult AtFrame(const std::string& id, int x, int y, int width, int height) {
    Geometry g = s.GeometryOf(id);
    if (g.x + kBorder == x && g.y + kBorder == y && g.width - 2 * kBorder == width &&
        g.height - 2 * kBorder == height)
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "content at " << g.x + kBorder << "," << g.y + kBorder << " size "
           << g.width - 2 * kBorder << "x" << g.height - 2 * kBorder << ", wanted " << x << "," << y
           << " size " << width << "x" << height;
  }

  // Failures (and skips) recorded so far in this test.
  static int Parts() {
    return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // Writes the check's cell: a failure since `since` (a Parts() value) fails it.
  void Record(const std::string& check, int since) {
    WriteCell(Wm().name, check, Parts() != since ? "FAIL" : "pass");
    fPending.erase(std::remove(fPending.begin(), fPending.end(), check), fPending.end());
  }

  // The cells of a check that stopped early (a fatal failure) say FAIL.
  void TearDown() override {
    for (const std::string& check : fPending) WriteCell(Wm().name, check, "FAIL");
  }

  std::vector<std::string> fPending;  // cells this test writes, not written yet

  std::string fWmName;
  X11Session s;
  pid_t fProgram = -1;
};

class Desktop : public DesktopSession, public testing::WithParamInterface<std::string> {
 protected:
  Desktop() : DesktopSession(GetParam()) {}
};

// The start orders: the window manager's start relative to the program's.
enum class Order { Before, Together, After10ms, After1s };

struct MapCase {
  Order order;
  const char* cell;
  friend void PrintTo(const MapCase& c, std::ostream* out) { *out << c.cell; }
};

const MapCase kMapCases[] = {
    {Order::Before, "maps-before"},
    {Order::Together, "maps-0"},
    {Order::After10ms, "maps-10ms"},
    {Order::After1s, "maps-1s"},
};

class DesktopMaps : public DesktopSession,
                    public testing::WithParamInterface<std::tuple<std::string, MapCase>> {
 protected:
  DesktopMaps() : DesktopSession(std::get<0>(GetParam())) {}
};

TEST_P(DesktopMaps, TheNoteIsOnTheScreenWhateverTheStartOrder) {
  const MapCase& c = std::get<1>(GetParam());
  if (!Available(c.cell)) GTEST_SKIP() << fWmName << " is not installed";
  ASSERT_TRUE(s.StartServer());
  Prepare();
  switch (c.order) {
    case Order::Before:
      StartWm();
      ASSERT_TRUE(s.WaitForWindowManager(20s));
      fProgram = s.Launch();
      break;
    case Order::Together:
      StartWm();
      fProgram = s.Launch();
      break;
    case Order::After10ms:
      fProgram = s.Launch();
      std::this_thread::sleep_for(10ms);  // the start order under test
      StartWm();
      break;
    case Order::After1s:
      fProgram = s.Launch();
      std::this_thread::sleep_for(1s);  // the start order under test
      StartWm();
      break;
  }
  std::string id = WaitForNote(20s);
  EXPECT_FALSE(id.empty()) << "the note is not on the screen, managed";
  if (!id.empty() && c.order == Order::Before) {
    EXPECT_TRUE(WaitFor([&] { return AtFrame(id, 300, 200, kWidth, kHeight); }))
        << AtFrame(id, 300, 200, kWidth, kHeight);
  }
  Record(c.cell, 0);
}

TEST_P(Desktop, BordersMoveAndResizeExactly) {
  if (!Available("move") || !Available("resize")) GTEST_SKIP() << GetParam() << " is not installed";
  std::string id = StartAll();
  int since = Parts();
  ASSERT_FALSE(id.empty()) << "the note did not appear";
  // Where the pointer rests between drags: not on the note.
  ASSERT_TRUE(s.Xdotool({"mousemove", "900", "600"}));

  // The top border (the move handle) by (+60, +40).
  ASSERT_TRUE(s.Drag(400, 200 - 3, 460, 237));
  EXPECT_TRUE(WaitFor([&] { return AtFrame(id, 360, 240, kWidth, kHeight); }))
      << AtFrame(id, 360, 240, kWidth, kHeight);
  Record("move", since);
  since = Parts();

  // The bottom-right corner by (+50, +30); the top-left corner stays.
  int cornerX = 360 + kWidth + kBorder - 2, cornerY = 240 + kHeight + kBorder - 2;
  ASSERT_TRUE(s.Drag(cornerX, cornerY, cornerX + 50, cornerY + 30));
  EXPECT_TRUE(WaitFor([&] { return AtFrame(id, 360, 240, kWidth + 50, kHeight + 30); }))
      << AtFrame(id, 360, 240, kWidth + 50, kHeight + 30);
  Record("resize", since);
}

TEST_P(Desktop, ContextMenuOpensAtThePointerAndCloses) {
  if (!Available("menu")) GTEST_SKIP() << GetParam() << " is not installed";
  std::string id = StartAll();
  ASSERT_FALSE(id.empty()) << "the note did not appear";
  auto menu = [&] { return s.WindowOfType(fProgram, "_NET_WM_WINDOW_TYPE_POPUP_MENU"); };
  for (const char* close : {"escape", "click-outside"}) {
    SCOPED_TRACE(close);
    ASSERT_TRUE(s.Xdotool({"mousemove", "380", "250", "click", "3"}));
    std::optional<std::string> shown;
    ASSERT_TRUE(WaitFor([&] { return (shown = menu()).has_value(); })) << "no context menu";
    // The pointer just inside the menu's top-left corner.
    Geometry g = s.GeometryOf(*shown);
    EXPECT_TRUE(g.x <= 380 && 380 - g.x <= 2 && g.y <= 250 && 250 - g.y <= 2)
        << "menu at " << g.x << "," << g.y << ", the pointer at 380,250";
    if (std::string(close) == "escape") {
      ASSERT_TRUE(s.Xdotool({"key", "Escape"}));
    } else {
      ASSERT_TRUE(s.Xdotool({"mousemove", "900", "650", "click", "1"}));
    }
    EXPECT_TRUE(WaitFor([&] { return !menu().has_value(); })) << "the menu stayed open";
  }
  Record("menu", 0);
}

TEST_P(Desktop, KeysReachTheNoteOnceShownAndAfterAClick) {
  if (!Available("typing")) GTEST_SKIP() << GetParam() << " is not installed";
  std::string id = StartAll();
  ASSERT_FALSE(id.empty()) << "the note did not appear";
  // No click first: the window manager gave the new note the focus.
  ASSERT_TRUE(s.Xdotool({"type", "--delay", "20", "shown"}));
  EXPECT_TRUE(WaitFor([&] { return s.SavedText() == "shown"; })) << s.SavedText();
  // A click below the text puts the caret at its end.
  ASSERT_TRUE(s.Xdotool({"mousemove", "900", "650", "click", "1"}));
  ASSERT_TRUE(s.Xdotool({"mousemove", "480", "300", "click", "1"}));
  ASSERT_TRUE(s.Xdotool({"type", "--delay", "20", " clicked"}));
  EXPECT_TRUE(WaitFor([&] { return s.SavedText().find("clicked") != std::string::npos; }))
      << s.SavedText();
  Record("typing", 0);
}

TEST_P(Desktop, FiveQuitStartCyclesKeepTheNoteWhereItWas) {
  if (!Available("restarts")) GTEST_SKIP() << GetParam() << " is not installed";
  std::string id = StartAll();
  ASSERT_FALSE(id.empty()) << "the note did not appear";
  for (int cycle = 1; cycle <= 5; cycle++) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_TRUE(WaitFor([&] { return AtFrame(id, 300, 200, kWidth, kHeight); }))
        << AtFrame(id, 300, 200, kWidth, kHeight);
    // A key makes the next autosave write the note as the program sees it
    // now, frame included; then the program is asked to quit.
    std::string text = s.SavedText() == "<no single note>" ? "" : s.SavedText();
    ASSERT_TRUE(s.Xdotool({"mousemove", "480", "300", "click", "1"}));
    ASSERT_TRUE(s.Xdotool({"type", std::to_string(cycle)}));
    ASSERT_TRUE(WaitFor([&] { return s.SavedText() == text + std::to_string(cycle); }))
        << s.SavedText();
    auto saved = s.SavedNotes().front().record.Frame;
    EXPECT_EQ(saved, kFrame) << saved.left << "," << saved.top << "," << saved.right << ","
                             << saved.bottom;
    kill(fProgram, SIGTERM);
    ASSERT_EQ(s.WaitExit(fProgram), 0);
    fProgram = s.Launch();
    id = WaitForNote();
    ASSERT_FALSE(id.empty()) << "the note did not come back";
  }
  EXPECT_TRUE(WaitFor([&] { return AtFrame(id, 300, 200, kWidth, kHeight); }))
      << AtFrame(id, 300, 200, kWidth, kHeight);
  Record("restarts", 0);
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const WindowManager& wm : WindowManagers()) names.push_back(wm.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, Desktop, testing::ValuesIn(Names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });
INSTANTIATE_TEST_SUITE_P(WindowManagers, DesktopMaps,
                         testing::Combine(testing::ValuesIn(Names()), testing::ValuesIn(kMapCases)),
                         [](const testing::TestParamInfo<std::tuple<std::string, MapCase>>& info) {
                           std::string cell = std::get<1>(info.param).cell;
                           std::replace(cell.begin(), cell.end(), '-', '_');
                           return std::get<0>(info.param) + "_" + cell;
                         });

}  // namespace
}  // namespace fqtest
