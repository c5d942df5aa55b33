// test-label: app
// The application's commands as a user reaches them: the context menu, the
// close handshake with its confirmation, "Close All", "Save & Close All",
// autosave and the period change, colour cycling and cascading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "Alert.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "ProgramHelpers.h"
#include "settings/SettingsLock.h"

using namespace fqtest;

namespace fqapp {
namespace {

// Records the commands the notes send, and (unless told to pass them on)
// does not carry them out.
class RecordingProcess : public Process {
 public:
  struct Command {
    uint32 what;
    void* child;
  };
  // Commands from a note carry "Child"; the application's own (a quit
  // request's close-all) do not, and are carried out.
  void DispatchMessage(BMessage* msg, BHandler* handler) override {
    void* child = nullptr;
    if (msg->FindPointer("Child", &child) == B_OK) {
      std::lock_guard<std::mutex> l(fMutex);
      fCommands.push_back({msg->what, child});
      if (!fPassOn) return;
    }
    Process::DispatchMessage(msg, handler);
  }
  std::vector<Command> Commands() {
    std::lock_guard<std::mutex> l(fMutex);
    return fCommands;
  }
  bool fPassOn = false;

 private:
  std::mutex fMutex;
  std::vector<Command> fCommands;
};

RecordingProcess* StartRecording(Desktop& d) {
  d.StartApp([] { return new RecordingProcess(); });
  return dynamic_cast<RecordingProcess*>(d.App());
}

TEST(ContextMenu, EachItemPostsItsCommandWithTheNoteThatWasClicked) {
  struct Case {
    const char* label;
    int downs;     // on the top level
    int subDowns;  // -1: not in the submenu
    uint32 what;
  };
  const Case cases[] = {
      {"About", 1, -1, B_ABOUT_REQUESTED},         {"Create child", 2, -1, MSG_CREATE_CHILD},
      {"Close me", 3, -1, MSG_CLOSE_CHILD},        {"Print", 4, 0, MSG_PRINT},
      {"Page Setup", 4, 1, MSG_PAGE_SETUP},        {"Send email", 4, 2, MSG_SEND_EMAIL},
      {"Preferences", 4, 3, MSG_OPEN_PREFERENCES}, {"Save & Close All", 5, -1, MSG_SAVE_CLOSE_ALL},
      {"Close All", 6, -1, MSG_CLOSE_ALL},
  };
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(
      d, {{Record(BRect(50, 50, 250, 150)), "one"}, {Record(BRect(400, 300, 600, 400)), "two"}});
  RecordingProcess* p = StartRecording(d);
  ASSERT_TRUE(WaitNotes(d, p, 2));
  Child* second = Notes(p)[1];

  size_t expectedCount = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    d.Click(NoteCentre(second), B_SECONDARY_MOUSE_BUTTON);
    ASSERT_TRUE(d.WaitFor([&] { return d.Display().GrabbingWindow() != display::kNoWindow; },
                          "the context menu opens"));
    for (int i = 0; i < c.downs; i++) d.Key(B_DOWN_ARROW);
    if (c.subDowns >= 0) {
      d.Key(B_RIGHT_ARROW);
      for (int i = 0; i < c.subDowns; i++) d.Key(B_DOWN_ARROW);
    }
    d.Key(B_ENTER);
    expectedCount++;
    ASSERT_TRUE(d.WaitFor([&] { return p->Commands().size() == expectedCount; }, "the command"));
    RecordingProcess::Command got = p->Commands().back();
    EXPECT_EQ(got.what, c.what);
    EXPECT_EQ(got.child, static_cast<void*>(second));
    ASSERT_TRUE(d.WaitFor([&] { return d.Display().GrabbingWindow() == display::kNoWindow; },
                          "the menu closes"));
  }
}

TEST(ContextMenu, ClosingWithoutAChoiceOrOnTheOptionsItemPostsNothing) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  RecordingProcess* p = StartRecording(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  Child* note = Notes(p)[0];
  // Escape; a click outside the menu; Escape out of the opened submenu and
  // then out of the menu.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    d.Click(NoteCentre(note), B_SECONDARY_MOUSE_BUTTON);
    ASSERT_TRUE(d.WaitFor([&] { return d.Display().GrabbingWindow() != display::kNoWindow; },
                          "the context menu opens"));
    if (round == 0) {
      d.Key(B_ESCAPE);
    } else if (round == 1) {
      d.Click(BPoint(900, 700));
    } else {
      for (int i = 0; i < 4; i++) d.Key(B_DOWN_ARROW);
      d.Key(B_RIGHT_ARROW);
      d.Key(B_ESCAPE);
      d.Key(B_ESCAPE);
    }
    ASSERT_TRUE(d.WaitFor([&] { return d.Display().GrabbingWindow() == display::kNoWindow; },
                          "the menu closes"));
  }
  d.Settle();
  EXPECT_TRUE(p->Commands().empty());
}

