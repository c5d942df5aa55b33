// test-label: x11
// The program on a real X server (Xvfb + openbox): a note maps at the frame
// it asks for with the properties desktop tools read, and its pixels arrive
// (MIT-SHM and plain images); its toolkit border moves and resizes it and the
// program sees the new frame; typed text (dead keys, non-ASCII) arrives
// whole; the clipboard and PRIMARY work with another program both ways; the
// secondary button opens the context menu, whose grab ends when it closes.
//
// What the program holds is read back from its notes file, which the
// session's settings autosave every second.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "X11Session.h"
#include "notes/Palette.h"
#include "window/Child.h"

namespace {

using fqtest::Note;
using fqtest::X11Session;
using namespace std::chrono_literals;

// The first cascaded note: frame (100, 100, 240, 180), 141 x 81 pixels of
// content inside the toolkit's 5-pixel border.
constexpr int kLeft = 100, kTop = 100, kBorder = 5;
constexpr int kWidth = 141, kHeight = 81;

std::string Hex(rgb_color c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.red, c.green, c.blue);
  return text;
}

bool FrameIs(const Note& note, BRect frame) { return note.record.Frame == frame; }

// Starts the program with the session's settings and returns its one note.
std::string StartWithOneNote(X11Session& s, pid_t* pid, const std::vector<std::string>& env = {}) {
  std::string id;
  *pid = s.LaunchOneNote(&id, {}, env);
  return id;
}

// Where a click gives the note the focus: inside its text.
constexpr int kFocusX = kLeft + 70, kFocusY = kTop + 40;

// `layout` on the session's server with openbox, the program with its one
// note, and the note focused by a click; a failure when any of it does not
// happen.
testing::AssertionResult StartFocused(X11Session& s, pid_t* pid, std::string* id,
                                      const std::string& layout = "us") {
  if (auto started = s.Start(layout); !started) return started;
  *id = StartWithOneNote(s, pid);
  if (id->empty()) return testing::AssertionFailure() << "no note";
  return s.ClickToFocus(*id, kFocusX, kFocusY);
}

TEST(X11Desktop, NoteMapsAtItsFrameWithItsIdentityAndPixels) {
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "MIT-SHM" : "plain images");
    X11Session s;
    ASSERT_TRUE(s.Start());
    pid_t pid;
    std::string id = StartWithOneNote(
        s, &pid, shm ? std::vector<std::string>{} : std::vector<std::string>{"FLIPQUILL_NO_SHM=1"});
    ASSERT_FALSE(id.empty());

    fqtest::Geometry g = s.GeometryOf(id);
    EXPECT_EQ(g.x, kLeft - kBorder);
    EXPECT_EQ(g.y, kTop - kBorder);
    EXPECT_EQ(g.width, kWidth + 2 * kBorder);
    EXPECT_EQ(g.height, kHeight + 2 * kBorder);

    char host[256] = {};
    gethostname(host, sizeof host - 1);
    struct Expect {
      const char* property;
      std::string contains;
    } expects[] = {
        {"WM_CLASS", "\"flipquill\", \"Flipquill\""},
        {"_NET_WM_PID", "= " + std::to_string(pid)},
        {"WM_CLIENT_MACHINE", std::string("\"") + host + "\""},
        {"_NET_WM_NAME", "\"Note\""},
        {"WM_PROTOCOLS", "WM_DELETE_WINDOW"},
        // Normal for stacking window managers, floating for tiling ones.
        {"_NET_WM_WINDOW_TYPE", "= _NET_WM_WINDOW_TYPE_NORMAL, _NET_WM_WINDOW_TYPE_DIALOG\n"},
        {"_MOTIF_WM_HINTS", "= 0x2, 0x0, 0x0"},  // no decorations: the toolkit's border
        {"WM_NORMAL_HINTS", "window gravity: Static"},
    };
    for (const Expect& e : expects) {
      EXPECT_NE(s.Property(id, e.property).find(e.contains), std::string::npos)
          << e.property << ": " << s.Property(id, e.property);
    }

    // The note's background inside, the toolkit's border around it.
    std::string back = Hex(Tab_Palette[0].BackColor);
    EXPECT_TRUE(fqtest::WaitFor([&] { return s.Pixel(kLeft + 100, kTop + 60) == back; }))
        << s.Pixel(kLeft + 100, kTop + 60) << " instead of " << back;
    EXPECT_EQ(s.Pixel(kLeft - 3, kTop + 40), "#9C9C9C");
    if (shm) s.Screenshot(s.Root() + "/note.png");
  }
}

