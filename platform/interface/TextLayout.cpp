#include "TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "Debug.h"
#include "FontPrivate.h"

namespace {

// Enough paragraphs for a few screens of a note and a print page; older
// layouts are dropped and rebuilt when scrolled back to.
constexpr int32 kMaxCachedLayouts = 400;

PangoFontDescription* DescriptionFor(const BFont& font) { return fq_font::Describe(font); }

void AddAttribute(PangoAttrList* list, PangoAttribute* attribute, int32 start, int32 end) {
  attribute->start_index = start;
  attribute->end_index = end;
  pango_attr_list_insert(list, attribute);
}

guint16 Channel(uint8 value) { return guint16(value) * 257; }

struct LineBox {
  int32 start;
  int32 length;
  float top;
  float bottom;
  PangoLayoutLine* line;
};

// The geometry of visual line `index` of a paragraph layout (pango units
// converted to pixels).
LineBox LineGeometry(PangoLayout* layout, int32 index) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  for (int32 i = 0; i < index && pango_layout_iter_next_line(iter); i++) {
  }
  int y0, y1;
  pango_layout_iter_get_line_yrange(iter, &y0, &y1);
  PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
  LineBox box{line->start_index, line->length, float(y0) / PANGO_SCALE, float(y1) / PANGO_SCALE,
              line};
  pango_layout_iter_free(iter);
  return box;
}

}  // namespace

TextLayout::TextLayout(const TextBuffer& buffer) : fBuffer(buffer) {
  fq_font::PangoLock lock;
  fParagraphs.emplace_back();
  TextChanged(0, 0, fBuffer.Length());
}

TextLayout::~TextLayout() {
  fq_font::PangoLock lock;
  for (Paragraph& paragraph : fParagraphs) DropLayout(paragraph);
  if (fContext) g_object_unref(fContext);
}

void TextLayout::CheckThread() {
  // The context is the key: a context stays alive while referenced, so a
  // context pointer is never reused while this layout holds it.
  PangoContext* context = fq_font::SharedContext();
  if (fContext == context) return;
  // Layouts made with another thread's context are dropped, never used here;
  // their measurements stay valid (the same fonts give the same metrics).
  for (Paragraph& paragraph : fParagraphs) DropLayout(paragraph);
  if (fContext) g_object_unref(fContext);
  fContext = PANGO_CONTEXT(g_object_ref(context));
}

void TextLayout::DropLayout(Paragraph& paragraph) {
  if (paragraph.layout == nullptr) return;
  g_object_unref(paragraph.layout);
  paragraph.layout = nullptr;
  fLiveLayouts--;
}

void TextLayout::SetWidth(float width) {
  fq_font::PangoLock lock;
  if (!(width >= 0)) width = 0;
  if (width == fWidth) return;
  fWidth = width;
  if (fWrap) InvalidateAll();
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
    DropLayout(paragraph);
    paragraph.measured = false;
  }
  fGeometryValid = 0;
}

