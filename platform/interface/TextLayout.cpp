#include "TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <functional>
#include <cmath>

#include "Debug.h"
#include "FontPrivate.h"

namespace {

// Enough paragraphs for a few screens of a note and a print page; older
// layouts are dropped and rebuilt when scrolled back to.
constexpr int32 kMaxCachedLayouts = 400;

PangoFontDescription* DescriptionFor(const BFont& font, float scale) {
  return fq_font::Describe(font, scale);
}

void AddAttribute(PangoAttrList* list, PangoAttribute* attribute, int32 start, int32 end) {
  attribute->start_index = start;
  attribute->end_index = end;
  pango_attr_list_insert(list, attribute);
}

guint16 Channel(uint8 value) { return guint16(value) * 257; }

// Whether `text` holds a character whose direction is right-to-left or an
// explicit direction mark (bidi then depends on the whole paragraph):
// Hebrew to NKo and their extensions, the presentation forms, RTL marks and
// embeddings, and the supplementary right-to-left scripts. Errs on the safe
// side (a few neighbouring left-to-right scripts count too).
bool NeedsWholeParagraph(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length; i++) {
    unsigned char b = bytes[i];
    if (b < 0xD6) continue;
    if (b <= 0xDF) return true;  // U+0580..U+07FF
    unsigned char b1 = i + 1 < length ? bytes[i + 1] : 0;
    unsigned char b2 = i + 2 < length ? bytes[i + 2] : 0;
    if (b == 0xE0 && b1 >= 0xA0 && b1 <= 0xA3) return true;  // U+0800..U+08FF
    if (b == 0xEF && b1 >= 0xAC && b1 <= 0xBB) return true;  // U+FB00..U+FEFF
    if (b == 0xE2 && b1 == 0x80 && (b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return true;
    if (b == 0xE2 && b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;
    if (b == 0xF0 && (b1 == 0x90 || b1 == 0x9E) && b2 >= 0xA0) return true;
  }
  return false;
}

// The same for bytes [from, to) of `buffer`, read in pieces so that a long
// paragraph is never copied whole. A piece is read with the two bytes after
// it, which a three-byte character starting at its end needs.
bool NeedsWholeParagraph(const TextBuffer& buffer, int32 from, int32 to) {
  constexpr int32 kPiece = 64 * 1024;
  std::string piece;
  for (int32 at = from; at < to; at += kPiece) {
    int32 end = std::min(to, at + kPiece);
    buffer.CopyTo(at, std::min(to, end + 2), &piece);
    if (NeedsWholeParagraph(piece.data(), piece.size())) return true;
  }
  return false;
}

// The byte index of character `charIndex` of a layout's text.
int32 ByteOfChar(PangoLayout* layout, int32 charIndex) {
  const char* text = pango_layout_get_text(layout);
  return int32(g_utf8_offset_to_pointer(text, charIndex) - text);
}

int32 CharOfByte(PangoLayout* layout, int32 byteIndex) {
  const char* text = pango_layout_get_text(layout);
  return int32(g_utf8_pointer_to_offset(text, text + byteIndex));
}

// The index of the last element of [first, last) whose `key` is at or
// before `value` (0 when none is): the paragraph, run or line holding an
// offset, a line number or a height.
template <typename It, typename Value, typename Key>
int32 LastAtOrBefore(It first, It last, Value value, Key key) {
  auto it = std::upper_bound(first, last, value,
                             [&key](Value v, const auto& element) { return v < key(element); });
  return std::max(int32(it - first) - 1, 0);
}

}  // namespace

TextLayout::TextLayout(const TextBuffer& buffer) : fBuffer(buffer) {
  fq_font::PangoLock lock;
  fParagraphs.emplace_back();
  TextChanged(0, 0, fBuffer.Length());
}

TextLayout::~TextLayout() {
  fq_font::PangoLock lock;
  for (Paragraph& paragraph : fParagraphs) DropLayouts(paragraph);
  if (fContext) g_object_unref(fContext);
}

void TextLayout::CheckThread() {
  // The context is the key: a context stays alive while referenced, so a
  // context pointer is never reused while this layout holds it.
  PangoContext* context = fq_font::SharedContext();
  if (fContext == context) return;
  // Layouts made with another thread's context are dropped, never used here;
  // their measurements stay valid (the same fonts give the same metrics).
  for (Paragraph& paragraph : fParagraphs) DropLayouts(paragraph);
  if (fContext) g_object_unref(fContext);
  fContext = PANGO_CONTEXT(g_object_ref(context));
}

void TextLayout::DropLayout(Run& run) {
  if (run.layout == nullptr) return;
  g_object_unref(run.layout);
  run.layout = nullptr;
  fLiveLayouts--;
}

void TextLayout::DropLayouts(Paragraph& paragraph) {
  for (Run& run : paragraph.runs) DropLayout(run);
}

void TextLayout::SetWidth(float width) {
  fq_font::PangoLock lock;
  if (!(width >= 0)) width = 0;
  if (width == fWidth) return;
  fWidth = width;
  if (fWrap) InvalidateAll();
}

void TextLayout::SetScale(float scale) {
  fq_font::PangoLock lock;
  if (!(scale > 0) || scale == fScale) return;
  fScale = scale;
  InvalidateAll();
}

void TextLayout::SetWrap(bool wrap) {
  fq_font::PangoLock lock;
  if (wrap == fWrap) return;
  fWrap = wrap;
  InvalidateAll();
}

void TextLayout::InvalidateAll() {
  fq_font::PangoLock lock;
  for (Paragraph& paragraph : fParagraphs) {
    DropLayouts(paragraph);
    paragraph.runs.clear();
    paragraph.measured = false;
  }
  fGeometryValid = 0;
  fExact = 0;
  fEstimateLineHeight = 0;
}

// A pango layout of the paragraph's bytes [from, from + length) (relative to
// the paragraph), in its styles, at the wrapping width.
_PangoLayout* TextLayout::MakeLayout(const Paragraph& paragraph, int32 from, int32 length) {
  CheckThread();
  PangoLayout* layout = pango_layout_new(fContext);
  std::string text;
  int32 start = paragraph.start + from;
  fBuffer.CopyTo(start, start + length, &text);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  fLaidOutBytes += length;

  // The paragraph's own font sets the height of an empty paragraph.
  PangoFontDescription* base = DescriptionFor(fBuffer.StyleAt(start).font, fScale);
  pango_layout_set_font_description(layout, base);
  pango_font_description_free(base);

  PangoAttrList* attributes = pango_attr_list_new();
  StyleRuns runs = fBuffer.RunsIn(start, start + length);
  for (size_t i = 0; i < runs.size(); i++) {
    int32 runStart = runs[i].offset;
    int32 runEnd = i + 1 < runs.size() ? runs[i + 1].offset : length;
    if (runEnd <= runStart) continue;
    const TextStyle& style = runs[i].style;
    PangoFontDescription* description = DescriptionFor(style.font, fScale);
    AddAttribute(attributes, pango_attr_font_desc_new(description), runStart, runEnd);
    pango_font_description_free(description);
    // Alpha is ignored, as the notes always drew their text opaque.
    AddAttribute(attributes,
                 pango_attr_foreground_new(Channel(style.color.red), Channel(style.color.green),
                                           Channel(style.color.blue)),
                 runStart, runEnd);
    if (style.font.Face() & B_UNDERSCORE_FACE)
      AddAttribute(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), runStart, runEnd);
    if (style.font.Face() & B_STRIKEOUT_FACE)
      AddAttribute(attributes, pango_attr_strikethrough_new(TRUE), runStart, runEnd);
  }
  // A word too long for the line is cut between characters; pango would draw
  // a hyphen at the cut that is not in the text.
  AddAttribute(attributes, pango_attr_insert_hyphens_new(FALSE), 0, length);
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);

