// BTextView: a multi-line, styled, editable text view.
//
// The text is UTF-8 held in a gap buffer with style runs (TextBuffer), laid
// out one pango layout per paragraph (TextLayout), with a multi-level undo
// history (TextUndo). The view draws with cairo into whatever context its
// window's update pass (or a print job's DrawInto) gives it, so printed text
// stays vector text (BView::DrawInto draws a view into any cairo target;
// a view in a window that is not shown draws neither caret nor selection).
// The code is split by concern: TextView.cpp holds the text, style, undo and
// clipboard calls; TextViewGeometry.cpp the geometry, scrolling and drawing;
// TextViewInput.cpp the keyboard, mouse and message handling.
//
// Editing as on any Linux desktop: arrows, Home/End, Page Up/Down, Ctrl+arrows
// by word, Ctrl+Home/End to the ends, Shift extends; Backspace/Delete (Ctrl:
// by word); click, drag (auto-scrolling past the edges), double-click selects
// a word, triple-click the line with its line break; Shift+click extends; the
// wheel scrolls; the middle button pastes the PRIMARY selection, which follows
// every selection made by the user. The caret blinks while the view has the
// focus in the active window. Undo is multi-level (Undo/Redo).
//
// Offsets are byte offsets into the UTF-8 text; the view never puts the caret
// or a selection edge inside a character, and the keys move by grapheme.
// The caret follows the last insertion: SetText and Insert leave it after the
// inserted text, so Inserts one after the other append.
//
// A long paragraph is laid out in slices, one a message the view posts
// itself, never whole in one event: after a paste or a jump far into it the
// view shows the caret once its line is laid out; text typed meanwhile goes
// in at once, keys that need the caret's line (arrows, Backspace, ...) wait
// for it, in order with all input after them.
//
// Threads: like every view, call it with its window locked (or before it has
// a window, from the thread that builds it). Text() and TextLength() read the
// buffer only, so a thread holding the window's lock may read them.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "View.h"

class BClipboard;
class TextBuffer;
struct TextSnapshot;
class TextLayout;
class TextUndo;
struct TextEdit;
struct StyleRun;
struct TextStyle;
enum class EditKind;

struct text_run {
  int32 offset;
  BFont font;
  rgb_color color;
};

struct text_run_array {
  int32 count;
  text_run runs[1];
};