_PangoLayout* TextLayout::LayoutFor(int32 index) {
  CheckThread();
  Paragraph& paragraph = fParagraphs[index];
  paragraph.lastUse = ++fUseClock;
  if (paragraph.layout) return paragraph.layout;

  PangoLayout* layout = pango_layout_new(fContext);
  std::string text;
  fBuffer.CopyTo(paragraph.start, paragraph.start + paragraph.length, &text);
  pango_layout_set_text(layout, text.data(), int(text.size()));

  // The paragraph's own font sets the height of an empty paragraph.
  PangoFontDescription* base = DescriptionFor(fBuffer.StyleAt(paragraph.start).font);
  pango_layout_set_font_description(layout, base);
  pango_font_description_free(base);

  PangoAttrList* attributes = pango_attr_list_new();
  StyleRuns runs = fBuffer.RunsIn(paragraph.start, paragraph.start + paragraph.length);
  for (size_t i = 0; i < runs.size(); i++) {
    int32 start = runs[i].offset;
    int32 end = i + 1 < runs.size() ? runs[i + 1].offset : paragraph.length;
    if (end <= start) continue;
    const TextStyle& style = runs[i].style;
    PangoFontDescription* description = DescriptionFor(style.font);
    AddAttribute(attributes, pango_attr_font_desc_new(description), start, end);
    pango_font_description_free(description);
    // Alpha is ignored, as the notes always drew their text opaque.
    AddAttribute(attributes,
                 pango_attr_foreground_new(Channel(style.color.red), Channel(style.color.green),
                                           Channel(style.color.blue)),
                 start, end);
    if (style.font.Face() & B_UNDERSCORE_FACE)
      AddAttribute(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
    if (style.font.Face() & B_STRIKEOUT_FACE)
      AddAttribute(attributes, pango_attr_strikethrough_new(TRUE), start, end);
  }
  // A word too long for the line is cut between characters; pango would draw
  // a hyphen at the cut that is not in the text.
  AddAttribute(attributes, pango_attr_insert_hyphens_new(FALSE), 0, paragraph.length);
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);

  if (fWrap) {
    pango_layout_set_width(layout, int(std::min(fWidth, 1e6f) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_width(layout, -1);
  }
  paragraph.layout = layout;
  fLiveLayouts++;
  if (fLiveLayouts > kMaxCachedLayouts) TrimCache();
  return layout;
}

void TextLayout::TrimCache() {
  // Drop the older half of the cached layouts in one pass, so the pass runs
  // only once per kMaxCachedLayouts / 2 new layouts.
  uint64 threshold = fUseClock > uint64(kMaxCachedLayouts / 2) ? fUseClock - kMaxCachedLayouts / 2 : 0;
  for (Paragraph& paragraph : fParagraphs)
    if (paragraph.layout && paragraph.lastUse <= threshold) DropLayout(paragraph);
}

void TextLayout::Measure(int32 index) {
  PangoLayout* layout = LayoutFor(index);
  Paragraph& paragraph = fParagraphs[index];
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  paragraph.height = float(logical.height) / PANGO_SCALE;
  paragraph.width = float(logical.width) / PANGO_SCALE;
  paragraph.lines = std::max(1, pango_layout_get_line_count(layout));
  paragraph.measured = true;
}

void TextLayout::EnsureGeometry(int32 index) {
  index = std::min(index, int32(fParagraphs.size()) - 1);
  for (int32 i = fGeometryValid; i <= index; i++) {
    Paragraph& paragraph = fParagraphs[i];
    if (!paragraph.measured) Measure(i);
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
  auto it = std::upper_bound(fParagraphs.begin(), fParagraphs.end(), offset,
                             [](int32 o, const Paragraph& p) { return o < p.start; });
  return std::max(int32(it - fParagraphs.begin()) - 1, 0);
}

int32 TextLayout::ParagraphAtLine(int32 line) {
  int32 count = int32(fParagraphs.size());
  while (fGeometryValid < count) {
    const Paragraph& last = fParagraphs[fGeometryValid - 1 < 0 ? 0 : fGeometryValid - 1];
    if (fGeometryValid > 0 && last.firstLine + last.lines > line) break;
    EnsureGeometry(fGeometryValid);
  }
  auto end = fParagraphs.begin() + fGeometryValid;
  auto it = std::upper_bound(fParagraphs.begin(), end, line,
                             [](int32 l, const Paragraph& p) { return l < p.firstLine; });
  return std::max(int32(it - fParagraphs.begin()) - 1, 0);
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
  auto end = fParagraphs.begin() + fGeometryValid;
  auto it = std::upper_bound(fParagraphs.begin(), end, y,
                             [](float v, const Paragraph& p) { return v < p.top; });
  return std::max(int32(it - fParagraphs.begin()) - 1, 0);
}

void TextLayout::Resplit(int32 first, int32 last, int32 delta) {
  int32 regionStart = fParagraphs[first].start;
  int32 regionEnd = fParagraphs[last].start + fParagraphs[last].length + delta;
  float top = fParagraphs[first].top;
  int32 firstLine = fParagraphs[first].firstLine;
  for (int32 i = first; i <= last; i++) DropLayout(fParagraphs[i]);

  std::vector<Paragraph> fresh;
  int32 position = regionStart;
  for (;;) {
    int32 newline = fBuffer.FindForward('\n', position);
    Paragraph paragraph;
    paragraph.start = position;
    if (newline >= regionEnd) {
      paragraph.length = regionEnd - position;
      fresh.push_back(paragraph);
      break;
    }
    paragraph.length = newline - position;
    fresh.push_back(paragraph);
    position = newline + 1;
  }
  fresh[0].top = top;
  fresh[0].firstLine = firstLine;
  int32 replaced = last - first + 1;
  if (int32(fresh.size()) == replaced) {
    // The common case (no line break typed or removed): no reshuffling of
    // the paragraph array, whatever its size.
    std::copy(fresh.begin(), fresh.end(), fParagraphs.begin() + first);
  } else {
    fParagraphs.erase(fParagraphs.begin() + first, fParagraphs.begin() + last + 1);
    fParagraphs.insert(fParagraphs.begin() + first, fresh.begin(), fresh.end());
  }
  if (delta != 0) {
    for (size_t i = first + fresh.size(); i < fParagraphs.size(); i++) fParagraphs[i].start += delta;
  }
}

TextLayout::Change TextLayout::TextChanged(int32 offset, int32 removed, int32 inserted) {
  fq_font::PangoLock lock;
  int32 first = ParagraphAt(offset);
  int32 last = ParagraphAt(offset + removed);
  int32 delta = inserted - removed;
  const Paragraph old = fParagraphs[first];
  int32 oldCount = int32(fParagraphs.size());
  Resplit(first, last, delta);

  Change change{first, true};
  bool sameShape = first == last && int32(fParagraphs.size()) == oldCount && old.measured;
  if (sameShape) {
    // The usual keystroke: lay the touched paragraph out again at once and
    // keep every later top unless its height changed.
    Measure(first);
    const Paragraph& now = fParagraphs[first];
    if (now.height == old.height && now.lines == old.lines) {
      change.heightsChanged = false;
      return change;
    }
  }
  // The touched paragraph itself may be unmeasured now: its top stays, its
  // height and everything below are summed again when asked for.
  fGeometryValid = std::min(fGeometryValid, sameShape ? first + 1 : first);
  return change;
}

void TextLayout::ParagraphExtent(int32 index, float* top, float* bottom) {
  fq_font::PangoLock lock;
  index = std::clamp(index, 0, int32(fParagraphs.size()) - 1);
  EnsureGeometry(index);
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
    DropLayout(fParagraphs[i]);
    fParagraphs[i].measured = false;
  }
  fGeometryValid = std::min(fGeometryValid, first);
}

int32 TextLayout::CountLines() {
  fq_font::PangoLock lock;
  EnsureAllGeometry();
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
  EnsureAllGeometry();
  float width = 0;
  for (const Paragraph& paragraph : fParagraphs) width = std::max(width, paragraph.width);
  return width;
}

int32 TextLayout::LineAt(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = ParagraphAt(offset);
  EnsureGeometry(index);
  PangoLayout* layout = LayoutFor(index);
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout, offset - fParagraphs[index].start, FALSE, &line, &x);
  return fParagraphs[index].firstLine + std::max(line, 0);
}

int32 TextLayout::LineAtY(float y) {
  fq_font::PangoLock lock;
  if (y < 0) return 0;
  int32 index = ParagraphAtY(y);
  EnsureGeometry(index);
  const Paragraph& paragraph = fParagraphs[index];
  PangoLayout* layout = LayoutFor(index);
  float local = y - paragraph.top;
  int32 lines = pango_layout_get_line_count(layout);
  for (int32 i = 0; i < lines; i++) {
    if (LineGeometry(layout, i).bottom > local || i == lines - 1) return paragraph.firstLine + i;
  }
  return paragraph.firstLine;
}

float TextLayout::LineTop(int32 line) {
  fq_font::PangoLock lock;
  int32 index = ParagraphAtLine(std::max(line, 0));
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = std::clamp(line - paragraph.firstLine, 0, paragraph.lines - 1);
  return paragraph.top + LineGeometry(LayoutFor(index), local).top;
}

float TextLayout::LineHeight(int32 line) {
  fq_font::PangoLock lock;
  int32 index = ParagraphAtLine(std::max(line, 0));
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = std::clamp(line - paragraph.firstLine, 0, paragraph.lines - 1);
  LineBox box = LineGeometry(LayoutFor(index), local);
  return box.bottom - box.top;
}

float TextLayout::LineWidth(int32 line) {
  fq_font::PangoLock lock;
  int32 index = ParagraphAtLine(std::max(line, 0));
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = std::clamp(line - paragraph.firstLine, 0, paragraph.lines - 1);
  PangoRectangle logical;
  pango_layout_line_get_extents(LineGeometry(LayoutFor(index), local).line, nullptr, &logical);
  return float(logical.width) / PANGO_SCALE;
}

int32 TextLayout::LineStart(int32 line) {
  fq_font::PangoLock lock;
  int32 index = ParagraphAtLine(std::max(line, 0));
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = std::clamp(line - paragraph.firstLine, 0, paragraph.lines - 1);
  return paragraph.start + LineGeometry(LayoutFor(index), local).start;
}

int32 TextLayout::LineEnd(int32 line) {
  fq_font::PangoLock lock;
  int32 index = ParagraphAtLine(std::max(line, 0));
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = std::clamp(line - paragraph.firstLine, 0, paragraph.lines - 1);
  if (local == paragraph.lines - 1) return paragraph.start + paragraph.length;
  // A wrapped line ends before the space it broke at, so that End keeps the
  // caret on this line.
  LineBox box = LineGeometry(LayoutFor(index), local);
  return PreviousCursor(paragraph.start + box.start + box.length);
}

float TextLayout::TextHeight(int32 startLine, int32 endLine) {
  fq_font::PangoLock lock;
  int32 lines = CountLines();
  startLine = std::max(startLine, 0);
  endLine = std::min(endLine, lines - 1);
  if (endLine < startLine) return 0;
  return LineTop(endLine) + LineHeight(endLine) - LineTop(startLine);
}

BPoint TextLayout::PointAt(int32 offset, float* height) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = ParagraphAt(offset);
  EnsureGeometry(index);
  PangoLayout* layout = LayoutFor(index);
  const Paragraph& paragraph = fParagraphs[index];
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout, offset - paragraph.start, FALSE, &line, &x);
  LineBox box = LineGeometry(layout, std::max(line, 0));
  if (height) *height = box.bottom - box.top;
  return BPoint(float(x) / PANGO_SCALE, paragraph.top + box.top);
}