TEST(ContextMenu, APrimaryOrTertiaryPressPlacesTheCaretAndOpensNoMenu) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(d, {{Record(BRect(50, 50, 350, 150)), "some words here"}});
  RecordingProcess* p = StartRecording(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  Child* note = Notes(p)[0];
  for (uint32 button : {uint32(B_PRIMARY_MOUSE_BUTTON), uint32(B_TERTIARY_MOUSE_BUTTON),
                        uint32(B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON)}) {
    SCOPED_TRACE(button);
    d.Click(BPoint(note->Frame().left + 3, note->Frame().top + 5), button);
    d.Settle();
    EXPECT_EQ(d.Display().GrabbingWindow(), display::kNoWindow);
  }
  int32 start = -1, end = -1;
  d.OnWindow(note, [&] { note->TextView->GetSelection(&start, &end); });
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_TRUE(p->Commands().empty());
}

TEST(Closing, TheLastNoteEmptiesTheNotesFileAndQuits) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(d, {{Record(BRect(50, 50, 250, 150)), "only"}});
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  d.Shortcut('w');
  ASSERT_TRUE(d.WaitAppEnded());
  EXPECT_TRUE(Desktop::FileExists(d.SettingsFile(FILENAME_CHILD)));
  EXPECT_EQ(NotesFile(d).size(), 0u);
}

TEST(Closing, OneOfThreeLeavesTheNotesFileAlone) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  std::vector<Note> saved = {{Record(BRect(50, 50, 250, 150)), "a"},
                             {Record(BRect(300, 50, 500, 150)), "b"},
                             {Record(BRect(550, 50, 750, 150)), "c"}};
  WriteNotes(d, saved);
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 3));
  Child* middle = Notes(p)[1];
  d.Click(NoteCentre(middle));
  d.Shortcut('w');
  ASSERT_TRUE(WaitNotes(d, p, 2));
  EXPECT_EQ(NotesFile(d), NotesBytes(saved));
  EXPECT_TRUE(d.AppRunning());
}

TEST(Closing, TheConfirmationKeepsTheNoteOnNoAndClosesItOnYes) {
  Desktop d;
  ProcessStruct s = QuietSettings();
  s.ValidateQuit = true;
  WriteSettings(d, s);
  WriteNotes(d, {{Record(BRect(50, 50, 250, 150)), "a"}, {Record(BRect(300, 50, 500, 150)), "b"}});
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 2));
  Child* first = Notes(p)[0];

  d.Click(NoteCentre(first));
  d.Shortcut('w');
  ASSERT_NE(d.WaitForWindow("Quit"), nullptr);
  ASSERT_TRUE(d.ClickView(d.FindView("Quit", "No")));
  ASSERT_TRUE(d.WaitWindowGone("Quit"));
  d.Settle();
  EXPECT_EQ(CountNotes(p), 2);

  d.Click(NoteCentre(first));
  d.Shortcut('w');
  ASSERT_NE(d.WaitForWindow("Quit"), nullptr);
  ASSERT_TRUE(d.ClickView(d.FindView("Quit", "Yes")));
  ASSERT_TRUE(WaitNotes(d, p, 1));
  EXPECT_NE(Notes(p)[0], first);
}

