// Toolkit-internal access to how a BFont is resolved through pango. Every
// piece of the interface kit that measures or draws text (views, the text
// view's layout, controls) goes through these two calls, so that a font means
// the same glyphs and the same metrics everywhere, on screen and on paper.
//
// Threads: pango objects are never shared between threads. ThreadContext()
// answers the calling thread's own context (made on first use with that
// thread's own font map, released when the thread ends); a caller that keeps
// it beyond the current call takes a reference (g_object_ref).
#pragma once

#include "Font.h"

struct _PangoContext;
struct _PangoFontDescription;

namespace fq_font {

// The calling thread's pango context: unhinted metrics and unrounded glyph
// positions (a screen buffer and a PDF page lay text out alike), language
// "en" so that metrics do not follow the user's locale.
_PangoContext* ThreadContext();

// A new description (free with pango_font_description_free) of `font`: an
// unknown, empty or damaged family becomes the default family; the size is
// UsableSize() in pixels; B_BOLD_FACE and B_ITALIC_FACE are honoured even when
// the stored weight or slant disagree (a block written by an older build).
_PangoFontDescription* Describe(const BFont& font);

// True when fontconfig knows `family` (case-insensitive), answered from a
// per-thread cache of the installed families.
bool FamilyInstalled(const std::string& family);

// The family that stands in for unknown ones.
const char* DefaultFamily();

}  // namespace fq_font
