// BTextView: text, styles, selection, undo and clipboard. Geometry and
// drawing are in TextViewGeometry.cpp, input in TextViewInput.cpp.
#include "TextView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Clipboard.h"
#include "TextBuffer.h"
#include "TextLayout.h"
#include "TextTicker.h"
#include "TextUndo.h"
#include "Window.h"
#include "WindowPrivate.h"

namespace {

// Turns a public run array into the buffer's form, with strictly rising offsets. Offsets 3, 3, 8
// give two runs, at 0 and 8, the first in the style of the second entry. A null or empty array
// gives no runs, which SetText and Insert pass on as null so that the text takes a style already
// in the view.
StyleRuns ToStyleRuns(const text_run_array* runs) {
  StyleRuns out;
  if (runs == nullptr || runs->count <= 0) return out;
  for (int32 i = 0; i < runs->count; i++) {
    const text_run& run = runs->runs[i];
    TextStyle style{run.font, run.color};
    int32 offset = std::max(run.offset, 0);
    // Runs out of order are a caller's mistake; a later run never moves a
    // style backwards over text an earlier run already styled.
    if (!out.empty() && offset <= out.back().offset) {
      out.back().style = style;
      continue;
    }
    out.push_back(StyleRun{offset, style});
  }
  // Bytes before the first given offset take the first run's style, so the runs cover the text
  // from its start.
  if (!out.empty()) out[0].offset = 0;
  return out;
}

// Puts the header and all entries in one block, which FreeRunArray releases with a single free.
// The entries are constructed in place because zeroed bytes are not yet a BFont. outSize receives
// the size of the block in bytes, not the number of entries, and is left alone when the allocation
// fails.
text_run_array* NewRunArray(int32 count, int32* outSize) {
  size_t size = offsetof(text_run_array, runs) + size_t(count) * sizeof(text_run);
  void* memory = std::calloc(1, size);
  if (memory == nullptr) return nullptr;
  auto* array = static_cast<text_run_array*>(memory);
  array->count = count;
  for (int32 i = 0; i < count; i++) new (&array->runs[i]) text_run{0, BFont(), {0, 0, 0, 255}};
  if (outSize != nullptr) *outSize = int32(size);
  return array;
}

struct RunArrayFree {
  void operator()(text_run_array* array) const { BTextView::FreeRunArray(array); }
};
using RunArrayPtr = std::unique_ptr<text_run_array, RunArrayFree>;

// The runs in the form the edit hooks and callers take (null when memory
// runs out).
RunArrayPtr ToRunArray(const StyleRuns& runs, int32* outSize = nullptr) {
  // Room for one entry is made even when there are no runs, and the true count is set afterwards.
  // An empty list therefore comes out as an array with count 0, while null is kept for a failed
  // allocation.
  RunArrayPtr array(NewRunArray(int32(std::max<size_t>(runs.size(), 1)), outSize));
  if (array == nullptr) return array;
  array->count = int32(runs.size());
  for (size_t i = 0; i < runs.size(); i++)
    array->runs[i] = text_run{runs[i].offset, runs[i].style.font, runs[i].style.color};
  return array;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
                     uint32 flags)
    : BView(frame, name, resizingMode, flags), fTextRect(textRect) {
  Init(nullptr, nullptr);
}

BTextView::BTextView(BRect frame, const char* name, BRect textRect, const BFont* initialFont,
                     const rgb_color* initialColor, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fTextRect(textRect) {
  Init(initialFont, initialColor);
  fStylable = true;
}

// After this the ticker's thread posts nothing more to this handler, which is about to be gone.
BTextView::~BTextView() { fq_text::Ticker::Shared().StopAll(this); }

void BTextView::Init(const BFont* font, const rgb_color* color) {
  fBuffer = std::make_unique<TextBuffer>();
  // The layout keeps a reference to the buffer, so the buffer is made first and must not be
  // exchanged while the layout lives.
  fLayout = std::make_unique<TextLayout>(*fBuffer);
  fLayout->SetScale(ui_scale());
  fUndo = std::make_unique<TextUndo>();
  TextStyle style;
  style.font = font != nullptr ? *font : *be_plain_font;
  style.color = color != nullptr ? *color : rgb_color{0, 0, 0, 255};
  fBuffer->SetNullStyle(style);
  UpdateLayoutWidth();
}

void BTextView::SetScreenScaled(bool scaled) {
  fScreenScaled = scaled;
  ScreenScaleChanged(ui_scale());
}

void BTextView::ScreenScaleChanged(float scale) {
  // A view that is not screen scaled stays at factor 1 whatever the screen does, and an unchanged
  // factor costs no redraw.
  float wanted = fScreenScaled ? scale : 1.0f;
  if (wanted == fLayout->Scale()) return;
  fLayout->SetScale(wanted);
  Invalidate();
}

void BTextView::AttachedToWindow() {
  BView::AttachedToWindow();
  fActive = Window() != nullptr && Window()->IsActive();
  UpdateBlink();
}

void BTextView::DetachedFromWindow() {
  StopTracking();
  fq_text::Ticker::Shared().StopAll(this);
  fBlinking = false;
  fSlicePosted = false;  // its window drops a slice still queued for the view
  BView::DetachedFromWindow();
}

// ---------------------------------------------------------------------------
// Text

void BTextView::SetText(const char* text, const text_run_array* runs) {
  SetText(text, text != nullptr ? int32(std::strlen(text)) : 0, runs);
}

void BTextView::SetText(const char* text, int32 length, const text_run_array* runs) {
  if (text == nullptr || length < 0) length = 0;
  StyleRuns styleRuns = ToStyleRuns(runs);
  fTypingStyle.reset();
  // The new text takes the style of the old text's start (or the view's
  // style when empty), unless runs are given.
  bool hadUndo = fDoesUndo;
  // With recording off, Replace does not copy the old text into an edit that Clear would drop
  // right after. The flag is put back before Clear, so the view's own setting survives the call.
  fDoesUndo = false;
  Replace(0, TextLength(), std::string_view(text != nullptr ? text : "", size_t(length)),
          styleRuns.empty() ? nullptr : &styleRuns, EditKind::Other, kCarrySelection, Scroll::No);
  fDoesUndo = hadUndo;
  fUndo->Clear();
  SetSelection(TextLength(), TextLength());
  ClampScroll();
}

void BTextView::SetText(std::string&& text) {
  // The offer stands only for this call. Replace passes on the pointer of valid text unchanged, so
  // the buffer's Insert is given the very bytes that were offered; the offer is ended before the
  // string goes back to the caller.
  fBuffer->Offer(&text);
  SetText(text.data(), int32(text.size()), nullptr);
  fBuffer->Offer(nullptr);
}

void BTextView::Insert(const char* text, const text_run_array* runs) {
  Insert(text, text != nullptr ? int32(std::strlen(text)) : 0, runs);
}

void BTextView::Insert(const char* text, int32 length, const text_run_array* runs) {
  if (text == nullptr || length <= 0) return;
  // The text goes in at the start of the selection and the selected text is not removed. The
  // selection then collapses to a caret behind the new bytes: inserting 3 bytes with [5, 9)
  // selected leaves the caret at 8.
  int32 at = std::min(fAnchor, fCaret);
  StyleRuns styleRuns = ToStyleRuns(runs);
  Replace(at, at, std::string_view(text, size_t(length)), styleRuns.empty() ? nullptr : &styleRuns,
          EditKind::Other, kCaretAfterInsertion, Scroll::No);
}

void BTextView::Insert(int32 offset, const char* text, int32 length, const text_run_array* runs) {
  if (text == nullptr || length <= 0) return;
  offset = std::clamp(offset, 0, TextLength());
  StyleRuns styleRuns = ToStyleRuns(runs);
  Replace(offset, offset, std::string_view(text, size_t(length)),
          styleRuns.empty() ? nullptr : &styleRuns, EditKind::Other, kCarrySelection, Scroll::No);
}

void BTextView::Delete() {
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  if (start == end) return;
  Replace(start, end, std::string(), nullptr, EditKind::Other, start, Scroll::No);
}

void BTextView::Delete(int32 start, int32 end) {
  start = std::clamp(start, 0, TextLength());
  end = std::clamp(end, 0, TextLength());
  if (start > end) std::swap(start, end);
  if (start == end) return;
  Replace(start, end, std::string(), nullptr, EditKind::Other, kCarrySelection, Scroll::No);
}

const char* BTextView::Text() const { return fBuffer->Text(); }

int32 BTextView::TextLength() const { return fBuffer->Length(); }

void BTextView::GetText(int32 offset, int32 length, char* buffer) const {
  if (buffer == nullptr) return;
  int32 from = std::clamp(offset, 0, TextLength());
  // The sum is taken in 64 bits, so an offset of 10 with the largest int32 as length stops at the
  // end of the text instead of overflowing. A negative length counts as 0 and writes only the
  // terminator. The caller's buffer needs room for the copied bytes and one more.
  int32 to = int32(std::clamp<int64>(int64(from) + std::max(length, 0), from, TextLength()));
  std::string text = fBuffer->Copy(from, to);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

char BTextView::ByteAt(int32 offset) const {
  if (offset < 0 || offset >= TextLength()) return '\0';
  return fBuffer->ByteAt(offset);
}

// ---------------------------------------------------------------------------
// The edit path

int32 BTextView::SnapToChar(int32 offset) const {
  // UTF-8 continuation bytes have the form 10xxxxxx, which the mask 0xC0 picks out. With a
  // two-byte character at 1 and 2, offset 2 goes back to 1. The end of the text is a valid offset
  // and is not moved.
  offset = std::clamp(offset, 0, TextLength());
  // Back to the start of the character the offset points into.
  while (offset > 0 && offset < TextLength() && (uint8(fBuffer->ByteAt(offset)) & 0xC0) == 0x80)
    offset--;
  return offset;
}

int32 BTextView::FitToMaxBytes(std::string_view text, int32 removed) const {
  // The bytes about to be removed count as free. With a limit of 10, a length of 9 and 2 bytes
  // removed, 3 bytes fit; of a 4-byte text made of "ab" and a two-byte character, the cut at 3
  // falls inside that character and goes back to 2.
  int64 room = int64(fMaxBytes) - (int64(TextLength()) - removed);
  if (room >= int64(text.size())) return int32(text.size());
  if (room <= 0) return 0;
  int32 cut = int32(room);
  // Never keep half a character.
  while (cut > 0 && (uint8(text[cut]) & 0xC0) == 0x80) cut--;
  return cut;
}

// Picks the style for new text: the pending typing style first, then the view's own style when
// there is no text, otherwise that of the character before the offset, or of the first character
// at offset 0. The answer is a reference into state that an edit changes, so copy it before
// editing.
const TextStyle& BTextView::InsertStyleAt(int32 offset) const {
  if (fTypingStyle) return *fTypingStyle;
  if (TextLength() == 0) return fBuffer->NullStyle();
  return fBuffer->StyleAt(offset > 0 ? offset - 1 : 0);
}

// The path that insertions, deletions, pastes and undo steps share. It settles what really goes
// in, saves what is removed, edits buffer and layout through DeleteText and InsertText, then moves
// the selection and records the step. [from, to) is given in offsets of the old text. caretAfter
// is an offset for the caret when it is 0 or more, otherwise one of the constants for placing the
// selection.
void BTextView::Replace(int32 from, int32 to, std::string_view text, const StyleRuns* runs,
                        EditKind kind, int32 caretAfter, Scroll scroll) {
  from = SnapToChar(from);
  to = SnapToChar(to);
  if (to < from) std::swap(from, to);
  // Valid text goes into the buffer as it is given, without a copy (a whole
  // note's text set at once is held twice at most, not four times); only
  // text to rewrite, or bytes of this very buffer, which the edit moves, are
  // copied first.
  std::string copy;
  if (TextBuffer::ValidLength(text.data(), int32(text.size())) != int32(text.size())) {
    bool changed = false;
    copy = TextBuffer::Sanitize(text.data(), int32(text.size()), &changed);
    runs = nullptr;  // the runs described other bytes
    text = copy;
  } else if (fBuffer->Holds(text.data())) {
    copy.assign(text);
    text = copy;
  }
  std::string_view clean = text.substr(0, size_t(FitToMaxBytes(text, to - from)));
  // Nothing removed and nothing left to insert, perhaps because the limit is reached: no undo step
  // is made and the hook is not called. When text was to be replaced, the removal still goes ahead
  // even if none of the new text fits.
  if (from == to && clean.empty()) return;

  int32 selStart = std::min(fAnchor, fCaret), selEnd = std::max(fAnchor, fCaret);
  TextEdit edit;
  bool record = fDoesUndo && kind != EditKind::Style;
  if (record) {
    edit.kind = kind;
    edit.offset = from;
    // The removed bytes and their styles must be read now, since DeleteText takes them out of the
    // buffer.
    fBuffer->CopyTo(from, to, &edit.removed);
    if (to > from) edit.removedRuns = fBuffer->RunsIn(from, to);
    edit.selectionStartBefore = selStart;
    edit.selectionEndBefore = selEnd;
  }

  // Taken by value and before the removal. Once all the text is deleted, InsertStyleAt would
  // answer the view's own style instead of the one the replaced text had.
  TextStyle style = InsertStyleAt(from);
  if (to > from) DeleteText(from, to);
  if (!clean.empty()) {
    // The text goes in with its styles: the runs given, or the style the
    // text at `from` had before the removal (or the typing style).
    RunArrayPtr styles = ToRunArray(runs != nullptr ? *runs : StyleRuns{StyleRun{0, style}});
    InsertText(clean.data(), int32(clean.size()), from, styles.get());
  }
  int32 inserted = int32(clean.size());
  fTypingStyle.reset();

  // Where the selection goes.
  int32 delta = inserted - (to - from);
  // Moves one edge of the selection along with the edit. Replacing [4, 7) with 5 bytes gives a
  // delta of 2: edge 3 stays, edge 10 becomes 12, and edge 5, inside the replaced range, goes to
  // the end of the new text at 9.
  auto carry = [&](int32 edge) {
    if (edge <= from) return edge;
    if (edge >= to) return edge + delta;
    return from + inserted;
  };
  int32 anchor, caret;
  if (caretAfter >= 0) {
    anchor = caret = std::clamp(caretAfter, 0, TextLength());
  } else if (caretAfter == kCaretAfterInsertion) {
    anchor = caret = from + inserted;
  } else {
    anchor = carry(fAnchor);
    caret = carry(fCaret);
  }
  // Until this call fAnchor and fCaret are still offsets in the old text and may lie past the new
  // end.
  SetSelection(anchor, caret);

  if (record) {
    // The bytes that went in are recorded, after cleaning and cutting to the limit, and their runs
    // are read back from the buffer. Redo then repeats the result of the edit, not the request.
    edit.inserted = clean;
    if (inserted > 0) edit.insertedRuns = fBuffer->RunsIn(from, from + inserted);
    edit.selectionStartAfter = std::min(fAnchor, fCaret);
    edit.selectionEndAfter = std::max(fAnchor, fCaret);
    fUndo->Record(std::move(edit));
  }
  ClampScroll();
  if (scroll == Scroll::ToCaret) ScrollToOffset(fCaret);
  RestartBlink();
  // Called last, so that an override sees the text, the selection and the undo history already
  // settled.
  ModificationHook();
}

void BTextView::InsertText(const char* text, int32 length, int32 offset,
                           const text_run_array* runs) {
  if (text == nullptr || length <= 0) return;
  offset = SnapToChar(offset);
  int32 count;
  if (runs != nullptr) {
    // The runs count their offsets from the start of the inserted text, not from the start of the
    // buffer.
    StyleRuns converted = ToStyleRuns(runs);
    if (converted.size() == 1)
      count = fBuffer->Insert(offset, text, length, converted[0].style);
    else
      count = fBuffer->Insert(offset, text, length, converted);
  } else {
    count = fBuffer->Insert(offset, text, length, InsertStyleAt(offset));
  }
  if (!fStylable && fBuffer->Runs().size() > 1) {
    // A plain view keeps one style for the whole text.
    TextStyle first = fBuffer->StyleAt(0);
    fBuffer->ApplyStyle(0, TextLength(), first.font, B_FONT_ALL, &first.color);
  }
  // The buffer is changed first because the layout reads its text from there. Each change must be
  // reported once, with the count the buffer answered, or the layout's paragraph starts no longer
  // match the text.
  TextLayout::Change change = fLayout->TextChanged(offset, 0, count);
  InvalidateParagraphs(change.firstParagraph, change.heightsChanged);
}

void BTextView::DeleteText(int32 fromOffset, int32 toOffset) {
  // The ends may come in either order. Both are snapped, so a removal takes whole characters.
  int32 from = SnapToChar(std::min(fromOffset, toOffset));
  int32 to = SnapToChar(std::max(fromOffset, toOffset));
  if (from == to) return;
  fBuffer->Remove(from, to);
  TextLayout::Change change = fLayout->TextChanged(from, to - from, 0);
  InvalidateParagraphs(change.firstParagraph, change.heightsChanged);
}

void BTextView::ModificationHook() {}

uint64 BTextView::TextRevision() const { return fBuffer->Revision(); }

TextSnapshot BTextView::ShareText() const { return fBuffer->Share(); }

void BTextView::EnterPressed() {}

// ---------------------------------------------------------------------------
// Selection

void BTextView::Select(int32 start, int32 end) {
  // The smaller offset becomes the anchor and the larger one the caret: Select(8, 3) leaves the
  // anchor at 3 and the caret at 8.
  start = SnapToChar(start);
  end = SnapToChar(end);
  if (start > end) std::swap(start, end);
  SetSelection(start, end);
}

void BTextView::SelectAll() { Select(0, TextLength()); }

void BTextView::GetSelection(int32* start, int32* end) const {
  if (start != nullptr) *start = std::min(fAnchor, fCaret);
  if (end != nullptr) *end = std::max(fAnchor, fCaret);
}

void BTextView::SetSelection(int32 anchor, int32 caret) {
  anchor = std::clamp(anchor, 0, TextLength());
  caret = std::clamp(caret, 0, TextLength());
  // The anchor is the end that stays put and the caret the end that moves, so either may be the
  // larger. Setting the same pair again returns here and keeps the pending typing style, which a
  // real change drops.
  if (anchor == fAnchor && caret == fCaret) return;
  int32 oldStart = std::min(fAnchor, fCaret), oldEnd = std::max(fAnchor, fCaret);
  bool hadCaret = oldStart == oldEnd;
  // This must come before fCaret is overwritten, so that the caret is cleared where it was last
  // shown.
  if (hadCaret) InvalidateCaret();
  fAnchor = anchor;
  fCaret = caret;
  fTypingStyle.reset();
  InvalidateSelection(oldStart, oldEnd, std::min(anchor, caret), std::max(anchor, caret));
  RestartBlink();
}

void BTextView::MoveCaret(int32 offset, Extend extend) {
  // Typing after a caret move starts a new undo step, even if the caret comes back to where the
  // last step ended.
  fUndo->Break();
  if (extend == Extend::Yes)
    SetSelection(fAnchor, offset);
  else
    SetSelection(offset, offset);
  ScrollToOffset(fCaret);
  if (extend == Extend::Yes) SetPrimarySelection();
}

void BTextView::SetPrimarySelection() {
  // X convention: whatever the user selects becomes the PRIMARY selection,
  // pasted elsewhere with the middle button.
  if (fAnchor == fCaret || Window() == nullptr) return;
  display::Display* display = Window()->GetPrivate()->fDisplay;
  if (display == nullptr) return;
  display->SetSelectionText(display::Selection::Primary,
                            fBuffer->Copy(std::min(fAnchor, fCaret), std::max(fAnchor, fCaret)));
}

// ---------------------------------------------------------------------------
// Styles

void BTextView::StylesChanged(int32 from, int32 to) {
  // Empty text has no range of styles to lay out again, yet its one line depends on the view's own
  // style, so everything is invalidated.
  if (TextLength() == 0) {
    fLayout->InvalidateAll();
  } else {
    fLayout->StylesChanged(from, to);
  }
  // A change of font can change every height below.
  InvalidateParagraphs(fLayout->ParagraphIndexAt(from), true);
  ClampScroll();
}

void BTextView::SetFontAndColor(const BFont* font, uint32 mode, const rgb_color* color) {
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  if (!fStylable) {
    start = 0;
    end = TextLength();
  }
  // The style waits in fTypingStyle until the next edit uses it or a change of selection drops it.
  // With no text at all the call goes on to the ranged version instead, which stores the style as
  // the view's own.
  if (start == end && TextLength() > 0) {
    // Nothing selected in a stylable view: the style of the next typed text.
    TextStyle style = InsertStyleAt(start);
    BFont none;
    TextBuffer::ApplyToStyle(&style, font != nullptr ? *font : none, font != nullptr ? mode : 0,
                             color);
    fTypingStyle = std::make_unique<TextStyle>(style);
    return;
  }
  SetFontAndColor(start, end, font, mode, color);
}

void BTextView::SetFontAndColor(int32 start, int32 end, const BFont* font, uint32 mode,
                                const rgb_color* color) {
  // Without a font there are no font properties to apply, whatever mode says; with no color
  // either, nothing is left to do.
  if (font == nullptr) mode = 0;
  if (mode == 0 && color == nullptr) return;
  if (!fStylable) {
    start = 0;
    end = TextLength();
  }
  start = SnapToChar(start);
  end = SnapToChar(end);
  if (start > end) std::swap(start, end);
  BFont none;
  fBuffer->ApplyStyle(start, end, font != nullptr ? *font : none, mode, color);
  if (!fStylable || TextLength() == 0) {
    // The view's own style follows, so that text typed after everything was
    // deleted keeps it.
    TextStyle null = fBuffer->NullStyle();
    TextBuffer::ApplyToStyle(&null, font != nullptr ? *font : none, mode, color);
    fBuffer->SetNullStyle(null);
  }
  fTypingStyle.reset();
  StylesChanged(start, end);
}

void BTextView::GetFontAndColor(int32 offset, BFont* font, rgb_color* color) const {
  const TextStyle& style = fBuffer->StyleAt(std::clamp(offset, 0, TextLength()));
  if (font != nullptr) *font = style.font;
  if (color != nullptr) *color = style.color;
}

void BTextView::GetFontAndColor(BFont* font, uint32* sameProperties, rgb_color* color,
                                bool* sameColor) const {
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  // With nothing selected the answer is the style that text typed here would get, which is
  // trivially the same throughout.
  if (start == end) {
    const TextStyle& style = InsertStyleAt(start);
    if (font != nullptr) *font = style.font;
    if (color != nullptr) *color = style.color;
    if (sameProperties != nullptr) *sameProperties = B_FONT_ALL;
    if (sameColor != nullptr) *sameColor = true;
    return;
  }
  StyleRuns runs = fBuffer->RunsIn(start, end);
  const TextStyle& first = runs[0].style;
  // Starts with every property marked as shared and clears the bit of each one in which some run
  // differs from the first. Two runs that differ only in size, 12 and 14, leave B_FONT_ALL without
  // B_FONT_SIZE. The font and color handed back are the first run's even where the runs differ.
  uint32 same = B_FONT_ALL;
  bool oneColor = true;
  for (const StyleRun& run : runs) {
    const BFont& f = run.style.font;
    if (f.Family() != first.font.Family() || f.Weight() != first.font.Weight() ||
        f.Slant() != first.font.Slant())
      same &= ~B_FONT_FAMILY_AND_STYLE;
    if (!(f.Size() == first.font.Size())) same &= ~B_FONT_SIZE;
    if (!(f.Shear() == first.font.Shear())) same &= ~B_FONT_SHEAR;
    if (f.Face() != first.font.Face()) same &= ~B_FONT_FACE;
    if (run.style.color != first.color) oneColor = false;
  }
  if (font != nullptr) *font = first.font;
  if (color != nullptr) *color = first.color;
  if (sameProperties != nullptr) *sameProperties = same;
  if (sameColor != nullptr) *sameColor = oneColor;
}

// Restyles [start, end) with runs whose offsets count from start. An array without entries changes
// nothing. A plain view ignores the range and takes the first run's style for all its text.
void BTextView::SetRunArray(int32 start, int32 end, const text_run_array* runs) {
  StyleRuns converted = ToStyleRuns(runs);
  if (converted.empty()) return;
  if (!fStylable) {
    // One style for everything: the first run's.
    SetFontAndColor(0, TextLength(), &converted[0].style.font, B_FONT_ALL,
                    &converted[0].style.color);
    return;
  }
  start = SnapToChar(std::clamp(start, 0, TextLength()));
  end = SnapToChar(std::clamp(end, 0, TextLength()));
  if (start >= end) return;
  fBuffer->SetRuns(start, end, converted);
  StylesChanged(start, end);
}

text_run_array* BTextView::RunArray(int32 start, int32 end, int32* length) const {
  // The array belongs to the caller, who releases it with FreeRunArray, and length receives its
  // size in bytes. Null is answered when there are no runs, more than 1 << 20 (1048576) of them,
  // or no memory.
  start = std::clamp(start, 0, TextLength());
  end = std::clamp(end, start, TextLength());
  StyleRuns runs = fBuffer->RunsIn(start, end);
  if (runs.empty() || runs.size() > size_t(1 << 20)) return nullptr;
  int32 size = 0;
  RunArrayPtr array = ToRunArray(runs, &size);
  if (array == nullptr) return nullptr;
  if (length != nullptr) *length = size;
  return array.release();
}

text_run_array* BTextView::AllocRunArray(int32 count, int32* outSize) {
  // The entries come back at offset 0 with a default font and opaque black, ready to be filled in.
  if (count < 1 || count > (1 << 20)) return nullptr;
  return NewRunArray(count, outSize);
}

void BTextView::FreeRunArray(text_run_array* array) { std::free(array); }

// ---------------------------------------------------------------------------
// Behaviour

void BTextView::MakeEditable(bool editable) {
  if (editable == fEditable) return;
  fEditable = editable;
  UpdateBlink();
  InvalidateCaret();
}

void BTextView::MakeSelectable(bool selectable) {
  if (selectable == fSelectable) return;
  fSelectable = selectable;
  // The selection collapses onto the caret, the end the user moved last.
  if (!selectable) SetSelection(fCaret, fCaret);
}

void BTextView::SetStylable(bool stylable) { fStylable = stylable; }

void BTextView::SetWordWrap(bool wrap) {
  if (wrap == fLayout->Wrap()) return;
  // A single-line view stays unwrapped whatever is asked for.
  fLayout->SetWrap(wrap && !fSingleLine);
  Invalidate();
  ClampScroll();
}

bool BTextView::DoesWordWrap() const { return fLayout->Wrap(); }

void BTextView::SetMaxBytes(int32 max) {
  fMaxBytes = std::max(max, 0);
  if (TextLength() > fMaxBytes) {
    // The cut goes back to a character's start: a limit of 5 with a two-byte character at 4 and 5
    // cuts at 4. The removal goes through Replace, so it can be undone and calls the hook like any
    // other.
    int32 cut = SnapToChar(fMaxBytes);
    Delete(cut, TextLength());
  }
}

void BTextView::SetSingleLine(bool singleLine) {
  fSingleLine = singleLine;
  // Only wrapping changes here. Line breaks already in the text stay; FilterInput turns those in
  // later input into spaces.
  if (singleLine) fLayout->SetWrap(false);
  Invalidate();
}

// Prepares text from outside for this view. From "a", CR LF, "b", CR, "c" a single-line view gets
// "a b c", and any other view gets the three letters parted by single LFs. A CR LF pair counts as
// one break in both cases, so the result can be shorter than the input.
std::string BTextView::FilterInput(const char* text, int32 length) const {
  bool changed = false;
  std::string clean = TextBuffer::Sanitize(text, length, &changed);
  if (fSingleLine) {
    // A single line has no line breaks: "\r\n" and lone breaks become spaces.
    std::string out;
    out.reserve(clean.size());
    for (size_t i = 0; i < clean.size(); i++) {
      char c = clean[i];
      if (c == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n') continue;
      out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    return out;
  }
  // Text from elsewhere may use CR LF or CR line ends; the text view's line
  // break is LF alone.
  if (clean.find('\r') == std::string::npos) return clean;
  std::string out;
  out.reserve(clean.size());
  for (size_t i = 0; i < clean.size(); i++) {
    if (clean[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < clean.size() && clean[i + 1] == '\n') i++;
    } else {
      out.push_back(clean[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Undo

void BTextView::SetDoesUndo(bool undo) {
  fDoesUndo = undo;
  // Steps hold offsets into the text as it was when they were recorded. Edits made while recording
  // is off would leave those offsets pointing at other bytes, so the history goes.
  if (!undo) fUndo->Clear();
}

bool BTextView::CanUndo() const { return fDoesUndo && fUndo->CanUndo(); }

bool BTextView::CanRedo() const { return fDoesUndo && fUndo->CanRedo(); }

void BTextView::Undo(BClipboard* clipboard) {
  if (CanUndo()) ApplyUndoStep(true);
}

void BTextView::Redo() {
  if (CanRedo()) ApplyUndoStep(false);
}

// Undo and redo are the same replacement with the two texts exchanged. If "horse" was put over
// "cat" at offset 5, undo replaces the 5 bytes [5, 10) with "cat", and redo replaces the 3 bytes
// [5, 8) with "horse".
void BTextView::ApplyUndoStep(bool undo) {
  const TextEdit* step = undo ? fUndo->TakeUndo() : fUndo->TakeRedo();
  if (step == nullptr) return;
  // Copied: the step lives in the history, which the replacement leaves alone
  // (recording is off) but a hook might not.
  TextEdit edit = *step;
  const std::string& put = undo ? edit.removed : edit.inserted;
  // A plain view has one style, which may have changed since the edit (a
  // font-size change is not an undo step): the text comes back in the
  // view's present style rather than turning the whole text back.
  StyleRuns runs;
  if (fStylable) runs = undo ? edit.removedRuns : edit.insertedRuns;
  int32 takeLength = int32(undo ? edit.inserted.size() : edit.removed.size());
  bool hadUndo = fDoesUndo;
  // If this replacement were recorded, Record would clear the redo side, and with it the step just
  // moved there.
  fDoesUndo = false;
  Replace(edit.offset, edit.offset + takeLength, put, runs.empty() ? nullptr : &runs,
          EditKind::Other, kCarrySelection, Scroll::No);
  fDoesUndo = hadUndo;
  // Replace only carried the present selection along; the one saved with the step is put back over
  // it, and the view scrolls to its caret afterwards.
  if (undo)
    SetSelection(edit.selectionStartBefore, edit.selectionEndBefore);
  else
    SetSelection(edit.selectionStartAfter, edit.selectionEndAfter);
  ScrollToOffset(fCaret);
}

// ---------------------------------------------------------------------------
// Clipboard

void BTextView::Copy(BClipboard* clipboard) {
  if (clipboard == nullptr || fAnchor == fCaret) return;
  clipboard->SetText(fBuffer->Copy(std::min(fAnchor, fCaret), std::max(fAnchor, fCaret)));
}

void BTextView::Cut(BClipboard* clipboard) {
  if (clipboard == nullptr || fAnchor == fCaret || !fEditable) return;
  // The copy has to come first, since it reads the selected bytes from the buffer.
  Copy(clipboard);
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  fUndo->Break();
  Replace(start, end, std::string(), nullptr, EditKind::Cut, start, Scroll::ToCaret);
  fUndo->Break();
}

void BTextView::Paste(BClipboard* clipboard) {
  if (clipboard == nullptr || !fEditable) return;
  std::string text = clipboard->Text();
  // An empty clipboard leaves the selected text in place instead of replacing it with nothing.
  if (text.empty()) return;
  // Filtering comes before Replace applies the byte limit, so line ends shortened here do not use
  // up room.
  std::string clean = FilterInput(text.data(), int32(text.size()));
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  fUndo->Break();
  Replace(start, end, clean, nullptr, EditKind::Paste, kCaretAfterInsertion, Scroll::ToCaret);
  fUndo->Break();
}

bool BTextView::AcceptsPaste(BClipboard* clipboard) {
  // These are the tests Paste makes before filtering, and they fetch the clipboard's whole text
  // each time.
  return clipboard != nullptr && fEditable && !clipboard->Text().empty();
}