  if (fWrap) {
    pango_layout_set_width(layout, int(std::min(fWidth, 1e6f) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_width(layout, -1);
  }
  return layout;
}

// Lays out the run that starts at `start` (a visual line start of paragraph
// `index`). With `end` >= 0 the run is exactly [start, end), `end` being a
// known line start or the paragraph's end; otherwise it takes about
// kRunTarget bytes of whole lines, or the rest of the paragraph when that is
// short or the paragraph cannot be cut.
TextLayout::Run TextLayout::LayRun(int32 index, int32 start, int32 end) {
  const Paragraph& paragraph = fParagraphs[index];
  int32 rest = paragraph.length - start;
  bool exact = end >= 0 || !paragraph.splittable || !fWrap || rest <= kRunMax;
  int32 window = end >= 0 ? end - start : exact ? rest : kRunTarget;
  Run run;
  run.start = start;
  for (;;) {
    if (window < rest) {
      // Never cut a character.
      int32 at = paragraph.start + start + window;
      while (window < rest && (uint8(fBuffer.ByteAt(at)) & 0xC0) == 0x80) {
        window++;
        at++;
      }
    }
    PangoLayout* layout = MakeLayout(paragraph, start, window);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    std::vector<int32> starts;
    std::vector<float> tops;
    std::vector<float> widths;
    float bottom = 0;
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      int y0, y1;
      pango_layout_iter_get_line_yrange(iter, &y0, &y1);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      starts.push_back(line->start_index);
      tops.push_back(float(y0) / PANGO_SCALE);
      widths.push_back(float(logical.x + logical.width) / PANGO_SCALE);
      bottom = float(y1) / PANGO_SCALE;
    } while (pango_layout_iter_next_line(iter));
    tops.push_back(bottom);
    pango_layout_iter_free(iter);

    int32 keep = int32(starts.size());
    if (!exact && window < rest) {
      // Keep the lines that end at least kRunTail bytes before the window's
      // end, and never the last one: their breaks are the paragraph's.
      keep = 0;
      while (keep + 1 < int32(starts.size()) && starts[keep + 1] <= window - kRunTail) keep++;
      if (keep == 0) {
        // One line longer than the window: try a longer one.
        g_object_unref(layout);
        window = std::min(rest, window * 2);
        continue;
      }
    }
    run.window = window;
    run.length = keep < int32(starts.size()) ? starts[keep] : window;
    starts.resize(keep);
    tops.resize(keep + 1);
    run.lineStarts = std::move(starts);
    run.lineTops = std::move(tops);
    run.width = 0;
    for (int32 i = 0; i < keep; i++) run.width = std::max(run.width, widths[i]);
    if (keep == int32(widths.size())) {
      // The whole layout is kept: its own extents, as they always were.
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      run.width = float(logical.width) / PANGO_SCALE;
      run.lineTops.back() = std::max(run.lineTops.back(), float(logical.height) / PANGO_SCALE);
    }
    run.layout = layout;
    run.lastUse = ++fUseClock;
    fLiveLayouts++;
    return run;
  }
}

_PangoLayout* TextLayout::RunLayout(int32 index, int32 runIndex) {
  CheckThread();
  Paragraph& paragraph = fParagraphs[index];
  Run& run = paragraph.runs[runIndex];
  run.lastUse = ++fUseClock;
  if (run.layout) return run.layout;
  // The same bytes as when it was measured: the same lines.
  run.layout = MakeLayout(paragraph, run.start, run.window);
  fLiveLayouts++;
  if (fLiveLayouts > kMaxCachedLayouts) TrimCache();
  return run.layout;
}

void TextLayout::TrimCache() {
  // Drop the older half of the cached layouts in one pass, so the pass runs
  // only once per kMaxCachedLayouts / 2 new layouts.
  uint64 threshold =
      fUseClock > uint64(kMaxCachedLayouts / 2) ? fUseClock - kMaxCachedLayouts / 2 : 0;
  for (Paragraph& paragraph : fParagraphs)
    for (Run& run : paragraph.runs)
      if (run.layout && run.lastUse <= threshold) DropLayout(run);
}

int32 TextLayout::EstimateLines(int32 bytes) const {
  if (!fWrap) return 1;
  return std::max(1, int32(std::ceil(float(bytes) / fEstimateBytesPerLine)));
}

// The estimate's yardsticks, fixed until everything is laid out again (so
// that the sums already made stay valid): the line height of the first run
// laid out, and the bytes of a wrapped line at the text's first font's
// average character width.
void TextLayout::SetEstimates(const Run& run) {
  fEstimateLineHeight = std::max(1.0f, run.Height() / float(std::max(1, run.Lines())));
  CheckThread();
  PangoFontDescription* description = DescriptionFor(fBuffer.StyleAt(0).font, fScale);
  PangoFontMetrics* metrics = pango_context_get_metrics(fContext, description, nullptr);
  float charWidth = float(pango_font_metrics_get_approximate_char_width(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  pango_font_description_free(description);
  fEstimateBytesPerLine = std::max(1.0f, std::min(fWidth, 1e6f) / std::max(1.0f, charWidth));
}

// The runs' tops and line numbers, and the paragraph's height: its runs, and
// an estimate for the rest while it is laid out only in part.
void TextLayout::SumRuns(Paragraph& paragraph) {
  float top = 0, width = 0;
  int32 lines = 0;
  for (Run& run : paragraph.runs) {
    run.top = top;
    run.firstLine = lines;
    top += run.Height();
    lines += run.Lines();
    width = std::max(width, run.width);
  }
  int32 rest = paragraph.length - paragraph.runs.back().End();
  if (rest > 0) {
    int32 more = EstimateLines(rest);
    lines += more;
    top += float(more) * fEstimateLineHeight;
  }
  paragraph.height = top;
  paragraph.width = width;
  paragraph.lines = std::max(1, lines);
  paragraph.measured = true;
}

// Lays out the next run of a paragraph laid out in part; false when it is
// complete.
bool TextLayout::Extend(int32 index) {
  Paragraph& paragraph = fParagraphs[index];
  int32 at = paragraph.runs.back().End();
  if (at >= paragraph.length) return false;
  Run run = LayRun(index, at, -1);
  fParagraphs[index].runs.push_back(std::move(run));
  SumRuns(fParagraphs[index]);
  fGeometryValid = std::min(fGeometryValid, index + 1);
  if (fLiveLayouts > kMaxCachedLayouts) TrimCache();
  return true;
}

// Lays out paragraph `index` as far as `local` (relative; the run holding
// it exists afterwards).
void TextLayout::Cover(int32 index, int32 local) {
  MeasureNow(index);
  while (fParagraphs[index].runs.back().End() <= local && Extend(index)) {
  }
}

void TextLayout::CompleteNow(int32 index) {
  MeasureNow(index);
  while (Extend(index)) {
  }
}

bool TextLayout::IsComplete(const Paragraph& paragraph) {
  return paragraph.measured && paragraph.runs.back().End() >= paragraph.length;
}

void TextLayout::Measure(int32 index) {
  Paragraph& paragraph = fParagraphs[index];
  DropLayouts(paragraph);
  paragraph.runs.clear();
  if (paragraph.length > kRunMax) {
    paragraph.splittable =
        !NeedsWholeParagraph(fBuffer, paragraph.start, paragraph.start + paragraph.length);
  } else {
    paragraph.splittable = true;
  }
  // The first run only: the rest when it is seen.
  Run run = LayRun(index, 0, -1);
  if (fEstimateLineHeight <= 0) SetEstimates(run);
  fParagraphs[index].runs.push_back(std::move(run));
  SumRuns(fParagraphs[index]);
  if (fLiveLayouts > kMaxCachedLayouts) TrimCache();
}

// Paragraph `index` (already at its new start and length) held the runs
// `old` before bytes [offset, offset + removed) of it (relative) became
// `inserted` bytes. Lays out again from the run the edit touched (or the one
// before, whose last line break the edit may move) until a line start after
// the edit is one the old lines had, and keeps the old runs from there on.
void TextLayout::Remeasure(int32 index, std::vector<Run>& old, int32 offset, int32 removed,
                           int32 inserted) {
  Paragraph& paragraph = fParagraphs[index];
  int32 delta = inserted - removed;
  bool whole = old.size() <= 1 || paragraph.length <= kRunMax || !fWrap;
  if (!whole && inserted > 0) {
    whole =
        NeedsWholeParagraph(fBuffer, paragraph.start + offset, paragraph.start + offset + inserted);
  }
  if (whole || !paragraph.splittable) {
    for (Run& run : old) DropLayout(run);
    Measure(index);
    return;
  }
  auto runAt = [&old](int32 at) {
    return LastAtOrBefore(old.begin(), old.end(), at, [](const Run& r) { return r.start; });
  };
  int32 laid = old.back().End();  // the old runs' end: the rest was not laid out
  if (offset >= laid && laid < paragraph.length - delta) {
    // Past what is laid out: keep the runs whose pango text ends before it.
    while (!old.empty() && old.back().start + old.back().window > offset) {
      DropLayout(old.back());
      old.pop_back();
    }
    paragraph.runs = std::move(old);
    old.clear();
    if (paragraph.runs.empty()) {
      Measure(index);
      return;
    }
    SumRuns(paragraph);
    return;
  }
  int32 first = runAt(offset);
  int32 last = runAt(offset + removed);
  // An edit in a run's first line may let it move up to the line before.
  if (first > 0 &&
      (old[first].Lines() < 2 || offset <= old[first].start + old[first].lineStarts[1]))
    first--;
  // Runs whose pango text reaches into the edit are stale too.
  while (first > 0 && old[first - 1].start + old[first - 1].window > offset) first--;

  std::vector<Run> runs;
  runs.reserve(old.size() + 2);
  for (int32 i = 0; i < first; i++) runs.push_back(std::move(old[i]));
  for (size_t i = first; i <= size_t(last) && i < old.size(); i++) DropLayout(old[i]);

  // The old line starts after the edit, in the new offsets, found in order.
  int32 editEnd = offset + inserted;
  size_t oldRun = size_t(last), oldLine = 0;
  auto oldLineStartAt = [&](int32 at) {
    int32 target = at - delta;
    while (oldRun < old.size()) {
      const Run& run = old[oldRun];
      if (oldLine >= size_t(run.Lines())) {
        oldRun++;
        oldLine = 0;
        continue;
      }
      int32 here = run.start + run.lineStarts[oldLine];
      if (here > target) return false;
      if (here == target) return true;
      oldLine++;
    }
    return false;
  };

  int32 at = old[first].start;
  size_t keepFrom = old.size();  // old runs kept from here on
  for (;;) {
    Run run = LayRun(index, at, -1);
    // The first line start after the edit may still move; the next one
    // that matches an old line start ends the work.
    int32 seen = 0, match = -1;
    for (int32 line = 1; line <= run.Lines() && match < 0; line++) {
      int32 lineStart = run.start + (line < run.Lines() ? run.lineStarts[line] : run.length);
      if (lineStart <= editEnd || lineStart >= paragraph.length) continue;
      if (++seen >= 2 && oldLineStartAt(lineStart)) match = line;
    }
    if (match < 0) {
      at = run.End();
      runs.push_back(std::move(run));
      if (at >= paragraph.length) break;
      // As far as it was laid out before; the rest when it is seen.
      if (laid < paragraph.length - delta && at >= laid + delta) break;
      continue;
    }
    // The lines agree from `matched` on: keep this run up to there, lay
    // out what is left of the old run found there, and keep the rest.
    int32 matched = run.start + (match < run.Lines() ? run.lineStarts[match] : run.length);
    if (match < run.Lines()) {
      run.length = run.lineStarts[match];
      run.lineStarts.resize(match);
      run.lineTops.resize(match + 1);
      float width = 0;
      PangoLayoutIter* iter = pango_layout_get_iter(run.layout);
      for (int32 i = 0; i < match; i++, pango_layout_iter_next_line(iter)) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        width = std::max(width, float(logical.x + logical.width) / PANGO_SCALE);
      }
      pango_layout_iter_free(iter);
      run.width = width;
    }
    runs.push_back(std::move(run));
    size_t found = oldRun;
    const Run& host = old[found];
    if (host.start + delta < matched) {
      runs.push_back(LayRun(index, matched, host.End() + delta));
      keepFrom = found + 1;
    } else {
      keepFrom = found;
    }
    break;
  }
  for (size_t i = size_t(last) + 1; i < old.size(); i++) {
    if (i < keepFrom) {
      DropLayout(old[i]);
      continue;
    }
    old[i].start += delta;
    runs.push_back(std::move(old[i]));
  }
  old.clear();
  paragraph.runs = std::move(runs);
  SumRuns(paragraph);
  if (fLiveLayouts > kMaxCachedLayouts) TrimCache();
}

// The paragraphs changed at `local` of paragraph `index`, which starts where
// it started and held the runs `old` (of `oldLength` bytes): the runs whose
// pango text ends before the edit are still its first lines (a line break
// typed at the end of a long paragraph keeps what was laid out of it), unless
// text that needs the whole paragraph came in after them.
void TextLayout::KeepRunsBefore(int32 index, std::vector<Run>& old, int32 local, int32 oldLength) {
  Paragraph& paragraph = fParagraphs[index];
  size_t keep = 0;
  while (keep < old.size() && old[keep].start + old[keep].window <= local &&
         old[keep].End() < oldLength)
    keep++;
  if (keep > 0) {
    int32 from = paragraph.start + old[keep - 1].End();
    if (NeedsWholeParagraph(fBuffer, from, paragraph.start + paragraph.length)) keep = 0;
  }
  for (size_t i = keep; i < old.size(); i++) DropLayout(old[i]);
  old.resize(keep);
  if (keep == 0) return;
  paragraph.runs = std::move(old);
  paragraph.splittable = true;
  SumRuns(paragraph);
}

void TextLayout::MeasureNow(int32 index) {
  if (fParagraphs[index].measured) return;
  Measure(index);
  // Its height was an estimate: what stands below moves.
  fGeometryValid = std::min(fGeometryValid, index + 1);
}

void TextLayout::Prepare(int32 index) {
  MeasureNow(index);
  EnsureGeometry(index);
}

// The estimate's yardsticks, fixed until everything is laid out again (so
// that the sums already made stay valid): the first paragraph's line height,
// and the bytes of a wrapped line at the first font's average character
// width.
void TextLayout::EnsureEstimates() {
  if (fEstimateLineHeight > 0) return;
  if (!fParagraphs[0].measured) {
    MeasureNow(0);  // sets them
  } else {
    SetEstimates(fParagraphs[0].runs[0]);
  }
}

void TextLayout::EnsureExact(int32 index) {
  index = std::min(index, int32(fParagraphs.size()) - 1);
  while (fExact <= index) {
    CompleteNow(fExact);
    fExact++;
  }
  EnsureGeometry(index);
}

int32 TextLayout::CountMeasuredParagraphs() const {
  int32 count = 0;
  for (const Paragraph& paragraph : fParagraphs) count += paragraph.measured ? 1 : 0;
  return count;
}

void TextLayout::EnsureGeometry(int32 index) {
  index = std::min(index, int32(fParagraphs.size()) - 1);
  if (fGeometryValid <= index && fEstimateLineHeight <= 0) EnsureEstimates();
  for (int32 i = fGeometryValid; i <= index; i++) {
    Paragraph& paragraph = fParagraphs[i];
    if (!paragraph.measured) {
      int32 lines = fWrap ? int32(std::ceil(float(paragraph.length) / fEstimateBytesPerLine)) : 1;
      paragraph.lines = std::max(1, lines);
      paragraph.height = float(paragraph.lines) * fEstimateLineHeight;
      paragraph.width = 0;
    }
    if (i == 0) {
      paragraph.top = 0;
      paragraph.firstLine = 0;
    } else {
      const Paragraph& previous = fParagraphs[i - 1];
      paragraph.top = previous.top + previous.height;
      paragraph.firstLine = previous.firstLine + previous.lines;
    }
  }
  fGeometryValid = std::max(fGeometryValid, index + 1);
}

void TextLayout::EnsureAllGeometry() { EnsureGeometry(int32(fParagraphs.size()) - 1); }

int32 TextLayout::ParagraphAt(int32 offset) const {
  return LastAtOrBefore(fParagraphs.begin(), fParagraphs.end(), offset,
                        [](const Paragraph& p) { return p.start; });
}

// Lays out whole paragraphs from the top, in order, until the last one laid
// out reaches what `reaches` asks for (or none is left); the paragraphs that
// can be searched exactly are those before the returned end.
int32 TextLayout::CompleteUntil(const std::function<bool(const Paragraph&)>& reaches) {
  int32 count = int32(fParagraphs.size());
  for (;;) {
    while (fExact < count && IsComplete(fParagraphs[fExact])) fExact++;
    if (fExact > 0) {
      EnsureGeometry(fExact - 1);
      if (reaches(fParagraphs[fExact - 1])) break;
    }
    if (fExact >= count) break;
    CompleteNow(fExact);
  }
  return std::max(fExact, 1);
}

// Line numbers count the lines of every paragraph before: all laid out.
int32 TextLayout::ParagraphAtLine(int32 line) {
  auto end = fParagraphs.begin() +
             CompleteUntil([line](const Paragraph& p) { return p.firstLine + p.lines > line; });
  return LastAtOrBefore(fParagraphs.begin(), end, line,
                        [](const Paragraph& p) { return p.firstLine; });
}

int32 TextLayout::ParagraphAtY(float y) {
  int32 count = int32(fParagraphs.size());
  while (fGeometryValid < count) {
    if (fGeometryValid > 0) {
      const Paragraph& last = fParagraphs[fGeometryValid - 1];
      if (last.top + last.height > y) break;
    }
    EnsureGeometry(fGeometryValid);
  }
  return LastAtOrBefore(fParagraphs.begin(), fParagraphs.begin() + fGeometryValid, y,
                        [](const Paragraph& p) { return p.top; });
}

// The paragraph at `y` by the estimates, laid out: laying it out may move
// `y` into the next one. A long paragraph is laid out toward `y` by at most
// kSliceBytes: past that the answer is its last line laid out.
int32 TextLayout::MeasuredParagraphAtY(float y) {
  int64 budgetEnd = fLaidOutBytes + kSliceBytes;
  for (;;) {
    int32 index = ParagraphAtY(y);
    const Paragraph& paragraph = fParagraphs[index];
    if (!paragraph.measured) {
      MeasureNow(index);
      continue;
    }
    EnsureGeometry(index);
    const Run& last = paragraph.runs.back();
    if (last.top + last.Height() <= y - paragraph.top && fLaidOutBytes < budgetEnd && Extend(index))
      continue;
    return index;
  }
}

// The paragraph at `y` with every paragraph above it laid out.
int32 TextLayout::ExactParagraphAtY(float y) {
  auto end =
      fParagraphs.begin() + CompleteUntil([y](const Paragraph& p) { return p.top + p.height > y; });
  return LastAtOrBefore(fParagraphs.begin(), end, y, [](const Paragraph& p) { return p.top; });
}

int32 TextLayout::RunAt(const Paragraph& paragraph, int32 local) {
  return LastAtOrBefore(paragraph.runs.begin(), paragraph.runs.end(), local,
                        [](const Run& r) { return r.start; });
}

// Paragraph `index` of `offset`, laid out as far as the run holding it.
int32 TextLayout::CoverOffset(int32 offset) {
  int32 index = ParagraphAt(offset);
  Prepare(index);
  Cover(index, offset - fParagraphs[index].start);
  return index;
}

// The one walk from a line number, an offset or a height to a run's line.
TextLayout::LineRef TextLayout::LineByNumber(int32 line) {
  line = std::max(line, 0);
  int32 index = ParagraphAtLine(line);
  Prepare(index);
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = std::clamp(line - paragraph.firstLine, 0, paragraph.lines - 1);
  int32 run = LastAtOrBefore(paragraph.runs.begin(), paragraph.runs.end(), local,
                             [](const Run& r) { return r.firstLine; });
  const Run& r = paragraph.runs[run];
  return {index, run, std::clamp(local - r.firstLine, 0, r.Lines() - 1)};
}

TextLayout::LineRef TextLayout::LineByOffset(int32 offset) {
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = CoverOffset(offset);
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = offset - paragraph.start;
  int32 run = RunAt(paragraph, local);
  const Run& r = paragraph.runs[run];
  return {index, run,
          LastAtOrBefore(r.lineStarts.begin(), r.lineStarts.end(), local - r.start,
                         [](int32 start) { return start; })};
}

TextLayout::LineRef TextLayout::LineByY(float y, bool exact) {
  int32 index =
      exact ? ExactParagraphAtY(std::max(y, 0.0f)) : MeasuredParagraphAtY(std::max(y, 0.0f));
  const Paragraph& paragraph = fParagraphs[index];
  float local = y - paragraph.top;
  int32 run = LastAtOrBefore(paragraph.runs.begin(), paragraph.runs.end(), local,
                             [](const Run& r) { return r.top; });
  const Run& r = paragraph.runs[run];
  float inRun = local - r.top;
  int32 line = 0;
  while (line + 1 < r.Lines() && r.lineTops[line + 1] <= inRun) line++;
  return {index, run, line};
}

// What a line found by one of the walks is. Its top and middle need the
// geometry of its paragraph (every walk prepares it).
const TextLayout::Run& TextLayout::RunOf(const LineRef& ref) const {
  return fParagraphs[ref.paragraph].runs[ref.run];
}

int32 TextLayout::StartOf(const LineRef& ref) const {
  const Run& run = RunOf(ref);
  return fParagraphs[ref.paragraph].start + run.start + run.lineStarts[ref.line];
}

float TextLayout::TopOf(const LineRef& ref) const {
  const Run& run = RunOf(ref);
  return fParagraphs[ref.paragraph].top + run.top + run.lineTops[ref.line];
}

float TextLayout::MiddleOf(const LineRef& ref) const {
  const Run& run = RunOf(ref);
  return fParagraphs[ref.paragraph].top + run.top +
         (run.lineTops[ref.line] + run.lineTops[ref.line + 1]) / 2;
}

float TextLayout::HeightOf(const LineRef& ref) const {
  const Run& run = RunOf(ref);
  return run.lineTops[ref.line + 1] - run.lineTops[ref.line];
}

int32 TextLayout::NumberOf(const LineRef& ref) const {
  return fParagraphs[ref.paragraph].firstLine + RunOf(ref).firstLine + ref.line;
}

float TextLayout::WidthOf(const LineRef& ref) {
  PangoLayoutLine* layoutLine =
      pango_layout_get_line_readonly(RunLayout(ref.paragraph, ref.run), ref.line);
  PangoRectangle logical;
  pango_layout_line_get_extents(layoutLine, nullptr, &logical);
  return float(logical.width) / PANGO_SCALE;
}

int32 TextLayout::EndOf(const LineRef& ref) {
  const Paragraph& paragraph = fParagraphs[ref.paragraph];
  const Run& run = RunOf(ref);
  bool lastRun = ref.run + 1 == int32(paragraph.runs.size()) && IsComplete(paragraph);
  if (lastRun && ref.line == run.Lines() - 1) return paragraph.start + paragraph.length;
  // A wrapped line ends before the space it broke at, so that End keeps the
  // caret on this line.
  int32 next = ref.line + 1 < run.Lines() ? run.lineStarts[ref.line + 1] : run.length;
  return PreviousCursor(paragraph.start + run.start + next);
}

// Bytes of paragraph `index` not laid out yet.
int32 TextLayout::Unlaid(const Paragraph& paragraph) {
  return paragraph.measured ? std::max(0, paragraph.length - paragraph.runs.back().End())
                            : paragraph.length;
}

bool TextLayout::Covers(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  const Paragraph& paragraph = fParagraphs[ParagraphAt(offset)];
  if (paragraph.measured && IsComplete(paragraph)) return true;
  int32 laid = paragraph.measured ? paragraph.runs.back().End() : 0;
  return offset - paragraph.start - laid < kSliceBytes;
}

// The first paragraph at or above the one of `offset`, within `above`
// pixels of its line, whose rest is too long to lay out in one go; -1 when
// none is. (The line holding `offset` is laid out by then.)
int32 TextLayout::LongUnlaidAbove(int32 offset, float above) {
  int32 index = ParagraphAt(offset);
  float y = TopOf(LineByOffset(offset));
  for (int32 i = index - 1; i >= 0; i--) {
    EnsureGeometry(i);
    const Paragraph& paragraph = fParagraphs[i];
    if (paragraph.top + paragraph.height < y - above) break;
    if (Unlaid(paragraph) > kSliceBytes) return i;
  }
  return -1;
}

bool TextLayout::ReadyAt(int32 offset, float above) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  return Covers(offset) && LongUnlaidAbove(offset, above) < 0;
}

bool TextLayout::LayOutToward(int32 offset, float above) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int64 budgetEnd = fLaidOutBytes + kSliceBytes;
  int32 index = ParagraphAt(offset);
  int32 local = offset - fParagraphs[index].start;
  MeasureNow(index);
  auto reached = [&] {
    const Paragraph& paragraph = fParagraphs[index];
    return IsComplete(paragraph) || paragraph.runs.back().End() > local;
  };
  while (!reached() && fLaidOutBytes < budgetEnd) Extend(index);
  if (!reached()) return false;
  // Then the long paragraphs the view will show above that line.
  for (int32 upper = LongUnlaidAbove(offset, above); upper >= 0 && fLaidOutBytes < budgetEnd;
       upper = LongUnlaidAbove(offset, above)) {
    MeasureNow(upper);
    while (fLaidOutBytes < budgetEnd && Extend(upper)) {
    }
  }
  return ReadyAt(offset, above);
}

