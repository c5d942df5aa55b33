// ProcessStruct: the 112-byte settings record. Its first 96 bytes are the
// note record's fields at the same offsets (the template every new note is
// made from); the application preferences follow. Held by value by the
// application object and written raw to the settings file, so the layout
// below is the file format (docs/FILE-FORMATS.md). Cross-thread access goes
// through SettingsLock() (settings/SettingsLock.h).
#pragma once

#include <cstddef>
#include <type_traits>

#include "notes/F2Qstruct.h"

struct ProcessStruct {
  BRect Frame;              //   0
  uint8 Reserved_16[4];     //  16: never read
  uint32 Look;              //  20
  uint32 Feel;              //  24
  uint32 Flags;             //  28
  uint32 Workspaces;        //  32
  RecordBool ValidateQuit;  //  36
  uint8 Reserved_37[3];     //  37
  BFont Font;               //  40
  rgb_color TextColor;      //  88
  rgb_color BackColor;      //  92
  RecordBool RandomPos;     //  96: new notes at a random place (else cascaded)
  RecordBool CycleColor;    //  97: each new note takes the next palette colour
  RecordBool AddBody;       //  98: mail: the note in the message body too
  RecordBool SendNow;       //  99: mail: send at once
  RecordBool AddPrintDesc;  // 100: printing: a description line before each note
  uint8 Reserved_101[3];    // 101
  int64 AutoSavePeriod;     // 104: seconds; 0 = no autosave
};

static_assert(sizeof(ProcessStruct) == 112);
static_assert(std::is_trivially_copyable_v<ProcessStruct>);
static_assert(std::is_standard_layout_v<ProcessStruct>);
// The first 96 bytes are laid out as the note record.
static_assert(offsetof(ProcessStruct, Frame) == offsetof(F2Qstruct, Frame));
static_assert(offsetof(ProcessStruct, Reserved_16) == offsetof(F2Qstruct, Reserved_16));
static_assert(offsetof(ProcessStruct, Look) == offsetof(F2Qstruct, Look));
static_assert(offsetof(ProcessStruct, Feel) == offsetof(F2Qstruct, Feel));
static_assert(offsetof(ProcessStruct, Flags) == offsetof(F2Qstruct, Flags));
static_assert(offsetof(ProcessStruct, Workspaces) == offsetof(F2Qstruct, Workspaces));
static_assert(offsetof(ProcessStruct, ValidateQuit) == offsetof(F2Qstruct, ValidateQuit));
static_assert(offsetof(ProcessStruct, Reserved_37) == offsetof(F2Qstruct, Reserved_37));
static_assert(offsetof(ProcessStruct, Font) == offsetof(F2Qstruct, Font));
static_assert(offsetof(ProcessStruct, TextColor) == offsetof(F2Qstruct, TextColor));
static_assert(offsetof(ProcessStruct, BackColor) == offsetof(F2Qstruct, BackColor));
static_assert(offsetof(ProcessStruct, RandomPos) == 96);
static_assert(offsetof(ProcessStruct, CycleColor) == 97);
static_assert(offsetof(ProcessStruct, AddBody) == 98);
static_assert(offsetof(ProcessStruct, SendNow) == 99);
static_assert(offsetof(ProcessStruct, AddPrintDesc) == 100);
static_assert(offsetof(ProcessStruct, Reserved_101) == 101);
static_assert(offsetof(ProcessStruct, AutoSavePeriod) == 104);

constexpr int64 DEFAULT_AUTOSAVE_PERIOD = 60;

// The defaults used when no settings file could be loaded: every field but
// the reserved bytes, which keep what they hold. `cascade` is the frame the
// next cascaded note would take (80, 80, 220, 160 at start).
void SetDefaultSettings(ProcessStruct* settings, BRect cascade);
