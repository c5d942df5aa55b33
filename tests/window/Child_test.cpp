// test-label: app
// The note window on the virtual display: its shortcuts (font size,
// background colour, undo), the close handshake, the text rectangle after
// resizes, and the record read back after the user changed the note.
#include <gtest/gtest.h>

#include "app/MessageCodes.h"
#include "ProgramHelpers.h"

using namespace fqtest;

namespace fqapp {
namespace {

// Each test calls Start with the notes it wants, then works on `note`, reaching its views through
// d.OnWindow and sending input through `d`. Start has to come first, because `p` and `note` are
// null until it has run.
class NoteWindow : public ::testing::Test {
 protected:
  void Start(std::vector<Note> notes) {
    // Settings and notes are written before the program starts, so that it comes up with them. The
    // wait for the full count comes before Notes(p)[0], which needs at least one note to exist.
    WriteSettings(d, QuietSettings());
    WriteNotes(d, notes);
    p = StartProgram(d);
    ASSERT_TRUE(WaitNotes(d, p, int32(notes.size())));
    note = Notes(p)[0];
  }
  float FontSizeAt(int32 offset) {
    return d.OnWindow(note, [&] {
      BFont font;
      note->TextView->GetFontAndColor(offset, &font, nullptr);
      return font.Size();
    });
  }
  Desktop d;
  Process* p = nullptr;
  Child* note = nullptr;
};

TEST_F(NoteWindow, ANewNoteHasItsCaretAtTheEndUndoAndTheFocus) {
  Start({{Record(BRect(50, 50, 250, 150)), "abc"}});
  d.OnWindow(note, [&] {
    int32 start, end;
    note->TextView->GetSelection(&start, &end);
    // "abc" is three bytes long, so offset 3 is just past the last character; equal start and end
    // mean a bare caret with nothing selected.
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 3);
    EXPECT_TRUE(note->TextView->DoesUndo());
    EXPECT_TRUE(note->TextView->IsFocus());
  });
}

TEST_F(NoteWindow, FontSizeShortcutsChangeTheWholeTextAndKeepTheSelection) {
  struct Case {
    float from;
    char key;
    float to;
  };
  // A step is 2 points, and a step down that would end too small is refused: 6 gives 4, but 5
  // would give 3 and stays 5. Fractions survive (6.5 to 4.5), 100 is no upper limit, and '=' acts
  // as '+'.
  const Case cases[] = {{6, '-', 4},     {5, '-', 5},       {12, '+', 14},
                        {100, '+', 102}, {6.5f, '-', 4.5f}, {12, '=', 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.key);
    // The starting size comes from the stored note, so each case gets a desktop and a program of
    // its own, which quits before the next case.
    Desktop local;
    WriteSettings(local, QuietSettings());
    WriteNotes(local, {{Record(BRect(50, 50, 250, 150), 0, c.from), "hello world"}});
    Process* app = StartProgram(local);
    ASSERT_TRUE(WaitNotes(local, app, 1));
    Child* n = Notes(app)[0];
    local.Click(NoteCentre(n));
    local.Settle();
    // Selected after the click, which may move the caret. Offsets 2 to 4 cover only "ll", so the
    // sizes read at 0 and 8 lie outside the selection and show that the whole text changed.
    local.OnWindow(n, [&] { n->TextView->Select(2, 4); });
    local.Shortcut(c.key);
    local.Settle();
    local.OnWindow(n, [&] {
      BFont font;
      n->TextView->GetFontAndColor(0, &font, nullptr);
      EXPECT_FLOAT_EQ(font.Size(), c.to);
      n->TextView->GetFontAndColor(8, &font, nullptr);
      EXPECT_FLOAT_EQ(font.Size(), c.to);
      int32 start, end;
      n->TextView->GetSelection(&start, &end);
      EXPECT_EQ(start, 2);
      EXPECT_EQ(end, 4);
    });
    ASSERT_TRUE(local.QuitApp());
  }
}

TEST_F(NoteWindow, BackgroundCyclesThroughThePaletteAndFromAnyOtherColourToYellow) {
  Start({{Record(BRect(50, 50, 250, 150)), "x"}});
  d.Click(NoteCentre(note));
  // Six steps go once round the five colours and one further: step 5 expects entry 0 again and
  // step 6 expects entry 1.
  for (int step = 1; step <= 6; step++) {
    SCOPED_TRACE(step);
    d.Shortcut('e');
    d.Settle();
    EXPECT_EQ(d.OnWindow(note, [&] { return note->TextView->ViewColor(); }),
              Tab_Palette[step % 5].BackColor);
  }
  // Neither colour is taken for a palette entry, so the next step goes to entry 0 instead of
  // advancing.
  for (rgb_color odd : {rgb_color{250, 250, 0, 255}, rgb_color{1, 2, 3, 0}}) {
    d.OnWindow(note, [&] { note->TextView->SetViewColor(odd); });
    d.Shortcut('e');
    d.Settle();
    EXPECT_EQ(d.OnWindow(note, [&] { return note->TextView->ViewColor(); }),
              Tab_Palette[0].BackColor);
  }
  // The text colour and the background view stay as they were.
  EXPECT_EQ(InfosOf(d, note).TextColor, Tab_Palette[0].TextColor);
  EXPECT_EQ(d.OnWindow(note, [&] { return note->BackView->ViewColor(); }),
            (rgb_color{216, 216, 216, 0}));
}

TEST_F(NoteWindow, UndoShortcutTakesBackTheLastEdit) {
  Start({{Record(BRect(50, 50, 250, 150)), "base"}});
  d.Click(NoteCentre(note));
  // Puts the caret back after "base", wherever the click left it, so that the typed text is
  // appended.
  d.OnWindow(note, [&] { note->TextView->Select(4, 4); });
  d.Type("more");
  ASSERT_TRUE(d.WaitFor([&] { return TextOf(d, note) == "basemore"; }, "typing"));
  // One undo has to remove all four typed characters, so the run of typing counts as a single
  // edit.
  d.Shortcut('z');
  ASSERT_TRUE(d.WaitFor([&] { return TextOf(d, note) == "base"; }, "undo"));
}

TEST_F(NoteWindow, AQuitRequestWithoutTheFlagAsksTheApplicationEachTime) {
  // Two notes, so that the application's answer (closing one) does not quit.
  Start({{Record(BRect(50, 50, 250, 150)), "a"}, {Record(BRect(300, 50, 500, 150)), "b"}});
  // Asked directly, without the flag, the window says no and stays.
  bool answer = d.OnWindow(note, [&] { return note->QuitRequested(); });
  EXPECT_FALSE(answer);
  ASSERT_TRUE(WaitNotes(d, p, 1));  // the application closed it through the handshake
  EXPECT_EQ(d.Windows("Note").size(), 1u);
}

TEST_F(NoteWindow, TheTextRectangleFollowsEveryResizeAndKeepsItsMargin) {
  Start({{Record(BRect(50, 50, 250, 150)), "wrap me"}});
  BRect before = d.OnWindow(note, [&] { return note->TextView->TextRect(); });
  // The text keeps clear of the note's edges on every side.
  const float m = NoteView::kTextMargin;
  EXPECT_GE(m, 2);
  // The frame 50..250 by 50..150 is 200 by 100 in the view's own coordinates; a margin of 2 would
  // give (2, 2, 198, 98).
  EXPECT_EQ(before, BRect(m, m, 200 - m, 100 - m));
  const BPoint sizes[] = {{300, 200}, {120, 60}, {400, 90}};
  for (BPoint s : sizes) {
    d.OnWindow(note, [&] { note->ResizeTo(s.x, s.y); });
    ASSERT_TRUE(d.WaitFor(
        [&] {
          BRect r = d.OnWindow(note, [&] { return note->TextView->TextRect(); });
          // The right and bottom gaps must equal the left and top ones: at 300 by 200 with a
          // margin of 2, right is 298 and bottom 198.
          return r.right == s.x - r.left && r.bottom == s.y - r.top;
        },
        "the text rectangle follows the resize"));
  }
  BRect after = d.OnWindow(note, [&] { return note->TextView->TextRect(); });
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(d.OnWindow(note, [&] { return note->BackView->Bounds(); }), BRect(0, 0, 400, 90));
}

TEST_F(NoteWindow, GetInfosReadsTheLiveWindowAndKeepsWhatWasMadeAtConstruction) {
  F2Qstruct made = Record(BRect(50, 50, 250, 150), 0, 12);
  // Set in the stored record and not touched by the input below, so these values must come back
  // unchanged beside the live ones.
  made.ValidateQuit = true;
  made.Look = B_TITLED_WINDOW_LOOK;
  Start({{made, "x"}});
  d.Display().UserSetFrame(note->DisplayId(), BRect(300, 200, 520, 320));
  // The change is made on the display's side, so the window must have caught up before NoteCentre
  // is used to aim the click.
  ASSERT_TRUE(d.WaitFor([&] { return note->Frame() == BRect(300, 200, 520, 320); },
                        "the user's move and resize"));
  d.Click(NoteCentre(note));
  d.Shortcut('+');
  d.Shortcut('e');
  d.Settle();
  F2Qstruct infos = InfosOf(d, note);
  EXPECT_EQ(infos.Frame, BRect(300, 200, 520, 320));
  // One '+' step from the stored 12.
  EXPECT_FLOAT_EQ(infos.Font.Size(), 14);
  EXPECT_EQ(infos.BackColor, Tab_Palette[1].BackColor);
  EXPECT_EQ(infos.Look, uint32(B_TITLED_WINDOW_LOOK));
  EXPECT_EQ(infos.Feel, made.Feel);
  EXPECT_EQ(infos.Flags, made.Flags);
  EXPECT_TRUE(infos.ValidateQuit);
  EXPECT_EQ(infos.Workspaces, 1u);
}

}  // namespace
}  // namespace fqapp