TEST(Closing, SaveAndCloseAllWritesEveryNoteInListOrderThenQuits) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  Process* p = StartProgram(d, {"flipquill", "alpha", "beta"});
  ASSERT_TRUE(WaitNotes(d, p, 3));
  std::vector<Child*> notes = Notes(p);
  d.Click(NoteCentre(notes[2]));
  d.Type("gamma é");
  ASSERT_TRUE(d.WaitFor([&] { return TextOf(d, notes[2]) == "gamma é"; }, "typed text"));
  std::string expected;
  for (Child* n : notes) {
    F2Qstruct r = InfosOf(d, n);
    expected.append(reinterpret_cast<const char*>(&r), sizeof(r));
    expected += TextOf(d, n);
    expected.push_back('\0');
  }
  OnApp(p, [&] { p->PostMessage(MSG_SAVE_CLOSE_ALL); });
  ASSERT_TRUE(d.WaitAppEnded());
  EXPECT_EQ(NotesFile(d), expected);
}

TEST(Closing, SaveAndCloseAllThatCannotWriteKeepsTheNotesOpenAndSaysSo) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  Process* p = StartProgram(d, {"flipquill", "keep me"});
  ASSERT_TRUE(WaitNotes(d, p, 2));
  // The notes file's place is taken by a folder: it cannot be replaced.
  std::filesystem::create_directories(d.SettingsFile(FILENAME_CHILD) + "/blocked");
  p->PostMessage(MSG_SAVE_CLOSE_ALL);
  ASSERT_NE(d.WaitForWindow("Save"), nullptr);
  // The application thread waits in the alert: count the windows instead.
  EXPECT_EQ(d.Windows("Note").size(), 2u);
  ASSERT_TRUE(d.ClickView(d.FindView("Save", "OK")));
  ASSERT_TRUE(d.WaitWindowGone("Save"));
  d.Settle();
  EXPECT_TRUE(d.AppRunning());
  EXPECT_EQ(CountNotes(p), 2);
  EXPECT_FALSE(OnApp(p, [] { return Status_AutoSaved; }));
}

TEST(Closing, CloseAllSavesNothingAndAQuitRequestGoesThroughIt) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  std::vector<Note> saved = {{Record(BRect(50, 50, 250, 150)), "saved"}};
  WriteNotes(d, saved);
  Process* p = StartProgram(d, {"flipquill", "unsaved"});
  ASSERT_TRUE(WaitNotes(d, p, 2));
  // Two quit requests queued at once: the second finds the close-all done.
  OnApp(p, [&] {
    p->PostMessage(B_QUIT_REQUESTED);
    p->PostMessage(B_QUIT_REQUESTED);
  });
  ASSERT_TRUE(d.WaitAppEnded());
  EXPECT_EQ(NotesFile(d), NotesBytes(saved));
  EXPECT_TRUE(d.WaitFor([&] { return d.Windows("Note").empty(); }, "note windows gone"));
}

TEST(Autosave, WritesAtThePeriodAndNotAfterCloseAllBegan) {
  Desktop d;
  ProcessStruct s = QuietSettings();
  s.AutoSavePeriod = 1;
  WriteSettings(d, s);
  Process* p = StartProgram(d, {"flipquill", "autosaved"});
  ASSERT_TRUE(WaitNotes(d, p, 2));
  EXPECT_EQ(OnApp(p, [&] { return p->PulseRate(); }), 1'000'000);
  ASSERT_TRUE(d.WaitFor([&] { return NotesFile(d).find("autosaved") != std::string::npos; },
                        "an autosave", 5s));
  std::string before = NotesFile(d);
  EXPECT_EQ(before.size(), 2 * 96 + 10 + 1u);
  // Status_AutoSaved stays set after a close-all: a pulse then writes nothing.
  OnApp(p, [&] {
    p->RemoveAllChild();
    p->Pulse();
    p->FinishSaves();
  });
  EXPECT_EQ(NotesFile(d), before);
  p->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(d.WaitAppEnded());
}

