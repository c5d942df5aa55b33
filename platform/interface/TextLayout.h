// TextLayout: the layout cache of a BTextView. The text is cut into
// paragraphs at '\n'; each paragraph is laid out by one pango layout, made
// when first needed and kept in a bounded cache. An edit re-lays out only the
// paragraphs it touched; a change of width, wrapping or of every style
// invalidates them all. Paragraph starts are shifted eagerly on every edit
// (a pass over plain integers); tops and line numbers are summed lazily, only
// as far as a query needs, and only again past a paragraph whose height
// changed. So typing into a 1 MiB note costs about what typing into a short
// one costs.
//
// Coordinates are layout coordinates: (0, 0) is the top-left corner of the
// text rectangle. Lines are the visual lines (a wrapped paragraph has several).
//
// Owned by a BTextView with its TextBuffer; all calls on the thread that holds
// the view's window lock. Pango objects are made with the process's one
// pango context, and every call holds the pango lock (FontPrivate.h) while it
// uses them, so a view filled on the application thread and then shown by its
// window thread keeps its layouts.
#pragma once

#include <vector>

#include "Rect.h"
#include "TextBuffer.h"

struct _PangoLayout;
struct _PangoContext;
struct _cairo;

class TextLayout {
 public:
  explicit TextLayout(const TextBuffer& buffer);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Width to wrap at (with wrapping on); either change invalidates all.
  void SetWidth(float width);
  float Width() const { return fWidth; }
  void SetWrap(bool wrap);
  bool Wrap() const { return fWrap; }
  void InvalidateAll();

  // The buffer changed: at `offset`, `removed` bytes were replaced by
  // `inserted` bytes (either may be 0). Styles changed in [from, to).
  // The answer tells what must be drawn again: the paragraphs from
  // `firstParagraph` on, only that one when no height changed.
  struct Change {
    int32 firstParagraph;
    bool heightsChanged;
  };
  Change TextChanged(int32 offset, int32 removed, int32 inserted);
  void StylesChanged(int32 from, int32 to);

  int32 CountLines();
  int32 LineAt(int32 offset);
  int32 LineAtY(float y);
  float LineTop(int32 line);
  float LineHeight(int32 line);
  float LineWidth(int32 line);
  int32 LineStart(int32 line);
  // End of the line's text: before the '\n' or the start of the next visual line.
  int32 LineEnd(int32 line);
  // Height of lines [startLine, endLine], clamped to the existing lines.
  float TextHeight(int32 startLine, int32 endLine);
  float Height();
  // Widest line (used when wrapping is off).
  float MaxLineWidth();

  // Caret geometry: top-left of the caret at `offset` and the line's height.
  BPoint PointAt(int32 offset, float* height);
  int32 OffsetAt(BPoint point);

  // Cursor stops (grapheme clusters) and word boundaries.
  int32 NextCursor(int32 offset);
  int32 PreviousCursor(int32 offset);
  int32 NextWordEnd(int32 offset);
  int32 PreviousWordStart(int32 offset);
  // The word (or run of non-word characters) around offset.
  void WordAround(int32 offset, int32* start, int32* end);

  // Draws the paragraphs that meet `area` (layout coordinates) at the cairo
  // context's current origin, with [selStart, selEnd) highlighted.
  void Draw(_cairo* cr, BRect area, int32 selStart, int32 selEnd, rgb_color selectionColor);

  // Paragraphs (the text between line breaks).
  int32 ParagraphIndexAt(int32 offset) const;
  void ParagraphExtent(int32 index, float* top, float* bottom);

  // Statistics for tests and benchmarks.
  int32 CountParagraphs() const { return int32(fParagraphs.size()); }
  int32 CountCachedLayouts() const { return fLiveLayouts; }

 private:
  struct Paragraph {
    int32 start = 0;
    int32 length = 0;  // without the '\n'
    _PangoLayout* layout = nullptr;
    bool measured = false;
    float height = 0;
    float width = 0;
    int32 lines = 0;
    float top = 0;        // valid for index < fGeometryValid
    int32 firstLine = 0;  // likewise
    uint64 lastUse = 0;
  };

  void CheckThread();
  void DropLayout(Paragraph& paragraph);
  _PangoLayout* LayoutFor(int32 index);
  void Measure(int32 index);
  void EnsureGeometry(int32 index);
  void EnsureAllGeometry();
  void TrimCache();
  int32 ParagraphAt(int32 offset) const;
  int32 ParagraphAtLine(int32 line);
  int32 ParagraphAtY(float y);
  void Resplit(int32 first, int32 last, int32 delta);
  int32 LocalCharIndex(_PangoLayout* layout, int32 byteIndex) const;

  const TextBuffer& fBuffer;
  std::vector<Paragraph> fParagraphs;
  int32 fGeometryValid = 0;  // paragraphs [0, fGeometryValid) have top/firstLine
  float fWidth = 0;
  bool fWrap = true;
  _PangoContext* fContext = nullptr;  // a reference to the shared context
  int32 fLiveLayouts = 0;
  uint64 fUseClock = 0;
};