int32 TextLayout::OffsetAt(BPoint point) {
  fq_font::PangoLock lock;
  // Above the text is its start, below it its end (a drag past the first or
  // last line selects to the end).
  if (!(point.y >= 0)) return 0;
  if (!std::isfinite(point.x)) point.x = 0;
  float height = Height();
  if (point.y >= height) return fBuffer.Length();
  int32 index = ParagraphAtY(point.y);
  PangoLayout* layout = LayoutFor(index);
  const Paragraph& paragraph = fParagraphs[index];
  float localY = std::clamp(point.y - paragraph.top, 0.0f, paragraph.height - 0.001f);
  float x = std::clamp(point.x, -1e6f, 1e6f);
  int byteIndex = 0, trailing = 0;
  pango_layout_xy_to_index(layout, int(x * PANGO_SCALE), int(localY * PANGO_SCALE), &byteIndex,
                           &trailing);
  const char* text = pango_layout_get_text(layout);
  const char* position = g_utf8_offset_to_pointer(text + byteIndex, trailing);
  int32 local = std::min(int32(position - text), paragraph.length);
  // Past the end of a wrapped line pango answers the start of the next
  // visual line; the caret belongs on the line that was hit.
  int line = 0, lineX = 0;
  pango_layout_index_to_line_x(layout, local, FALSE, &line, &lineX);
  int hitLine = 0;
  int32 lines = pango_layout_get_line_count(layout);
  while (hitLine + 1 < lines && LineGeometry(layout, hitLine).bottom <= localY) hitLine++;
  if (line > hitLine) return PreviousCursor(paragraph.start + local);
  return paragraph.start + local;
}

