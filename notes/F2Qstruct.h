// F2Qstruct: the 96-byte note record. Everything about a note but its text:
// frame, window look, feel, flags, workspaces, close confirmation, font and
// colours. Written raw (little-endian) to the notes file and the single-note
// file, so the layout below is the file format (docs/FILE-FORMATS.md). Each
// note window owns its own copy; it is copied by value.
#pragma once

#include <bit>
#include <cstddef>
#include <type_traits>

#include "Font.h"
#include "GraphicsDefs.h"
#include "Rect.h"
#include "notes/RecordBool.h"

static_assert(std::endian::native == std::endian::little,
              "note records are stored raw and little-endian");

struct F2Qstruct {
  BRect Frame;              //  0: left, top, right, bottom (float32 each)
  uint8 Reserved_16[4];     // 16: never read; written as zeros
  uint32 Look;              // 20: window_look
  uint32 Feel;              // 24: window_feel
  uint32 Flags;             // 28: window flags
  uint32 Workspaces;        // 32: bit n = workspace n
  RecordBool ValidateQuit;  // 36: confirm before closing this note
  uint8 Reserved_37[3];     // 37: never read; written as zeros
  BFont Font;               // 40: the 48-byte font block
  rgb_color TextColor;      // 88
  rgb_color BackColor;      // 92
};

static_assert(sizeof(F2Qstruct) == 96);
static_assert(std::is_trivially_copyable_v<F2Qstruct>);
static_assert(std::is_standard_layout_v<F2Qstruct>);
static_assert(offsetof(F2Qstruct, Frame) == 0);
static_assert(offsetof(F2Qstruct, Reserved_16) == 16);
static_assert(offsetof(F2Qstruct, Look) == 20);
static_assert(offsetof(F2Qstruct, Feel) == 24);
static_assert(offsetof(F2Qstruct, Flags) == 28);
static_assert(offsetof(F2Qstruct, Workspaces) == 32);
static_assert(offsetof(F2Qstruct, ValidateQuit) == 36);
static_assert(offsetof(F2Qstruct, Reserved_37) == 37);
static_assert(offsetof(F2Qstruct, Font) == 40);
static_assert(offsetof(F2Qstruct, TextColor) == 88);
static_assert(offsetof(F2Qstruct, BackColor) == 92);