class BTextView : public BView {
 public:
  BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags);
  BTextView(BRect frame, const char* name, BRect textRect, const BFont* initialFont,
            const rgb_color* initialColor, uint32 resizingMode, uint32 flags);
  ~BTextView() override;

  // View hooks.
  void AttachedToWindow() override;
  void DetachedFromWindow() override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void MakeFocus(bool focus = true) override;
  void FrameResized(float newWidth, float newHeight) override;
  void WindowActivated(bool active) override;
  void Pulse() override;
  void MessageReceived(BMessage* message) override;
  // B_CUT, B_COPY, B_PASTE, B_SELECT_ALL, B_UNDO, B_REDO from the window's
  // standard shortcuts (the clipboard is be_clipboard).
  bool EditCommand(uint32 command) override;
  void GetPreferredSize(float* width, float* height) override;

  // Text.
  void SetText(const char* text, const text_run_array* runs = nullptr);
  void SetText(const char* text, int32 length, const text_run_array* runs = nullptr);
  // The same, the view taking the string's bytes themselves rather than a
  // copy when they are valid UTF-8 (`text` is then left empty): a large text
  // is not held twice. Room the string has beyond its size becomes the gap.
  void SetText(std::string&& text);
  // Inserts at the caret (replacing nothing) and leaves the caret after it.
  void Insert(const char* text, const text_run_array* runs = nullptr);
  void Insert(const char* text, int32 length, const text_run_array* runs = nullptr);
  void Insert(int32 offset, const char* text, int32 length, const text_run_array* runs = nullptr);
  void Delete();  // the selection
  void Delete(int32 start, int32 end);
  const char* Text() const;
  // Changes with every edit of the text (or its styles) and differs between
  // views: a save that finds the same revision finds the same text.
  uint64 TextRevision() const;
  // The text as it is now, shared rather than copied (TextBuffer.h), for a
  // save on another thread; its bytes stay as they are whatever the view does
  // next.
  TextSnapshot ShareText() const;
  int32 TextLength() const;
  void GetText(int32 offset, int32 length, char* buffer) const;
  char ByteAt(int32 offset) const;

  // Selection.
  void Select(int32 start, int32 end);
  void SelectAll();
  void GetSelection(int32* start, int32* end) const;

  // Styles. SetFontAndColor changes the selection (the whole text when the
  // view is not stylable); with an empty selection it sets the style the next
  // typed text takes. `mode` names the font attributes to change.
  void SetFontAndColor(const BFont* font, uint32 mode = B_FONT_ALL,
                       const rgb_color* color = nullptr);
  void SetFontAndColor(int32 start, int32 end, const BFont* font, uint32 mode = B_FONT_ALL,
                       const rgb_color* color = nullptr);
  void GetFontAndColor(int32 offset, BFont* font, rgb_color* color = nullptr) const;
  // The selection's style: `sameProperties` gets the mask of font attributes
  // common to all of it (B_FONT_ALL when one style), `sameColor` whether it
  // has one colour.
  void GetFontAndColor(BFont* font, uint32* sameProperties, rgb_color* color = nullptr,
                       bool* sameColor = nullptr) const;
  void SetRunArray(int32 start, int32 end, const text_run_array* runs);
  // The runs of [start, end), offsets relative to start; free with FreeRunArray.
  text_run_array* RunArray(int32 start, int32 end, int32* length = nullptr) const;
  static text_run_array* AllocRunArray(int32 count, int32* outSize = nullptr);
  static void FreeRunArray(text_run_array* array);

  // Geometry (view coordinates).
  int32 CountLines() const;
  int32 CurrentLine() const;
  void GoToLine(int32 lineIndex);
  int32 LineAt(int32 offset) const;
  int32 LineAt(BPoint point) const;
  BPoint PointAt(int32 offset, float* height = nullptr) const;
  int32 OffsetAt(BPoint point) const;
  int32 OffsetAt(int32 line) const;
  float LineWidth(int32 line = 0) const;
  float LineHeight(int32 line = 0) const;
  // Height of lines startLine..endLine inclusive (clamped to the text).
  float TextHeight(int32 startLine, int32 endLine) const;
  void SetTextRect(BRect rect);
  BRect TextRect() const { return fTextRect; }
  // Scrolls the line of `offset` into view. For the caret in a long
  // paragraph not laid out that far, the view goes there once the layout,
  // done in slices between events, reaches it.
  void ScrollToOffset(int32 offset);
  void ScrollToSelection();

  // Behaviour.
  void MakeEditable(bool editable = true);
  bool IsEditable() const { return fEditable; }
  void MakeSelectable(bool selectable = true);
  bool IsSelectable() const { return fSelectable; }
  void SetStylable(bool stylable);
  bool IsStylable() const { return fStylable; }
  // A text view lays its fonts out at the screen's scale (ui_scale()) and
  // follows it when it changes; one that lays text out for paper (printing)
  // turns that off and lays out at the fonts' own sizes.
  void SetScreenScaled(bool scaled);
  bool IsScreenScaled() const { return fScreenScaled; }
  void ScreenScaleChanged(float scale) override;
  void SetWordWrap(bool wrap);
  bool DoesWordWrap() const;
  void SetMaxBytes(int32 max);
  int32 MaxBytes() const { return fMaxBytes; }
  void SetAutoindent(bool autoindent) { fAutoindent = autoindent; }
  bool DoesAutoindent() const { return fAutoindent; }
  // Single-line mode (text controls): Enter calls EnterPressed() instead of
  // inserting a line break, typed or pasted line breaks become spaces, and
  // the text does not wrap.
  void SetSingleLine(bool singleLine);
  bool IsSingleLine() const { return fSingleLine; }

  // The bytes handed to the text layout so far (what layout work costs), for
  // tests and benchmarks; and whether layout work is still to be done in
  // slices (the caret's line, or an area drawn in part).
  int64 LaidOutBytes() const;
  bool IsLayingOut() const { return fSlicePosted; }

  // Undo.
  void SetDoesUndo(bool undo);
  bool DoesUndo() const { return fDoesUndo; }
  void Undo(BClipboard* clipboard);
  void Redo();
  bool CanUndo() const;
  bool CanRedo() const;

  // Clipboard.
  void Cut(BClipboard* clipboard);
  void Copy(BClipboard* clipboard);
  void Paste(BClipboard* clipboard);
  bool AcceptsPaste(BClipboard* clipboard);

 protected:
  // Edit hooks. Every change of the text goes through InsertText/DeleteText
  // (an override must call the base to have the change made), then
  // ModificationHook() runs once the view is consistent again. InsertText's
  // `runs` (offsets relative to `text`) are the styles the text goes in
  // with; the view's own edits always give them, and without them the text
  // takes the style typing at `offset` would.
  virtual void InsertText(const char* text, int32 length, int32 offset, const text_run_array* runs);
  virtual void DeleteText(int32 fromOffset, int32 toOffset);
  virtual void ModificationHook();
  // Single-line mode: the user pressed Enter.
  virtual void EnterPressed();

 private:
  enum class Extend { No, Yes };
  enum class Granularity { Character, Word, Line };
  enum class Scroll { No, ToCaret };

  void Init(const BFont* font, const rgb_color* color);
  // The one path of every user and program edit: replace [from, to) by
  // `text` (with relative `runs`, or the typing style when null), recording
  // undo. The selection then is a caret at `caretAfter` when it is >= 0, a
  // caret after the inserted text for kCaretAfterInsertion, else
  // (kCarrySelection) the old selection carried through the edit.
  static constexpr int32 kCarrySelection = -1;
  static constexpr int32 kCaretAfterInsertion = -2;
  void Replace(int32 from, int32 to, std::string_view text, const std::vector<StyleRun>* runs,
               EditKind kind, int32 caretAfter, Scroll scroll);
  void ApplyUndoStep(bool undo);
  std::string FilterInput(const char* text, int32 length) const;
  int32 FitToMaxBytes(std::string_view text, int32 removed) const;
  int32 SnapToChar(int32 offset) const;
  const TextStyle& InsertStyleAt(int32 offset) const;
  void StylesChanged(int32 from, int32 to);

  // Selection and caret.
  void SetSelection(int32 anchor, int32 caret);
  void MoveCaret(int32 offset, Extend extend);
  void SetPrimarySelection();
  bool CaretShouldShow() const;
  void UpdateBlink();
  void RestartBlink();

  // Geometry and drawing (TextViewGeometry.cpp).
  BPoint TextOrigin() const { return BPoint(fTextRect.left, fTextRect.top); }
  BPoint ToLayout(BPoint viewPoint) const { return viewPoint - TextOrigin(); }
  void UpdateLayoutWidth();
  void InvalidateParagraphs(int32 firstParagraph, bool toBottom);
  void InvalidateRange(int32 from, int32 to);
  void InvalidateCaret();
  void InvalidateSelection(int32 oldStart, int32 oldEnd, int32 newStart, int32 newEnd);
  bool IsOnScreen() const;
  float ContentBottom() const;
  void ClampScroll();
  void ScrollToY(float y);
  BRect CaretRect(int32 offset) const;

  // Layout in slices (TextViewGeometry.cpp). No event lays out more than a
  // slice of a long paragraph: a scroll to the caret waits until its line
  // is laid out, a drawing leaves what it could not lay out for later, and
  // input that needs the caret's line waits, in order with all input after
  // it, until the slices, one a message, reach it.
  struct WaitingInput {
    enum class Kind { Key, Click, Command } kind = Kind::Key;
    std::string bytes;
    uint32 modifiers = 0;
    BPoint where;
    uint32 buttons = 0;
    int32 clicks = 0;
    uint32 command = 0;
  };
  static constexpr uint32 kMsgLayoutSlice = FourCC("_TLS");  // posted to itself
  bool CaretReady();
  void RequestSlice();
  void LayoutSlice();
  void Wait(WaitingInput input);
  void ReplayWaiting();

  // Input (TextViewInput.cpp).
  uint32 CurrentModifiers() const;
  bool KeyNeedsCaretLine(const std::string& bytes, uint32 modifiers) const;
  void HandleKeyBytes(const std::string& bytes, uint32 modifiers);
  void HandleMouseDown(BPoint where, uint32 buttons, int32 clicks, uint32 modifiers);
  bool HandleEditCommand(uint32 command);
  void HandleKey(uint8 key, uint32 modifiers);
  bool HandleCommandKey(char key, uint32 modifiers);
  void InsertTyped(const std::string& text);
  void HandleBackspace(uint32 modifiers);
  void HandleDelete(uint32 modifiers);
  void HandleReturn();
  void MoveVertically(int32 lines, Extend extend);
  void ScrollByWheel(float deltaX, float deltaY);
  void PastePrimary(BPoint where);
  int32 CountClicks(BPoint where, uint32 buttons);
  void ExtendTrackedSelection(BPoint where);
  void Autoscroll();
  void StopTracking();

  std::unique_ptr<TextBuffer> fBuffer;
  std::unique_ptr<TextLayout> fLayout;
  std::unique_ptr<TextUndo> fUndo;
  std::unique_ptr<TextStyle> fTypingStyle;  // style for the next typed text, if set
  BRect fTextRect;
  int32 fAnchor = 0;  // the fixed end of the selection
  int32 fCaret = 0;   // the moving end
  float fGoalX = -1;  // x kept across Up/Down moves; < 0 when unset
  bool fEditable = true;
  bool fSelectable = true;
  bool fStylable = false;
  bool fScreenScaled = true;
  bool fDoesUndo = false;
  bool fAutoindent = false;
  bool fSingleLine = false;
  int32 fMaxBytes = 0x7fffffff;
  bool fActive = false;
  bool fCaretOn = true;
  bool fBlinking = false;
  bool fBlinkIdle = false;   // blinked long enough without input: shown steadily
  bigtime_t fLastInput = 0;  // the last key, click, edit or caret move

  // Slices of layout work under way.
  bool fFollowCaret = false;  // scroll to the caret once its line is laid out
  bool fDrawWanted = false;   // a drawing stopped at its budget
  bool fSlicePosted = false;
  std::deque<WaitingInput> fWaiting;

  // Pointer tracking.
  bool fTracking = false;
  Granularity fTrackGranularity = Granularity::Character;
  int32 fTrackStart = 0;  // the word/line clicked first while tracking
  int32 fTrackEnd = 0;
  BPoint fTrackPoint;  // the pointer, view coordinates, at the last event
  bool fAutoscrolling = false;
  bigtime_t fLastClickTime = 0;
  BPoint fLastClickPoint;
  int32 fLastClickCount = 0;
};