int32 TextLayout::LocalCharIndex(_PangoLayout* layout, int32 byteIndex) const {
  const char* text = pango_layout_get_text(layout);
  return int32(g_utf8_pointer_to_offset(text, text + byteIndex));
}

namespace {
int32 ByteOfChar(PangoLayout* layout, int32 charIndex) {
  const char* text = pango_layout_get_text(layout);
  return int32(g_utf8_offset_to_pointer(text, charIndex) - text);
}
}  // namespace

int32 TextLayout::NextCursor(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = ParagraphAt(offset);
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = offset - paragraph.start;
  if (local >= paragraph.length)
    return index + 1 < int32(fParagraphs.size()) ? fParagraphs[index + 1].start : offset;
  PangoLayout* layout = LayoutFor(index);
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
  for (int32 c = LocalCharIndex(layout, local) + 1; c < count; c++)
    if (attrs[c].is_cursor_position) return fParagraphs[index].start + ByteOfChar(layout, c);
  return paragraph.start + paragraph.length;
}

int32 TextLayout::PreviousCursor(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = ParagraphAt(offset);
  const Paragraph& paragraph = fParagraphs[index];
  int32 local = offset - paragraph.start;
  if (local <= 0) return index > 0 ? paragraph.start - 1 : 0;
  PangoLayout* layout = LayoutFor(index);
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
  for (int32 c = LocalCharIndex(layout, local) - 1; c > 0; c--)
    if (attrs[c].is_cursor_position) return fParagraphs[index].start + ByteOfChar(layout, c);
  return fParagraphs[index].start;
}

