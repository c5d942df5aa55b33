// test-label: app
// The note file type and opening documents: the type registered at the first
// start (and left alone at the next), and files handed to the program at
// launch (file:// words) or while it runs (a second launch's arguments)
// turned into notes, including files whose record was made to hurt.
#include <gtest/gtest.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Alert.h"
#include "ProgramHelpers.h"
#include "Spawn.h"
#include "TextView.h"
#include "settings/EMsgLocalList.h"
#include "app/MessageCodes.h"
#include "notes/SingleNoteFile.h"

using namespace fqtest;

namespace fqapp {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int PngWidth(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  int w = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS ? cairo_image_surface_get_width(s) : -1;
  cairo_surface_destroy(s);
  return w;
}

std::vector<std::string> Texts(Desktop& d, Process* p) {
  std::vector<std::string> texts;
  for (Child* n : Notes(p)) texts.push_back(TextOf(d, n));
  return texts;
}

TEST(NoteFileType, FirstStartRegistersItAndTheNextChangesNothing) {
  Desktop d;
  Process* p = StartWithNotes(d);
  ASSERT_NE(p, nullptr);
  // Registered once the note is on screen, off the application thread.
  ASSERT_TRUE(d.WaitFor([&] { return p->TypeRegistrationDone(); }, "the type registered", 30s));

  std::string data = d.Home() + "/.local/share";
  std::string note = d.Home() + "/received.bin";
  WriteFile(note, NoteFileBytes(Record(BRect(10, 10, 150, 90)), "hi"));
  EXPECT_EQ(Lower(ShellOutput(DesktopToolsEnv(d.Home()) + "xdg-mime query filetype '" + note +
                              "' 2>/dev/null")),
            "message/flipquill");
  EXPECT_EQ(ShellOutput(DesktopToolsEnv(d.Home()) +
                        "xdg-mime query default message/Flipquill 2>/dev/null"),
            "x-vnd.Flipquill.desktop");
  EXPECT_EQ(PngWidth(data + "/icons/hicolor/32x32/mimetypes/message-flipquill.png"), 32);
  EXPECT_EQ(PngWidth(data + "/icons/hicolor/16x16/mimetypes/message-flipquill.png"), 16);
  std::string package = Desktop::ReadFile(data + "/mime/packages/message-flipquill.xml");
  EXPECT_NE(package.find("<comment>Flipquill note</comment>"), std::string::npos);

  // The next start finds the type registered: -1, and the registry (even
  // when the user edited it) stays as it is.
  WriteFile(data + "/mime/packages/message-flipquill.xml", package + "<!-- mine -->\n");
  EXPECT_EQ(OnApp(p, [&] { return p->AddMIMEType(); }), -1);
  EXPECT_EQ(Desktop::ReadFile(data + "/mime/packages/message-flipquill.xml"),
            package + "<!-- mine -->\n");

  // Without it, registering again succeeds with both icons.
  std::filesystem::remove_all(data + "/mime");
  std::filesystem::remove_all(data + "/icons");
  EXPECT_EQ(OnApp(p, [&] { return p->AddMIMEType(); }), 0);
  EXPECT_EQ(Desktop::ReadFile(data + "/mime/packages/message-flipquill.xml"), package);
  EXPECT_EQ(PngWidth(data + "/icons/hicolor/16x16/mimetypes/message-flipquill.png"), 16);
  ASSERT_TRUE(d.QuitApp());
}

// The children of this process that are still there (running or not
// reaped), from /proc.
std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = Desktop::ReadFile(entry.path().string() + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
      children.push_back(pid_t(std::atoi(name.c_str())));
  }
  return children;
}

