// test-label: app
// The preferences window of the running program on the virtual display:
// its layout from the controls' preferred sizes, the settings it shows,
// what OK stores (through clicks and typing), what Cancel and the close box
// leave alone, and how the period field reads a number.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "Alert.h"
#include "Button.h"
#include "CheckBox.h"
#include "TextControl.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "ProgramHelpers.h"
#include "settings/EMsgLocalList.h"
#include "settings/Preferences.h"
#include "settings/SettingsLock.h"

using namespace fqtest;

namespace fqapp {
namespace {

// The six boxes in their order, with the byte each one shows.
struct BoxField {
  const char* name;
  size_t offset;
};
const BoxField kBoxes[] = {
    {"Preferences_RandomPos", offsetof(ProcessStruct, RandomPos)},
    {"Preferences_CycleColor", offsetof(ProcessStruct, CycleColor)},
    {"Preferences_ValidateQuit", offsetof(ProcessStruct, ValidateQuit)},
    {"Preferences_AddBody", offsetof(ProcessStruct, AddBody)},
    {"Preferences_SendNow", offsetof(ProcessStruct, SendNow)},
    {"Preferences_AddPrintDesc", offsetof(ProcessStruct, AddPrintDesc)},
};

uint8 Byte(const ProcessStruct& s, size_t offset) {
  return reinterpret_cast<const uint8*>(&s)[offset];
}

// The pulse period, read on the application's side of its lock.
bigtime_t Rate(Process* p) {
  return OnApp(p, [&] { return p->PulseRate(); });
}

BWindow* OpenPreferences(Desktop& d, Process* p) {
  p->PostMessage(MSG_OPEN_PREFERENCES);
  return d.WaitForWindow("Preferences");
}

std::vector<int32> BoxValues(Desktop& d, Preferences* w) {
  return d.OnWindow(w, [&] {
    std::vector<int32> values;
    for (const BoxField& b : kBoxes)
      values.push_back(static_cast<BCheckBox*>(w->FindView(b.name))->Value());
    return values;
  });
}

std::string FieldText(Desktop& d, Preferences* w) {
  return d.OnWindow(w, [&] { return std::string(w->AutoSaveField->Text()); });
}

// Replaces the period field's text by typing, as a user does.
void TypePeriod(Desktop& d, Preferences* w, const std::string& text) {
  d.OnWindow(w, [&] { w->AutoSaveField->MakeFocus(true); });
  d.Shortcut('a');
  d.Key(B_BACKSPACE);
  d.Type(text);
  d.Settle();
}

void PressOk(Desktop& d, Preferences* w) {
  ASSERT_TRUE(d.ClickView(d.FindView(w, "Preferences_OK")));
  ASSERT_TRUE(d.WaitWindowGone("Preferences"));
}

// The preferences and mail windows are made when first opened: a run that
// never opens them has neither, and still ends with its settings written.
TEST(PreferencesWindow, MadeOnFirstUseOnly) {
  Desktop d;
  ProcessStruct settings = DefaultSettings();
  settings.AutoSavePeriod = 42;
  WriteSettings(d, settings);
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  EXPECT_EQ(OnApp(p, [&] { return p->PrefsWindow; }), nullptr);
  EXPECT_EQ(OnApp(p, [&] { return p->MailWindow; }), nullptr);
  std::filesystem::remove(d.SettingsFile(FILENAME_PREFS));
  ASSERT_TRUE(d.QuitApp());
  EXPECT_EQ(ReadSettings(d).AutoSavePeriod, 42);

  // Opened, the window is made once and kept.
  p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  BWindow* w = OpenPreferences(d, p);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(OnApp(p, [&] { return static_cast<BWindow*>(p->PrefsWindow); }), w);
  ASSERT_TRUE(d.QuitApp());
}

TEST(PreferencesWindow, DefaultSettingsAndTheLayoutRule) {
  Desktop d;
  testing::internal::CaptureStdout();
  Process* p = StartProgram(d);  // first run: the defaults
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(WaitNotes(d, p, 1));
  Preferences* w = OnApp(p, [&] { return p->GetPrefsWindow(); });
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(d.OnWindow(w, [&] { return w->IsHidden(); }));

  ASSERT_EQ(OpenPreferences(d, p), w);
  EXPECT_EQ(BoxValues(d, w), (std::vector<int32>{1, 1, 0, 1, 0, 1}));
  EXPECT_EQ(FieldText(d, w), "60");

  d.OnWindow(w, [&] {
    // Boxes stacked from (10, 10), 10 pixels apart, each at its preferred size.
    float y = 10, W = 10, pw, ph;
    const BCheckBox* boxes[] = {w->RandomPosBox, w->CycleColorBox, w->ValidateQuitBox,
                                w->AddBodyBox,   w->SendNowBox,    w->AddPrintDescBox};
    for (int i = 0; i < 6; i++) {
      SCOPED_TRACE(i);
      BCheckBox* box = const_cast<BCheckBox*>(boxes[i]);
      EXPECT_EQ(box, w->FindView(kBoxes[i].name));
      box->GetPreferredSize(&pw, &ph);
      EXPECT_EQ(box->Frame(), BRect(10, y, 10 + pw, y + ph));
      EXPECT_EQ(box->ResizingMode(), uint32(B_FOLLOW_LEFT));
      EXPECT_EQ(box->Flags(), uint32(B_WILL_DRAW | B_NAVIGABLE));
      EXPECT_EQ(box->Parent(), w->BackView);
      y += ph + 10;
      W = std::max(W, pw);
    }
    // The field as wide as the boxes less 14, or as its label and entry need.
    w->AutoSaveField->GetPreferredSize(&pw, &ph);
    float fieldWidth = std::max(W - 14, pw);
    EXPECT_EQ(w->AutoSaveField, w->FindView("Preference_AutoSave_period"));
    EXPECT_EQ(w->AutoSaveField->Frame(), BRect(10, y, 10 + fieldWidth, y + ph));
    EXPECT_EQ(w->AutoSaveField->ResizingMode(), uint32(B_FOLLOW_NONE));
    y += ph + 20;
    // W + 14 wide at least, and at least 8 pixels between every control and
    // the right edge; Cancel 10 pixels from that edge.
    float width = std::max({W + 14, 10 + W + 8, 10 + fieldWidth + 8});
    EXPECT_EQ(w->OkButton->Frame(), BRect(10, y, 80, y + 20));
    EXPECT_EQ(w->CancelButton->Frame(), BRect(width - 80, y, width - 10, y + 20));
    EXPECT_EQ(w->OkButton->ResizingMode(), uint32(B_FOLLOW_LEFT | B_FOLLOW_TOP));
    EXPECT_STREQ(w->OkButton->Label(), "OK");
    EXPECT_STREQ(w->CancelButton->Label(), "Cancel");
    EXPECT_TRUE(w->OkButton->IsDefault());  // Enter presses it

    BRect f = w->Frame();
    EXPECT_FLOAT_EQ(f.Width(), width);
    EXPECT_FLOAT_EQ(f.Height(), y + 34);
    float minW, maxW, minH, maxH;
    w->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, width);
    EXPECT_EQ(maxW, width);
    EXPECT_EQ(minH, y + 34);
    EXPECT_EQ(maxH, y + 34);
    EXPECT_STREQ(w->Title(), "Preferences");
    EXPECT_EQ(w->Look(), B_TITLED_WINDOW_LOOK);
    EXPECT_EQ(w->BackView, w->FindView("FQL_pref_window"));
    EXPECT_EQ(w->BackView->Frame(), BRect(0, 0, width, y + 34));
    EXPECT_EQ(w->BackView->ResizingMode(), uint32(B_FOLLOW_ALL_SIDES));
    EXPECT_EQ(w->BackView->Flags(), uint32(B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW));
    EXPECT_EQ(w->BackView->ViewColor(), (rgb_color{216, 216, 216, 0}));
    EXPECT_EQ(w->CurrentFocus(), w->RandomPosBox);
  });
  // Centred on the screen.
  BRect f = w->Frame();
  EXPECT_FLOAT_EQ(f.left, (1023 - f.Width()) * 0.5f);
  EXPECT_FLOAT_EQ(f.top, (767 - f.Height()) * 0.5f);
  ASSERT_TRUE(d.QuitApp());
}

TEST(PreferencesWindow, EachBoxStoresItsOwnByteOnOkAndReachesTheSettingsFile) {
  Desktop d;
  WriteSettings(d, DefaultSettings());
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  ProcessStruct expected = p->SettingsSnapshot();
  for (const BoxField& b : kBoxes) {
    SCOPED_TRACE(b.name);
    BWindow* w = OpenPreferences(d, p);
    ASSERT_TRUE(d.ClickView(d.FindView(w, b.name)));
    PressOk(d, OnApp(p, [&] { return p->GetPrefsWindow(); }));
    reinterpret_cast<uint8*>(&expected)[b.offset] ^= 1;
    ProcessStruct now = p->SettingsSnapshot();
    for (const BoxField& other : kBoxes)
      EXPECT_EQ(Byte(now, other.offset), Byte(expected, other.offset)) << other.name;
  }
  EXPECT_EQ(p->SettingsSnapshot().AutoSavePeriod, 60);
  ASSERT_TRUE(d.QuitApp());
  ProcessStruct saved = ReadSettings(d);
  for (const BoxField& b : kBoxes)
    EXPECT_EQ(Byte(saved, b.offset), Byte(expected, b.offset)) << b.name;
}

TEST(PreferencesWindow, CancelAndTheCloseBoxKeepTheStoredSettingsAndTheWindow) {
  Desktop d;
  WriteSettings(d, DefaultSettings());
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  Preferences* w = OnApp(p, [&] { return p->GetPrefsWindow(); });

  ASSERT_EQ(OpenPreferences(d, p), w);
  ASSERT_TRUE(d.ClickView(d.FindView(w, "Preferences_RandomPos")));
  ASSERT_TRUE(d.ClickView(d.FindView(w, "Preferences_SendNow")));
  TypePeriod(d, w, "5");
  ASSERT_TRUE(d.ClickView(d.FindView(w, "Preferences_Cancel")));
  ASSERT_TRUE(d.WaitWindowGone("Preferences"));
  ProcessStruct s = p->SettingsSnapshot();
  EXPECT_TRUE(s.RandomPos);
  EXPECT_FALSE(s.SendNow);
  EXPECT_EQ(s.AutoSavePeriod, 60);

  // Opening again shows what is stored, not what was cancelled.
  ASSERT_EQ(OpenPreferences(d, p), w);
  EXPECT_EQ(BoxValues(d, w), (std::vector<int32>{1, 1, 0, 1, 0, 1}));
  EXPECT_EQ(FieldText(d, w), "60");

  // The close box hides the same window; it comes back as the same object.
  d.Close(w);
  ASSERT_TRUE(d.WaitWindowGone("Preferences"));
  EXPECT_EQ(OpenPreferences(d, p), w);
  EXPECT_EQ(OnApp(p, [&] { return p->PrefsWindow; }), w);
  ASSERT_TRUE(d.QuitApp());
}

TEST(PreferencesWindow, ThePeriodTakesEffectOnOkAndNegativeEntriesBecomeZero) {
  Desktop d;
  testing::internal::CaptureStdout();
  Process* p = StartProgram(d);  // defaults: the period 60 is the one applied
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(WaitNotes(d, p, 1));
  Preferences* w = OnApp(p, [&] { return p->GetPrefsWindow(); });
  EXPECT_EQ(Rate(p), 60'000'000);

  // OK without a change re-applies nothing: a rate set by hand stays. (The
  // window posts its request before it hides; the note asked for after it
  // shows that the application has handled it.)
  OnApp(p, [&] { p->SetPulseRate(123); });
  OpenPreferences(d, p);
  PressOk(d, w);
  p->PostMessage(MSG_CREATE_CHILD);
  ASSERT_TRUE(WaitNotes(d, p, 2));
  EXPECT_EQ(OnApp(p, [&] { return Last_Time_Value; }), 60);
  EXPECT_EQ(Rate(p), 123);

  // -5 committed by leaving the field shows "0" at once.
  OpenPreferences(d, p);
  TypePeriod(d, w, "-5");
  d.Key(B_TAB);
  ASSERT_TRUE(d.WaitFor([&] { return FieldText(d, w) == "0"; }, "the field shows 0"));

  // A new period is stored and applied.
  TypePeriod(d, w, "5");
  PressOk(d, w);
  ASSERT_TRUE(d.WaitFor([&] { return Rate(p) == 5'000'000; }, "autosave every 5 s"));
  EXPECT_EQ(p->SettingsSnapshot().AutoSavePeriod, 5);

  // Letters only: 0, which turns autosave off.
  OpenPreferences(d, p);
  TypePeriod(d, w, "soon");
  PressOk(d, w);
  ASSERT_TRUE(d.WaitFor([&] { return Rate(p) == 0; }, "autosave off"));
  EXPECT_EQ(p->SettingsSnapshot().AutoSavePeriod, 0);
  ASSERT_TRUE(d.QuitApp());
  EXPECT_EQ(ReadSettings(d).AutoSavePeriod, 0);
}

// The keys of a dialog: the first box has them when the window opens; Tab
// and Shift+Tab walk the boxes, the period field and the buttons in screen
// order; Space ticks the focused box and presses a focused button; Escape is
// Cancel; Enter is OK, also from the period field.
TEST(PreferencesWindow, KeysWalkTheControlsSpaceTicksEscapeCancelsEnterIsOk) {
  Desktop d;
  WriteSettings(d, DefaultSettings());
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  Preferences* w = OnApp(p, [&] { return p->GetPrefsWindow(); });
  auto focus = [&] {
    return d.OnWindow(w, [&]() -> std::string {
      BView* f = w->CurrentFocus();
      if (f == nullptr) return "<none>";
      if (dynamic_cast<BTextControl*>(f->Parent()) != nullptr) f = f->Parent();
      return f->Name();
    });
  };
  std::vector<std::string> order;
  for (const BoxField& b : kBoxes) order.push_back(b.name);
  for (const char* name : {"Preference_AutoSave_period", "Preferences_OK", "Preferences_Cancel"})
    order.push_back(name);

  // Rows of the control `name` that show the focus colour: a ring around
  // the focused control is seen on every row it spans, an underline on one.
  auto focusRows = [&](const std::string& name) {
    fqtest::ViewSpot spot = d.FindView(w, name);
    BRect frame = spot.screenFrame.OffsetByCopy(-w->Frame().left, -w->Frame().top);
    int rows = 0;
    for (int32 y = int32(frame.top); y <= int32(frame.bottom); y++) {
      for (int32 x = int32(frame.left); x <= int32(frame.right); x++) {
        rgb_color c = d.Display().WindowPixel(w->DisplayId(), x, y);
        if (c.red == 40 && c.green == 100 && c.blue == 200) {
          rows++;
          break;
        }
      }
    }
    return rows;
  };

  ASSERT_EQ(OpenPreferences(d, p), w);
  d.Settle();
  EXPECT_EQ(focus(), order[0]) << "when the window opens";
  EXPECT_GE(focusRows(order[0]), 5) << "a focus ring around " << order[0];
  for (size_t i = 1; i <= order.size(); i++) {
    d.Key(B_TAB);
    d.Settle();
    const std::string& now = order[i % order.size()];
    EXPECT_EQ(focus(), now) << "Tab " << i;
    EXPECT_GE(focusRows(now), 5) << "a focus ring around " << now;
    EXPECT_EQ(focusRows(order[i - 1]), 0) << order[i - 1] << " still looks focused";
  }
  for (size_t i = order.size(); i-- > 0;) {
    d.Key(B_TAB, B_SHIFT_KEY);
    d.Settle();
    EXPECT_EQ(focus(), order[i]) << "Shift+Tab to " << order[i];
  }

  // Space ticks the focused box (the first, RandomPos, on by default);
  // Escape is Cancel: nothing stored, the window hidden.
  d.Key(' ');
  d.Settle();
  EXPECT_EQ(BoxValues(d, w)[0], 0);
  d.Key(B_ESCAPE);
  ASSERT_TRUE(d.WaitWindowGone("Preferences"));
  EXPECT_TRUE(p->SettingsSnapshot().RandomPos);

  // Opened again at the first box: Space, then Enter is OK.
  ASSERT_EQ(OpenPreferences(d, p), w);
  EXPECT_EQ(focus(), order[0]);
  d.Key(' ');
  d.Key(B_ENTER);
  ASSERT_TRUE(d.WaitWindowGone("Preferences"));
  EXPECT_FALSE(p->SettingsSnapshot().RandomPos);

  // Enter in the period field: the field's own check, then OK.
  ASSERT_EQ(OpenPreferences(d, p), w);
  TypePeriod(d, w, "-7");
  d.Key(B_ENTER);
  ASSERT_TRUE(d.WaitWindowGone("Preferences"));
  EXPECT_EQ(p->SettingsSnapshot().AutoSavePeriod, 0);

  // Space on a focused button presses it: Cancel, with a box changed.
  ASSERT_EQ(OpenPreferences(d, p), w);
  d.Key(' ');
  d.Key(B_TAB, B_SHIFT_KEY);
  d.Key(' ');
  ASSERT_TRUE(d.WaitWindowGone("Preferences"));
  EXPECT_FALSE(p->SettingsSnapshot().RandomPos);
  ASSERT_TRUE(d.QuitApp());
}

TEST(PreferencesWindow, PeriodTextIsReadAsStrtolInto32Bits) {
  struct Case {
    const char* text;
    int32 value;
  } cases[] = {
      {"60", 60},
      {"  42", 42},
      {"+7", 7},
      {"-5", -5},
      {"", 0},
      {"soon", 0},
      {"12abc", 12},
      {"3.9", 3},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(Preferences::ReadPeriod(c.text), c.value) << c.text;
  EXPECT_EQ(Preferences::ReadPeriod(nullptr), 0);
}

TEST(PreferencesWindow, StoredPeriodIsTheFieldReadingWidenedWithItsSign) {
  Desktop d;
  Process* p = StartWithNotes(d);
  ASSERT_NE(p, nullptr);
  Preferences* w = OnApp(p, [&] { return p->GetPrefsWindow(); });
  struct Case {
    const char* typed;
    int64 stored;
  } cases[] = {{"4294967296", INT32_MAX}, {"-2147483649", INT32_MIN}, {"7 days", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    OpenPreferences(d, p);
    TypePeriod(d, w, c.typed);
    PressOk(d, w);
    EXPECT_EQ(p->SettingsSnapshot().AutoSavePeriod, c.stored);
  }
  // The field shows the low 32 bits of what is stored.
  {
    std::lock_guard<std::mutex> lock(SettingsLock());
    p->Settings.AutoSavePeriod = (int64(1) << 32) + 9;
  }
  OpenPreferences(d, p);
  EXPECT_EQ(FieldText(d, w), "9");
  ASSERT_TRUE(d.QuitApp());
}

TEST(PreferencesWindow, LongerTranslatedLabelsWidenTheWindowByTheRule) {
  float widths[2];
  for (int translated = 0; translated < 2; translated++) {
    Desktop d;
    WriteSettings(d, QuietSettings());
    if (translated)
      WriteFile(d.SettingsFile(FILENAME_LOCAL),
                "275\tDemander une confirmation avant de fermer une note, toujours ?\n"
                "255\tD'accord\n");
    Process* p = StartProgram(d);
    ASSERT_TRUE(WaitNotes(d, p, 1));
    Preferences* w = OnApp(p, [&] { return p->GetPrefsWindow(); });
    d.OnWindow(w, [&] {
      float widest = 10, pw, ph;
      for (const BoxField& b : kBoxes) {
        w->FindView(b.name)->GetPreferredSize(&pw, &ph);
        widest = std::max(widest, pw);
      }
      // The widest box 8 pixels from the right edge, Cancel 10.
      EXPECT_FLOAT_EQ(w->Frame().Width(), widest + 18);
      EXPECT_EQ(w->CancelButton->Frame().right, widest + 8);
      widths[translated] = w->Frame().Width();
      if (translated) {
        EXPECT_STREQ(w->ValidateQuitBox->Label(),
                     "Demander une confirmation avant de fermer une note, toujours ?");
        EXPECT_STREQ(w->OkButton->Label(), "D'accord");
      }
    });
    ASSERT_TRUE(d.QuitApp());
  }
  EXPECT_GT(widths[1], widths[0]);
}

}  // namespace
}  // namespace fqapp

namespace fqapp {
namespace {

// OK writes the settings file at once, so a crash or a kill after it loses
// no choice; a file that cannot be written is told once, however many OKs.
TEST(PreferencesWindow, OkWritesTheSettingsFileAtOnce) {
  Desktop d;
  WriteSettings(d, DefaultSettings());
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  const uint8 before = ReadSettings(d).RandomPos;
  BWindow* w = OpenPreferences(d, p);
  ASSERT_TRUE(d.ClickView(d.FindView(w, "Preferences_RandomPos")));
  TypePeriod(d, OnApp(p, [&] { return p->GetPrefsWindow(); }), "42");
  PressOk(d, OnApp(p, [&] { return p->GetPrefsWindow(); }));
  EXPECT_TRUE(d.WaitFor(
      [&] {
        ProcessStruct s = ReadSettings(d);
        return s.RandomPos != before && s.AutoSavePeriod == 42;
      },
      "the settings file written at OK"));
  EXPECT_TRUE(d.AppRunning());
  // An OK that changes nothing writes nothing (the file would be replaced,
  // a new inode).
  auto inode = [&] {
    struct stat st {};
    stat(d.SettingsFile(FILENAME_PREFS).c_str(), &st);
    return st.st_ino;
  };
  ino_t written = inode();
  ASSERT_NE(OpenPreferences(d, p), nullptr);
  PressOk(d, OnApp(p, [&] { return p->GetPrefsWindow(); }));
  OnApp(p, [] {});
  EXPECT_EQ(inode(), written);
  ASSERT_TRUE(d.QuitApp());
}

TEST(PreferencesWindow, ASettingsFileThatCannotBeWrittenIsToldOnce) {
  Desktop d;
  // A folder where the settings file should be: it can be neither read nor
  // replaced.
  std::filesystem::create_directories(d.SettingsFile(FILENAME_PREFS));
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  ASSERT_NE(OpenPreferences(d, p), nullptr);
  PressOk(d, OnApp(p, [&] { return p->GetPrefsWindow(); }));
  BWindow* alert = d.WaitForWindow("Settings");
  ASSERT_NE(alert, nullptr);
  std::string text = d.OnWindow(
      alert, [&] { return std::string(static_cast<BAlert*>(alert)->TextView()->Text()); });
  const std::string where = d.SettingsFile(FILENAME_PREFS) + ": ";
  EXPECT_TRUE(text.find(where + std::strerror(EISDIR)) != std::string::npos ||
              text.find(where + Msg->ShowMsg(MSG_TEXT_NOT_REGULAR)) != std::string::npos)
      << text;
  d.Key(B_ENTER);
  ASSERT_TRUE(d.WaitWindowGone("Settings"));
  // Hidden, the alert lives on until its thread has ended: only once it has
  // does a window of that title mean a second alert.
  ASSERT_TRUE(d.WaitFor([&] { return d.FindWindow("Settings") == nullptr; }, "the alert ends"));
  // The next OK fails the same way and says nothing more on the screen.
  ASSERT_NE(OpenPreferences(d, p), nullptr);
  PressOk(d, OnApp(p, [&] { return p->GetPrefsWindow(); }));
  OnApp(p, [] {});
  d.Settle();
  EXPECT_EQ(d.FindWindow("Settings"), nullptr);
  ASSERT_TRUE(d.QuitApp());
}

}  // namespace
}  // namespace fqapp