int32 TextLayout::NextWordEnd(int32 offset) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = ParagraphAt(offset);
  int32 local = offset - fParagraphs[index].start;
  for (;;) {
    const Paragraph& paragraph = fParagraphs[index];
    PangoLayout* layout = LayoutFor(index);
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
    for (int32 c = local < 0 ? 0 : LocalCharIndex(layout, local) + 1; c < count; c++)
      if (attrs[c].is_word_end) return paragraph.start + ByteOfChar(layout, c);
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
    const Paragraph& paragraph = fParagraphs[index];
    PangoLayout* layout = LayoutFor(index);
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
    int32 from = local < 0 ? count - 1 : LocalCharIndex(layout, local) - 1;
    for (int32 c = from; c >= 0; c--)
      if (attrs[c].is_word_start) return paragraph.start + ByteOfChar(layout, c);
    if (local > 0) return paragraph.start;
    if (index == 0) return 0;
    index--;
    local = -1;
  }
}

void TextLayout::WordAround(int32 offset, int32* start, int32* end) {
  fq_font::PangoLock lock;
  offset = std::clamp(offset, 0, fBuffer.Length());
  int32 index = ParagraphAt(offset);
  const Paragraph& paragraph = fParagraphs[index];
  *start = *end = offset;
  if (paragraph.length == 0) return;
  PangoLayout* layout = LayoutFor(index);
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
  int32 chars = count - 1;
  // Which characters lie inside a word, by pango's word boundaries.
  std::vector<char> inWord(chars, 0);
  bool inside = false;
  for (int32 c = 0; c < chars; c++) {
    if (attrs[c].is_word_end) inside = false;
    if (attrs[c].is_word_start) inside = true;
    inWord[c] = inside;
  }
  int32 c = std::min(LocalCharIndex(layout, offset - paragraph.start), chars - 1);
  bool word = inWord[c];
  int32 left = c, right = c + 1;
  while (left > 0 && inWord[left - 1] == word && !(word && attrs[left].is_word_start)) left--;
  while (right < chars && inWord[right] == word && !(word && attrs[right].is_word_start)) right++;
  *start = paragraph.start + ByteOfChar(layout, left);
  *end = paragraph.start + ByteOfChar(layout, right);
}

void TextLayout::Draw(_cairo* cr, BRect area, int32 selStart, int32 selEnd,
                      rgb_color selectionColor) {
  fq_font::PangoLock lock;
  if (fParagraphs.empty()) return;
  int32 index = ParagraphAtY(std::max(area.top, 0.0f));
  int32 count = int32(fParagraphs.size());
  float selectionRight = std::max(fWrap ? fWidth : MaxLineWidth(), area.right);
  for (; index < count; index++) {
    EnsureGeometry(index);
    const Paragraph& paragraph = fParagraphs[index];
    if (paragraph.top > area.bottom) break;
    PangoLayout* layout = LayoutFor(index);
    int32 pStart = paragraph.start, pEnd = paragraph.start + paragraph.length;
    if (selStart < selEnd && selStart <= pEnd && selEnd > pStart) {
      cairo_set_source_rgb(cr, selectionColor.red / 255.0, selectionColor.green / 255.0,
                           selectionColor.blue / 255.0);
      int32 lines = pango_layout_get_line_count(layout);
      for (int32 i = 0; i < lines; i++) {
        LineBox box = LineGeometry(layout, i);
        int32 lineStart = pStart + box.start, lineEnd = lineStart + box.length;
        bool lastLine = i == lines - 1;
        int32 from = std::max(selStart, lineStart), to = std::min(selEnd, lineEnd);
        if (from < to) {
          int* ranges = nullptr;
          int n = 0;
          pango_layout_line_get_x_ranges(box.line, from - pStart, to - pStart, &ranges, &n);
          for (int r = 0; r < n; r++) {
            double x0 = double(ranges[2 * r]) / PANGO_SCALE;
            double x1 = double(ranges[2 * r + 1]) / PANGO_SCALE;
            cairo_rectangle(cr, x0, paragraph.top + box.top, x1 - x0, box.bottom - box.top);
          }
          g_free(ranges);
        }
        // A selected line break shows as highlight to the right edge.
        if (lastLine && selStart <= pEnd && selEnd > pEnd) {
          PangoRectangle logical;
          pango_layout_line_get_extents(box.line, nullptr, &logical);
          double x0 = double(logical.x + logical.width) / PANGO_SCALE;
          cairo_rectangle(cr, x0, paragraph.top + box.top, std::max(0.0, selectionRight - x0),
                          box.bottom - box.top);
        }
      }
      cairo_fill(cr);
    }
    cairo_move_to(cr, 0, paragraph.top);
    pango_cairo_show_layout(cr, layout);
  }
}
