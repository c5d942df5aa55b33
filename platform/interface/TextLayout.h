// TextLayout: the layout cache of a BTextView. The text is cut into
// paragraphs at '\n'. A paragraph is laid out in runs: consecutive visual
// lines, each run by one pango layout, made when first needed and kept in a
// bounded cache. A short paragraph is one run; a long one (over
// kRunMax bytes, wrapped, left-to-right) is cut at visual line starts into
// runs of about kRunTarget bytes, so that an edit lays out again only the run
// it touched (and the one before when the edit is in a run's first line):
// the lines are broken again from there until a line start after the edit
// falls where a line started before it, and the later runs are kept. Every
// run records its lines' starts and tops, so line queries need no pango
// walk. A change of width, wrapping or of every style invalidates them all.
// Paragraph starts are shifted eagerly on every edit (a pass over plain
// integers); tops and line numbers are summed lazily, only as far as a query
// needs, and only again past a paragraph whose height changed. So typing into
// a 1 MiB note, or into a 1 MiB paragraph, costs about what typing into a
// short one costs.
//
// A run starts at a visual line start of its paragraph, and pango breaks a
// line from where it starts: a run lays out the same lines as the whole
// paragraph would. To be sure of the break at its end, a run is laid out with
// more text than it keeps (at least kRunTail bytes past its last line); the
// text past its end is never drawn. Paragraphs holding right-to-left or
// explicit direction characters are not cut (their bidi levels depend on the
// whole paragraph).
//
// A heavy note is laid out only as far as it is seen: a paragraph that was
// not laid out yet counts with an estimated height (its length at the
// average width of a character of the text's first font, in lines as tall as
// the first paragraph's), and is laid out when drawn, hit, or moved through;
// what stands below it moves by the difference. Heights, points and offsets
// use the estimates; what counts lines (CountLines, LineAt, LineTop by
// number, ...) lays out every paragraph up to the line asked for. The view's
// keys move by visual lines without numbering them (LineStartAt,
// OffsetByLines, ...), so opening and editing a 50 MiB note lays out what
// shows.
//
// A view must never lay out a long paragraph whole in one event (a paste of
// megabytes without a line break, a jump to its end): it asks for that work
// in slices (LayOutToward, Draw with a budget, one slice an event), since
// a line's breaks depend on all the paragraph before it. Between slices the
// view handles its events; what it finally draws is what one layout of the
// whole paragraph gives. Right-to-left paragraphs are not cut into runs and
// are still laid out whole when first seen.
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

