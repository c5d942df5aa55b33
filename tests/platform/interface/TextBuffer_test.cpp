// The text view's model, without a view: the gap buffer and its style runs,
// the undo history's merging, and the per-paragraph layout cache (compared
// after every edit with a layout built afresh from the same text).
#include "TextBuffer.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FontPrivate.h"
#include "TextLayout.h"
#include "TextUndo.h"

namespace {

TextStyle Style(float size, rgb_color color = {0, 0, 0, 255}) {
  TextStyle style;
  style.font = *be_plain_font;
  style.font.SetSize(size);
  style.color = color;
  return style;
}

void ExpectRunsValid(const TextBuffer& buffer) {
  const StyleRuns& runs = buffer.Runs();
  if (buffer.Length() == 0) {
    EXPECT_TRUE(runs.empty());
    return;
  }
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].offset, 0);
  for (size_t i = 1; i < runs.size(); i++) {
    EXPECT_LT(runs[i - 1].offset, runs[i].offset);
    EXPECT_LT(runs[i].offset, buffer.Length());
    EXPECT_NE(runs[i - 1].style, runs[i].style) << "equal neighbours are merged";
  }
}

TEST(TextBuffer, SanitizeKeepsValidTextAndReplacesTheRest) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string bad = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), "a" + bad + "b"},    // NUL
      {"\xC0\xAF", bad + bad},                      // overlong '/'
      {"\xED\xA0\x80", bad + bad + bad},            // UTF-16 surrogate
      {"ok\xE2\x82", "ok" + bad + bad},             // cut at the end
      {"\xF5\x80\x80\x80", bad + bad + bad + bad},  // above U+10FFFF
      {"\x80x", bad + "x"},                         // lone continuation
  };
  for (const Case& c : cases) {
    bool changed = false;
    std::string out = TextBuffer::Sanitize(c.input.data(), int32(c.input.size()), &changed);
    EXPECT_EQ(out, c.expected) << c.input;
    EXPECT_EQ(changed, c.input != c.expected);
  }
}

TEST(TextBuffer, EditsMatchAPlainStringAndRunsStayValid) {
  // Random edits and style changes at random places, compared with a plain
  // string: the gap moves everywhere, grows, and runs split and merge.
  std::mt19937 random(1234);
  TextBuffer buffer;
  std::string model;
  const char* pieces[] = {"a",         "hello ", "\n", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x8E\x89",
                          "xyz\nuvw\n"};
  for (int step = 0; step < 3000; step++) {
    int32 length = buffer.Length();
    int32 at = length == 0 ? 0 : int32(random() % (length + 1));
    at = buffer.PreviousCharStart(buffer.NextCharStart(at)) == at ? at
                                                                  : buffer.PreviousCharStart(at);
    switch (random() % 4) {
      case 0:
      case 1: {
        const char* piece = pieces[random() % 6];
        buffer.Insert(at, piece, int32(std::strlen(piece)), Style(float(10 + random() % 3)));
        model.insert(size_t(at), piece);
        break;
      }
      case 2: {
        int32 to = std::min(length, at + int32(random() % 12));
        to = buffer.PreviousCharStart(buffer.NextCharStart(to)) == to
                 ? to
                 : buffer.PreviousCharStart(to);
        buffer.Remove(at, to);
        model.erase(size_t(at), size_t(std::max(0, to - at)));
        break;
      }
      case 3: {
        int32 to = std::min(length, at + int32(random() % 40));
        BFont font;
        font.SetSize(float(10 + random() % 3));
        buffer.ApplyStyle(at, to, font, B_FONT_SIZE, nullptr);
        break;
      }
    }
    ASSERT_EQ(buffer.Length(), int32(model.size())) << "step " << step;
    if (step % 100 == 0) {
      ASSERT_EQ(std::string(buffer.Text()), model) << "step " << step;
      ExpectRunsValid(buffer);
    }
  }
  EXPECT_EQ(buffer.Copy(0, buffer.Length()), model);
  ExpectRunsValid(buffer);
}

TEST(TextBuffer, ASnapshotKeepsTheTextItWasTakenWith) {
  // A save takes the text without copying it while the user goes on typing:
  // whatever edits follow (at the gap, moving it, growing the buffer, Text()),
  // every snapshot still holds the text it was taken with, byte for byte,
  // also after the buffer is gone, and the buffer holds its own.
  std::mt19937 random(99);
  auto buffer = std::make_unique<TextBuffer>();
  std::string model;
  for (int i = 0; i < 300; i++) model += "line " + std::to_string(i) + " caf\xC3\xA9\n";
  buffer->Insert(0, model.data(), int32(model.size()), Style(12));
  struct Taken {
    TextSnapshot snapshot;
    std::string text;
  };
  std::vector<Taken> taken;
  for (int step = 0; step < 600; step++) {
    if (step % 25 == 0) taken.push_back({buffer->Share(), model});
    if (step % 60 == 0) taken.erase(taken.begin());  // a write finished with one
    int32 at = int32(random() % (model.size() + 1));
    while (at > 0 && (uint8(model[size_t(at) - 1]) & 0x80) != 0) at--;  // before 'é'
    switch (random() % 4) {
      case 0: {
        std::string piece(size_t(1 + random() % 3000), char('a' + random() % 26));
        buffer->Insert(at, piece.data(), int32(piece.size()), Style(12));
        model.insert(size_t(at), piece);
        break;
      }
      case 1: {
        int32 to = std::min(int32(model.size()), at + int32(random() % 200));
        while (to > at && (uint8(model[size_t(to) - 1]) & 0x80) != 0) to--;
        buffer->Remove(at, to);
        model.erase(size_t(at), size_t(to - at));
        break;
      }
      case 2:
        buffer->Insert(int32(model.size()), "!", 1, Style(12));
        model += "!";
        break;
      case 3:
        ASSERT_EQ(std::string(buffer->Text()), model) << "step " << step;
        break;
    }
  }
  EXPECT_EQ(buffer->Copy(0, buffer->Length()), model);
  buffer.reset();
  ASSERT_FALSE(taken.empty());
  for (const Taken& t : taken) {
    EXPECT_EQ(t.snapshot.Length(), t.text.size());
    EXPECT_EQ(t.snapshot.ToString(), t.text);
  }
}