// The desktop's tools may take their time: the first note is drawn while
// they still run, and every tool started is waited for (no zombies).
TEST(NoteFileType, RegisteredAfterTheFirstNoteIsDrawnAndEveryToolReaped) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  // Stand-ins for the database tools that wait until the test lets them go.
  std::string tools = d.Home() + "/tools";
  std::filesystem::create_directories(tools);
  for (const char* name : {"update-mime-database", "update-desktop-database"}) {
    std::string path = tools + "/" + name;
    WriteFile(path, "#!/bin/sh\ntouch '" + d.Home() + "/started'\nwhile [ ! -e '" + d.Home() +
                        "/gate' ]; do sleep 0.02; done\n");
    chmod(path.c_str(), 0755);
  }
  std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (tools + ":" + path).c_str(), 1);

  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  Child* note = Notes(p)[0];
  rgb_color back = InfosOf(d, note).BackColor;
  // The note's colour on the screen (alpha aside: the record keeps 0 there).
  auto drawn = [&] {
    rgb_color c = d.ScreenPixel(NoteCentre(note));
    return c.red == back.red && c.green == back.green && c.blue == back.blue;
  };
  EXPECT_TRUE(d.WaitFor(drawn, "the note drawn while the tools wait"));
  EXPECT_TRUE(d.WaitFor([&] { return std::filesystem::exists(d.Home() + "/started"); },
                        "the registration started after the first paint"));
  EXPECT_FALSE(p->TypeRegistrationDone());
  // The application goes on serving the notes meanwhile.
  p->PostMessage(MSG_CREATE_CHILD);
  EXPECT_TRUE(WaitNotes(d, p, 2));

  WriteFile(d.Home() + "/gate", "");
  EXPECT_TRUE(d.WaitFor([&] { return p->TypeRegistrationDone(); }, "the type registered", 30s));
  EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{});
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(
      std::filesystem::exists(d.Home() + "/.local/share/mime/packages/message-flipquill.xml"));
  ASSERT_TRUE(d.QuitApp());
}

// The note type's desktop entry follows the program: an entry whose program
// is gone (the first build that ran was deleted) is pointed at the running
// one; an entry that works, the user's or the system's, is left alone.
TEST(NoteFileType, DesktopEntryWhoseProgramIsGoneStartsThisOne) {
  Desktop d;
  Process* p = StartWithNotes(d);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(d.WaitFor([&] { return p->TypeRegistrationDone(); }, "the type registered", 30s));

  std::string data = d.Home() + "/.local/share";
  std::string system = d.Home() + "/system";
  std::string userEntry = data + "/applications/x-vnd.Flipquill.desktop";
  std::string systemEntry = system + "/applications/x-vnd.Flipquill.desktop";
  std::string mimeapps = d.Home() + "/.config/mimeapps.list";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  const std::string ours = "Exec=" + std::string(self, size_t(n)) + " --open %F\n";
  auto entry = [](const std::string& exec) {
    return "[Desktop Entry]\nType=Application\nName=Flipquill\nExec=" + exec +
           "\nMimeType=message/Flipquill;\n";
  };
  const std::string gone = entry("/nonexistent/old-build/flipquill --open %F");
  const std::string works = entry("\"/bin/sh\" -c true %F");
  struct Case {
    const char* name;
    std::string user;    // the user's entry before; empty for none
    std::string system;  // the system's entry before; empty for none
    bool rewritten;      // the user's entry then starts this program
  } cases[] = {
      {"user's entry, program gone", gone, "", true},
      {"user's entry works", works, "", false},
      {"user's entry works, system's gone", works, gone, false},
      {"system's entry works", "", works, false},
      {"system's entry, program gone", "", gone, true},
      {"user's entry gone, system's works", gone, works, true},
      {"no entry at all", "", "", true},
  };
  setenv("XDG_DATA_DIRS", system.c_str(), 1);
  for (const Case& c : cases) {
    std::filesystem::remove_all(data + "/applications");
    std::filesystem::remove_all(system);
    std::filesystem::remove(mimeapps);
    std::filesystem::create_directories(data + "/applications");
    std::filesystem::create_directories(system + "/applications");
    if (!c.user.empty()) WriteFile(userEntry, c.user);
    if (!c.system.empty()) WriteFile(systemEntry, c.system);

    EXPECT_EQ(OnApp(p, [&] { return p->AddMIMEType(); }), -1) << c.name;
    std::string after = Desktop::ReadFile(userEntry);
    if (c.rewritten)
      EXPECT_NE(after.find(ours), std::string::npos) << c.name << ":\n" << after;
    else
      EXPECT_EQ(after, c.user) << c.name;
    EXPECT_EQ(Desktop::ReadFile(systemEntry), c.system) << c.name;
    // The user's choice of a default handler is not touched.
    EXPECT_FALSE(std::filesystem::exists(mimeapps)) << c.name;
  }
  unsetenv("XDG_DATA_DIRS");
  ASSERT_TRUE(d.QuitApp());
}

// Launch with one file (a file:// word) and an empty notes file: the notes
// that come up. A file that was read but held no note still counts as
// opened; the program then makes one empty note so that it never runs with
// no window at all.
struct LaunchCase {
  const char* name;
  std::function<std::string(const std::string& folder)> make;  // returns the path
  std::vector<std::string> texts;
};