void TextLayout::Resplit(int32 first, int32 last, int32 delta) {
  int32 regionStart = fParagraphs[first].start;
  int32 regionEnd = fParagraphs[last].start + fParagraphs[last].length + delta;
  float top = fParagraphs[first].top;
  int32 firstLine = fParagraphs[first].firstLine;
  for (int32 i = first; i <= last; i++) DropLayouts(fParagraphs[i]);

  // The new paragraphs are counted first, so that their array is made at
  // its size: a whole note set at once can be half a million paragraphs,
  // which a growing array would hold up to twice over.
  int32 count = 1;
  for (int32 at = regionStart;; count++) {
    at = fBuffer.FindForward('\n', at);
    if (at >= regionEnd) break;
    at++;
  }
  std::vector<Paragraph> fresh;
  fresh.reserve(size_t(count));
  int32 position = regionStart;
  for (;;) {
    int32 newline = fBuffer.FindForward('\n', position);
    Paragraph paragraph;
    paragraph.start = position;
    if (newline >= regionEnd) {
      paragraph.length = regionEnd - position;
      fresh.push_back(std::move(paragraph));
      break;
    }
    paragraph.length = newline - position;
    fresh.push_back(std::move(paragraph));
    position = newline + 1;
  }
  fresh[0].top = top;
  fresh[0].firstLine = firstLine;
  int32 replaced = last - first + 1;
  size_t made = fresh.size();
  if (int32(made) == replaced) {
    // The common case (no line break typed or removed): no reshuffling of
    // the paragraph array, whatever its size.
    std::move(fresh.begin(), fresh.end(), fParagraphs.begin() + first);
  } else if (replaced == int32(fParagraphs.size())) {
    fParagraphs.swap(fresh);  // the whole text: no second array
  } else {
    fParagraphs.erase(fParagraphs.begin() + first, fParagraphs.begin() + last + 1);
    fParagraphs.insert(fParagraphs.begin() + first, std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
  }
  if (delta != 0) {
    for (size_t i = first + made; i < fParagraphs.size(); i++) fParagraphs[i].start += delta;
  }
}

TextLayout::Change TextLayout::TextChanged(int32 offset, int32 removed, int32 inserted) {
  fq_font::PangoLock lock;
  int32 first = ParagraphAt(offset);
  int32 last = ParagraphAt(offset + removed);
  int32 delta = inserted - removed;
  int32 oldCount = int32(fParagraphs.size());
  bool wasMeasured = fParagraphs[first].measured;
  float oldHeight = fParagraphs[first].height;
  int32 oldLines = fParagraphs[first].lines;
  int32 local = offset - fParagraphs[first].start;
  int32 oldLength = fParagraphs[first].length;
  // The touched paragraph's runs: for an edit that does not change the
  // paragraphs, and for the start of the first paragraph otherwise.
  std::vector<Run> oldRuns;
  if (wasMeasured) oldRuns = std::move(fParagraphs[first].runs);
  fParagraphs[first].runs.clear();
  int32 exact = fExact;
  fExact = std::min(fExact, first);
  Resplit(first, last, delta);

  Change change{first, true};
  bool sameShape = first == last && int32(fParagraphs.size()) == oldCount && wasMeasured;
  if (sameShape) {
    // The usual keystroke: lay the touched lines out again at once and
    // keep every later top unless the paragraph's height changed.
    Remeasure(first, oldRuns, local, removed, inserted);
    fExact = exact;  // the same paragraphs, all measured as before
    const Paragraph& now = fParagraphs[first];
    if (now.height == oldHeight && now.lines == oldLines) {
      change.heightsChanged = false;
      return change;
    }
  } else {
    KeepRunsBefore(first, oldRuns, local, oldLength);
  }
  // The touched paragraph itself may be unmeasured now: its top stays, its
  // height and everything below are summed again when asked for.
  fGeometryValid = std::min(fGeometryValid, sameShape ? first + 1 : first);
  return change;
}

void TextLayout::ParagraphExtent(int32 index, float* top, float* bottom) {
  fq_font::PangoLock lock;
  index = std::clamp(index, 0, int32(fParagraphs.size()) - 1);
  Prepare(index);
  const Paragraph& paragraph = fParagraphs[index];
  *top = paragraph.top;
  *bottom = paragraph.top + paragraph.height;
}

int32 TextLayout::ParagraphIndexAt(int32 offset) const {
  return ParagraphAt(std::clamp(offset, 0, fBuffer.Length()));
}

void TextLayout::StylesChanged(int32 from, int32 to) {
  fq_font::PangoLock lock;
  int32 first = ParagraphAt(from);
  int32 last = ParagraphAt(std::max(from, to));
  for (int32 i = first; i <= last; i++) {
    DropLayouts(fParagraphs[i]);
    fParagraphs[i].runs.clear();
    fParagraphs[i].measured = false;
  }
  fGeometryValid = std::min(fGeometryValid, first);
  fExact = std::min(fExact, first);
}

int32 TextLayout::CountLines() {
  fq_font::PangoLock lock;
  EnsureExact(int32(fParagraphs.size()) - 1);
  const Paragraph& last = fParagraphs.back();
  return last.firstLine + last.lines;
}

float TextLayout::Height() {
  fq_font::PangoLock lock;
  EnsureAllGeometry();
  const Paragraph& last = fParagraphs.back();
  return last.top + last.height;
}

float TextLayout::MaxLineWidth() {
  fq_font::PangoLock lock;
  EnsureExact(int32(fParagraphs.size()) - 1);
  float width = 0;
  for (const Paragraph& paragraph : fParagraphs) width = std::max(width, paragraph.width);
  return width;
}

// A line found by one of the walks: the pango lock is taken before the walk
// and held as long as the found line lives, the full expression of a line
// query that asks what the line is.
class TextLayout::FoundLine {
 public:
  template <typename Walk>
  explicit FoundLine(Walk walk) : fRef(walk()) {}
  FoundLine(const FoundLine&) = delete;
  FoundLine& operator=(const FoundLine&) = delete;
  operator const LineRef&() const { return fRef; }

 private:
  fq_font::PangoLock fLock;
  LineRef fRef;
};

// Line numbers: everything above is laid out.
int32 TextLayout::LineAt(int32 offset) {
  return NumberOf(FoundLine([&] {
    EnsureExact(ParagraphAt(std::clamp(offset, 0, fBuffer.Length())));
    return LineByOffset(offset);
  }));
}
int32 TextLayout::LineAtY(float y) {
  return y < 0 ? 0 : NumberOf(FoundLine([&] { return LineByY(y, true); }));
}
float TextLayout::LineTop(int32 line) {
  return TopOf(FoundLine([&] { return LineByNumber(line); }));
}
float TextLayout::LineHeight(int32 line) {
  return HeightOf(FoundLine([&] { return LineByNumber(line); }));
}
float TextLayout::LineWidth(int32 line) {
  return WidthOf(FoundLine([&] { return LineByNumber(line); }));
}
int32 TextLayout::LineStart(int32 line) {
  return StartOf(FoundLine([&] { return LineByNumber(line); }));
}
int32 TextLayout::LineEnd(int32 line) {
  return EndOf(FoundLine([&] { return LineByNumber(line); }));
}

// The line holding an offset or a height, found without numbering lines.
int32 TextLayout::LineStartAt(int32 offset) {
  return StartOf(FoundLine([&] { return LineByOffset(offset); }));
}
int32 TextLayout::LineEndAt(int32 offset) {
  return EndOf(FoundLine([&] { return LineByOffset(offset); }));
}
float TextLayout::LineHeightAt(int32 offset) {
  return HeightOf(FoundLine([&] { return LineByOffset(offset); }));
}
float TextLayout::LineHeightAtY(float y) {
  return HeightOf(FoundLine([&] { return LineByY(std::max(y, 0.0f), false); }));
}

bool TextLayout::NextLine(LineRef* ref) {
  const Paragraph& paragraph = fParagraphs[ref->paragraph];
  if (ref->line + 1 < paragraph.runs[ref->run].Lines()) {
    ref->line++;
    return true;
  }
  if (ref->run + 1 < int32(paragraph.runs.size()) || Extend(ref->paragraph)) {
    ref->run++;
    ref->line = 0;
    return true;
  }
  if (ref->paragraph + 1 >= int32(fParagraphs.size())) return false;
  ref->paragraph++;
  MeasureNow(ref->paragraph);
  ref->run = 0;
  ref->line = 0;
  return true;
}

bool TextLayout::PreviousLine(LineRef* ref) {
  if (ref->line > 0) {
    ref->line--;
    return true;
  }
  if (ref->run > 0) {
    ref->run--;
    ref->line = fParagraphs[ref->paragraph].runs[ref->run].Lines() - 1;
    return true;
  }
  if (ref->paragraph == 0) return false;
  ref->paragraph--;
  CompleteNow(ref->paragraph);
  const Paragraph& paragraph = fParagraphs[ref->paragraph];
  ref->run = int32(paragraph.runs.size()) - 1;
  ref->line = paragraph.runs[ref->run].Lines() - 1;
  return true;
}

int32 TextLayout::OffsetByLines(int32 offset, int32 lines, float x) {
  fq_font::PangoLock lock;
  LineRef ref = LineByOffset(offset);
  for (; lines > 0; lines--)
    if (!NextLine(&ref)) return fBuffer.Length();
  for (; lines < 0; lines++)
    if (!PreviousLine(&ref)) return 0;
  EnsureGeometry(ref.paragraph);
  return OffsetAt(BPoint(x, MiddleOf(ref)));
}

float TextLayout::TextHeight(int32 startLine, int32 endLine) {
  fq_font::PangoLock lock;
  int32 lines = CountLines();
  startLine = std::max(startLine, 0);
  endLine = std::min(endLine, lines - 1);
  if (endLine < startLine) return 0;
  LineRef last = LineByNumber(endLine);
  float bottom = TopOf(last) + HeightOf(last);
  return bottom - TopOf(LineByNumber(startLine));
}

BPoint TextLayout::PointAt(int32 offset, float* height) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  LineRef ref = LineByOffset(offset);
  PangoLayout* layout = RunLayout(ref.paragraph, ref.run);
  const Run& run = RunOf(ref);
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout, offset - fParagraphs[ref.paragraph].start - run.start, FALSE,
                               &line, &x);
  // The line pango puts the offset on (at a wrapped line's end, the next).
  LineRef at{ref.paragraph, ref.run, std::clamp(line, 0, run.Lines() - 1)};
  if (height) *height = HeightOf(at);
  return BPoint(float(x) / PANGO_SCALE, TopOf(at));
}