TEST(TextBuffer, TheBytesAreCopiedOnlyWhileASnapshotSharesThem) {
  // No second copy of the text stays behind a save: the buffer copies its
  // bytes at its first change while a snapshot holds them, and not once
  // the snapshot is gone.
  TextBuffer buffer;
  const std::string text(100000, 'x');
  buffer.Insert(0, text.data(), int32(text.size()), Style(12));
  const char* bytes = buffer.Text();
  buffer.Insert(0, "a", 1, Style(12));
  EXPECT_TRUE(buffer.Holds(bytes)) << "copied without a snapshot";
  bytes = buffer.Text();
  TextSnapshot snapshot = buffer.Share();
  TextSnapshot copy = snapshot;
  EXPECT_TRUE(buffer.Holds(bytes)) << "taking a snapshot copied the text";
  EXPECT_EQ(copy.pieces[0].data(), bytes);
  buffer.Insert(0, "b", 1, Style(12));
  EXPECT_FALSE(buffer.Holds(bytes)) << "an edit changed bytes a snapshot shares";
  EXPECT_EQ(copy.ToString(), "a" + text);
  snapshot = TextSnapshot();
  copy = TextSnapshot();
  bytes = buffer.Text();
  buffer.Insert(1, "c", 1, Style(12));
  buffer.Remove(0, 1);
  EXPECT_TRUE(buffer.Holds(bytes)) << "copied after the snapshot was dropped";
  EXPECT_EQ(buffer.Copy(0, 3), "cax");
}

TEST(TextBuffer, AnOfferedStringIsTakenOnlyWhenItIsTheWholeValidText) {
  struct Case {
    const char* name;
    std::string text;
    bool emptyFirst;  // the buffer holds no text when it is offered
    bool taken;
  };
  const std::string valid(70000, 'v');
  const Case cases[] = {
      {"valid, into an empty buffer", valid, true, true},
      {"not UTF-8", valid + "\xFF", true, false},
      {"into a buffer with text", valid, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer buffer;
    if (!c.emptyFirst) buffer.Insert(0, "old", 3, Style(12));
    TextSnapshot before = buffer.Share();
    std::string offered = c.text;
    offered.reserve(offered.size() + 100);
    const char* bytes = offered.data();
    buffer.Offer(&offered);
    buffer.Insert(buffer.Length(), offered.data(), int32(offered.size()), Style(12));
    buffer.Offer(nullptr);
    EXPECT_EQ(buffer.Holds(bytes), c.taken);
    EXPECT_EQ(offered.empty(), c.taken);
    std::string expected = c.emptyFirst ? c.text : "old" + c.text;
    if (!c.taken && c.emptyFirst) expected = valid + "\xEF\xBF\xBD";
    EXPECT_EQ(buffer.Copy(0, buffer.Length()), expected);
    EXPECT_EQ(before.ToString(), c.emptyFirst ? "" : "old");
    // The string's spare room is the gap: edits go on at both ends, past
    // it too, and a snapshot of the taken bytes keeps them.
    TextSnapshot after = buffer.Share();
    buffer.Insert(buffer.Length(), "!", 1, Style(12));
    buffer.Insert(0, "<", 1, Style(12));
    buffer.Insert(buffer.Length(), std::string(200, '>').data(), 200, Style(12));
    EXPECT_EQ(std::string(buffer.Text()), "<" + expected + "!" + std::string(200, '>'));
    EXPECT_EQ(after.ToString(), expected);
  }
}

TEST(TextBuffer, ASnapshotIsReadOnAnotherThreadWhileTheBufferIsEdited) {
  // As the notes writer reads a note's text while its window edits it.
  TextBuffer buffer;
  std::string text;
  for (int i = 0; i < 4000; i++) text += "word" + std::to_string(i) + (i % 9 ? " " : "\n");
  buffer.Insert(0, text.data(), int32(text.size()), Style(12));
  TextSnapshot snapshot = buffer.Share();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, wrong{0};
  std::thread writer([&] {
    while (!stop.load()) {
      if (snapshot.ToString() != text) wrong++;
      reads++;
    }
  });
  std::mt19937 random(7);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (int edits = 0;
       edits < 2000 || (reads.load() < 20 && std::chrono::steady_clock::now() < deadline);
       edits++) {
    int32 at = int32(random() % uint32(buffer.Length() + 1));
    if (edits % 3 == 0)
      buffer.Remove(at, std::min(buffer.Length(), at + 5));
    else
      buffer.Insert(at, "edit", 4, Style(12));
  }
  stop = true;
  writer.join();
  EXPECT_GE(reads.load(), 20);
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TextBuffer, InsertedTextTakesTheRequestedStyleAndRunsAreRelative) {
  TextBuffer buffer;
  buffer.Insert(0, "hello world", 11, Style(12));
  buffer.Insert(5, ",", 1, Style(20));
  EXPECT_EQ(std::string(buffer.Text()), "hello, world");
  EXPECT_EQ(buffer.StyleAt(5).font.Size(), 20);
  EXPECT_EQ(buffer.StyleAt(6).font.Size(), 12);
  StyleRuns runs = buffer.RunsIn(3, 9);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].offset, 0);
  EXPECT_EQ(runs[1].offset, 2);
  EXPECT_EQ(runs[2].offset, 3);
  // Runs handed to Insert are relative to the inserted text.
  buffer.Insert(0, "ABCD", 4, StyleRuns{{0, Style(30)}, {2, Style(31)}});
  EXPECT_EQ(buffer.StyleAt(1).font.Size(), 30);
  EXPECT_EQ(buffer.StyleAt(3).font.Size(), 31);
  EXPECT_EQ(buffer.StyleAt(4).font.Size(), 12);
  ExpectRunsValid(buffer);
}