std::string Put(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes);
  return path;
}

TEST(OpeningDocuments, EachKindOfFileAtLaunch) {
  const F2Qstruct record = Record(BRect(300, 200, 500, 320), 3, 18);
  const std::string note = NoteFileBytes(record, "from mail");
  const LaunchCase cases[] = {
      {"single-note file",
       [&](const std::string& f) { return Put(f + "/n.flipquill", note); },
       {"from mail"}},
      {"plain text", [](const std::string& f) { return Put(f + "/t.txt", "hello"); }, {"hello"}},
      {"text with a 0 inside",
       [](const std::string& f) { return Put(f + "/z.txt", std::string("ab\0cd", 5)); },
       {"ab"}},
      {"empty file", [](const std::string& f) { return Put(f + "/e", ""); }, {""}},
      {"folder",
       [](const std::string& f) {
         std::filesystem::create_directories(f + "/dir");
         return f + "/dir";
       },
       {""}},
      {"link to a note file",
       [&](const std::string& f) {
         Put(f + "/target.flipquill", note);
         std::filesystem::create_symlink(f + "/target.flipquill", f + "/link");
         return f + "/link";
       },
       {""}},
      {"missing file", [](const std::string& f) { return f + "/gone"; }, {""}},
      {"wrong marker",
       [&](const std::string& f) {
         std::string bad = note;
         bad[5] = 'X';
         return Put(f + "/bad", bad);
       },
       {""}},
      {"marker but cut inside the record",
       [&](const std::string& f) { return Put(f + "/cut", note.substr(0, 60)); },
       {""}},
      {"a single 0 byte",
       [](const std::string& f) { return Put(f + "/zero", std::string(1, '\0')); },
       {""}},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    WriteStartWithoutNotes(d);
    std::string path = c.make(d.Home() + "/docs");
    Process* p = StartProgram(d, {"flipquill", "file://" + path});
    ASSERT_TRUE(WaitNotes(d, p, int32(c.texts.size())));
    EXPECT_EQ(Texts(d, p), c.texts);
    if (std::string(c.name) == "single-note file") {
      // The note comes back as it was sent: frame, font, colours.
      Child* n = Notes(p)[0];
      EXPECT_EQ(n->Frame(), record.Frame);
      F2Qstruct infos = InfosOf(d, n);
      EXPECT_FLOAT_EQ(infos.Font.Size(), 18);
      EXPECT_EQ(infos.BackColor, Tab_Palette[3].BackColor);
      EXPECT_EQ(infos.TextColor, record.TextColor);
    }
    if (std::string(c.name) == "plain text") {
      // Made like any new note: cascaded, the first palette colour.
      Child* n = Notes(p)[0];
      EXPECT_EQ(n->Frame(), BRect(100, 100, 240, 180));
      EXPECT_EQ(InfosOf(d, n).BackColor, Tab_Palette[0].BackColor);
    }
    if (std::string(c.name) == "wrong marker") {
      OnApp(p, [&] { EXPECT_TRUE(p->RefsOpened); });
    }
    p->PostMessage(MSG_CLOSE_ALL);
    ASSERT_TRUE(d.WaitAppEnded());
  }
}