int32 TextLayout::OffsetAt(BPoint point) {
  fq_font::PangoLock lock;
  // Above the text is its start, below it its end (a drag past the first or
  // last line selects to the end).
  if (!(point.y >= 0)) return 0;
  if (!std::isfinite(point.x)) point.x = 0;
  float height = Height();
  if (point.y >= height) return fBuffer.Length();
  LineRef ref = LineByY(point.y, false);
  PangoLayout* layout = RunLayout(ref.paragraph, ref.run);
  const Paragraph& paragraph = fParagraphs[ref.paragraph];
  const Run& run = paragraph.runs[ref.run];
  int32 base = paragraph.start + run.start;
  float localY = std::clamp(point.y - paragraph.top - run.top, 0.0f, run.Height() - 0.001f);
  float x = std::clamp(point.x, -1e6f, 1e6f);
  int byteIndex = 0, trailing = 0;
  pango_layout_xy_to_index(layout, int(x * PANGO_SCALE), int(localY * PANGO_SCALE), &byteIndex,
                           &trailing);
  const char* text = pango_layout_get_text(layout);
  const char* position = g_utf8_offset_to_pointer(text + byteIndex, trailing);
  int32 local = std::min(int32(position - text), run.length);
  // Past the end of a wrapped line pango answers the start of the next
  // visual line; the caret belongs on the line that was hit.
  int line = 0, lineX = 0;
  pango_layout_index_to_line_x(layout, local, FALSE, &line, &lineX);
  if (line > ref.line) return PreviousCursor(base + local);
  return base + local;
}