TEST(TextBuffer, SizeChangeKeepsFamilyFaceAndColour) {
  TextBuffer buffer;
  TextStyle red = Style(12, {200, 0, 0, 255});
  red.font.SetFamilyAndStyle("DejaVu Serif", "Bold");
  buffer.Insert(0, "red", 3, red);
  buffer.Insert(3, "plain", 5, Style(12));
  BFont big;
  big.SetSize(18);
  buffer.ApplyStyle(0, buffer.Length(), big, B_FONT_SIZE, nullptr);
  EXPECT_EQ(buffer.StyleAt(0).font.Size(), 18);
  EXPECT_EQ(buffer.StyleAt(0).font.Family(), "DejaVu Serif");
  EXPECT_TRUE(buffer.StyleAt(0).font.Face() & B_BOLD_FACE);
  EXPECT_EQ(buffer.StyleAt(0).color, (rgb_color{200, 0, 0, 255}));
  EXPECT_EQ(buffer.StyleAt(4).font.Size(), 18);
  EXPECT_EQ(buffer.StyleAt(4).font.Family(), "DejaVu Sans");
  ExpectRunsValid(buffer);
}

TEST(TextBuffer, EmptyingTheTextKeepsItsStyleForTheNextText) {
  TextBuffer buffer;
  buffer.Insert(0, "abc", 3, Style(22, {1, 2, 3, 255}));
  buffer.Remove(0, 3);
  EXPECT_EQ(buffer.Length(), 0);
  EXPECT_EQ(buffer.NullStyle(), Style(22, {1, 2, 3, 255}));
  EXPECT_EQ(buffer.StyleAt(0), buffer.NullStyle());
}

TEST(TextBuffer, CharacterBoundariesAndSearches) {
  TextBuffer buffer;
  std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\nz";  // a é 😀 \n z
  buffer.Insert(0, text.data(), int32(text.size()), Style(12));
  EXPECT_EQ(buffer.NextCharStart(0), 1);
  EXPECT_EQ(buffer.NextCharStart(1), 3);
  EXPECT_EQ(buffer.NextCharStart(3), 7);
  EXPECT_EQ(buffer.PreviousCharStart(7), 3);
  EXPECT_EQ(buffer.PreviousCharStart(5), 3);  // from inside the emoji
  EXPECT_EQ(buffer.FindForward('\n', 0), 7);
  EXPECT_EQ(buffer.FindForward('\n', 8), buffer.Length());
  EXPECT_EQ(buffer.FindBackwardStart('\n', 9), 8);
  EXPECT_EQ(buffer.FindBackwardStart('\n', 7), 0);
}

// ---------------------------------------------------------------------------

TextEdit Typed(int32 offset, const std::string& text) {
  TextEdit edit;
  edit.kind = EditKind::Typing;
  edit.offset = offset;
  edit.inserted = text;
  return edit;
}

TEST(TextUndo, TypingMergesPerWordAndBreaksStartSteps) {
  TextUndo undo;
  const std::string typed = "one two  three";
  for (size_t i = 0; i < typed.size(); i++) undo.Record(Typed(int32(i), typed.substr(i, 1)));
  ASSERT_EQ(undo.CountUndoSteps(), 3u);
  EXPECT_EQ(undo.TakeUndo()->inserted, "three");
  EXPECT_EQ(undo.TakeUndo()->inserted, "two  ");
  EXPECT_TRUE(undo.CanRedo());
  // A new edit after an undo drops the redo side.
  undo.Record(Typed(4, "x"));
  EXPECT_FALSE(undo.CanRedo());
  undo.Break();
  undo.Record(Typed(5, "y"));
  EXPECT_EQ(undo.CountUndoSteps(), 3u);
  // Typing elsewhere (not right after the last key) is a new step.
  undo.Record(Typed(0, "z"));
  EXPECT_EQ(undo.CountUndoSteps(), 4u);
}

TEST(TextUndo, BackspaceAndDeleteRunsMergeInOrder) {
  TextUndo undo;
  // "abcdef", caret at 4: Backspace twice removes "d" then "c".
  TextEdit first{EditKind::Backspace, 3, "d"};
  TextEdit second{EditKind::Backspace, 2, "c"};
  undo.Record(first);
  undo.Record(second);
  ASSERT_EQ(undo.CountUndoSteps(), 1u);
  const TextEdit* step = undo.TakeUndo();
  EXPECT_EQ(step->offset, 2);
  EXPECT_EQ(step->removed, "cd");
  // Forward deletes at one place append.
  undo.Record(TextEdit{EditKind::ForwardDelete, 1, "b"});
  undo.Record(TextEdit{EditKind::ForwardDelete, 1, "c"});
  EXPECT_EQ(undo.CountUndoSteps(), 1u);
  EXPECT_EQ(undo.TakeUndo()->removed, "bc");
}