// A note file saved where the user may not write (a read-only medium, a
// mail folder of someone else's) opens like any other: the program only
// reads it.
TEST(OpeningDocuments, ReadOnlyNoteFileOpens) {
  Desktop d;
  WriteStartWithoutNotes(d);
  std::string path = d.Home() + "/docs/readonly.flipquill";
  WriteFile(path, NoteFileBytes(Record(BRect(50, 60, 250, 160)), "read only"));
  chmod(path.c_str(), 0444);
  chmod((d.Home() + "/docs").c_str(), 0555);
  // Root may write any file: take another user's rights so that the file
  // really cannot be opened for writing.
  bool wasRoot = geteuid() == 0;
  if (wasRoot) {
    ASSERT_EQ(ShellOutput("chown -R 65534 '" + d.Home() + "' && echo ok"), "ok");
    ASSERT_EQ(seteuid(65534), 0);
  }
  ASSERT_EQ(open(path.c_str(), O_RDWR), -1);

  Process* p = StartProgram(d, {"flipquill", "file://" + path});
  ASSERT_TRUE(WaitNotes(d, p, 1));
  EXPECT_EQ(Texts(d, p), std::vector<std::string>{"read only"});
  EXPECT_EQ(Notes(p)[0]->Frame(), BRect(50, 60, 250, 160));
  p->PostMessage(MSG_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
  if (wasRoot) {
    ASSERT_EQ(seteuid(0), 0);
  }
  chmod((d.Home() + "/docs").c_str(), 0755);
}

TEST(OpeningDocuments, SeveralFilesComeInReverseOrderAlsoWhileRunning) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  std::string docs = d.Home() + "/docs";
  std::string a = Put(docs + "/a.txt", "first");
  std::string b =
      Put(docs + "/b.flipquill", NoteFileBytes(Record(BRect(400, 100, 600, 200)), "second"));
  std::string c = Put(docs + "/c.txt", "third");
  // At launch with an empty notes file: only the opened notes show.
  WriteFile(d.SettingsFile(FILENAME_CHILD), "");
  Process* p = StartProgram(d, {"flipquill", "--open", a, b, c});
  ASSERT_TRUE(WaitNotes(d, p, 3));
  EXPECT_EQ(Texts(d, p), (std::vector<std::string>{"third", "second", "first"}));

  // A second launch hands its documents to the running program, which adds
  // their notes to those it has.
  p->DeliverArguments({"flipquill", "file://" + a, "file://" + c});
  ASSERT_TRUE(WaitNotes(d, p, 5));
  EXPECT_EQ(Texts(d, p), (std::vector<std::string>{"third", "second", "first", "third", "first"}));
  p->PostMessage(MSG_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
}

// Records from outside: whatever a received file holds, the note comes up,
// the program goes on, and the window can be found on the screen.
TEST(OpeningDocuments, HostileRecordsNeitherCrashNorHideTheNote) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    const char* name;
    std::function<void(F2Qstruct*)> spoil;
  } cases[] = {
      {"NaN frame", [&](F2Qstruct* r) { r->Frame = BRect(nan, nan, nan, nan); }},
      {"infinite frame", [&](F2Qstruct* r) { r->Frame = BRect(-inf, -inf, inf, inf); }},
      {"huge frame", [](F2Qstruct* r) { r->Frame = BRect(0, 0, 3e38f, 3e38f); }},
      {"far off to the left and top",
       [](F2Qstruct* r) { r->Frame = BRect(-1e9f, -1e9f, -1e9f + 140, -1e9f + 80); }},
      {"inverted frame", [](F2Qstruct* r) { r->Frame = BRect(500, 400, 100, 100); }},
      {"zero-sized frame", [](F2Qstruct* r) { r->Frame = BRect(200, 200, 200, 200); }},
      {"unknown look, feel and flags",
       [](F2Qstruct* r) {
         r->Look = 0xdeadbeef;
         r->Feel = 0xffffffff;
         r->Flags = 0xffffffff;
       }},
      {"no-border look, modal-all feel",
       [](F2Qstruct* r) {
         r->Look = B_NO_BORDER_WINDOW_LOOK;
         r->Feel = B_MODAL_ALL_WINDOW_FEEL;
       }},
      {"workspaces of no screen", [](F2Qstruct* r) { r->Workspaces = 0x80000000u; }},
      {"all workspaces", [](F2Qstruct* r) { r->Workspaces = 0xffffffffu; }},
      {"damaged font block",
       [](F2Qstruct* r) {
         unsigned char* f = reinterpret_cast<unsigned char*>(&r->Font);
         for (size_t i = 0; i < sizeof(r->Font); i++) f[i] = (unsigned char)(0xA5 ^ (i * 37));
       }},
      {"huge font size", [](F2Qstruct* r) { r->Font.SetSize(1e30f); }},
      {"NaN in the font block",
       [&](F2Qstruct* r) {
         unsigned char* f = reinterpret_cast<unsigned char*>(&r->Font);
         for (size_t i = 0; i + 4 <= sizeof(r->Font); i += 4) std::memcpy(f + i, &nan, 4);
       }},
      {"validate byte of 7", [](F2Qstruct* r) { reinterpret_cast<uint8*>(r)[36] = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    WriteStartWithoutNotes(d);
    F2Qstruct record = Record(BRect(100, 100, 300, 200));
    c.spoil(&record);
    std::string path = Put(d.Home() + "/hostile", NoteFileBytes(record, "still here"));
    Process* p = StartProgram(d, {"flipquill", "file://" + path});
    ASSERT_TRUE(d.WaitFor([&] { return CountNotes(p) == 1; }, "the note is made"));
    Child* n = Notes(p)[0];
    ASSERT_TRUE(d.WaitFor([&] { return d.OnWindow(n, [&] { return !n->IsHidden(); }); },
                          "the note is shown"));
    EXPECT_EQ(TextOf(d, n), "still here");
    BRect f = n->Frame();
    // Some of it lies on the screen, where the user can reach it.
    BRect screen(0, 0, 1023, 767);
    EXPECT_TRUE(std::isfinite(f.left) && std::isfinite(f.top) && std::isfinite(f.right) &&
                std::isfinite(f.bottom))
        << f.left << " " << f.top << " " << f.right << " " << f.bottom;
    EXPECT_TRUE(f.right >= screen.left && f.left <= screen.right && f.bottom >= screen.top &&
                f.top <= screen.bottom)
        << f.left << " " << f.top << " " << f.right << " " << f.bottom;
    // The note's own record reads back and the program still takes commands.
    InfosOf(d, n);
    p->PostMessage(MSG_CREATE_CHILD);
    ASSERT_TRUE(d.WaitFor([&] { return CountNotes(p) == 2; }, "a further note"));
    p->PostMessage(MSG_CLOSE_ALL);
    ASSERT_TRUE(d.WaitAppEnded());
  }
}

}  // namespace
}  // namespace fqapp