TEST(Autosave, AFailedSaveKeepsTheNotesAndTheOldFileAndIsReportedOncePerStreak) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  std::vector<Note> saved = {{Record(BRect(50, 50, 250, 150)), "old"}};
  WriteNotes(d, saved);
  Process* p = StartProgram(d, {"flipquill", "new"});
  ASSERT_TRUE(WaitNotes(d, p, 2));
  const std::string blocker = d.SettingsFolder() + "/readonly";
  // For the failing rounds the notes file is moved aside and its place taken
  // by a folder, so it cannot be replaced (tests may run as root, who writes
  // into read-only folders).
  auto block = [&] {
    std::filesystem::rename(d.SettingsFile(FILENAME_CHILD), blocker);
    std::filesystem::create_directories(d.SettingsFile(FILENAME_CHILD) + "/x");
  };
  auto unblock = [&] {
    std::filesystem::remove_all(d.SettingsFile(FILENAME_CHILD));
    std::filesystem::rename(blocker, d.SettingsFile(FILENAME_CHILD));
  };
  struct Round {
    bool blocked;
    int pulses;
    int linesExpected;
  };
  const Round rounds[] = {{true, 3, 1}, {false, 1, 0}, {true, 2, 1}};
  int alerts = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.blocked);
    if (r.blocked) block();
    // Each round has something new to save (a set saved already is not
    // written again).
    Child* note = Notes(p)[1];
    d.OnWindow(note, [&] { note->TextView->Insert(note->TextView->TextLength(), "!", 1); });
    testing::internal::CaptureStderr();
    OnApp(p, [&] {
      for (int i = 0; i < r.pulses; i++) {
        p->Pulse();
        p->FinishSaves();
      }
      EXPECT_FALSE(Status_AutoSaved);
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), r.linesExpected) << err;
    EXPECT_EQ(CountNotes(p), 2);
    // On screen once per run of failures, and once when saving works again.
    alerts++;
    ASSERT_TRUE(d.WaitFor([&] { return d.Windows("Autosave").size() == size_t(alerts); },
                          "an autosave alert for this round"));
    BAlert* alert = dynamic_cast<BAlert*>(d.Windows("Autosave").front());
    std::string text = d.OnWindow(alert, [&] { return std::string(alert->TextView()->Text()); });
    EXPECT_NE(text.find(d.SettingsFile(FILENAME_CHILD)), std::string::npos) << text;
    EXPECT_NE(text.find(r.blocked ? "Is a directory" : "saved again"), std::string::npos) << text;
    if (r.blocked) {
      unblock();
      // The old file is whole.
      std::string now = NotesFile(d);
      EXPECT_TRUE(now == NotesBytes(saved) || now.find("new") != std::string::npos);
    } else {
      EXPECT_NE(NotesFile(d).find("new"), std::string::npos);
    }
  }
}

// An autosave with nothing changed since the last one writes nothing (the
// notes file is not replaced); each kind of change is written at the next.
TEST(Autosave, WritesNothingWhenNothingChangedAndEveryKindOfChange) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(d, {{Record(BRect(50, 50, 250, 150)), "first"},
                 {Record(BRect(300, 50, 500, 150)), "second"}});
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 2));
  auto fileId = [&] {
    struct stat st;
    return stat(d.SettingsFile(FILENAME_CHILD).c_str(), &st) == 0
               ? std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_nsec)
               : std::string("none");
  };
  auto autosave = [&] {
    OnApp(p, [&] {
      p->Pulse();
      p->FinishSaves();
    });
  };
  autosave();  // the first save of the run writes
  struct Change {
    const char* name;
    std::function<void()> make;  // null: nothing changes
  };
  Child* first = Notes(p)[0];
  const Change changes[] = {
      {"nothing", nullptr},
      {"a typed character",
       [&] { d.OnWindow(first, [&] { first->TextView->Insert(0, "x", 1); }); }},
      {"nothing again", nullptr},
      {"the background colour",
       [&] {
         first->PostMessage(MSG_CHANGE_BACKGROUND);
         d.Settle();
       }},
      {"the font size",
       [&] {
         first->PostMessage(MSG_FONT_INCREASE);
         d.Settle();
       }},
      {"the frame", [&] { d.OnWindow(first, [&] { first->MoveTo(90, 80); }); }},
      {"a new note",
       [&] {
         OnApp(p, [&] { p->AddChild(nullptr, ""); });
         ASSERT_TRUE(WaitNotes(d, p, 3));
       }},
      {"a closed note",
       [&] {
         Child* last = Notes(p)[2];
         OnApp(p, [&] { p->RemoveChild(last); });
         ASSERT_TRUE(WaitNotes(d, p, 2));
       }},
      {"nothing at the end", nullptr},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    std::string before = fileId();
    if (c.make) c.make();
    autosave();
    if (c.make)
      EXPECT_NE(fileId(), before) << "the change was not saved";
    else
      EXPECT_EQ(fileId(), before) << "an autosave with nothing changed wrote the file";
  }
  std::string saved = NotesFile(d);
  EXPECT_NE(saved.find("xfirst"), std::string::npos);
  ASSERT_TRUE(d.QuitApp());
}