TEST(X11Desktop, BorderMovesAndResizesTheNoteAndTheProgramSeesIt) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  pid_t pid;
  std::string id = StartWithOneNote(s, &pid);
  ASSERT_FALSE(id.empty());
  auto savedFrame = [&](BRect frame) -> testing::AssertionResult {
    BRect last;
    if (fqtest::WaitFor([&] {
          auto notes = s.SavedNotes();
          if (notes.size() == 1) last = notes.front().record.Frame;
          return notes.size() == 1 && FrameIs(notes.front(), frame);
        }))
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << "saved frame " << last.left << "," << last.top << ","
                                       << last.right << "," << last.bottom;
  };

  // The top border moves: (+60, +40).
  ASSERT_TRUE(s.Drag(170, 97, 230, 137));
  EXPECT_TRUE(savedFrame(BRect(160, 140, 300, 220)));
  fqtest::Geometry g = s.GeometryOf(id);
  EXPECT_EQ(g.x, 160 - kBorder);
  EXPECT_EQ(g.y, 140 - kBorder);

  // The bottom-right corner resizes: (+50, +30).
  int cornerX = 160 + kWidth + kBorder - 2, cornerY = 140 + kHeight + kBorder - 2;
  ASSERT_TRUE(s.Drag(cornerX, cornerY, cornerX + 50, cornerY + 30));
  EXPECT_TRUE(savedFrame(BRect(160, 140, 350, 250)));
  g = s.GeometryOf(id);
  EXPECT_EQ(g.width, kWidth + 50 + 2 * kBorder);
  EXPECT_EQ(g.height, kHeight + 30 + 2 * kBorder);

  // The left edge resizes and keeps the right edge: (-20).
  ASSERT_TRUE(s.Drag(157, 195, 137, 195));
  EXPECT_TRUE(savedFrame(BRect(140, 140, 350, 250)));
  s.Screenshot(s.Root() + "/moved.png");
}