// Cursor stops and words: a run's own characters are looked up in its own
// layout; the position at a run's end is looked up in that run too, whose
// pango text goes on past it (the next run's text starts there, without
// what comes before).

int32 TextLayout::NextCursor(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = CoverOffset(offset);
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = offset - paragraph.start;
  if (local >= paragraph.length)
    return index + 1 < int32(fParagraphs.size()) ? fParagraphs[index + 1].start : offset;
  int32 runIndex = RunAt(paragraph, local);
  PangoLayout* layout = RunLayout(index, runIndex);
  const Run& run = paragraph.runs[runIndex];
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
  const char* text = pango_layout_get_text(layout);
  int32 c = CharOfByte(layout, local - run.start);
  const char* p = g_utf8_offset_to_pointer(text, c);
  for (c++, p = g_utf8_next_char(p); c < count && p - text <= run.length;
       c++, p = g_utf8_next_char(p))
    if (attrs[c].is_cursor_position) return paragraph.start + run.start + int32(p - text);
  return paragraph.start + run.End();
}

int32 TextLayout::PreviousCursor(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = CoverOffset(offset);
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = offset - paragraph.start;
  if (local <= 0) return index > 0 ? paragraph.start - 1 : 0;
  int32 runIndex = RunAt(paragraph, local - 1);
  PangoLayout* layout = RunLayout(index, runIndex);
  const Run& run = paragraph.runs[runIndex];
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
  for (int32 c = CharOfByte(layout, local - run.start) - 1; c > 0; c--)
    if (attrs[c].is_cursor_position) return paragraph.start + run.start + ByteOfChar(layout, c);
  return paragraph.start + run.start;
}