// The writer writes the texts as they were at the pulse, shared with the
// views rather than copied: a note edited while the write is under way (the
// edits move its bytes) is written with the text of the pulse, byte for
// byte, and with its new text at the next pulse; a note whose bytes are not
// UTF-8 keeps them.
TEST(Autosave, ANoteEditedDuringAWriteIsSavedWithItsNewTextNext) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  std::string longText;
  for (int i = 0; i < 4000; i++) longText += "paragraph " + std::to_string(i) + " of the note\n";
  const std::string oddBytes = "caf\xE9 \xFF kept";
  WriteNotes(d, {{Record(BRect(50, 50, 250, 150)), longText},
                 {Record(BRect(300, 50, 500, 150)), oddBytes}});
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 2));
  auto texts = [&] {
    std::vector<Note> notes;
    EXPECT_TRUE(fqtest::ParseNotes(NotesFile(d), &notes)) << "a cut notes file";
    std::vector<std::string> out;
    for (const Note& n : notes) out.push_back(n.text);
    return out;
  };
  Child* note = Notes(p)[0];
  OnApp(p, [&] { p->Pulse(); });
  d.OnWindow(note, [&] {
    BTextView* view = note->TextView;
    view->Insert(0, "typed at the start ", 19);
    view->Delete(1000, 30000);
    view->Insert(view->TextLength(), " and at the end", 15);
    view->Insert(50000, "in the middle", 13);
  });
  OnApp(p, [&] { p->FinishSaves(); });
  const std::vector<std::string> first = {longText, oddBytes};
  EXPECT_EQ(texts(), first) << "the write under way took the edits in";
  std::string edited = TextOf(d, note);
  ASSERT_NE(edited, longText);
  OnApp(p, [&] {
    p->Pulse();
    p->FinishSaves();
  });
  const std::vector<std::string> second = {edited, oddBytes};
  EXPECT_EQ(texts(), second);
  ASSERT_TRUE(d.QuitApp());
}

TEST(Autosave, APeriodChangeIsAppliedOnceAndZeroStopsIt) {
  Desktop d;
  WriteSettings(d, QuietSettings());  // period 0, loaded: Last_Time_Value 0
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  struct Step {
    int64 period;
    bigtime_t expectedRate;
  };
  // Setting the rate by hand between steps shows whether SetAutoSave ran.
  const Step steps[] = {{5, 5'000'000}, {5, 123}, {0, 0}, {0, 123}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.period);
    OnApp(p, [&] {
      p->SetPulseRate(123);
      std::lock_guard<std::mutex> l(SettingsLock());
      p->Settings.AutoSavePeriod = step.period;
    });
    // Handled here, under the application's lock, so the answer is known
    // when the rate is read.
    OnApp(p, [&] {
      BMessage update(MSG_UPDATE_AUTOSAVE);
      p->MessageReceived(&update);
      EXPECT_EQ(p->PulseRate(), step.expectedRate);
    });
  }
}

TEST(NewNotes, CycleColoursThroughThePaletteAndCascadeBackAtTheScreenEdge) {
  Desktop d(400, 300);
  ProcessStruct s = QuietSettings();
  s.CycleColor = true;
  WriteSettings(d, s);
  WriteFile(d.SettingsFile(FILENAME_CHILD), "");
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  for (int i = 0; i < 6; i++) p->PostMessage(MSG_CREATE_CHILD);
  ASSERT_TRUE(WaitNotes(d, p, 7));
  std::vector<Child*> notes = Notes(p);
  // Cascade on a 400 x 300 screen (0, 0, 399, 299): six notes fit (bottoms
  // 180 to 280); the seventh would end at 300 and starts the series again.
  const float lefts[] = {100, 120, 140, 160, 180, 200, 80};
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(notes[i]->Frame().left, lefts[i]);
    EXPECT_EQ(InfosOf(d, notes[i]).BackColor, Tab_Palette[i % 5].BackColor);
  }
}

}  // namespace
}  // namespace fqapp