TEST(X11Desktop, EveryEdgeAndCornerOfATinyNoteResizesIt) {
  // A note of the least size a note can have (70 x 40 pixels; a note saved
  // smaller comes back that large): each edge and corner of its border still
  // does its own part. The drags come in pairs that give the size back, so
  // the note stays that small throughout.
  X11Session s;
  ASSERT_TRUE(s.Start());
  s.WriteSettings();
  BRect frame(300, 300, 300 + NOTE_MIN_WIDTH, 300 + NOTE_MIN_HEIGHT);
  s.WriteNotes({{frame, ""}});
  pid_t pid = s.Launch();
  ASSERT_TRUE(fqtest::WaitFor([&] { return s.WindowAt(pid, 300, 300).has_value(); }))
      << "the note did not appear";

  enum Zone {
    TopEdge,
    BottomEdge,
    LeftEdge,
    RightEdge,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
  };
  struct Step {
    const char* name;
    Zone zone;
    int dx, dy;
    BRect after;
  } steps[] = {
      {"left edge out", LeftEdge, -6, 0, BRect(294, 300, 370, 340)},
      {"right edge in", RightEdge, -6, 0, BRect(294, 300, 364, 340)},
      {"bottom edge out", BottomEdge, 0, 6, BRect(294, 300, 364, 346)},
      {"top edge moves", TopEdge, 20, -6, BRect(314, 294, 384, 340)},
      {"top-left corner out", TopLeft, -6, -6, BRect(308, 288, 384, 340)},
      {"bottom-right corner in", BottomRight, -6, -6, BRect(308, 288, 378, 334)},
      {"top-right corner out", TopRight, 6, -6, BRect(308, 282, 384, 334)},
      {"bottom-left corner in", BottomLeft, 6, -6, BRect(314, 282, 384, 328)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Points in the 5-pixel border, at the middle of an edge or 2 pixels in
    // from a corner.
    int left = int(frame.left) - 3, right = int(frame.right) + 3;
    int top = int(frame.top) - 3, bottom = int(frame.bottom) + 3;
    int midX = int(frame.left + frame.right) / 2, midY = int(frame.top + frame.bottom) / 2;
    int x = 0, y = 0;
    switch (step.zone) {
      case TopEdge:
        x = midX, y = top;
        break;
      case BottomEdge:
        x = midX, y = bottom;
        break;
      case LeftEdge:
        x = left, y = midY;
        break;
      case RightEdge:
        x = right, y = midY;
        break;
      case TopLeft:
        x = left, y = top;
        break;
      case TopRight:
        x = right, y = top;
        break;
      case BottomLeft:
        x = left, y = bottom;
        break;
      case BottomRight:
        x = right, y = bottom;
        break;
    }
    ASSERT_TRUE(s.Drag(x, y, x + step.dx, y + step.dy));
    BRect saved;
    EXPECT_TRUE(fqtest::WaitFor([&] {
      auto notes = s.SavedNotes();
      if (notes.size() == 1) saved = notes.front().record.Frame;
      return notes.size() == 1 && saved == step.after;
    })) << "saved frame "
        << saved.left << "," << saved.top << "," << saved.right << "," << saved.bottom;
    frame = saved;
  }
}

TEST(X11Desktop, TypedTextArrivesWholeAndTheClipboardWorksBothWays) {
  X11Session s;
  pid_t pid;
  std::string id;
  ASSERT_TRUE(StartFocused(s, &pid, &id, "de"));  // ü and ß on their own keys, acute as a dead key

  ASSERT_TRUE(s.Xdotool({"type", "--delay", "30", "Grüße "}));
  ASSERT_TRUE(s.Xdotool({"key", "dead_acute", "e"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.SavedText() == "Grüße é"; })) << s.SavedText();

  // Copy in the note, paste in xclip (UTF-8, and ISO 8859-1 for STRING).
  ASSERT_TRUE(s.Xdotool({"key", "ctrl+a", "ctrl+c"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.ReadWithXclip("clipboard") == "Grüße é"; }))
      << s.ReadWithXclip("clipboard");
  EXPECT_EQ(s.ReadWithXclip("clipboard", "STRING"),
            "Gr\xfc\xdf"
            "e \xe9");
  // Selecting made it the PRIMARY selection too.
  EXPECT_EQ(s.ReadWithXclip("primary"), "Grüße é");

  // Copy in xclip, paste in the note over the selection.
  ASSERT_TRUE(s.OfferWithXclip("clipboard", "von xclip ✓"));
  ASSERT_TRUE(s.Xdotool({"key", "ctrl+a", "ctrl+v"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.SavedText() == "von xclip ✓"; })) << s.SavedText();

  // The middle button pastes xclip's PRIMARY selection.
  ASSERT_TRUE(s.OfferWithXclip("primary", "+primär"));
  ASSERT_TRUE(s.Xdotool({"mousemove", std::to_string(kLeft + kWidth - 5),
                         std::to_string(kTop + kHeight - 5), "click", "2"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.SavedText().find("+primär") != std::string::npos; }))
      << s.SavedText();
}

TEST(X11Desktop, KeypadKeysTypeTheirCharactersAndServeAsShortcuts) {
  X11Session s;
  pid_t pid;
  std::string id;
  ASSERT_TRUE(StartFocused(s, &pid, &id));
  float size = 0;
  ASSERT_TRUE(fqtest::WaitFor([&] {
    auto notes = s.SavedNotes();
    if (notes.size() == 1) size = notes.front().record.Font.Size();
    return size > 0;
  }));
  auto savedSize = [&](float expected) {
    float last = 0;
    bool ok = fqtest::WaitFor([&] {
      auto notes = s.SavedNotes();
      if (notes.size() == 1) last = notes.front().record.Font.Size();
      return last == expected;
    });
    return ok ? testing::AssertionSuccess()
              : testing::AssertionFailure() << "font size " << last << ", not " << expected;
  };

  // Ctrl with the keypad's + and - are the note's font size shortcuts, as
  // with the main keyboard's.
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "60", "ctrl+KP_Add", "ctrl+KP_Add"}));
  EXPECT_TRUE(savedSize(size + 4));
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "60", "ctrl+KP_Subtract"}));
  EXPECT_TRUE(savedSize(size + 2));

  // Without Ctrl the keypad types its characters; its Enter ends the line.
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "40", "KP_1", "KP_0", "KP_Add", "KP_2", "KP_Multiply",
                         "KP_3", "KP_Subtract", "KP_4", "KP_Divide", "KP_5", "KP_Decimal", "KP_6",
                         "KP_Equal", "KP_Enter", "KP_9"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.SavedText() == "10+2*3-4/5.6=\n9"; }))
      << s.SavedText();
}