int32 TextLayout::NextWordEnd(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = ParagraphAt(offset);
  int32 local = offset - fParagraphs[index].start;
  for (;;) {
    Prepare(index);
    Cover(index, std::max(local, 0));
    const Paragraph& paragraph = fParagraphs[index];
    // From just after `local` (from the paragraph's start when -1), through
    // each run up to and with its end; a run's start was the previous run's
    // end.
    int32 first = local < 0 ? 0 : RunAt(paragraph, local);
    for (int32 r = first; r < int32(paragraph.runs.size()) || Extend(index); r++) {
      PangoLayout* layout = RunLayout(index, r);
      const Run& run = paragraph.runs[r];
      int count = 0;
      const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
      const char* text = pango_layout_get_text(layout);
      int32 c = r != first ? 1 : local < 0 ? 0 : CharOfByte(layout, local - run.start) + 1;
      for (const char* p = g_utf8_offset_to_pointer(text, c); c < count && p - text <= run.length;
           c++, p = g_utf8_next_char(p))
        if (attrs[c].is_word_end) return paragraph.start + run.start + int32(p - text);
    }
    if (local < paragraph.length) return paragraph.start + paragraph.length;
    if (index + 1 >= int32(fParagraphs.size())) return fBuffer.Length();
    index++;
    local = -1;
  }
}