TEST(TextUndo, HistoryIsBounded) {
  TextUndo undo(5);
  for (int i = 0; i < 20; i++) {
    undo.Break();
    undo.Record(Typed(i, "x"));
  }
  EXPECT_EQ(undo.CountUndoSteps(), 5u);
  EXPECT_EQ(undo.TakeUndo()->offset, 19);
}

// ---------------------------------------------------------------------------

std::string Paragraphs(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; i++) text += line + std::to_string(i) + "\n";
  return text;
}

struct LayoutFixture {
  TextBuffer buffer;
  TextLayout layout{buffer};

  explicit LayoutFixture(const std::string& text, float width = 200, float size = 12) {
    layout.SetWidth(width);
    Insert(0, text, size);
  }
  TextLayout::Change Insert(int32 at, const std::string& text, float size = 12) {
    int32 n = buffer.Insert(at, text.data(), int32(text.size()), Style(size));
    return layout.TextChanged(at, 0, n);
  }
  TextLayout::Change Remove(int32 from, int32 to) {
    buffer.Remove(from, to);
    return layout.TextChanged(from, to - from, 0);
  }
};

TEST(TextLayout, AKeystrokeRelaysOnlyItsParagraph) {
  LayoutFixture f(Paragraphs(100, "line "));
  EXPECT_EQ(f.layout.CountParagraphs(), 101);
  f.layout.CountLines();
  int32 at = f.layout.LineStart(50);
  TextLayout::Change typed = f.Insert(at, "x");
  EXPECT_EQ(typed.firstParagraph, 50);
  EXPECT_FALSE(typed.heightsChanged);
  TextLayout::Change broken = f.Insert(at + 1, "\n");
  EXPECT_EQ(broken.firstParagraph, 50);
  EXPECT_TRUE(broken.heightsChanged);
  EXPECT_EQ(f.layout.CountParagraphs(), 102);
  TextLayout::Change joined = f.Remove(at + 1, at + 2);
  EXPECT_TRUE(joined.heightsChanged);
  EXPECT_EQ(f.layout.CountParagraphs(), 101);
}

// The lazy geometry (tops, line numbers) must always equal what a layout
// built from scratch computes.
void ExpectSameGeometry(LayoutFixture& f) {
  TextLayout fresh(f.buffer);
  fresh.SetWidth(f.layout.Width());
  ASSERT_EQ(f.layout.CountParagraphs(), fresh.CountParagraphs());
  int32 lines = fresh.CountLines();
  ASSERT_EQ(f.layout.CountLines(), lines);
  for (int32 line = 0; line < lines; line++) {
    ASSERT_EQ(f.layout.LineStart(line), fresh.LineStart(line)) << "line " << line;
    ASSERT_FLOAT_EQ(f.layout.LineTop(line), fresh.LineTop(line)) << "line " << line;
  }
  EXPECT_FLOAT_EQ(f.layout.Height(), fresh.Height());
}

// What one pango layout of a whole paragraph answers: the reference for a
// long paragraph that the layout cuts into runs.
struct WholeParagraph {
  std::vector<int32> lineStarts;
  std::vector<float> lineTops;
  std::vector<int32> cursorStops, wordStarts, wordEnds;
  float height = 0;