namespace fqapp {
namespace {

// Files the program was asked to open but cannot read are named, with the
// reason, in one alert that does not hold up the program; the files that can
// be read open as always.
TEST(OpeningDocuments, FilesThatCannotBeOpenedAreNamedInOneAlert) {
  Desktop d;
  WriteStartWithoutNotes(d);
  std::string docs = d.Home() + "/docs";
  std::string good = Put(docs + "/good.txt", "readable");
  std::string locked = Put(docs + "/locked.txt", "secret");
  chmod(locked.c_str(), 0);
  std::string missing = docs + "/missing.txt";
  std::filesystem::create_directories(docs + "/folder");
  std::filesystem::create_symlink(good, docs + "/link");
  ASSERT_EQ(mkfifo((docs + "/fifo").c_str(), 0600), 0);
  // Root reads any file: take another user's rights for the locked one.
  bool wasRoot = geteuid() == 0;
  if (wasRoot) {
    ASSERT_EQ(ShellOutput("chown -R 65534 '" + d.Home() + "' && echo ok"), "ok");
    ASSERT_EQ(seteuid(65534), 0);
  }

  Process* p = StartProgram(d, {"flipquill", "--open", missing, good});
  ASSERT_TRUE(WaitNotes(d, p, 1));
  BWindow* alert = d.WaitForWindow("Open");
  ASSERT_NE(alert, nullptr);
  std::string text = d.OnWindow(
      alert, [&] { return std::string(static_cast<BAlert*>(alert)->TextView()->Text()); });
  EXPECT_NE(text.find(missing + ": " + std::strerror(ENOENT)), std::string::npos) << text;
  EXPECT_EQ(text.find(good), std::string::npos) << text;
  d.Key(B_ENTER);
  ASSERT_TRUE(d.WaitWindowGone("Open"));

  // While running: every kind of failure in one alert, the good file opens.
  p->DeliverArguments({"flipquill", "--open", good, locked, missing, docs + "/folder",
                       docs + "/link", docs + "/fifo"});
  ASSERT_TRUE(WaitNotes(d, p, 2));
  alert = d.WaitForWindow("Open");
  ASSERT_NE(alert, nullptr);
  text = d.OnWindow(alert,
                    [&] { return std::string(static_cast<BAlert*>(alert)->TextView()->Text()); });
  const std::pair<std::string, std::string> expected[] = {
      {locked, std::strerror(EACCES)},           {missing, std::strerror(ENOENT)},
      {docs + "/folder", std::strerror(EISDIR)}, {docs + "/link", Msg->ShowMsg(812)},
      {docs + "/fifo", Msg->ShowMsg(813)},
  };
  for (const auto& [path, why] : expected)
    EXPECT_NE(text.find(path + ": " + why), std::string::npos) << path << " in\n" << text;
  EXPECT_EQ(d.Windows("Open").size(), 1u);
  EXPECT_EQ(Texts(d, p), (std::vector<std::string>{"readable", "readable"}));

  p->PostMessage(MSG_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
  if (wasRoot) {
    ASSERT_EQ(seteuid(0), 0);
  }
}

}  // namespace
}  // namespace fqapp