int32 TextLayout::PreviousWordStart(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = ParagraphAt(offset);
  int32 local = offset - fParagraphs[index].start;
  for (;;) {
    Prepare(index);
    if (local < 0)
      CompleteNow(index);
    else
      Cover(index, local);
    const Paragraph& paragraph = fParagraphs[index];
    // Back from just before `local` (from the paragraph's end when -1); a
    // run's start is looked up as the previous run's end.
    int32 last =
        local < 0 ? int32(paragraph.runs.size()) - 1 : RunAt(paragraph, std::max(local - 1, 0));
    for (int32 r = last; r >= 0; r--) {
      PangoLayout* layout = RunLayout(index, r);
      const Run& run = paragraph.runs[r];
      int count = 0;
      const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
      int32 from = r != last || local < 0 ? CharOfByte(layout, run.length)
                                          : CharOfByte(layout, local - run.start) - 1;
      for (int32 c = from; c >= (r == 0 ? 0 : 1); c--)
        if (attrs[c].is_word_start) return paragraph.start + run.start + ByteOfChar(layout, c);
    }
    if (local > 0) return paragraph.start;
    if (index == 0) return 0;
    index--;
    local = -1;
  }
}

void TextLayout::WordAround(int32 offset, int32* start, int32* end) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = CoverOffset(offset);
  const Paragraph& paragraph = fParagraphs[index];
  *start = *end = offset;
  if (paragraph.length == 0) return;
  int32 local = offset - paragraph.start;
  int32 runIndex = RunAt(paragraph, local);
  if (runIndex > 0 && paragraph.runs[runIndex].start == local && local == paragraph.length)
    runIndex--;
  PangoLayout* layout = RunLayout(index, runIndex);
  const Run& run = paragraph.runs[runIndex];
  if (run.length == 0) return;
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
  int32 chars = CharOfByte(layout, run.length);
  // Which characters lie inside a word, by pango's word boundaries.
  std::vector<char> inWord(chars, 0);
  bool inside = false;
  for (int32 c = 0; c < chars; c++) {
    if (attrs[c].is_word_end) inside = false;
    if (attrs[c].is_word_start) inside = true;
    inWord[c] = inside;
  }
  int32 c = std::min(CharOfByte(layout, local - run.start), chars - 1);
  bool word = inWord[c];
  int32 left = c, right = c + 1;
  while (left > 0 && inWord[left - 1] == word && !(word && attrs[left].is_word_start)) left--;
  while (right < chars && inWord[right] == word && !(word && attrs[right].is_word_start)) right++;
  *start = paragraph.start + run.start + ByteOfChar(layout, left);
  *end = paragraph.start + run.start + ByteOfChar(layout, right);
}