  WholeParagraph(const std::string& text, float width, float size) {
    fq_font::PangoLock lock;
    PangoLayout* layout = pango_layout_new(fq_font::SharedContext());
    pango_layout_set_text(layout, text.data(), int(text.size()));
    PangoFontDescription* description = fq_font::Describe(Style(size).font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      int y0, y1;
      pango_layout_iter_get_line_yrange(iter, &y0, &y1);
      lineStarts.push_back(pango_layout_iter_get_line_readonly(iter)->start_index);
      lineTops.push_back(float(y0) / PANGO_SCALE);
      height = float(y1) / PANGO_SCALE;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
    const char* p = text.data();
    for (int c = 0; c < count; c++, p = c < count ? g_utf8_next_char(p) : p) {
      int32 at = int32(p - text.data());
      if (attrs[c].is_cursor_position) cursorStops.push_back(at);
      if (attrs[c].is_word_start) wordStarts.push_back(at);
      if (attrs[c].is_word_end) wordEnds.push_back(at);
    }
    g_object_unref(layout);
  }
};

// Words of varied length, a long word that must be cut between characters,
// accents and an emoji: about `bytes` bytes without a line break.
std::string LongParagraph(size_t bytes, unsigned seed) {
  static const char* const kWords[] = {"a",
                                       "sticky",
                                       "note",
                                       "caf\xC3\xA9",
                                       "to",
                                       "remember,",
                                       "e\xCC\x81t\xC3\xA9",
                                       "\xF0\x9F\x98\x80",
                                       "and",
                                       "Tuesday's",
                                       "office",
                                       "milk"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < bytes) {
    if (random() % 97 == 0)
      text += std::string(60 + random() % 80, 'x');  // wider than a line
    else
      text += kWords[random() % 12];
    text += random() % 9 == 0 ? "  " : " ";
  }
  return text;
}

void ExpectSameAsWholeParagraph(LayoutFixture& f, const std::string& text) {
  WholeParagraph whole(text, f.layout.Width(), 12);
  int32 lines = f.layout.CountLines();
  ASSERT_EQ(lines, int32(whole.lineStarts.size()));
  for (int32 line = 0; line < lines; line++) {
    ASSERT_EQ(f.layout.LineStart(line), whole.lineStarts[line]) << "line " << line;
    ASSERT_FLOAT_EQ(f.layout.LineTop(line), whole.lineTops[line]) << "line " << line;
  }
  EXPECT_FLOAT_EQ(f.layout.Height(), whole.height);
}

TEST(TextLayout, ALongParagraphIsCutIntoRunsThatBreakLinesAsTheWholeParagraph) {
  std::string text = LongParagraph(40000, 5);
  LayoutFixture f(text, 200);
  ExpectSameAsWholeParagraph(f, text);
  EXPECT_GT(f.layout.CountRuns(0), 20);

  // Caret motion and words across the runs' seams, as the whole paragraph.
  WholeParagraph whole(text, 200, 12);
  std::vector<int32> stops{0};
  for (int32 at = 0; at < f.buffer.Length();) stops.push_back(at = f.layout.NextCursor(at));
  EXPECT_EQ(stops, whole.cursorStops);
  for (size_t i = whole.cursorStops.size() - 1; i > 0; i--)
    ASSERT_EQ(f.layout.PreviousCursor(whole.cursorStops[i]), whole.cursorStops[i - 1]);
  std::vector<int32> ends;
  for (int32 at = 0; at < f.buffer.Length();) ends.push_back(at = f.layout.NextWordEnd(at));
  if (!whole.wordEnds.empty() && whole.wordEnds.back() != f.buffer.Length())
    whole.wordEnds.push_back(f.buffer.Length());
  EXPECT_EQ(ends, whole.wordEnds);
  std::vector<int32> starts;
  for (int32 at = f.buffer.Length(); at > 0;)
    starts.insert(starts.begin(), at = f.layout.PreviousWordStart(at));
  if (!whole.wordStarts.empty() && whole.wordStarts.front() != 0)
    whole.wordStarts.insert(whole.wordStarts.begin(), 0);
  EXPECT_EQ(starts, whole.wordStarts);

  // Hit testing at every line's middle lands on that line.
  for (int32 line = 0; line < f.layout.CountLines(); line += 7) {
    float y = f.layout.LineTop(line) + f.layout.LineHeight(line) / 2;
    EXPECT_EQ(f.layout.LineAt(f.layout.OffsetAt(BPoint(20, y))), line) << "line " << line;
    EXPECT_EQ(f.layout.LineAtY(y), line);
  }
}

TEST(TextLayout, AKeystrokeInAHugeParagraphLaysOutOnlyAFewRuns) {
  std::string text = LongParagraph(1 << 20, 6);
  LayoutFixture f(text, 300);
  f.layout.CountLines();  // all laid out: the cost of a key where it was
  std::mt19937 random(3);
  for (int key = 0; key < 50; key++) {
    int32 at =
        f.buffer.PreviousCharStart(f.buffer.NextCharStart(int32(random() % f.buffer.Length())));
    int64 before = f.layout.LaidOutBytes();
    if (key % 5 == 4) {
      f.Remove(at, f.buffer.NextCharStart(at));
    } else {
      f.Insert(at, key % 3 == 0 ? " " : "k");
    }
    f.layout.PointAt(at, nullptr);
    EXPECT_LE(f.layout.LaidOutBytes() - before, 4 * TextLayout::kRunMax) << "key " << key;
  }
  ExpectSameAsWholeParagraph(f, f.buffer.Copy(0, f.buffer.Length()));
}

// A right-to-left character anywhere in a long paragraph, also where the
// paragraph's bytes are read in pieces (every 64 KiB), has it laid out whole,
// whether it was there from the start or typed in later.
TEST(TextLayout, RightToLeftTextAnywhereInALongParagraphKeepsItWhole) {
  const std::string kRlm = "\xE2\x80\x8F";  // right-to-left mark: three bytes
  const std::string kAlef = "\xD7\x90";     // Hebrew alef: two bytes
  struct Case {
    int32 at;
    std::string character;
  } cases[] = {{-1, ""},      {100, kAlef},  {65535, kAlef}, {65534, kRlm},
               {65535, kRlm}, {65536, kRlm}, {131071, kRlm}, {135000, kAlef}};
  auto ascii = [](size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "word ";
    text.resize(bytes);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at);
    std::string text =
        c.at < 0 ? ascii(140000) : ascii(size_t(c.at)) + c.character + ascii(140000 - size_t(c.at));
    LayoutFixture opened(text, 300);
    opened.layout.CountLines();
    if (c.at < 0) {
      EXPECT_GT(opened.layout.CountRuns(0), 20);
      continue;
    }
    EXPECT_EQ(opened.layout.CountRuns(0), 1);

    LayoutFixture typed(ascii(140000), 300);
    typed.layout.CountLines();
    ASSERT_GT(typed.layout.CountRuns(0), 20);
    typed.Insert(c.at, c.character);
    typed.layout.CountLines();
    EXPECT_EQ(typed.layout.CountRuns(0), 1);
  }
}

// Shortening the first word of a line lets it move up to the line before,
// which may be the last line of the previous run.
TEST(TextLayout, AWordThatMovesUpAcrossARunsStartIsFollowed) {
  std::string text = LongParagraph(5000, 8);
  LayoutFixture f(text, 200);
  int32 lines = f.layout.CountLines();
  ASSERT_GT(f.layout.CountRuns(0), 3);
  for (int32 line = 1; line < lines - 1; line++) {
    int32 start = f.layout.LineStart(line);
    int32 end = f.buffer.FindForward(' ', start);
    if (end <= start + 1) continue;
    std::string word = f.buffer.Copy(start, end);
    f.Remove(start, end);
    f.Insert(start, "i");
    ExpectSameAsWholeParagraph(f, f.buffer.Copy(0, f.buffer.Length()));
    f.Remove(start, start + 1);
    f.Insert(start, word);
    if (HasFatalFailure()) return;
  }
  ExpectSameAsWholeParagraph(f, text);
}

