// Toolkit-internal access to how a BFont is resolved through pango. Every
// piece of the interface kit that measures or draws text (views, the text
// view's layout, controls) goes through these two calls, so that a font means
// the same glyphs and the same metrics everywhere, on screen and on paper.
//
// Threads: every thread lays text out with the one context of the process
// (made on first use with the process's one font map), because a font map per
// window thread costs too much memory once there are hundreds of notes. pango
// objects are not thread-safe: a caller holds a PangoLock for as long as it
// calls pango on that context or on a layout made from it (making, measuring,
// drawing and releasing the layout alike). The lock is recursive and is the
// innermost lock of the toolkit: code that holds it waits for no looper,
// window or display (lock order: settings/SettingsLock.h). A caller that
// keeps the context beyond the current call takes a reference (g_object_ref).
#pragma once

#include "Font.h"
#include "InterfaceDefs.h"

struct _PangoContext;
struct _PangoFontDescription;

namespace fq_font {

// Held while pango is used on the shared context or its layouts.
class PangoLock {
 public:
  PangoLock();
  ~PangoLock();
  PangoLock(const PangoLock&) = delete;
  PangoLock& operator=(const PangoLock&) = delete;
};

// The process's pango context: unhinted metrics and unrounded glyph
// positions (a screen buffer and a PDF page lay text out alike), language
// "en" so that metrics do not follow the user's locale.
_PangoContext* SharedContext();

// A new description (free with pango_font_description_free) of `font`: an
// unknown, empty or damaged family becomes the default family; the size is
// UsableSize() in pixels times `scale`; B_BOLD_FACE and B_ITALIC_FACE are
// honoured even when the stored weight or slant disagree (a block written by
// an older build). The scale is the screen's (ui_scale()) unless the text is
// laid out for paper (1): the font's own size is never changed by it.
_PangoFontDescription* Describe(const BFont& font, float scale);
inline _PangoFontDescription* Describe(const BFont& font) { return Describe(font, ui_scale()); }

// True when fontconfig knows `family` (case-insensitive), or it is one of
// pango's generic names (Sans, Serif, Monospace, System-ui); each family is
// looked up once, by itself. Takes the lock itself.
bool FamilyInstalled(const std::string& family);

// The family that stands in for unknown ones.
const char* DefaultFamily();

}  // namespace fq_font