TEST(X11Desktop, CtrlShortcutsWorkWithANonLatinLayoutActive) {
  // Russian first, US second: the keys give Cyrillic letters, and Ctrl+A,
  // C, V, X, Z and W are the keys that give those letters in the US group,
  // as in GTK and Qt programs. Ctrl+= makes the font larger.
  X11Session s;
  pid_t pid;
  std::string id;
  ASSERT_TRUE(StartFocused(s, &pid, &id, "ru,us"));
  ASSERT_TRUE(s.Xdotool({"type", "--delay", "30", "привет"}));
  ASSERT_TRUE(fqtest::WaitFor([&] { return s.SavedText() == "привет"; })) << s.SavedText();

  // Ctrl+A (ф), Ctrl+C (с): copied.
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "60", "ctrl+Cyrillic_ef", "ctrl+Cyrillic_es"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.ReadWithXclip("clipboard") == "привет"; }))
      << s.ReadWithXclip("clipboard");
  // Ctrl+X (ч) cuts, Ctrl+V (м) twice pastes, Ctrl+Z (я) undoes the last paste.
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "60", "ctrl+Cyrillic_che"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.SavedText().empty(); })) << s.SavedText();
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "60", "ctrl+Cyrillic_em", "ctrl+Cyrillic_em"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.SavedText() == "приветпривет"; })) << s.SavedText();
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "60", "ctrl+Cyrillic_ya"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.SavedText() == "привет"; })) << s.SavedText();

  // Ctrl+= is font size up, as Ctrl++ is.
  float size = s.SavedNotes().front().record.Font.Size();
  ASSERT_TRUE(s.Xdotool({"key", "ctrl+equal"}));
  EXPECT_TRUE(fqtest::WaitFor([&] {
    auto notes = s.SavedNotes();
    return notes.size() == 1 && notes.front().record.Font.Size() == size + 2;
  }));

  // Ctrl+W (ц) closes the note; closing the last one ends the program.
  ASSERT_TRUE(s.Xdotool({"key", "ctrl+Cyrillic_tse"}));
  EXPECT_EQ(s.WaitExit(pid), 0);
}

TEST(X11Desktop, LargeTextsGoThroughTheClipboardInPieces) {
  // Above the size one property write carries: ICCCM INCR both ways.
  X11Session s;
  pid_t pid;
  std::string id;
  ASSERT_TRUE(StartFocused(s, &pid, &id));
  std::string big;
  for (int line = 0; big.size() < 600 * 1024; line++) big += "line " + std::to_string(line) + "\n";
  ASSERT_TRUE(s.OfferWithXclip("clipboard", big));
  ASSERT_TRUE(s.Xdotool({"key", "ctrl+v"}));
  ASSERT_TRUE(fqtest::WaitFor([&] { return s.SavedText() == big; }, 20s))
      << s.SavedText().size() << " of " << big.size() << " bytes";

  ASSERT_TRUE(s.Xdotool({"key", "ctrl+a", "ctrl+c"}));
  // Another client owns it again once ours has taken the selection.
  std::string back;
  EXPECT_TRUE(fqtest::WaitFor(
      [&] {
        back = s.ReadWithXclip("clipboard");
        return back == big;
      },
      20s))
      << back.size() << " of " << big.size() << " bytes";
}