TEST(TextLayout, GeometryAfterRandomEditsEqualsAFreshLayout) {
  // Many short paragraphs, and a few long ones that are laid out in runs.
  struct Case {
    std::string text;
    int steps;
  } cases[] = {
      {Paragraphs(60, "some words that wrap at two hundred pixels, number "), 200},
      {LongParagraph(9000, 1) + "\n" + LongParagraph(30000, 2) + "\nshort\n" +
           LongParagraph(5000, 3),
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    LayoutFixture f(c.text, 200);
    std::mt19937 random(99);
    const char* pieces[] = {"w",    " ",
                            "\n",   "a longer piece of text that surely wraps somewhere ",
                            "\n\n", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                            "i"};
    for (int step = 0; step < c.steps; step++) {
      int32 length = f.buffer.Length();
      int32 at = f.buffer.PreviousCharStart(f.buffer.NextCharStart(int32(random() % (length + 1))));
      int kind = int(random() % 12);
      if (kind < 4 && length > 0) {
        int32 to = std::min(length, at + int32(random() % (kind == 0 ? 3000 : 30)));
        f.Remove(at, f.buffer.PreviousCharStart(f.buffer.NextCharStart(to)));
      } else {
        // Line breaks rarely, so that the long paragraphs stay long.
        int piece = int(random() % 7);
        if ((piece == 2 || piece == 4) && random() % 4 != 0) piece = 0;
        f.Insert(at, pieces[piece]);
      }
      // Query a little geometry between edits, as drawing would.
      f.layout.PointAt(at, nullptr);
      if (step % 20 == 0) ExpectSameGeometry(f);
    }
    ExpectSameGeometry(f);
  }
}

// A heavy text is laid out where it is drawn, hit or moved through; its
// height counts the rest by estimate, and counting lines lays out all.
TEST(TextLayout, AHeavyTextIsLaidOutOnlyWhereItIsSeen) {
  LayoutFixture f(
      Paragraphs(20000, "a line of a heavy note that wraps at two hundred pixels, number "), 200);
  float height = f.layout.Height();
  EXPECT_GT(height, 20000 * 2 * 10);
  EXPECT_LE(f.layout.CountMeasuredParagraphs(), 1);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 300);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, 0, -height / 2);
  f.layout.Draw(cr, BRect(0, height / 2, 199, height / 2 + 299), 0, 0, {0, 0, 255, 255});
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_LE(f.layout.CountMeasuredParagraphs(), 20);

  // The end, a click in the middle, moves by lines and a keystroke there.
  float lineHeight = 0;
  BPoint end = f.layout.PointAt(f.buffer.Length(), &lineHeight);
  EXPECT_LE(end.y + lineHeight, f.layout.Height() + 0.01f);
  int32 hit = f.layout.OffsetAt(BPoint(50, height / 3));
  EXPECT_GT(hit, 0);
  int32 below = f.layout.OffsetByLines(hit, 25, 50);
  EXPECT_GT(below, hit);
  EXPECT_EQ(f.layout.OffsetByLines(below, -25, 50), f.layout.OffsetByLines(hit, 0, 50));
  f.Insert(hit, "typed ");
  f.layout.PointAt(hit + 6, nullptr);
  EXPECT_LE(f.layout.CountMeasuredParagraphs(), 60);

  ExpectSameGeometry(f);
  EXPECT_EQ(f.layout.CountMeasuredParagraphs(), f.layout.CountParagraphs());
}

// One huge paragraph too is laid out as far as it is seen, in runs.
TEST(TextLayout, AHugeParagraphIsLaidOutAsFarAsItIsSeen) {
  std::string text = LongParagraph(1 << 20, 12);
  LayoutFixture f(text, 300);
  float height = f.layout.Height();
  EXPECT_GT(height, 1000);
  int32 hit = f.layout.OffsetAt(BPoint(10, 200));
  int32 below = f.layout.OffsetByLines(hit, 30, 10);
  f.Insert(below, "typed ");
  f.layout.PointAt(below + 6, nullptr);
  f.layout.NextWordEnd(below);
  EXPECT_LT(f.layout.LaidOutBytes(), 48 * 1024);
  // Counting lines lays it all out, as one layout of it would.
  ExpectSameAsWholeParagraph(f, f.buffer.Copy(0, f.buffer.Length()));
}

// A long paragraph laid out in slices, toward an offset or by drawings that
// stop at their budget, ends with the lines one layout of it gives; no slice
// lays out much more than its budget.
TEST(TextLayout, SlicesOfLayoutWorkEndWithTheLinesOfOneLayout) {
  std::string text = LongParagraph(300 * 1024, 13);
  const int64 most = TextLayout::kSliceBytes + 4 * TextLayout::kRunMax;
  {
    SCOPED_TRACE("toward the end");
    LayoutFixture f(text, 300);
    int32 end = f.buffer.Length();
    EXPECT_FALSE(f.layout.Covers(end));
    int slices = 0;
    for (bool ready = false; !ready; slices++) {
      ASSERT_LT(slices, 1000);
      int64 before = f.layout.LaidOutBytes();
      ready = f.layout.LayOutToward(end, 300);
      EXPECT_LE(f.layout.LaidOutBytes() - before, most) << "slice " << slices;
    }
    EXPECT_GT(slices, 10);
    EXPECT_TRUE(f.layout.Covers(end));
    int64 before = f.layout.LaidOutBytes();
    f.layout.PointAt(end, nullptr);
    f.layout.LineStartAt(end);
    EXPECT_LE(f.layout.LaidOutBytes() - before, most);
    ExpectSameAsWholeParagraph(f, text);
  }
  {
    SCOPED_TRACE("drawn far down");
    LayoutFixture f(text, 300);
    float y = f.layout.Height() * 0.9f;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 0, -y);
    int draws = 0;
    for (bool complete = false; !complete; draws++) {
      ASSERT_LT(draws, 1000);
      int64 before = f.layout.LaidOutBytes();
      complete = f.layout.Draw(cr, BRect(0, y, 299, y + 199), 0, 0, {0, 0, 255, 255},
                               TextLayout::kSliceBytes);
      EXPECT_LE(f.layout.LaidOutBytes() - before, most) << "drawing " << draws;
      int64 hit = f.layout.LaidOutBytes();
      f.layout.OffsetAt(BPoint(10, y + 100));
      EXPECT_LE(f.layout.LaidOutBytes() - hit, most) << "drawing " << draws;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    EXPECT_GT(draws, 5);
    ExpectSameAsWholeParagraph(f, text);
  }
}

