// TextBuffer: the UTF-8 text of a BTextView and its style runs.
//
// The bytes live in a gap buffer, so an insertion or deletion next to the
// previous one costs only the bytes inserted, whatever the size of the text
// (typing into a 1 MiB note moves the gap once, then never again while the
// user types at that place). Style runs are a sorted vector of run starts;
// every byte belongs to the run that starts at or before it. The buffer keeps
// its text valid UTF-8 without NUL bytes: invalid sequences handed to it are
// stored as U+FFFD, so the layout (pango) and Text() callers can rely on it.
//
// Owned by one BTextView; no locking of its own (the view's window lock
// covers it). Knows nothing of views or pango.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Font.h"
#include "GraphicsDefs.h"

struct TextStyle {
  BFont font;
  rgb_color color = {0, 0, 0, 255};

  bool operator==(const TextStyle& other) const {
    return color == other.color && font == other.font;
  }
  bool operator!=(const TextStyle& other) const { return !(*this == other); }
};

// A style run: `style` applies from `offset` up to the next run's offset.
struct StyleRun {
  int32 offset;
  TextStyle style;
};
using StyleRuns = std::vector<StyleRun>;

// A text as it stood when it was taken, readable on any thread for as long
// as it is kept. One taken from a TextBuffer (TextBuffer::Share) shares the
// buffer's bytes instead of copying them; the buffer copies its bytes before
// it next changes them while a snapshot still shares them. Copies of a
// snapshot share its bytes too.
struct TextSnapshot {
  std::shared_ptr<const void> owner;  // keeps the bytes below
  std::string_view pieces[2];         // the text, in order

  size_t Length() const { return pieces[0].size() + pieces[1].size(); }
  std::string ToString() const { return std::string(pieces[0]).append(pieces[1]); }
  // A snapshot of bytes held by `text`.
  static TextSnapshot Of(std::shared_ptr<const std::string> text);
};

class TextBuffer {
 public:
  TextBuffer();

  int32 Length() const { return int32(fStore->bytes.size()) - GapSize(); }
  char ByteAt(int32 offset) const {
    return offset < fGapStart ? fStore->bytes[offset] : fStore->bytes[offset + GapSize()];
  }
  // Appends the bytes [from, to) to `out` (which is cleared first).
  void CopyTo(int32 from, int32 to, std::string* out) const;
  std::string Copy(int32 from, int32 to) const;
  // The whole text, contiguous and NUL-terminated; valid until the next edit.
  const char* Text();
  // True when `bytes` points into this buffer's storage (which an edit moves).
  bool Holds(const char* bytes) const {
    const std::string& data = fStore->bytes;
    return std::greater_equal<const char*>()(bytes, data.data()) &&
           std::less<const char*>()(bytes, data.data() + data.size());
  }
  // The whole text as it is now, without a copy (see TextSnapshot). Taken
  // under the lock that covers the buffer; read and dropped anywhere.
  TextSnapshot Share() const;
  // Offers `text` to the next Insert of exactly its bytes into the empty
  // buffer: when they are valid, the buffer takes the string itself (its
  // spare room becomes the gap) instead of copying it, and `text` is left
  // empty. Null withdraws the offer. For a large text set whole.
  void Offer(std::string* text) { fOffered = text; }
  // Changes with every edit of the text or its styles, and is never the
  // same for two buffers of the process: equal revisions mean the same
  // buffer with the same content (what a save compares).
  uint64 Revision() const { return fRevision; }

  // Inserts `length` bytes at `offset` (clamped) in one style, or with runs
  // whose offsets are relative to the inserted text. Invalid UTF-8 and NUL
  // bytes are stored as U+FFFD. Returns the number of bytes stored.
  int32 Insert(int32 offset, const char* text, int32 length, const TextStyle& style);
  int32 Insert(int32 offset, const char* text, int32 length, const StyleRuns& runs);
  void Remove(int32 from, int32 to);

  // Styles. StyleAt(offset) is the style of the byte at offset; past the end
  // it is the style of the last byte, and for an empty text the "null style"
  // that the next inserted text takes.
  const TextStyle& StyleAt(int32 offset) const;
  const StyleRuns& Runs() const { return fRuns; }
  // The runs covering [from, to), offsets relative to `from`.
  StyleRuns RunsIn(int32 from, int32 to) const;
  // Applies the attributes `fontMask` names of `font` (and the colour when
  // `color` is given) to [from, to). On an empty text it sets the null style.
  void ApplyStyle(int32 from, int32 to, const BFont& font, uint32 fontMask, const rgb_color* color);
  // Replaces the styles of [from, from + runs' extent) by `runs` (relative).
  void SetRuns(int32 from, int32 to, const StyleRuns& runs);
  const TextStyle& NullStyle() const { return fNullStyle; }
  // Applies the attributes `fontMask` names of `font` (and `color` when given)
  // to one style.
  static void ApplyToStyle(TextStyle* style, const BFont& font, uint32 fontMask,
                           const rgb_color* color);
  void SetNullStyle(const TextStyle& style) { fNullStyle = style; }

  // UTF-8 character boundaries (not graphemes: the layout knows those).
  int32 PreviousCharStart(int32 offset) const;
  int32 NextCharStart(int32 offset) const;
  // Offset of the first `c` at or after `from`, or Length().
  int32 FindForward(char c, int32 from) const;
  // Offset just after the last `c` before `from`, or 0.
  int32 FindBackwardStart(char c, int32 from) const;

  // Makes `text` valid UTF-8 without NULs, replacing bad bytes by U+FFFD.
  static std::string Sanitize(const char* text, int32 length, bool* changed);
  // How many bytes at the start of `text` are valid UTF-8 without NULs
  // (`length` when Sanitize would change nothing).
  static int32 ValidLength(const char* text, int32 length);

 private:
  int32 GapSize() const { return fGapEnd - fGapStart; }
  void MoveGap(int32 offset);
  void EnsureGap(int32 needed);
  int32 RunIndexAt(int32 offset) const;
  void SplitAt(int32 offset);
  void Normalize();

  // The bytes, with the number of snapshots that share them: while there are
  // any, the bytes are copied before they are changed.
  struct Storage {
    std::string bytes;
    std::atomic<int32> snapshots{0};
  };
  // The bytes to change: copied first when a snapshot shares them.
  std::string& Writable();
  // Takes the offered string as the whole text (the buffer is empty).
  int32 TakeOffered(const TextStyle& style);

  std::shared_ptr<Storage> fStore;
  int32 fGapStart = 0;
  int32 fGapEnd = 0;
  StyleRuns fRuns;  // empty exactly when the text is empty
  TextStyle fNullStyle;
  uint64 fRevision = 0;
  std::string* fOffered = nullptr;
  void Touch();
};