bool TextLayout::Draw(_cairo* cr, BRect area, int32 selStart, int32 selEnd,
                      rgb_color selectionColor, int64 budget) {
  fq_font::PangoLock lock;
  if (fParagraphs.empty()) return true;
  int64 budgetEnd = budget < 0 ? INT64_MAX : fLaidOutBytes + budget;
  int32 index = ParagraphAtY(std::max(area.top, 0.0f));
  int32 count = int32(fParagraphs.size());
  float selectionRight = std::max(fWrap ? fWidth : MaxLineWidth(), area.right);
  for (; index < count; index++) {
    Prepare(index);
    const Paragraph& paragraph = fParagraphs[index];
    if (paragraph.top > area.bottom) break;
    int32 pStart = paragraph.start, pEnd = paragraph.start + paragraph.length;
    for (int32 r = 0;; r++) {
      if (r >= int32(paragraph.runs.size())) {
        // A paragraph laid out in part: on as far as the area goes (and the
        // budget: the rest of the area is drawn by a later call).
        const Run& last = paragraph.runs.back();
        if (paragraph.top + last.top + last.Height() > area.bottom) break;
        if (fLaidOutBytes >= budgetEnd) return false;
        if (!Extend(index)) break;
      }
      const Run& run = paragraph.runs[r];
      float top = paragraph.top + run.top;
      if (top + run.Height() < area.top) continue;
      if (top > area.bottom) break;
      PangoLayout* layout = RunLayout(index, r);
      int32 rStart = pStart + run.start, rEnd = rStart + run.length;
      bool lastRun = r + 1 == int32(paragraph.runs.size()) && IsComplete(paragraph);
      if (selStart < selEnd && selStart <= rEnd && selEnd > rStart) {
        cairo_set_source_rgb(cr, selectionColor.red / 255.0, selectionColor.green / 255.0,
                             selectionColor.blue / 255.0);
        for (int32 i = 0; i < run.Lines(); i++) {
          PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
          int32 lineStart = rStart + run.lineStarts[i];
          int32 lineEnd = rStart + line->start_index + line->length;
          double lineTop = top + run.lineTops[i],
                 lineHeight = run.lineTops[i + 1] - run.lineTops[i];
          int32 from = std::max(selStart, lineStart), to = std::min(selEnd, lineEnd);
          if (from < to) {
            int* ranges = nullptr;
            int n = 0;
            pango_layout_line_get_x_ranges(line, from - rStart, to - rStart, &ranges, &n);
            for (int k = 0; k < n; k++) {
              double x0 = double(ranges[2 * k]) / PANGO_SCALE;
              double x1 = double(ranges[2 * k + 1]) / PANGO_SCALE;
              cairo_rectangle(cr, x0, lineTop, x1 - x0, lineHeight);
            }
            g_free(ranges);
          }
          // A selected line break shows as highlight to the right edge.
          if (lastRun && i + 1 == run.Lines() && selStart <= pEnd && selEnd > pEnd) {
            PangoRectangle logical;
            pango_layout_line_get_extents(line, nullptr, &logical);
            double x0 = double(logical.x + logical.width) / PANGO_SCALE;
            cairo_rectangle(cr, x0, lineTop, std::max(0.0, selectionRight - x0), lineHeight);
          }
        }
        cairo_fill(cr);
      }
      if (run.length < run.window) {
        // The lines past the run's end belong to the next run.
        cairo_save(cr);
        cairo_rectangle(cr, -1e5, top, 2e5 + fWidth, run.Height());
        cairo_clip(cr);
        cairo_move_to(cr, 0, top);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
      } else {
        cairo_move_to(cr, 0, top);
        pango_cairo_show_layout(cr, layout);
      }
    }
  }
  return true;
}