// A line break typed at the end of a long paragraph keeps what was laid out
// of it: its last lines are found again without laying it all out.
TEST(TextLayout, ALineBreakAfterALongParagraphKeepsItsLayout) {
  std::string text = LongParagraph(200 * 1024, 14);
  LayoutFixture f(text, 300);
  int32 end = f.buffer.Length();
  f.layout.LineStartAt(end);
  f.Insert(end, "\nnext");
  int64 before = f.layout.LaidOutBytes();
  f.layout.LineStartAt(end);
  f.layout.PointAt(end + 5, nullptr);
  EXPECT_LE(f.layout.LaidOutBytes() - before, 4 * TextLayout::kRunMax);
  f.Remove(end, end + 1);  // joined again
  f.Insert(end + 4, "\n");
  ExpectSameGeometry(f);
}

// The keys' moves by visual lines land where moves by line number do.
TEST(TextLayout, MovingByVisualLinesMatchesMovingByLineNumbers) {
  std::string text =
      "first line\n" + LongParagraph(5000, 9) + "\n\nshort one\n" + LongParagraph(900, 4);
  LayoutFixture f(text, 160);
  int32 lines = f.layout.CountLines();
  for (int32 offset = 0; offset <= f.buffer.Length(); offset += 37) {
    offset = f.buffer.PreviousCharStart(f.buffer.NextCharStart(offset));
    int32 line = f.layout.LineAt(offset);
    ASSERT_EQ(f.layout.LineStartAt(offset), f.layout.LineStart(line)) << offset;
    ASSERT_EQ(f.layout.LineEndAt(offset), f.layout.LineEnd(line)) << offset;
    ASSERT_FLOAT_EQ(f.layout.LineHeightAt(offset), f.layout.LineHeight(line)) << offset;
    float x = f.layout.PointAt(offset, nullptr).x;
    for (int32 d : {-3, -1, 1, 4}) {
      int32 to = line + d;
      int32 expected =
          to < 0 ? 0
          : to >= lines
              ? f.buffer.Length()
              : f.layout.OffsetAt(BPoint(x, f.layout.LineTop(to) + f.layout.LineHeight(to) / 2));
      ASSERT_EQ(f.layout.OffsetByLines(offset, d, x), expected) << offset << " by " << d;
    }
  }
}

// The line of an offset, asked of a layout that has laid out nothing yet,
// is the line numbering finds in a layout of everything: at paragraph ends
// and starts, on a last empty line, inside a long paragraph's later runs.
TEST(TextLayout, TheLineOfAnOffsetIsTheSameLaidOutOrNot) {
  const std::string texts[] = {
      "",
      "one line\n",
      "\n\n",
      "first\n\nthird, which wraps at one hundred and sixty pixels\n",
      LongParagraph(6000, 11) + "\nafter\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    LayoutFixture whole(text, 160);
    int32 lines = whole.layout.CountLines();
    std::vector<int32> offsets;
    for (int32 at = 0; at <= whole.buffer.Length(); at++) {
      bool edge = at == whole.buffer.Length() || whole.buffer.ByteAt(at) == '\n' ||
                  (at > 0 && whole.buffer.ByteAt(at - 1) == '\n');
      if (edge || at % 997 == 0)
        offsets.push_back(whole.buffer.PreviousCharStart(whole.buffer.NextCharStart(at)));
    }
    for (int32 offset : offsets) {
      int32 line = whole.layout.LineAt(offset);
      ASSERT_LT(line, lines);
      LayoutFixture fresh(text, 160);
      EXPECT_EQ(fresh.layout.LineStartAt(offset), whole.layout.LineStart(line)) << offset;
      LayoutFixture other(text, 160);
      EXPECT_EQ(other.layout.LineEndAt(offset), whole.layout.LineEnd(line)) << offset;
      EXPECT_FLOAT_EQ(fresh.layout.LineHeightAt(offset), whole.layout.LineHeight(line)) << offset;
      EXPECT_EQ(fresh.layout.LineAt(offset), line) << offset;
    }
    // The last line, by number and by height, on a layout that has laid out nothing.
    LayoutFixture fresh(text, 160);
    float bottom = whole.layout.Height();
    EXPECT_EQ(fresh.layout.LineAtY(bottom - 0.5f), lines - 1);
    EXPECT_EQ(fresh.layout.LineStart(lines - 1), whole.layout.LineStart(lines - 1));
    EXPECT_EQ(fresh.layout.LineEnd(lines - 1), whole.buffer.Length());
    EXPECT_FLOAT_EQ(fresh.layout.TextHeight(0, lines - 1), bottom);
  }
}

