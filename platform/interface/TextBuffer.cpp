/*
 * Keeps UTF-8 text in one byte string with a movable gap, and beside it a sorted list of style
 * runs, each holding until the next begins. Insert checks the bytes, moves the gap to the offset
 * and fills it; Remove only widens the gap. Both then shift the run offsets and leave it to
 * Normalize to restore the rules of the list. Snapshots share the storage instead of copying it,
 * so bytes are changed through Writable or in new storage. Offsets count bytes of the text as if
 * the gap were not there.
 */
#include "TextBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Debug.h"

namespace {

// Spare room that growth leaves beyond the bytes asked for, so that small insertions in a row do
// not each reallocate.
constexpr int32 kMinGap = 256;
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool IsContinuation(uint8 byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at p (RFC 3629: no overlongs, no
// surrogates, nothing above U+10FFFF), or 0 when it is not valid.
int32 ValidSequenceLength(const uint8* p, int32 available) {
  uint8 b0 = p[0];
  // NUL counts as invalid, so none gets into the stored text and the terminator that Text() writes
  // is the first one.
  if (b0 < 0x80) return b0 == 0 ? 0 : 1;
  int32 length;
  // Some lead bytes narrow the range of the second byte. E0 80 80 fails because 80 is below A0
  // (overlong), and ED A0 80 because A0 is above 9F (surrogate).
  uint8 lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid too, so a character split over two
  // Insert calls is not joined again.
  if (available < length) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int32 i = 2; i < length; i++)
    if (!IsContinuation(p[i])) return 0;
  return length;
}

}  // namespace

TextSnapshot TextSnapshot::Of(std::shared_ptr<const std::string> text) {
  TextSnapshot snapshot;
  if (text != nullptr) snapshot.pieces[0] = *text;
  // The view in pieces[0] points into the string that owner keeps alive; it is taken first because
  // the move leaves `text` null.
  snapshot.owner = std::move(text);
  return snapshot;
}

TextBuffer::TextBuffer() : fStore(std::make_shared<Storage>()), fGapStart(0), fGapEnd(kMinGap) {
  fStore->bytes.resize(kMinGap);
  Touch();
}

TextSnapshot TextBuffer::Share() const {
  // One count for the snapshot and all its copies: the last of them to go
  // gives it back (release: its reads of the bytes come before the buffer's
  // next change of them, which looks with acquire).
  std::shared_ptr<Storage> store = fStore;
  store->snapshots.fetch_add(1, std::memory_order_relaxed);
  const std::string& data = store->bytes;
  TextSnapshot snapshot;
  // The pieces are the text before and after the gap: 10 bytes of text with the gap at 4..260 give
  // pieces of 4 and 6 bytes.
  snapshot.pieces[0] = std::string_view(data.data(), size_t(fGapStart));
  snapshot.pieces[1] = std::string_view(data.data() + fGapEnd, data.size() - size_t(fGapEnd));
  Storage* raw = store.get();
  // This deleter frees nothing through the raw pointer; its captured `store` keeps the bytes
  // alive. The count drops before the reset, which may free the storage that holds the count.
  snapshot.owner =
      std::shared_ptr<const void>(raw, [store = std::move(store)](const void*) mutable {
        store->snapshots.fetch_sub(1, std::memory_order_release);
        store.reset();
      });
  return snapshot;
}

// Copy on write: while a snapshot is out, the buffer goes on with its own copy and the snapshot
// keeps the old bytes. The copy has the same layout, so the gap offsets stay right, but data
// pointers taken before the call may be stale.
std::string& TextBuffer::Writable() {
  if (fStore->snapshots.load(std::memory_order_acquire) != 0) {
    auto copy = std::make_shared<Storage>();
    copy->bytes = fStore->bytes;
    fStore = std::move(copy);
  }
  return fStore->bytes;
}

// Length of the longest valid prefix; it equals `length` exactly when nothing needs rewriting.
int32 TextBuffer::ValidLength(const char* text, int32 length) {
  if (text == nullptr || length <= 0) return 0;
  const uint8* p = reinterpret_cast<const uint8*>(text);
  int32 i = 0;
  // Plain text needs no rewriting; ASCII without NULs is skipped eight
  // bytes at a time.
  while (i < length) {
    if (length - i >= 8) {
      uint64 word;
      std::memcpy(&word, p + i, 8);
      constexpr uint64 kHigh = 0x8080808080808080ull, kLow = 0x0101010101010101ull;
      // The first test finds bytes of 80 and above, the second zero bytes: 00 - 01 borrows to FF
      // and sets the high bit, while 41 - 01 = 40 does not. A word that fails is taken one
      // character at a time.
      if ((word & kHigh) == 0 && ((word - kLow) & ~word & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    int32 n = ValidSequenceLength(p + i, length - i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

std::string TextBuffer::Sanitize(const char* text, int32 length, bool* changed) {
  *changed = false;
  std::string out;
  if (text == nullptr || length <= 0) return out;
  const uint8* p = reinterpret_cast<const uint8*>(text);
  // The valid prefix is copied whole; after it each bad byte grows to three. The bytes 41 FF 42
  // come out as five, so the caller must take the length from the result.
  int32 i = ValidLength(text, length);
  if (i == length) return std::string(text, length);
  *changed = true;
  out.reserve(length + 16);
  out.append(text, i);
  while (i < length) {
    int32 n = ValidSequenceLength(p + i, length - i);
    if (n == 0) {
      out.append(kReplacement);
      i++;
      // A broken sequence's continuation bytes each become one replacement
      // too, as most decoders do; that keeps the count predictable.
    } else {
      out.append(text + i, n);
      i += n;
    }
  }
  return out;
}

// Moves just the bytes between the old and the new place. With the gap at 10..14, offset 6 shifts
// bytes 6..9 up to 10..13 and leaves the gap at 6..10. The offset must already lie within the
// text. A gap already in place returns early, which also spares a shared storage its copy.
void TextBuffer::MoveGap(int32 offset) {
  if (offset == fGapStart) return;
  int32 gap = GapSize();
  char* data = Writable().data();
  if (offset < fGapStart) {
    int32 count = fGapStart - offset;
    std::memmove(data + offset + gap, data + offset, count);
  } else {
    int32 count = offset - fGapStart;
    std::memmove(data + fGapStart, data + fGapEnd, count);
  }
  fGapStart = offset;
  fGapEnd = offset + gap;
}

void TextBuffer::EnsureGap(int32 needed) {
  if (GapSize() >= needed) return;
  int32 length = Length();
  const std::string& old = fStore->bytes;
  // Doubling keeps repeated growth cheap. With 256 bytes of storage, 200 of text and 100 needed,
  // the larger value is 200 + 100 + 256 = 556, which leaves a gap of 356.
  int32 newSize = std::max<int32>({int32(old.size()) * 2, length + needed + kMinGap, kMinGap});
  // New storage: a snapshot may still share the old one.
  auto grown = std::make_shared<Storage>();
  std::string& data = grown->bytes;
  data.resize(size_t(newSize));
  std::memcpy(data.data(), old.data(), fGapStart);
  int32 tail = int32(old.size()) - fGapEnd;
  // The tail goes to the very end of the new storage, so all the added room joins the gap and
  // fGapStart stays as it is.
  std::memcpy(data.data() + newSize - tail, old.data() + fGapEnd, tail);
  fGapEnd = newSize - tail;
  fStore = std::move(grown);
}

void TextBuffer::CopyTo(int32 from, int32 to, std::string* out) const {
  out->clear();
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  out->reserve(to - from);
  const char* data = fStore->bytes.data();
  // With the gap at 4..260, the range 2..7 takes bytes 2..3 from before the gap and 260..262 from
  // behind it.
  if (from < fGapStart) out->append(data + from, std::min(to, fGapStart) - from);
  if (to > fGapStart) {
    int32 start = std::max(from, fGapStart);
    out->append(data + start + GapSize(), to - start);
  }
}

std::string TextBuffer::Copy(int32 from, int32 to) const {
  std::string out;
  CopyTo(from, to, &out);
  return out;
}

// Moves the gap behind the text to make it contiguous, and writes the terminator into the gap's
// first byte, where Length() does not count it. A later edit can overwrite that byte or replace
// the storage, so the pointer is good only until then.
const char* TextBuffer::Text() {
  EnsureGap(1);
  MoveGap(Length());
  std::string& data = Writable();
  data[size_t(fGapStart)] = '\0';
  return data.data();
}

void TextBuffer::Touch() {
  // One counter serves all buffers, so no two calls give the same revision, even across buffers
  // and threads.
  static std::atomic<uint64> revisions{0};
  fRevision = ++revisions;
}

int32 TextBuffer::Insert(int32 offset, const char* text, int32 length, const TextStyle& style) {
  Touch();
  // Valid text (nearly always) is copied once, straight into the gap. Text
  // to rewrite is rewritten first, and bytes of this buffer are copied
  // first, since the gap may move under them.
  std::string rewritten;
  // A negative length counts as valid empty text. Null with a positive length fails here, and
  // Sanitize turns it into an empty string.
  bool valid = ValidLength(text, length) == std::max(length, 0);
  if (!valid || (length > 0 && Holds(text))) {
    bool changed;
    rewritten = valid ? std::string(text, size_t(length)) : Sanitize(text, length, &changed);
    text = rewritten.data();
    length = int32(rewritten.size());
  }
  int32 count = std::max(length, 0);
  if (count == 0) return 0;
  // The same address and size show that the whole offered string is being inserted, so an empty
  // buffer can take it over without copying. Rewritten text has another address and is copied.
  if (fOffered != nullptr && Length() == 0 && text == fOffered->data() &&
      size_t(count) == fOffered->size())
    return TakeOffered(style);
  offset = std::clamp(offset, 0, Length());
  bool wasEmpty = Length() == 0;
  EnsureGap(count);
  MoveGap(offset);
  std::memcpy(Writable().data() + fGapStart, text, count);
  fGapStart += count;

  // An empty buffer has no runs to split or shift, so the new text gets a single run from 0.
  if (wasEmpty) {
    fRuns.assign(1, StyleRun{0, style});
    return count;
  }
  // Inserting 3 bytes of style B at 2 into a run A splits it into A0 A2, shifts that to A0 A5 and
  // adds B2 between them. At the end of the text, the split-off run lands on the new length and
  // Normalize drops it.
  SplitAt(offset);
  for (StyleRun& run : fRuns)
    if (run.offset >= offset) run.offset += count;
  auto it = std::lower_bound(fRuns.begin(), fRuns.end(), offset,
                             [](const StyleRun& r, int32 o) { return r.offset < o; });
  fRuns.insert(it, StyleRun{offset, style});
  Normalize();
  return count;
}

int32 TextBuffer::TakeOffered(const TextStyle& style) {
  // New storage: a snapshot may still share the old one.
  auto taken = std::make_shared<Storage>();
  taken->bytes = std::move(*fOffered);
  // A moved-from string has unspecified contents, so it is emptied explicitly. Clearing fOffered
  // makes the offer good for one use.
  fOffered->clear();
  fOffered = nullptr;
  std::string& data = taken->bytes;
  int32 count = int32(data.size());
  // Turns the string's spare capacity into the gap without reallocating; the gap may be empty.
  data.resize(data.capacity());
  fStore = std::move(taken);
  fGapStart = count;
  fGapEnd = int32(fStore->bytes.size());
  fRuns.assign(1, StyleRun{0, style});
  return count;
}

int32 TextBuffer::Insert(int32 offset, const char* text, int32 length, const StyleRuns& runs) {
  if (runs.empty()) return Insert(offset, text, length, StyleAt(offset > 0 ? offset - 1 : 0));
  offset = std::clamp(offset, 0, Length());
  int32 count = Insert(offset, text, length, runs[0].style);
  // Runs that describe bytes the sanitiser rewrote no longer line up; the
  // text then keeps the first run's style rather than guessing.
  if (count != length) return count;
  // A rewritten byte grows from one to three, so an equal count proves that nothing was rewritten
  // and the run offsets fit.
  SetRuns(offset, offset + count, runs);
  return count;
}

void TextBuffer::Remove(int32 from, int32 to) {
  Touch();
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  if (from == to) return;
  // Saved now because no run is left for Normalize to take it from once the whole text is gone.
  if (from == 0 && to == Length()) fNullStyle = StyleAt(0);
  // Split while Length() still counts the doomed bytes; afterwards each run lies wholly inside or
  // outside the range. Removing 2..6 from A0 B4 goes through A0 A2 B4 B6 and ends as A0 B2.
  SplitAt(from);
  SplitAt(to);
  MoveGap(from);
  fGapEnd += to - from;
  int32 removed = to - from;
  fRuns.erase(std::remove_if(fRuns.begin(), fRuns.end(),
                             [&](const StyleRun& r) { return r.offset >= from && r.offset < to; }),
              fRuns.end());
  for (StyleRun& run : fRuns)
    if (run.offset >= to) run.offset -= removed;
  if (!fRuns.empty() && fRuns[0].offset != 0) fRuns[0].offset = 0;
  Normalize();
}

// Index of the last run that starts at or before the offset, or -1 without one. For runs at 0, 4
// and 9, offset 8 gives 1.
int32 TextBuffer::RunIndexAt(int32 offset) const {
  auto it = std::upper_bound(fRuns.begin(), fRuns.end(), offset,
                             [](int32 o, const StyleRun& r) { return o < r.offset; });
  return int32(it - fRuns.begin()) - 1;
}

const TextStyle& TextBuffer::StyleAt(int32 offset) const {
  if (fRuns.empty()) return fNullStyle;
  // An offset at the end of the text takes the last byte's style. Having runs implies having text,
  // so the upper bound is not negative.
  offset = std::clamp(offset, 0, Length() - 1);
  int32 index = RunIndexAt(offset);
  return fRuns[std::max(index, 0)].style;
}

// Leaves two neighbours of equal style, which callers must merge again with Normalize after their
// change.
void TextBuffer::SplitAt(int32 offset) {
  if (offset <= 0 || offset >= Length() || fRuns.empty()) return;
  int32 index = RunIndexAt(offset);
  if (fRuns[index].offset == offset) return;
  fRuns.insert(fRuns.begin() + index + 1, StyleRun{offset, fRuns[index].style});
}

// Restores the rules the other methods rely on: with text, the first run starts at 0, offsets rise
// strictly below the length and neighbours differ in style; without text there are no runs and
// fNullStyle holds the style.
void TextBuffer::Normalize() {
  int32 length = Length();
  if (length == 0) {
    if (!fRuns.empty()) fNullStyle = fRuns[0].style;
    fRuns.clear();
    return;
  }
  StyleRuns out;
  out.reserve(fRuns.size());
  for (const StyleRun& run : fRuns) {
    if (run.offset >= length) break;
    // Of two runs at one offset the later wins. If its style now equals that of the run before,
    // the loop below drops it.
    if (!out.empty() && out.back().offset == run.offset) {
      out.back().style = run.style;
    } else if (out.empty() || out.back().style != run.style) {
      out.push_back(run);
    }
    while (out.size() >= 2 && out[out.size() - 2].style == out.back().style) out.pop_back();
  }
  FQ_ASSERT(!out.empty() && out[0].offset == 0);
  fRuns.swap(out);
}

// Offsets in the result are relative to `from` and the first is 0, the form that SetRuns takes.
// With runs at 0, 4 and 9, the range 6..12 gives 0 and 3.
StyleRuns TextBuffer::RunsIn(int32 from, int32 to) const {
  StyleRuns out;
  if (fRuns.empty()) {
    out.push_back(StyleRun{0, fNullStyle});
    return out;
  }
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  int32 index = std::max(RunIndexAt(std::min(from, Length() - 1)), 0);
  out.push_back(StyleRun{0, fRuns[index].style});
  for (size_t i = index + 1; i < fRuns.size() && fRuns[i].offset < to; i++)
    out.push_back(StyleRun{fRuns[i].offset - from, fRuns[i].style});
  return out;
}

namespace {

void ApplyFont(BFont* target, const BFont& font, uint32 mask) {
  if (mask == B_FONT_ALL) {
    *target = font;
    return;
  }
  if (mask & B_FONT_FAMILY_AND_STYLE) {
    // Family and style (weight, slant, and the bold/italic faces that go with
    // them) from `font`; the size, shear and other faces stay.
    constexpr uint16 kStyleFaces = B_BOLD_FACE | B_ITALIC_FACE | B_REGULAR_FACE;
    BFont copy = font;
    copy.SetSize(target->Size());
    copy.SetShear(target->Shear());
    uint16 extra = target->Face() & ~kStyleFaces;
    if (extra != 0) copy.SetFace(uint16((font.Face() & kStyleFaces) | extra));
    *target = copy;
  }
  if (mask & B_FONT_SIZE) target->SetSize(font.Size());
  if (mask & B_FONT_SHEAR) target->SetShear(font.Shear());
  // Comes last because it replaces all face bits, including those the family step kept.
  if (mask & B_FONT_FACE) target->SetFace(font.Face());
}

}  // namespace

void TextBuffer::ApplyToStyle(TextStyle* style, const BFont& font, uint32 fontMask,
                              const rgb_color* color) {
  ApplyFont(&style->font, font, fontMask);
  if (color) style->color = *color;
}

void TextBuffer::ApplyStyle(int32 from, int32 to, const BFont& font, uint32 fontMask,
                            const rgb_color* color) {
  Touch();
  // Without text the range is ignored and the change goes to the style that StyleAt reports for an
  // empty buffer.
  if (Length() == 0) {
    ApplyFont(&fNullStyle.font, font, fontMask);
    if (color) fNullStyle.color = *color;
    return;
  }
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  if (from == to) return;
  SplitAt(from);
  SplitAt(to);
  for (StyleRun& run : fRuns) {
    if (run.offset < from || run.offset >= to) continue;
    ApplyFont(&run.style.font, font, fontMask);
    if (color) run.style.color = *color;
  }
  Normalize();
}

void TextBuffer::SetRuns(int32 from, int32 to, const StyleRuns& runs) {
  Touch();
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  if (from == to || runs.empty()) return;
  SplitAt(from);
  SplitAt(to);
  fRuns.erase(std::remove_if(fRuns.begin(), fRuns.end(),
                             [&](const StyleRun& r) { return r.offset >= from && r.offset < to; }),
              fRuns.end());
  auto it = std::lower_bound(fRuns.begin(), fRuns.end(), from,
                             [](const StyleRun& r, int32 o) { return r.offset < o; });
  StyleRuns inserted;
  for (size_t i = 0; i < runs.size(); i++) {
    int32 offset = from + std::max(runs[i].offset, 0);
    // The first run is pulled to `from`; otherwise the start of the range would fall to the run
    // before it.
    if (i == 0) offset = from;
    if (offset >= to) break;
    // Repeated or falling offsets add no run but replace the last style, which keeps the inserted
    // runs sorted.
    if (!inserted.empty() && offset <= inserted.back().offset) {
      inserted.back().style = runs[i].style;
      continue;
    }
    inserted.push_back(StyleRun{offset, runs[i].style});
  }
  fRuns.insert(it, inserted.begin(), inserted.end());
  Normalize();
}

// Steps back one byte, then over continuation bytes: with a two-byte character at 3..4, both 5 and
// 4 give 3.
int32 TextBuffer::PreviousCharStart(int32 offset) const {
  offset = std::clamp(offset, 0, Length());
  if (offset == 0) return 0;
  offset--;
  while (offset > 0 && IsContinuation(uint8(ByteAt(offset)))) offset--;
  return offset;
}

int32 TextBuffer::NextCharStart(int32 offset) const {
  int32 length = Length();
  offset = std::clamp(offset, 0, length);
  if (offset == length) return length;
  offset++;
  while (offset < length && IsContinuation(uint8(ByteAt(offset)))) offset++;
  return offset;
}

int32 TextBuffer::FindForward(char c, int32 from) const {
  int32 length = Length();
  from = std::clamp(from, 0, length);
  const char* data = fStore->bytes.data();
  if (from < fGapStart) {
    const void* hit = std::memchr(data + from, c, fGapStart - from);
    if (hit) return int32(static_cast<const char*>(hit) - data);
    from = fGapStart;
  }
  // Shifted by the gap size so that text offsets index the second part directly; a miss returns
  // the text length.
  const char* base = data + GapSize();
  const void* hit = std::memchr(base + from, c, length - from);
  return hit ? int32(static_cast<const char*>(hit) - base) : length;
}

// Offset just after the nearest `c` before `from`, or 0 without one. In "abc\ndef", searching for
// the newline from 6 or 4 gives 4, and from 3 gives 0.
int32 TextBuffer::FindBackwardStart(char c, int32 from) const {
  from = std::clamp(from, 0, Length());
  for (int32 i = from - 1; i >= 0; i--)
    if (ByteAt(i) == c) return i + 1;
  return 0;
}
