// BTextView: first its calls as the program makes them (text, selection,
// styles, undo, geometry, printing), then a user's editing on the virtual
// display through injected keys, clicks, drags and the wheel.
#include "TextView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Clipboard.h"
#include "Desktop.h"
#include "TextBuffer.h"
#include "TextLayout.h"
#include "TextTicker.h"
#include "Window.h"

namespace {

constexpr uint32 kNoteFlags = B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_FRAME_EVENTS;

bool ValidUtf8(const char* text) {
  bool changed = false;
  TextBuffer::Sanitize(text, int32(std::strlen(text)), &changed);
  return !changed;
}

std::string Lines(int count, const char* prefix = "line ") {
  std::string text;
  for (int i = 0; i < count; i++) text += prefix + std::to_string(i) + "\n";
  return text;
}

struct Selection {
  int32 start, end;
  bool operator==(const Selection& o) const { return start == o.start && end == o.end; }
};
std::ostream& operator<<(std::ostream& out, const Selection& s) {
  return out << "(" << s.start << ", " << s.end << ")";
}
Selection SelectionOf(const BTextView& view) {
  Selection s{};
  view.GetSelection(&s.start, &s.end);
  return s;
}

// ---------------------------------------------------------------------------
// The program's calls, without a window.

TEST(TextViewCalls, TextInsertDeleteAndTheCaretAfterInsertion) {
  BTextView view(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  EXPECT_EQ(view.TextLength(), 0);
  EXPECT_STREQ(view.Text(), "");
  // Inserts one after the other append, as printing builds its text.
  view.Insert("==> Note : 1\n\n");
  view.Insert("first");
  view.Insert("\n\n\n");
  view.Insert("second", 3);
  EXPECT_STREQ(view.Text(), "==> Note : 1\n\nfirst\n\n\nsec");
  view.SetText("hello world", 5);
  EXPECT_STREQ(view.Text(), "hello");
  EXPECT_EQ(SelectionOf(view), (Selection{5, 5}));
  view.Insert(0, ">> ", 3);
  EXPECT_STREQ(view.Text(), ">> hello");
  EXPECT_EQ(SelectionOf(view), (Selection{8, 8}));  // carried past the insertion
  view.Delete(0, 3);
  view.Select(1, 3);
  view.Delete();
  EXPECT_STREQ(view.Text(), "hlo");
  EXPECT_EQ(SelectionOf(view), (Selection{1, 1}));
  char buffer[8];
  view.GetText(1, 100, buffer);
  EXPECT_STREQ(buffer, "lo");
  EXPECT_EQ(view.ByteAt(0), 'h');
  EXPECT_EQ(view.ByteAt(99), '\0');
  view.SetText(nullptr);
  EXPECT_EQ(view.TextLength(), 0);
}

TEST(TextViewCalls, NoOffsetEverSplitsACharacter) {
  BTextView view(BRect(0, 0, 200, 100), "", BRect(0, 0, 200, 100), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  // Invalid input is stored as U+FFFD, never as broken bytes.
  view.SetText("ok\xC3(\xFF\n");
  EXPECT_STREQ(view.Text(), "ok\xEF\xBF\xBD(\xEF\xBF\xBD\n");
  std::mt19937 random(7);
  view.SetText("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  for (int i = 0; i < 500; i++) {
    int32 length = view.TextLength();
    int32 a = int32(random() % (length + 2)) - 1, b = int32(random() % (length + 2)) - 1;
    switch (random() % 4) {
      case 0:
        view.Select(a, b);
        break;
      case 1:
        view.Delete(a, b);
        break;
      case 2:
        view.Insert(a, "\xC3\xB1", 2);
        break;
      case 3:
        view.Insert(a, "\xE2\x82", 2);
        break;  // half a character
    }
    int32 start, end;
    view.GetSelection(&start, &end);
    ASSERT_TRUE(ValidUtf8(view.Text())) << "step " << i;
    ASSERT_LE(start, end);
    char head[64];
    view.GetText(0, start, head);
    ASSERT_TRUE(start > 60 || ValidUtf8(head)) << "selection start inside a character";
  }
}

TEST(TextViewCalls, MaxBytesKeepsWholeCharacters) {
  BTextView view(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view.SetMaxBytes(4);
  view.Insert("ab\xC3\xA9\xC3\xA9");  // room for "ab" and one 'é'
  EXPECT_STREQ(view.Text(), "ab\xC3\xA9");
  view.Insert("x");
  EXPECT_STREQ(view.Text(), "ab\xC3\xA9");
}

TEST(TextViewCalls, TheViewsOwnTextCanBeSetAndInsertedAgain) {
  // Text() points into the view's own buffer, which the edit itself moves:
  // the bytes must go in as they were, whole and unchanged. (Longer than the
  // buffer's spare room, so that moving it overwrites what was read.)
  BTextView view(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  const std::string text = Lines(300, "l\xC3\xA9gume ");
  view.SetText(text.c_str());
  view.SetText(view.Text());
  EXPECT_EQ(std::string(view.Text()), text);
  view.Insert(0, view.Text(), view.TextLength());
  EXPECT_EQ(std::string(view.Text()), text + text);
  view.SetText(view.Text() + text.size(), int32(text.size()));
  EXPECT_EQ(std::string(view.Text()), text);
  view.Select(10, 10);
  view.Insert(view.Text() + 20, 2000);
  EXPECT_EQ(std::string(view.Text()), text.substr(0, 10) + text.substr(20, 2000) + text.substr(10));
}

TEST(TextViewCalls, NoteStyleAndTheFontSizeChange) {
  // As a note builds its view: style first, on the empty view, then the text.
  BTextView view(BRect(0, 0, 199, 99), "", BRect(0, 0, 199, 99), B_FOLLOW_ALL_SIDES, kNoteFlags);
  BFont font;
  font.SetFamilyAndStyle("DejaVu Serif", "Bold");
  font.SetSize(6);
  rgb_color red = {220, 10, 10, 255};
  view.SetFontAndColor(&font, B_FONT_ALL, &red);
  view.SetText("a note\nof two lines");
  view.Select(3, 5);
  BFont got;
  rgb_color color;
  view.GetFontAndColor(0, &got, &color);
  EXPECT_EQ(got, font);
  EXPECT_EQ(color, red);
  float before = view.TextHeight(0, view.CountLines());

  // The note's font-size change: select all, size only, restore selection.
  int32 start, end;
  view.GetSelection(&start, &end);
  view.Select(0, view.TextLength());
  view.GetFontAndColor(0, &got, nullptr);
  got.SetSize(got.Size() - 2);
  view.SetFontAndColor(&got, B_FONT_SIZE, nullptr);
  view.Select(start, end);
  for (int32 offset : {0, 7, view.TextLength()}) {
    view.GetFontAndColor(offset, &got, &color);
    EXPECT_EQ(got.Size(), 4);
    EXPECT_EQ(got.Family(), "DejaVu Serif");
    EXPECT_TRUE(got.Face() & B_BOLD_FACE);
    EXPECT_EQ(color, red);
  }
  EXPECT_EQ(SelectionOf(view), (Selection{3, 5}));
  EXPECT_LT(view.TextHeight(0, view.CountLines()), before);
  // A plain view has one style: a change with a partial selection is
  // a change of the whole text.
  view.Select(0, 1);
  got.SetSize(30);
  view.SetFontAndColor(&got, B_FONT_SIZE);
  view.GetFontAndColor(10, &got, nullptr);
  EXPECT_EQ(got.Size(), 30);
  // Text that replaces everything keeps the style.
  view.SetText("new text");
  view.GetFontAndColor(2, &got, &color);
  EXPECT_EQ(got.Size(), 30);
  EXPECT_EQ(color, red);
}

TEST(TextViewCalls, StyleRunsInAStylableView) {
  BFont plain = *be_plain_font;
  rgb_color black = {0, 0, 0, 255}, blue = {0, 0, 200, 255};
  BTextView view(BRect(0, 0, 299, 99), "", BRect(0, 0, 299, 99), &plain, &black, B_FOLLOW_ALL_SIDES,
                 B_WILL_DRAW);
  view.SetText("plain bold plain");
  view.Select(6, 10);
  view.SetFontAndColor(be_bold_font, B_FONT_FAMILY_AND_STYLE, &blue);
  BFont font;
  rgb_color color;
  view.GetFontAndColor(7, &font, &color);
  EXPECT_TRUE(font.Face() & B_BOLD_FACE);
  EXPECT_EQ(color, blue);
  view.GetFontAndColor(2, &font, &color);
  EXPECT_FALSE(font.Face() & B_BOLD_FACE);
  EXPECT_EQ(color, black);
  // The selection's common properties.
  view.Select(0, 10);
  uint32 same = 0;
  bool sameColor = true;
  view.GetFontAndColor(&font, &same, &color, &sameColor);
  EXPECT_FALSE(same & B_FONT_FAMILY_AND_STYLE);
  EXPECT_TRUE(same & B_FONT_SIZE);
  EXPECT_FALSE(sameColor);

  // Run arrays round-trip, with offsets relative to the range.
  int32 size = 0;
  text_run_array* runs = view.RunArray(3, 13, &size);
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->count, 3);
  EXPECT_EQ(runs->runs[1].offset, 3);
  EXPECT_GT(size, 0);
  BTextView copy(BRect(0, 0, 299, 99), "", BRect(0, 0, 299, 99), &plain, &black, B_FOLLOW_ALL_SIDES,
                 B_WILL_DRAW);
  copy.SetText("n bold p", runs);
  BTextView::FreeRunArray(runs);
  copy.GetFontAndColor(3, &font, &color);
  EXPECT_TRUE(font.Face() & B_BOLD_FACE);
  copy.GetFontAndColor(0, &font, &color);
  EXPECT_FALSE(font.Face() & B_BOLD_FACE);

  // With nothing selected the style is for the next typed text.
  view.Select(0, 0);
  rgb_color green = {0, 150, 0, 255};
  view.SetFontAndColor(nullptr, 0, &green);
  view.GetFontAndColor(&font, nullptr, &color);
  EXPECT_EQ(color, green);
  view.GetFontAndColor(0, &font, &color);
  EXPECT_EQ(color, black);  // the text itself did not change
}

// Every insertion reaches the edit hook with the styles it goes in with:
// typed text after a style change, a styled paste, undo and redo of
// styled text.
class StyleHookTextView : public BTextView {
 public:
  using BTextView::BTextView;
  void InsertText(const char* text, int32 length, int32 offset,
                  const text_run_array* runs) override {
    std::vector<std::pair<int32, rgb_color>> seen;
    for (int32 i = 0; runs != nullptr && i < runs->count; i++)
      seen.emplace_back(runs->runs[i].offset, runs->runs[i].color);
    inserts.push_back({std::string(text, size_t(length)), seen});
    BTextView::InsertText(text, length, offset, runs);
  }
  struct Insertion {
    std::string text;
    std::vector<std::pair<int32, rgb_color>> runs;
  };
  std::vector<Insertion> inserts;
};

TEST(TextViewCalls, EveryInsertionCarriesItsStylesToTheEditHook) {
  BFont plain = *be_plain_font;
  rgb_color black = {0, 0, 0, 255}, green = {0, 150, 0, 255}, red = {200, 0, 0, 255};
  StyleHookTextView view(BRect(0, 0, 299, 99), "", BRect(0, 0, 299, 99), &plain, &black,
                         B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view.SetText("abc");
  view.SetDoesUndo(true);
  view.Select(3, 3);
  view.SetFontAndColor(nullptr, 0, &green);
  view.Insert("de");
  ASSERT_EQ(view.inserts.size(), 2u);
  ASSERT_EQ(view.inserts[1].runs.size(), 1u);
  EXPECT_EQ(view.inserts[1].runs[0].second, green);
  rgb_color color;
  BFont font;
  view.GetFontAndColor(4, &font, &color);
  EXPECT_EQ(color, green);

  // A paste of styled runs, then its undo and redo, and the undo of a
  // removal of two styles.
  text_run_array* runs = BTextView::AllocRunArray(2);
  runs->runs[0] = text_run{0, plain, red};
  runs->runs[1] = text_run{1, plain, black};
  view.Insert(0, "RB", 2, runs);
  BTextView::FreeRunArray(runs);
  ASSERT_EQ(view.inserts.back().runs.size(), 2u);
  EXPECT_EQ(view.inserts.back().runs[0].second, red);
  EXPECT_EQ(view.inserts.back().runs[1], std::make_pair(int32(1), black));
  EXPECT_STREQ(view.Text(), "RBabcde");
  view.Delete(4, 6);  // "cd": black and green
  view.Undo(be_clipboard);
  EXPECT_STREQ(view.Text(), "RBabcde");
  ASSERT_EQ(view.inserts.back().runs.size(), 2u);
  EXPECT_EQ(view.inserts.back().runs[0].second, black);
  EXPECT_EQ(view.inserts.back().runs[1], std::make_pair(int32(1), green));
  view.GetFontAndColor(5, &font, &color);
  EXPECT_EQ(color, green);
  view.Undo(be_clipboard);
  view.Redo();
  EXPECT_STREQ(view.Text(), "RBabcde");
  view.GetFontAndColor(0, &font, &color);
  EXPECT_EQ(color, red);
  view.GetFontAndColor(1, &font, &color);
  EXPECT_EQ(color, black);
}

TEST(TextViewCalls, UndoAndRedoSeveralSteps) {
  BTextView view(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view.SetText("base");
  view.SetDoesUndo(true);
  EXPECT_FALSE(view.CanUndo());  // setting the text is not an edit
  view.Insert(" one");
  view.Insert(0, "[", 1);
  view.Delete(1, 3);
  EXPECT_STREQ(view.Text(), "[se one");
  view.Undo(be_clipboard);
  EXPECT_STREQ(view.Text(), "[base one");
  view.Undo(be_clipboard);
  EXPECT_STREQ(view.Text(), "base one");
  view.Undo(be_clipboard);
  EXPECT_STREQ(view.Text(), "base");
  EXPECT_FALSE(view.CanUndo());
  view.Undo(be_clipboard);  // nothing left: nothing happens
  EXPECT_STREQ(view.Text(), "base");
  view.Redo();
  view.Redo();
  EXPECT_STREQ(view.Text(), "[base one");
  view.Insert("!");  // a new edit ends the redo
  EXPECT_FALSE(view.CanRedo());
  view.SetDoesUndo(false);
  EXPECT_FALSE(view.CanUndo());
}

TEST(TextViewCalls, UndoAfterAFontChangeKeepsThePresentFont) {
  BTextView view(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view.SetText("abc def");
  view.SetDoesUndo(true);
  view.Delete(0, 4);
  BFont big = *be_plain_font;
  big.SetSize(24);
  view.SetFontAndColor(&big, B_FONT_SIZE);
  view.Undo(be_clipboard);
  EXPECT_STREQ(view.Text(), "abc def");
  BFont font;
  view.GetFontAndColor(0, &font);
  EXPECT_EQ(font.Size(), 24);
  view.GetFontAndColor(6, &font);
  EXPECT_EQ(font.Size(), 24);
}

TEST(TextViewCalls, WrappingTextRectLinesAndHeights) {
  std::string text =
      "A note with a line long enough to wrap several times in a narrow view.\nShort.";
  BTextView view(BRect(0, 0, 99, 99), "", BRect(0, 0, 99, 99), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view.SetText(text.c_str());
  int32 wrapped = view.CountLines();
  EXPECT_GT(wrapped, 3);
  view.SetWordWrap(false);
  EXPECT_FALSE(view.DoesWordWrap());
  EXPECT_EQ(view.CountLines(), 2);
  view.SetWordWrap(true);
  // Resizes keep the text rectangle exactly as set; the width wraps.
  view.SetTextRect(BRect(0, 0, 400, 250));
  EXPECT_EQ(view.TextRect(), BRect(0, 0, 400, 250));
  EXPECT_LT(view.CountLines(), wrapped);
  view.SetTextRect(BRect(0, 0, 99, 99));
  EXPECT_EQ(view.CountLines(), wrapped);
  float sum = 0;
  for (int32 line = 0; line < view.CountLines(); line++) {
    EXPECT_GT(view.LineHeight(line), 0);
    sum += view.LineHeight(line);
  }
  EXPECT_NEAR(view.TextHeight(0, view.CountLines()), sum, 0.5);
  EXPECT_NEAR(view.TextHeight(0, 0), view.LineHeight(0), 0.01);
  EXPECT_GT(view.LineWidth(0), 50);
  EXPECT_LE(view.LineWidth(0), 100);
  // Every line starts where PointAt says.
  EXPECT_EQ(view.OffsetAt(0), 0);
  EXPECT_EQ(view.OffsetAt(view.CountLines()), view.TextLength());
  EXPECT_EQ(view.LineAt(view.OffsetAt(2)), 2);
  // An empty text still has one line of the view's font.
  view.SetText("");
  EXPECT_EQ(view.CountLines(), 1);
  EXPECT_GT(view.TextHeight(0, 0), 5);
}

TEST(TextViewCalls, PrintLayoutWrapsAtThePrintableWidth) {
  // The printing sequence: wrap off while filling, then the printable width.
  BTextView view(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view.SetWordWrap(false);
  std::string text;
  for (int i = 0; i < 40; i++) text += "word ";
  view.Insert(text.c_str());
  const float w = 300;
  view.SetWordWrap(true);
  view.ResizeTo(w, 0);
  view.SetTextRect(BRect(0, 0, w, 0));
  int32 lines = view.CountLines();
  float h = view.TextHeight(0, lines);
  EXPECT_GT(lines, 1);
  EXPECT_NEAR(h, lines * view.LineHeight(0), 0.5);
  for (int32 line = 0; line < lines; line++) EXPECT_LE(view.LineWidth(line), w);
}

// Dark pixels (text) and highlight-coloured pixels in an image.
struct Ink {
  int dark = 0;
  int tinted = 0;
};
Ink CountInk(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  Ink ink;
  int width = cairo_image_surface_get_width(surface),
      height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint32 p = *reinterpret_cast<const uint32*>(data + y * stride + x * 4);
      int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (r + g + b < 200) ink.dark++;
      if (b > r + 30 && b > 200) ink.tinted++;
    }
  }
  return ink;
}

TEST(TextViewCalls, DrawsIntoAnyCairoTargetWithoutEditingMarks) {
  display::VirtualDisplay screen;
  display::SetDisplay(&screen);
  // The print view: a window that is never shown.
  auto* window = new BWindow(BRect(0, 0, 100, 100), "", B_UNTYPED_WINDOW, B_AVOID_FOCUS);
  auto* view = new BTextView(BRect(0, 0, 100, 100), "", BRect(0, 0, 100, 100), B_FOLLOW_ALL_SIDES,
                             B_WILL_DRAW);
  window->Lock();
  window->AddChild(view);
  view->SetText("Printed text, wrapped at the width of the page so it takes lines.");
  view->SelectAll();
  float h = view->TextHeight(0, view->CountLines());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 101, int(h) + 1);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  view->DrawInto(cr, BRect(0, 0, 100, h));
  cairo_destroy(cr);
  Ink ink = CountInk(surface);
  EXPECT_GT(ink.dark, 100) << "the text is drawn";
  EXPECT_EQ(ink.tinted, 0) << "no selection highlight on paper";
  cairo_surface_destroy(surface);
  window->Quit();
  display::SetDisplay(nullptr);
}

// ---------------------------------------------------------------------------
// A user on the virtual display.

// Records the areas drawn, to see what an edit invalidates, and the most
// layout work any one event (a key, a message, a drawing) cost.
class RecordingTextView : public BTextView {
 public:
  using BTextView::BTextView;
  void Draw(BRect updateRect) override {
    drawn.push_back(updateRect);
    Metered([&] { BTextView::Draw(updateRect); });
  }
  void KeyDown(const char* bytes, int32 numBytes) override {
    Metered([&] { BTextView::KeyDown(bytes, numBytes); });
  }
  void MessageReceived(BMessage* message) override {
    Metered([&] { BTextView::MessageReceived(message); });
  }
  template <typename Fn>
  void Metered(Fn fn) {
    int64 before = LaidOutBytes();
    fn();
    mostWork = std::max(mostWork, LaidOutBytes() - before);
  }
  std::vector<BRect> drawn;
  int64 mostWork = 0;
};

class TextViewDesktop : public ::testing::Test {
 protected:
  void Open(const std::string& text, BRect frame = BRect(100, 100, 399, 299)) {
    fWindow = new BWindow(frame, "Text", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    BRect bounds = fWindow->Bounds();
    fView = new RecordingTextView(bounds, "text", bounds, B_FOLLOW_ALL_SIDES, kNoteFlags);
    fWindow->Lock();
    fWindow->AddChild(fView);
    fView->SetText(text.c_str());
    fView->Select(0, 0);
    fView->SetDoesUndo(true);
    fView->MakeFocus(true);
    fWindow->Unlock();
    fWindow->Show();
    fDesktop.WaitFor([&] { return fWindow->IsActive(); }, "the window to be active");
    fDesktop.Settle();
  }
  template <typename Fn>
  auto Locked(Fn fn) {
    return fDesktop.OnWindow(fWindow, fn);
  }
  // Whether the window shows the caret of an empty view: at the left edge,
  // one pixel wide, dark.
  bool CaretShownAtStart() {
    BPoint at = Locked([&] { return fView->PointAt(0); });
    rgb_color c =
        fDesktop.Display().WindowPixel(fWindow->DisplayId(), int32(at.x), int32(at.y) + 5);
    return c.red + c.green + c.blue < 200;
  }
  // The screen point in the middle of the line at `offset`, just right of it.
  BPoint ScreenAt(int32 offset) {
    return Locked([&] {
      float height = 0;
      BPoint p = fView->PointAt(offset, &height);
      return fView->ConvertToScreen(BPoint(p.x + 1, p.y + height / 2));
    });
  }
  std::string Text() {
    return Locked([&] { return std::string(fView->Text()); });
  }
  Selection Sel() {
    return Locked([&] { return SelectionOf(*fView); });
  }
  float ScrollTop() {
    return Locked([&] { return fView->Bounds().top; });
  }

  fqtest::Desktop fDesktop;
  BWindow* fWindow = nullptr;
  RecordingTextView* fView = nullptr;
};

TEST_F(TextViewDesktop, EditingKeys) {
  struct Case {
    const char* name;
    std::string text;
    Selection before;  // anchor, caret
    std::string key;
    uint32 modifiers;
    std::string after;
    Selection selection;
  };
  const std::string two = "hello world\nsecond line";
  auto k = [](uint8 key) { return std::string(1, char(key)); };
  const Case cases[] = {
      {"right", two, {0, 0}, k(B_RIGHT_ARROW), 0, two, {1, 1}},
      {"left", two, {5, 5}, k(B_LEFT_ARROW), 0, two, {4, 4}},
      {"shift+right", two, {0, 0}, k(B_RIGHT_ARROW), B_SHIFT_KEY, two, {0, 1}},
      {"left collapses", two, {2, 5}, k(B_LEFT_ARROW), 0, two, {2, 2}},
      {"right collapses", two, {2, 5}, k(B_RIGHT_ARROW), 0, two, {5, 5}},
      {"ctrl+right", two, {0, 0}, k(B_RIGHT_ARROW), B_COMMAND_KEY, two, {5, 5}},
      {"ctrl+left", two, {11, 11}, k(B_LEFT_ARROW), B_COMMAND_KEY, two, {6, 6}},
      {"ctrl+shift+left",
       two,
       {11, 11},
       k(B_LEFT_ARROW),
       B_COMMAND_KEY | B_SHIFT_KEY,
       two,
       {6, 11}},
      {"home", two, {8, 8}, k(B_HOME), 0, two, {0, 0}},
      {"end", two, {3, 3}, k(B_END), 0, two, {11, 11}},
      {"shift+end", two, {3, 3}, k(B_END), B_SHIFT_KEY, two, {3, 11}},
      {"ctrl+end", two, {3, 3}, k(B_END), B_COMMAND_KEY, two, {23, 23}},
      {"ctrl+home", two, {15, 15}, k(B_HOME), B_COMMAND_KEY, two, {0, 0}},
      {"down", two, {0, 0}, k(B_DOWN_ARROW), 0, two, {12, 12}},
      {"up", two, {12, 12}, k(B_UP_ARROW), 0, two, {0, 0}},
      {"up on the first line", two, {3, 3}, k(B_UP_ARROW), 0, two, {0, 0}},
      {"shift+down", two, {0, 0}, k(B_DOWN_ARROW), B_SHIFT_KEY, two, {0, 12}},
      {"backspace", two, {5, 5}, k(B_BACKSPACE), 0, "hell world\nsecond line", {4, 4}},
      {"backspace at start", two, {0, 0}, k(B_BACKSPACE), 0, two, {0, 0}},
      {"backspace selection", two, {0, 6}, k(B_BACKSPACE), 0, "world\nsecond line", {0, 0}},
      {"ctrl+backspace",
       two,
       {11, 11},
       k(B_BACKSPACE),
       B_COMMAND_KEY,
       "hello \nsecond line",
       {6, 6}},
      {"delete", two, {0, 0}, k(B_DELETE), 0, "ello world\nsecond line", {0, 0}},
      {"delete joins lines", two, {11, 11}, k(B_DELETE), 0, "hello worldsecond line", {11, 11}},
      {"ctrl+delete", two, {0, 0}, k(B_DELETE), B_COMMAND_KEY, " world\nsecond line", {0, 0}},
      {"return", two, {5, 5}, k(B_ENTER), 0, "hello\n world\nsecond line", {6, 6}},
      {"tab", "x", {0, 0}, k(B_TAB), 0, "\tx", {1, 1}},
      {"typing replaces", two, {0, 5}, "J", 0, "J world\nsecond line", {1, 1}},
      {"utf-8 typed", "x", {0, 0}, "\xC3\xA9", 0, "\xC3\xA9x", {2, 2}},
      {"backspace a 2-byte char", "\xC3\xA9", {2, 2}, k(B_BACKSPACE), 0, "", {0, 0}},
      {"delete an emoji", "\xF0\x9F\x98\x80x", {0, 0}, k(B_DELETE), 0, "x", {0, 0}},
      {"left over a cluster", "e\xCC\x81", {3, 3}, k(B_LEFT_ARROW), 0, "e\xCC\x81", {0, 0}},
      {"escape does nothing", two, {4, 4}, k(B_ESCAPE), 0, two, {4, 4}},
      {"ctrl+letter types nothing", two, {4, 4}, "k", B_COMMAND_KEY, two, {4, 4}},
  };
  Open("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Locked([&] {
      fView->SetText(c.text.c_str());
      fView->Select(c.before.start, c.before.start);
      if (c.before.end != c.before.start) {
        fView->Select(c.before.start, c.before.end);
      }
    });
    fDesktop.Key(c.key, c.modifiers);
    fDesktop.Settle();
    EXPECT_EQ(Text(), c.after);
    EXPECT_EQ(Sel(), c.selection);
  }
}

TEST_F(TextViewDesktop, UndoAndRedoFromTheKeyboard) {
  Open("");
  fDesktop.Type("one two");
  fDesktop.Key(B_BACKSPACE);
  fDesktop.Key(B_BACKSPACE);
  fDesktop.Settle();
  EXPECT_EQ(Text(), "one t");
  fDesktop.Shortcut('z');
  fDesktop.Settle();
  EXPECT_EQ(Text(), "one two");
  fDesktop.Shortcut('z');
  fDesktop.Settle();
  EXPECT_EQ(Text(), "one ");
  fDesktop.Shortcut('z');
  fDesktop.Settle();
  EXPECT_EQ(Text(), "");
  fDesktop.Shortcut('z', B_SHIFT_KEY);
  fDesktop.Shortcut('z', B_SHIFT_KEY);
  fDesktop.Settle();
  EXPECT_EQ(Text(), "one two");
  EXPECT_EQ(Sel(), (Selection{7, 7}));
}

TEST_F(TextViewDesktop, ClipboardShortcuts) {
  Open("hello world");
  Locked([&] { fView->Select(0, 5); });
  fDesktop.Shortcut('c');
  fDesktop.Settle();
  EXPECT_EQ(be_clipboard->Text(), "hello");
  fDesktop.Key(B_END);
  fDesktop.Shortcut('v');
  fDesktop.Settle();
  EXPECT_EQ(Text(), "hello worldhello");
  Locked([&] { fView->Select(5, 11); });
  fDesktop.Shortcut('x');
  fDesktop.Settle();
  EXPECT_EQ(Text(), "hellohello");
  EXPECT_EQ(be_clipboard->Text(), " world");
  fDesktop.Shortcut('a');
  fDesktop.Settle();
  EXPECT_EQ(Sel(), (Selection{0, 10}));
  // Pasted line ends from elsewhere become the view's own.
  be_clipboard->SetText("a\r\nb\rc");
  fDesktop.Shortcut('v');
  fDesktop.Settle();
  EXPECT_EQ(Text(), "a\nb\nc");
  fDesktop.Shortcut('z');
  fDesktop.Settle();
  EXPECT_EQ(Text(), "hellohello");
}

// The input method shows its pre-edit and candidates at the caret: the
// focused view tells the display where the caret is, as it moves.
TEST_F(TextViewDesktop, TheDisplayHearsWhereTheCaretIs) {
  Open("hello\nworld");
  auto spot = [&] {
    fDesktop.Settle();
    auto info = fDesktop.Display().Info(fWindow->DisplayId());
    return info ? info->inputSpot : BRect();
  };
  // Window coordinates of the caret at `offset`: its x, its line's top and bottom.
  auto caretAt = [&](int32 offset) {
    return Locked([&] {
      float height = 0;
      BPoint p = fView->PointAt(offset, &height);
      BPoint top = fView->ConvertToWindow(BPoint(std::floor(p.x), p.y));
      return BRect(top.x, top.y, top.x, top.y + height);
    });
  };
  EXPECT_EQ(spot(), caretAt(0));
  fDesktop.Type("ab");
  EXPECT_EQ(spot(), caretAt(2));
  EXPECT_GT(spot().left, caretAt(0).left);
  fDesktop.Key(B_DOWN_ARROW);
  BRect below = spot();
  EXPECT_EQ(below, caretAt(Locked([&] { return SelectionOf(*fView).end; })));
  EXPECT_GT(below.top, caretAt(0).top) << "the second line";
}

TEST_F(TextViewDesktop, ClicksPlaceTheCaretAndSelectWordsAndLines) {
  Open("hello world\nsecond line");
  fDesktop.Click(ScreenAt(6));
  fDesktop.Settle();
  EXPECT_EQ(Sel(), (Selection{6, 6}));
  fDesktop.Click(ScreenAt(8), B_PRIMARY_MOUSE_BUTTON, 1, B_SHIFT_KEY);
  fDesktop.Settle();
  EXPECT_EQ(Sel(), (Selection{6, 8}));
  fDesktop.Click(ScreenAt(8), B_PRIMARY_MOUSE_BUTTON, 2);
  fDesktop.Settle();
  EXPECT_EQ(Sel(), (Selection{6, 11}));
  fDesktop.Click(ScreenAt(8), B_PRIMARY_MOUSE_BUTTON, 3);
  fDesktop.Settle();
  EXPECT_EQ(Sel(), (Selection{0, 12}));  // the line with its break
  // The user's selection becomes the PRIMARY selection.
  EXPECT_EQ(fDesktop.Display().SelectionText(display::Selection::Primary), "hello world\n");
  // Clicking below the text puts the caret at its end.
  BPoint below =
      Locked([&] { return fView->ConvertToScreen(BPoint(20, fView->Bounds().bottom - 2)); });
  fDesktop.Click(below);
  fDesktop.Settle();
  EXPECT_EQ(Sel(), (Selection{23, 23}));
}

TEST_F(TextViewDesktop, DragSelectsAndTheMiddleButtonPastesPrimary) {
  Open("hello world\nsecond line");
  fDesktop.Drag(ScreenAt(0), ScreenAt(15));
  fDesktop.Settle();
  EXPECT_EQ(Sel(), (Selection{0, 15}));
  EXPECT_EQ(fDesktop.Display().SelectionText(display::Selection::Primary), "hello world\nsec");
  // Backwards, by words after a double click.
  fDesktop.Display().MovePointer(ScreenAt(8));
  fDesktop.Display().PressButton(B_PRIMARY_MOUSE_BUTTON, 0, 2);
  fDesktop.Display().MovePointer(ScreenAt(2));
  fDesktop.Display().ReleaseButton(B_PRIMARY_MOUSE_BUTTON);
  fDesktop.Settle();
  EXPECT_EQ(Sel(), (Selection{0, 11}));

  fDesktop.Display().SetSelectionText(display::Selection::Primary, "XY");
  fDesktop.Click(ScreenAt(12), B_TERTIARY_MOUSE_BUTTON);
  fDesktop.Settle();
  EXPECT_EQ(Text(), "hello world\nXYsecond line");
  EXPECT_EQ(Sel(), (Selection{14, 14}));
}

TEST_F(TextViewDesktop, DraggingPastTheEdgeScrollsUntilReleased) {
  Open(Lines(200), BRect(100, 100, 299, 249));
  fDesktop.Display().MovePointer(ScreenAt(0));
  fDesktop.Display().PressButton(B_PRIMARY_MOUSE_BUTTON, 0, 1);
  BPoint outside =
      Locked([&] { return fView->ConvertToScreen(BPoint(20, fView->Bounds().bottom + 30)); });
  fDesktop.Display().MovePointer(outside);
  // The pointer stays put; the view goes on scrolling and selecting.
  fDesktop.WaitFor([&] { return ScrollTop() > 200; },
                   "auto-scroll while the pointer is held below");
  Selection held = Sel();
  EXPECT_EQ(held.start, 0);
  EXPECT_GT(held.end, 100);
  fDesktop.Display().ReleaseButton(B_PRIMARY_MOUSE_BUTTON);
  fDesktop.Settle();
  float stopped = ScrollTop();
  Selection released = Sel();
  // A little later nothing has moved.
  fDesktop.Display().MovePointer(outside);
  fDesktop.Settle();
  EXPECT_EQ(ScrollTop(), stopped);
  EXPECT_EQ(Sel(), released);
}

TEST_F(TextViewDesktop, WheelScrollsAndTheCaretIsKeptInView) {
  Open(Lines(100), BRect(100, 100, 299, 249));
  float lineHeight = Locked([&] { return fView->LineHeight(0); });
  fDesktop.MoveTo(ScreenAt(0));
  fDesktop.Display().Wheel(0, 2);
  fDesktop.Settle();
  EXPECT_NEAR(ScrollTop(), 6 * lineHeight, 1);
  fDesktop.Display().Wheel(0, -10);
  fDesktop.Settle();
  EXPECT_EQ(ScrollTop(), 0);
  // Going to the end shows the last line; typing there keeps it shown.
  fDesktop.Key(B_END, B_COMMAND_KEY);
  fDesktop.Type("tail");
  fDesktop.Settle();
  Locked([&] {
    float height = 0;
    BPoint caret = fView->PointAt(fView->TextLength(), &height);
    EXPECT_GE(caret.y, fView->Bounds().top);
    EXPECT_LE(caret.y + height, fView->Bounds().bottom + 1);
  });
  // Page Up moves a page at a time.
  float bottom = ScrollTop();
  fDesktop.Key(B_PAGE_UP);
  fDesktop.Settle();
  EXPECT_LT(ScrollTop(), bottom - 50);
  EXPECT_LT(Locked([&] { return fView->CurrentLine(); }), 95);
  // Scrolling never goes past the end of the text.
  fDesktop.Display().Wheel(0, 1000);
  fDesktop.Settle();
  EXPECT_NEAR(ScrollTop(), bottom, 1);
}

TEST_F(TextViewDesktop, AKeystrokeRedrawsOnlyItsParagraph) {
  Open(Lines(30));
  Locked([&] { fView->Select(fView->OffsetAt(5), fView->OffsetAt(5)); });
  fDesktop.Settle();
  Locked([&] { fView->drawn.clear(); });
  fDesktop.Type("x");
  fDesktop.Settle();
  Locked([&] {
    ASSERT_FALSE(fView->drawn.empty());
    BRect all;
    for (const BRect& r : fView->drawn) all = all | r;
    // One line's height (and the caret), not the view.
    EXPECT_LE(all.Height(), fView->LineHeight(5) + 2);
    EXPECT_GE(all.bottom, fView->PointAt(fView->OffsetAt(5)).y);
    fView->drawn.clear();
  });
  // A new line moves everything below: from there to the bottom.
  fDesktop.Key(B_ENTER);
  fDesktop.Settle();
  Locked([&] {
    BRect all;
    for (const BRect& r : fView->drawn) all = all | r;
    EXPECT_GE(all.bottom, fView->Bounds().bottom - 1);
    EXPECT_GT(all.top, fView->PointAt(fView->OffsetAt(4)).y);
  });
}

// Words of varied length without a line break: one long paragraph.
std::string OneParagraph(size_t bytes) {
  static const char* const kWords[] = {"a",         "sticky", "note",      "caf\xC3\xA9", "to",
                                       "remember,", "and",    "Tuesday's", "office",      "milk"};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < bytes) {
    text += kWords[random() % 10];
    text += ' ';
  }
  return text;
}

// A paste of a long paragraph is laid out in slices, one a message: no event
// lays out more than about a slice of it; keys typed meanwhile land in order
// (those that need the caret's line wait for it); the view ends showing the
// caret, with the lines one layout of the whole text gives.
TEST_F(TextViewDesktop, ALongPastedParagraphIsLaidOutInSlicesBetweenEvents) {
  Open("start ");
  std::string paragraph = OneParagraph(256 * 1024);
  be_clipboard->SetText(paragraph);
  Locked([&] {
    fView->Select(6, 6);
    fView->mostWork = 0;
  });
  fDesktop.Shortcut('v');
  fDesktop.Type("ab");
  fDesktop.Key(B_LEFT_ARROW);
  fDesktop.Type("c");
  fDesktop.Key(B_END, B_CONTROL_KEY);
  fDesktop.Key(B_BACKSPACE);
  fDesktop.Type("!");
  std::string expected = "start " + paragraph + "ac!";  // c went in before b; b was taken back
  fDesktop.WaitFor(
      [&] { return Locked([&] { return !fView->IsLayingOut(); }) && Text() == expected; },
      "the paste and the keys after it", std::chrono::seconds(120));
  EXPECT_EQ(Text(), expected);
  int32 end = int32(expected.size());
  EXPECT_EQ(Sel(), (Selection{end, end}));
  Locked([&] {
    EXPECT_LE(fView->mostWork, 3 * TextLayout::kSliceBytes);
    EXPECT_GT(fView->LaidOutBytes(), int64(paragraph.size()));
    float height = 0;
    BPoint caret = fView->PointAt(end, &height);
    BRect bounds = fView->Bounds();
    EXPECT_GE(caret.y, bounds.top);
    EXPECT_LE(caret.y + height, bounds.bottom + 1);
  });
  // What is drawn is what one layout of the whole text gives.
  fDesktop.Settle();
  Locked([&] {
    BTextView fresh(fView->Frame(), "fresh", fView->TextRect(), B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    fresh.SetText(fView->Text());
    ASSERT_EQ(fView->CountLines(), fresh.CountLines());
    for (int32 line = 0; line < fresh.CountLines(); line++) {
      ASSERT_EQ(fView->OffsetAt(line), fresh.OffsetAt(line)) << "line " << line;
      ASSERT_FLOAT_EQ(fView->TextHeight(0, line), fresh.TextHeight(0, line)) << "line " << line;
    }
  });
}

// Ctrl+End in a long paragraph shown at its top: the jump is laid out in
// slices too, and the view ends at the caret with what was typed there.
TEST_F(TextViewDesktop, AJumpToTheEndOfALongParagraphIsLaidOutInSlices) {
  std::string paragraph = OneParagraph(256 * 1024);
  Open(paragraph);
  Locked([&] { fView->mostWork = 0; });
  fDesktop.Key(B_END, B_CONTROL_KEY);
  fDesktop.Type("z");
  fDesktop.Key(B_HOME);
  fDesktop.Type("<");
  // Home went to the start of the last line, which only the layout knows.
  fDesktop.WaitFor(
      [&] {
        return Locked([&] { return !fView->IsLayingOut(); }) &&
               Text().size() > paragraph.size() + 1;
      },
      "the jump and the keys after it", std::chrono::seconds(120));
  std::string text = Text();
  EXPECT_EQ(text.substr(text.size() - 1), "z");
  Locked([&] {
    EXPECT_LE(fView->mostWork, 3 * TextLayout::kSliceBytes);
    int32 start = 0, end = 0;
    fView->GetSelection(&start, &end);
    int32 lastLine = fView->CountLines() - 1;
    EXPECT_EQ(start, fView->OffsetAt(lastLine) + 1);  // after the '<' typed at the line's start
    EXPECT_EQ(text[size_t(start - 1)], '<');
    float height = 0;
    BPoint caret = fView->PointAt(start, &height);
    BRect bounds = fView->Bounds();
    EXPECT_GT(bounds.top, 1000);
    EXPECT_GE(caret.y, bounds.top);
    EXPECT_LE(caret.y + height, bounds.bottom + 1);
  });
}

TEST_F(TextViewDesktop, TheCaretBlinksInTheFocusedView) {
  Open("");
  auto caretPixelDark = [&] { return CaretShownAtStart(); };
  fDesktop.WaitFor([&] { return caretPixelDark(); }, "the caret to show");
  fDesktop.WaitFor([&] { return !caretPixelDark(); }, "the caret to blink off");
  fDesktop.WaitFor([&] { return caretPixelDark(); }, "the caret to blink on again");
}

// After a while without input the caret stays shown and the view stops
// waking up; a key starts the blink again.
TEST_F(TextViewDesktop, TheCaretStopsBlinkingWithoutInputAndStartsAgainOnAKey) {
  fq_text::SetCaretBlinkTimeout(1500000);
  Open("");
  auto caretPixelDark = [&] { return CaretShownAtStart(); };
  const uint32 blink = FourCC("_TBL");
  auto blinking = [&] { return fq_text::Ticker::Shared().IsRunning(fView, blink); };
  EXPECT_TRUE(blinking());
  fDesktop.WaitFor([&] { return !blinking(); }, "the blink to stop");
  fDesktop.Settle();
  EXPECT_TRUE(caretPixelDark()) << "the caret stays shown";

  fDesktop.Key(B_LEFT_ARROW);
  fDesktop.Settle();
  EXPECT_TRUE(blinking());
  fDesktop.WaitFor([&] { return !caretPixelDark(); }, "the caret to blink off");
  fDesktop.WaitFor([&] { return !blinking(); }, "the blink to stop again");
  fDesktop.Settle();
  EXPECT_TRUE(caretPixelDark());
  fq_text::SetCaretBlinkTimeout(10000000);
}

TEST_F(TextViewDesktop, ScreenshotOfWrappedTextWithASelection) {
  Open(
      "Flipquill keeps your notes on the desktop. Each note wraps its text at the "
      "width of its window, like this long first paragraph does.\n\nSelect a few "
      "words with the mouse: a double click takes a word, a triple click the line.",
      BRect(100, 100, 379, 279));
  Locked([&] {
    rgb_color ink = {40, 40, 40, 255};
    fView->SetFontAndColor(be_plain_font, B_FONT_ALL, &ink);
    fView->SetViewColor(255, 250, 190);
    fView->Invalidate();
  });
  fDesktop.Drag(ScreenAt(43), ScreenAt(100));
  fDesktop.Settle();
  Selection s = Sel();
  EXPECT_EQ(s.start, 43);
  EXPECT_EQ(s.end, 100);
  std::string path = std::string(FLIPQUILL_SOURCE_DIR) + "/docs/images/textview.png";
  if (std::getenv("FLIPQUILL_WRITE_SCREENSHOTS") != nullptr) {
    EXPECT_TRUE(fDesktop.SaveWindowShot(fWindow, path));
  }
  // The highlight is on screen, under the selected words.
  BPoint middle = ScreenAt(70);
  rgb_color c = fDesktop.ScreenPixel(BPoint(middle.x + 3, middle.y - 3));
  EXPECT_GT(c.blue, c.red) << "selection highlight";
}

}  // namespace