#include <functional>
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
  // The factor fonts are laid out at (the screen's scale, or 1 for paper);
  // a change invalidates all.
  void SetScale(float scale);
  float Scale() const { return fScale; }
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
  // The visual line holding `offset`, found without numbering lines.
  int32 LineStartAt(int32 offset);
  int32 LineEndAt(int32 offset);
  float LineHeightAt(int32 offset);
  // The height of the visual line at `y` (the first above the text, the last
  // below it).
  float LineHeightAtY(float y);
  // The offset nearest to `x` on the visual line `lines` below the one holding
  // `offset` (above when negative); 0 or the end past the first or last line.
  int32 OffsetByLines(int32 offset, int32 lines, float x);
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
  // context's current origin, with [selStart, selEnd) highlighted. With a
  // `budget` >= 0 it lays out at most about that many bytes of a long
  // paragraph and answers false when it stopped there (the rest of the area
  // is left undrawn, for a later call).
  bool Draw(_cairo* cr, BRect area, int32 selStart, int32 selEnd, rgb_color selectionColor,
            int64 budget = -1);

  // Slices of layout work for a view that must never lay out a long
  // paragraph whole in one event. Covers: the line holding `offset` can be
  // found within one slice of work. ReadyAt: that, and no paragraph shown
  // within `above` pixels above that line still has more than a slice to
  // lay out (the view can be scrolled there and drawn). LayOutToward does
  // one slice of that work (at most about kSliceBytes handed to pango) and
  // answers ReadyAt. Queries answered by height (OffsetAt, LineHeightAtY)
  // lay out at most a slice of a long paragraph too.
  bool Covers(int32 offset);
  bool ReadyAt(int32 offset, float above);
  bool LayOutToward(int32 offset, float above);
  static constexpr int64 kSliceBytes = 16 * 1024;

  // Paragraphs (the text between line breaks).
  int32 ParagraphIndexAt(int32 offset) const;
  void ParagraphExtent(int32 index, float* top, float* bottom);

  // Statistics for tests and benchmarks.
  int32 CountParagraphs() const { return int32(fParagraphs.size()); }
  int32 CountCachedLayouts() const { return fLiveLayouts; }
  // Runs of a paragraph (0 while it is not laid out), and the bytes handed
  // to pango so far (what the layout work costs).
  int32 CountRuns(int32 paragraph) const { return int32(fParagraphs[paragraph].runs.size()); }
  int64 LaidOutBytes() const { return fLaidOutBytes; }
  int32 CountMeasuredParagraphs() const;

  // A paragraph longer than kRunMax is cut into runs of about kRunTarget.
  static constexpr int32 kRunTarget = 1024;
  static constexpr int32 kRunMax = 2048;
  static constexpr int32 kRunTail = 64;

 private:
  // Consecutive visual lines of a paragraph laid out by one pango layout.
  struct Run {
    int32 start = 0;   // in the paragraph; a visual line start
    int32 length = 0;  // bytes of the lines it keeps
    int32 window = 0;  // bytes handed to pango (>= length)
    _PangoLayout* layout = nullptr;
    std::vector<int32> lineStarts;  // in the run; lineStarts[0] == 0
    std::vector<float> lineTops;    // in the run; one more: the bottom
    float width = 0;
    float top = 0;        // in the paragraph
    int32 firstLine = 0;  // in the paragraph
    uint64 lastUse = 0;

    int32 Lines() const { return int32(lineStarts.size()); }
    float Height() const { return lineTops.back(); }
    int32 End() const { return start + length; }
  };

  struct Paragraph {
    int32 start = 0;
    int32 length = 0;       // without the '\n'
    std::vector<Run> runs;  // empty until measured; a prefix of it until complete
    bool measured = false;
    bool splittable = true;  // no right-to-left text seen in it
    float height = 0;        // estimated while not measured
    float width = 0;
    int32 lines = 0;      // likewise
    float top = 0;        // valid for index < fGeometryValid
    int32 firstLine = 0;  // likewise
  };

  // A visual line found by number, offset or height.
  struct LineRef {
    int32 paragraph;
    int32 run;
    int32 line;  // in the run
  };

  void CheckThread();
  void DropLayout(Run& run);
  void DropLayouts(Paragraph& paragraph);
  _PangoLayout* MakeLayout(const Paragraph& paragraph, int32 from, int32 length);
  _PangoLayout* RunLayout(int32 index, int32 run);
  Run LayRun(int32 index, int32 start, int32 end);
  void Measure(int32 index);
  void MeasureNow(int32 index);
  void SetEstimates(const Run& run);
  int32 EstimateLines(int32 bytes) const;
  bool Extend(int32 index);
  void Cover(int32 index, int32 local);
  void CompleteNow(int32 index);
  static bool IsComplete(const Paragraph& paragraph);
  void Prepare(int32 index);
  void EnsureExact(int32 index);
  void EnsureEstimates();
  int32 MeasuredParagraphAtY(float y);
  int32 ExactParagraphAtY(float y);
  int32 CompleteUntil(const std::function<bool(const Paragraph&)>& reaches);
  bool NextLine(LineRef* ref);
  bool PreviousLine(LineRef* ref);
  void Remeasure(int32 index, std::vector<Run>& old, int32 offset, int32 removed, int32 inserted);
  void KeepRunsBefore(int32 index, std::vector<Run>& old, int32 local, int32 oldLength);
  static int32 Unlaid(const Paragraph& paragraph);
  int32 LongUnlaidAbove(int32 offset, float above);
  void SumRuns(Paragraph& paragraph);
  void EnsureGeometry(int32 index);
  void EnsureAllGeometry();
  void TrimCache();
  int32 ParagraphAt(int32 offset) const;
  int32 ParagraphAtLine(int32 line);
  int32 ParagraphAtY(float y);
  static int32 RunAt(const Paragraph& paragraph, int32 local);
  class FoundLine;
  int32 CoverOffset(int32 offset);
  LineRef LineByNumber(int32 line);
  LineRef LineByOffset(int32 offset);
  LineRef LineByY(float y, bool exact);
  const Run& RunOf(const LineRef& ref) const;
  int32 StartOf(const LineRef& ref) const;
  int32 EndOf(const LineRef& ref);  // before the '\n' or the next line's start
  float TopOf(const LineRef& ref) const;
  float MiddleOf(const LineRef& ref) const;
  float HeightOf(const LineRef& ref) const;
  float WidthOf(const LineRef& ref);
  int32 NumberOf(const LineRef& ref) const;
  void Resplit(int32 first, int32 last, int32 delta);

  const TextBuffer& fBuffer;
  std::vector<Paragraph> fParagraphs;
  int32 fGeometryValid = 0;       // paragraphs [0, fGeometryValid) have top/firstLine
  int32 fExact = 0;               // paragraphs [0, fExact) are all measured
  float fEstimateLineHeight = 0;  // 0: not known yet
  float fEstimateBytesPerLine = 0;
  float fWidth = 0;
  bool fWrap = true;
  float fScale = 1.0f;
  _PangoContext* fContext = nullptr;  // a reference to the shared context
  int32 fLiveLayouts = 0;
  uint64 fUseClock = 0;
  int64 fLaidOutBytes = 0;
};