TEST(TextLayout, WrappingFollowsTheWidth) {
  std::string text = "The quick brown fox jumps over the lazy dog and keeps running";
  LayoutFixture f(text, 100);
  int32 narrow = f.layout.CountLines();
  EXPECT_GT(narrow, 3);
  f.layout.SetWidth(1000);
  EXPECT_EQ(f.layout.CountLines(), 1);
  f.layout.SetWidth(100);
  EXPECT_EQ(f.layout.CountLines(), narrow);
  f.layout.SetWrap(false);
  EXPECT_EQ(f.layout.CountLines(), 1);
  EXPECT_GT(f.layout.MaxLineWidth(), 100);
  // Every visual line starts where the previous ended (past its space).
  f.layout.SetWrap(true);
  for (int32 line = 1; line < narrow; line++)
    EXPECT_GT(f.layout.LineStart(line), f.layout.LineEnd(line - 1));
}

TEST(TextLayout, PointsAndOffsetsRoundTripAtEveryCursorStop) {
  LayoutFixture f(
      "first line\nsecond, wrapped line of several words\n\ncaf\xC3\xA9 e\xCC\x81 \xF0\x9F\x98\x80",
      120);
  for (int32 offset = 0; offset <= f.buffer.Length(); offset = f.layout.NextCursor(offset)) {
    float height = 0;
    BPoint point = f.layout.PointAt(offset, &height);
    EXPECT_GT(height, 0);
    // Probe the middle of the line, a hair right of the caret.
    int32 back = f.layout.OffsetAt(BPoint(point.x + 0.4f, point.y + height / 2));
    EXPECT_EQ(back, offset) << "offset " << offset;
    if (offset == f.buffer.Length()) break;
  }
}

TEST(TextLayout, CursorStopsNeverSplitACharacterOrCluster) {
  // "e" + combining acute is one cluster; the emoji is four bytes.
  LayoutFixture f("ae\xCC\x81\xF0\x9F\x98\x80z");
  std::vector<int32> stops;
  for (int32 offset = 0;;) {
    stops.push_back(offset);
    int32 next = f.layout.NextCursor(offset);
    if (next == offset) break;
    offset = next;
  }
  EXPECT_EQ(stops, (std::vector<int32>{0, 1, 4, 8, 9}));
  EXPECT_EQ(f.layout.PreviousCursor(8), 4);
  EXPECT_EQ(f.layout.PreviousCursor(4), 1);
}

TEST(TextLayout, WordsAndWordMotion) {
  LayoutFixture f("hello, world  foo\nbar", 1000);
  EXPECT_EQ(f.layout.NextWordEnd(0), 5);
  EXPECT_EQ(f.layout.NextWordEnd(5), 12);
  EXPECT_EQ(f.layout.NextWordEnd(12), 17);
  EXPECT_EQ(f.layout.NextWordEnd(17), 21);  // across the line break
  EXPECT_EQ(f.layout.PreviousWordStart(21), 18);
  EXPECT_EQ(f.layout.PreviousWordStart(18), 14);
  EXPECT_EQ(f.layout.PreviousWordStart(9), 7);
  int32 start, end;
  f.layout.WordAround(8, &start, &end);
  EXPECT_EQ(f.buffer.Copy(start, end), "world");
  f.layout.WordAround(12, &start, &end);  // in the spaces
  EXPECT_EQ(f.buffer.Copy(start, end), "  ");
}

// A word longer than the line is cut between characters and shows only its
// own characters: no hyphen is drawn (it is not in the text, and it would
// also take the room of a character at each cut).
TEST(TextLayout, AWordCutAtTheLineEndGetsNoHyphen) {
  const int32 fits = 12;
  LayoutFixture probe(std::string(fits, 'x'), 200);
  probe.layout.SetWrap(false);
  float width = probe.layout.LineWidth(0);
  LayoutFixture f(std::string(4 * fits, 'x'), width + 0.5f);
  ASSERT_GT(f.layout.CountLines(), 1);
  for (int32 line = 0; line + 1 < f.layout.CountLines(); line++) {
    EXPECT_EQ(f.layout.LineStart(line + 1) - f.layout.LineStart(line), fits) << "line " << line;
    EXPECT_LE(f.layout.LineWidth(line), width + 0.01f) << "line " << line;
  }
}

TEST(TextLayout, PastTheEndOfAWrappedLineStaysOnThatLine) {
  LayoutFixture f("alpha beta gamma delta epsilon zeta eta theta", 90);
  ASSERT_GT(f.layout.CountLines(), 1);
  float y = f.layout.LineTop(0) + f.layout.LineHeight(0) / 2;
  int32 offset = f.layout.OffsetAt(BPoint(5000, y));
  EXPECT_EQ(f.layout.LineAt(offset), 0);
  EXPECT_EQ(offset, f.layout.LineEnd(0));
  // Below the text is the end; above it the start.
  EXPECT_EQ(f.layout.OffsetAt(BPoint(10, 1e6f)), f.buffer.Length());
  EXPECT_EQ(f.layout.OffsetAt(BPoint(10, -50)), 0);
}

TEST(TextLayout, LayoutCacheIsBoundedAndDamagedSizesAreUsable) {
  LayoutFixture f(Paragraphs(3000, "p"));
  EXPECT_GT(f.layout.Height(), 3000 * 5);
  EXPECT_LE(f.layout.CountCachedLayouts(), 400);
  LayoutFixture damaged("text in a damaged size", 200, std::numeric_limits<float>::quiet_NaN());
  LayoutFixture huge("text in a huge size", 200, 1e30f);
  EXPECT_TRUE(std::isfinite(damaged.layout.Height()));
  EXPECT_GT(damaged.layout.Height(), 0);
  EXPECT_LT(huge.layout.Height(), 1e6);
}

}  // namespace