TEST(X11Desktop, SecondaryButtonOpensTheMenuAndItsGrabEndsWithIt) {
  X11Session s;
  pid_t pid;
  std::string id;
  ASSERT_TRUE(StartFocused(s, &pid, &id));

  auto menuShown = [&] {
    return s.WindowOfType(pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU").has_value();
  };
  for (const char* close : {"escape", "click-outside"}) {
    SCOPED_TRACE(close);
    ASSERT_TRUE(s.Xdotool({"mousemove", "170", "140", "click", "3"}));
    ASSERT_TRUE(fqtest::WaitFor(menuShown)) << "no context menu";
    if (std::string(close) == "escape") {
      ASSERT_TRUE(s.Xdotool({"key", "Escape"}));
    } else {
      ASSERT_TRUE(s.Xdotool({"mousemove", "700", "600", "click", "1"}));
    }
    EXPECT_TRUE(fqtest::WaitFor([&] { return !menuShown(); })) << "the menu stayed open";
  }
  // No grab is left: a click focuses the note and the keys reach it.
  ASSERT_TRUE(s.ClickToFocus(id, kFocusX, kFocusY));
  ASSERT_TRUE(s.Xdotool({"type", "--delay", "30", "after"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return s.SavedText() == "after"; })) << s.SavedText();
}

TEST(X11Desktop, MailWindowIsAFixedModalDialogOfTheApplication) {
  // B_FLOATING_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL, B_NOT_RESIZABLE, opened
  // from the note's context menu with the keyboard.
  X11Session s;
  pid_t pid;
  std::string id;
  ASSERT_TRUE(StartFocused(s, &pid, &id));
  ASSERT_TRUE(s.Xdotool({"mousemove", "170", "140", "click", "3"}));
  ASSERT_TRUE(fqtest::WaitFor(
      [&] { return s.WindowOfType(pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU").has_value(); }));
  // About, Create child, Close me, Options > Print, Page Setup, Send email.
  ASSERT_TRUE(s.Xdotool(
      {"key", "--delay", "60", "Home", "Down", "Down", "Down", "Right", "Down", "Down", "Return"}));
  std::optional<std::string> mail;
  ASSERT_TRUE(fqtest::WaitFor([&] {
    mail = s.WindowOfType(pid, "_NET_WM_WINDOW_TYPE_DIALOG");
    return mail.has_value();
  })) << "no mail window";
  EXPECT_NE(s.Property(*mail, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
  EXPECT_NE(s.Property(*mail, "WM_TRANSIENT_FOR").find("window id"), std::string::npos);
  EXPECT_NE(s.Property(*mail, "_MOTIF_WM_HINTS").find("= 0x2, 0x0, 0x1"), std::string::npos)
      << "decorated by the window manager";
  fqtest::Geometry g = s.GeometryOf(*mail);
  std::string hints = s.Property(*mail, "WM_NORMAL_HINTS");
  std::string size = std::to_string(g.width) + " by " + std::to_string(g.height);
  EXPECT_NE(hints.find("minimum size: " + size), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: " + size), std::string::npos) << hints;

  // The window manager's close hides it; the note stays.
  ASSERT_TRUE(s.Xdotool({"windowactivate", "--sync", *mail, "key", "alt+F4"}));
  EXPECT_TRUE(fqtest::WaitFor([&] { return !s.GeometryOf(*mail).viewable; }));
  EXPECT_TRUE(s.GeometryOf(id).viewable);
}

}  // namespace
