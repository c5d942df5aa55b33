// BTextView: keyboard, mouse, wheel, focus, the caret's blink and the
// toolkit's editing messages.
#include <algorithm>
#include <cmath>

#include "AppDefs.h"
#include "Clipboard.h"
#include "Message.h"
#include "TextBuffer.h"
#include "TextLayout.h"
#include "TextTicker.h"
#include "TextUndo.h"
#include "TextView.h"
#include "Window.h"
#include "WindowPrivate.h"

namespace {

// Messages the view posts to itself through the ticker.
constexpr uint32 kMsgBlink = FourCC("_TBL");
constexpr uint32 kMsgAutoscroll = FourCC("_TAS");

// Both periods are in microseconds: the caret changes state every half second, and a drag past the
// edge scrolls 25 times a second.
constexpr bigtime_t kBlinkPeriod = 500000;
constexpr bigtime_t kAutoscrollPeriod = 40000;
// Tested on each axis separately and inclusively, so a second click 4 pixels right and 4 down of
// the first still counts.
constexpr float kDoubleClickSlop = 4;  // pixels the pointer may move between clicks
constexpr float kWheelLines = 3;       // lines scrolled per wheel step

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Read from the message the window is handling now, and 0 when there is none. Input that has to
// wait therefore carries its own copy of the modifiers: by the time it is replayed, the current
// message is a different one.
uint32 BTextView::CurrentModifiers() const {
  BMessage* message = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
  return message != nullptr ? uint32(message->GetInt32("modifiers", 0)) : 0;
}

// ---------------------------------------------------------------------------
// Focus and the caret

bool BTextView::CaretShouldShow() const {
  // The order matters: IsOnScreen() rules out a null window before Window()->IsActive() is
  // reached.
  return fEditable && fAnchor == fCaret && IsOnScreen() && IsFocus() && Window()->IsActive();
}

// The caret blinks while the view has the focus, for CaretBlinkTimeout()
// after the last input; then it stays shown and the view no longer wakes
// up, until the next input.
void BTextView::UpdateBlink() {
  // Brings the ticker into line with the wanted state. fBlinking records whether it runs, so
  // repeated calls change nothing. Starting and stopping both leave fCaretOn true; otherwise a
  // caret stopped in its off phase would stay hidden.
  bool should = CaretShouldShow() && !fBlinkIdle;
  if (should && !fBlinking) {
    fq_text::Ticker::Shared().Start(Window(), this, kMsgBlink, kBlinkPeriod);
    fBlinking = true;
    fCaretOn = true;
    fLastInput = system_time();
  } else if (!should && fBlinking) {
    fq_text::Ticker::Shared().Stop(this, kMsgBlink);
    fBlinking = false;
    fCaretOn = true;
  }
}

void BTextView::RestartBlink() {
  // Any edit or caret move shows the caret at once and starts the blink
  // period again, so the caret never vanishes while the user types.
  bool wasOff = !fCaretOn;
  // fBlinkIdle has to be cleared before UpdateBlink() runs, or a caret that had gone steady would
  // not start blinking again.
  fCaretOn = true;
  fBlinkIdle = false;
  fLastInput = system_time();
  // UpdateBlink() leaves a running ticker alone, so the period is restarted here. A stopped one is
  // started by the call below.
  if (fBlinking) fq_text::Ticker::Shared().Start(Window(), this, kMsgBlink, kBlinkPeriod);
  UpdateBlink();
  if (wasOff) InvalidateCaret();
}

void BTextView::MakeFocus(bool focus) {
  // The base class goes first because UpdateBlink() and the redrawing depend on what IsFocus()
  // answers.
  BView::MakeFocus(focus);
  fBlinkIdle = false;
  UpdateBlink();
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  if (start != end)
    InvalidateRange(start, end);  // the highlight's colour follows the focus
  else
    InvalidateCaret();
}

void BTextView::WindowActivated(bool active) {
  BView::WindowActivated(active);
  // Draw() picks the highlight colour from fActive, so it must be set before the selection is
  // invalidated.
  fActive = active;
  fBlinkIdle = false;
  UpdateBlink();
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  if (start != end)
    InvalidateRange(start, end);
  else
    InvalidateCaret();
}

void BTextView::Pulse() { BView::Pulse(); }

// ---------------------------------------------------------------------------
// Keyboard

void BTextView::KeyDown(const char* bytes, int32 numBytes) {
  // HandleKeyBytes() reads the first byte without a check and relies on this test.
  if (bytes == nullptr || numBytes <= 0) return;
  RestartBlink();
  uint32 modifiers = CurrentModifiers();
  std::string key(bytes, size_t(numBytes));
  // Once anything waits, every later key waits too, even one that needs no layout. Otherwise a
  // letter typed after a waiting Down arrow would go in at the old caret, before the move.
  if (!fWaiting.empty() || (KeyNeedsCaretLine(key, modifiers) && !CaretReady())) {
    Wait(WaitingInput{WaitingInput::Kind::Key, std::move(key), modifiers});
    return;
  }
  HandleKeyBytes(key, modifiers);
}

// The keys that look at the caret's line or its neighbours in the layout:
// moves by character, word and line, and deleting a character or word.
bool BTextView::KeyNeedsCaretLine(const std::string& bytes, uint32 modifiers) const {
  // Several bytes are text, and inserting text does not ask the layout for the caret's neighbours.
  if (bytes.size() != 1) return false;
  bool byWord = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0;
  switch (uint8(bytes[0])) {
    case B_LEFT_ARROW:
    case B_RIGHT_ARROW:
    case B_UP_ARROW:
    case B_DOWN_ARROW:
    case B_PAGE_UP:
    case B_PAGE_DOWN:
      return true;
    case B_HOME:
    case B_END:
      return !byWord;  // Ctrl: to the text's ends
    case B_BACKSPACE:
    case B_DELETE:
      return fAnchor == fCaret;  // a selection is deleted without it
    default:
      return false;
  }
}

// Also called by ReplayWaiting(), so it must not look at fWaiting: a replayed key would go to the
// back of the queue, behind input that came after it.
void BTextView::HandleKeyBytes(const std::string& bytes, uint32 modifiers) {
  uint8 first = uint8(bytes[0]);
  // Control bytes are sorted out before the modifiers are looked at, so that Ctrl with an arrow
  // reaches HandleKey() as a move by word. A space (0x20) is text, and so is a character of
  // several bytes.
  if (bytes.size() == 1 && (first < 0x20 || first == 0x7f)) {
    HandleKey(first, modifiers);
    return;
  }
  if (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) {
    // Ctrl with a letter is a command, never text.
    if (bytes.size() == 1) HandleCommandKey(char(first), modifiers);
    return;
  }
  // The filter may leave nothing; InsertTyped() ignores an empty string.
  InsertTyped(FilterInput(bytes.data(), int32(bytes.size())));
}

bool BTextView::HandleCommandKey(char key, uint32 modifiers) {
  bool shift = (modifiers & B_SHIFT_KEY) != 0;
  switch (key) {
    case 'a':
    case 'A':
      SelectAll();
      SetPrimarySelection();
      return true;
    case 'c':
    case 'C':
      Copy(be_clipboard);
      return true;
    case 'x':
    case 'X':
      Cut(be_clipboard);
      return true;
    case 'v':
    case 'V':
      Paste(be_clipboard);
      return true;
    // Redo is reached by a lower-case z with Shift held or by a capital Z, whichever form the key
    // arrives in.
    case 'z':
      if (shift)
        Redo();
      else
        Undo(be_clipboard);
      return true;
    case 'Z':
      Redo();
      return true;
    default:
      return false;
  }
}

void BTextView::HandleKey(uint8 key, uint32 modifiers) {
  Extend extend = (modifiers & B_SHIFT_KEY) ? Extend::Yes : Extend::No;
  bool byWord = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0;
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  bool vertical =
      key == B_UP_ARROW || key == B_DOWN_ARROW || key == B_PAGE_UP || key == B_PAGE_DOWN;
  // A negative fGoalX means that no column is remembered. Vertical moves in a row share one
  // column, and any other key handled here forgets it.
  if (!vertical) fGoalX = -1;
  if (!fSelectable) extend = Extend::No;

  switch (key) {
    case B_LEFT_ARROW:
      // A plain arrow first collapses a selection to its edge without a further step: with 3 to 8
      // selected, Left goes to 3 and Right to 8. With Shift or Ctrl the move starts from the caret
      // instead.
      if (extend == Extend::No && start != end && !byWord)
        MoveCaret(start, Extend::No);
      else
        MoveCaret(byWord ? fLayout->PreviousWordStart(fCaret) : fLayout->PreviousCursor(fCaret),
                  extend);
      break;
    case B_RIGHT_ARROW:
      if (extend == Extend::No && start != end && !byWord)
        MoveCaret(end, Extend::No);
      else
        MoveCaret(byWord ? fLayout->NextWordEnd(fCaret) : fLayout->NextCursor(fCaret), extend);
      break;
    case B_UP_ARROW:
      MoveVertically(-1, extend);
      break;
    case B_DOWN_ARROW:
      MoveVertically(1, extend);
      break;
    case B_HOME:
      MoveCaret(byWord ? 0 : fLayout->LineStartAt(fCaret), extend);
      break;
    case B_END:
      MoveCaret(byWord ? TextLength() : fLayout->LineEndAt(fCaret), extend);
      break;
    case B_PAGE_UP:
    case B_PAGE_DOWN: {
      // A page is what the view shows, less one line kept for context.
      float lineHeight = std::max(1.0f, fLayout->LineHeightAt(fCaret));
      // With a view 100 high and lines of 18, floor(5.55) - 1 gives 4 lines. A view lower than two
      // lines still moves by one.
      int32 lines = std::max(1, int32(std::floor(Bounds().Height() / lineHeight)) - 1);
      int32 direction = key == B_PAGE_UP ? -1 : 1;
      // The view scrolls by as many lines as the caret moves, so away from the text's ends the
      // caret keeps about the same height in the view.
      ScrollToY(Bounds().top + direction * lines * lineHeight);
      MoveVertically(direction * lines, extend);
      break;
    }
    case B_BACKSPACE:
      HandleBackspace(modifiers);
      break;
    case B_DELETE:
      HandleDelete(modifiers);
      break;
    case B_RETURN:
    case '\r':
      HandleReturn();
      break;
    case B_TAB:
      // A single line (a text control's entry) holds no tabs.
      if (!byWord && !fSingleLine) InsertTyped("\t");
      break;
    default:
      break;  // Escape, Insert, function keys: nothing to edit
  }
}

void BTextView::MoveVertically(int32 lines, Extend extend) {
  float height = 0;
  BPoint caret = fLayout->PointAt(fCaret, &height);
  // In layout coordinates, not view coordinates. From x = 120, Down onto a short line and Down
  // again still aims at 120, not at the place where the short line stopped the caret.
  float x = fGoalX >= 0 ? fGoalX : caret.x;
  // By visual lines, without numbering them: a heavy note is not laid out
  // to its end for an arrow key.
  MoveCaret(fLayout->OffsetByLines(fCaret, lines, x), extend);
  // Stored after MoveCaret(), so that the column holds whatever the move itself does to fGoalX.
  fGoalX = x;
}

void BTextView::InsertTyped(const std::string& text) {
  if (!fEditable || text.empty()) return;
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  if (start != end) fUndo->Break();  // typing over a selection is a step of its own
  Replace(start, end, text, nullptr, EditKind::Typing, kCaretAfterInsertion, Scroll::ToCaret);
}

void BTextView::HandleBackspace(uint32 modifiers) {
  if (!fEditable) return;
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  // Breaks on both sides make removing a selection an undo step of its own, joined neither to the
  // typing before it nor to the edits after it.
  if (start != end) {
    fUndo->Break();
    Replace(start, end, std::string(), nullptr, EditKind::Other, start, Scroll::ToCaret);
    fUndo->Break();
    return;
  }
  if (fCaret == 0) return;
  bool byWord = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0;
  // Offsets count bytes, so fCaret - 1 could fall inside a character; the layout gives the
  // previous place where the caret may stand.
  int32 from = byWord ? fLayout->PreviousWordStart(fCaret) : fLayout->PreviousCursor(fCaret);
  if (byWord) fUndo->Break();
  Replace(from, fCaret, std::string(), nullptr, EditKind::Backspace, from, Scroll::ToCaret);
}

void BTextView::HandleDelete(uint32 modifiers) {
  if (!fEditable) return;
  int32 start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  if (start != end) {
    fUndo->Break();
    Replace(start, end, std::string(), nullptr, EditKind::Other, start, Scroll::ToCaret);
    fUndo->Break();
    return;
  }
  // Nothing follows the caret at the end of the text, just as HandleBackspace() stops at offset 0.
  if (fCaret >= TextLength()) return;
  bool byWord = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0;
  int32 to = byWord ? fLayout->NextWordEnd(fCaret) : fLayout->NextCursor(fCaret);
  if (byWord) fUndo->Break();
  // The text after the caret is pulled in, so the caret keeps its offset. The separate edit kind
  // lets the undo tell this from a backspace.
  Replace(fCaret, to, std::string(), nullptr, EditKind::ForwardDelete, fCaret, Scroll::ToCaret);
}

void BTextView::HandleReturn() {
  // Tested before fEditable, so Enter is reported even from a single-line view that cannot be
  // edited.
  if (fSingleLine) {
    EnterPressed();
    return;
  }
  if (!fEditable) return;
  std::string text = "\n";
  // Copies the spaces and tabs that open the paragraph where the selection starts: after "\t\tfoo"
  // the inserted text is "\n\t\t". Newline and indent go in with one call, as one replacement.
  if (fAutoindent) {
    int32 start = fBuffer->FindBackwardStart('\n', std::min(fAnchor, fCaret));
    for (int32 i = start; i < TextLength() && IsSpaceOrTab(fBuffer->ByteAt(i)); i++)
      text.push_back(fBuffer->ByteAt(i));
  }
  InsertTyped(text);
}

// ---------------------------------------------------------------------------
// Mouse

int32 BTextView::CountClicks(BPoint where, uint32 buttons) {
  bigtime_t now = system_time();
  // Used when no display can tell the user's own setting: 0.4 seconds.
  bigtime_t interval = 400000;
  if (Window() != nullptr && Window()->GetPrivate()->fDisplay != nullptr)
    interval = Window()->GetPrivate()->fDisplay->DoubleClickInterval();
  bool again = fLastClickCount > 0 && now - fLastClickTime <= interval &&
               std::fabs(where.x - fLastClickPoint.x) <= kDoubleClickSlop &&
               std::fabs(where.y - fLastClickPoint.y) <= kDoubleClickSlop;
  // Time and place are compared with the previous click, not the first of the series. The count
  // keeps rising past three; HandleMouseDown() folds it.
  fLastClickCount = again ? fLastClickCount + 1 : 1;
  fLastClickTime = now;
  fLastClickPoint = where;
  return fLastClickCount;
}

void BTextView::MouseDown(BPoint where) {
  BMessage* message = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
  uint32 buttons = B_PRIMARY_MOUSE_BUTTON;
  int32 clicks = 0;
  if (message != nullptr) {
    buttons = uint32(message->GetInt32("buttons", B_PRIMARY_MOUSE_BUTTON));
    clicks = message->GetInt32("clicks", 0);
  }
  uint32 modifiers = CurrentModifiers();
  // Counted before the press may be queued, because the interval has to be measured when the press
  // arrives, not when it is replayed.
  if (clicks <= 0) clicks = CountClicks(where, buttons);
  if (!fWaiting.empty()) {
    WaitingInput click;
    click.kind = WaitingInput::Kind::Click;
    click.where = where;
    click.buttons = buttons;
    click.clicks = clicks;
    click.modifiers = modifiers;
    Wait(std::move(click));
    return;
  }
  HandleMouseDown(where, buttons, clicks, modifiers);
}

void BTextView::HandleMouseDown(BPoint where, uint32 buttons, int32 clicks, uint32 modifiers) {
  if ((fEditable || fSelectable) && !IsFocus()) MakeFocus(true);
  RestartBlink();

  // The middle button alone pastes the PRIMARY selection where it is
  // pressed; every other press places the caret or selects.
  if (buttons == B_TERTIARY_MOUSE_BUTTON) {
    PastePrimary(where);
    return;
  }
  // A view that cannot select still takes the focus if it is editable, but a press neither moves
  // its caret nor starts a drag.
  if (!fSelectable) return;

  fUndo->Break();
  fGoalX = -1;
  int32 offset = OffsetAt(where);
  // One click gives 0 (caret), two give 1 (word), three give 2 (line), and a fourth starts over at
  // 0.
  int32 kind = (clicks - 1) % 3;
  if (kind == 0) {
    fTrackGranularity = Granularity::Character;
    if (modifiers & B_SHIFT_KEY)
      SetSelection(fAnchor, offset);
    else
      SetSelection(offset, offset);
  } else if (kind == 1) {
    fTrackGranularity = Granularity::Word;
    // The word first hit is kept in fTrackStart and fTrackEnd; dragging extends from it and does
    // not shrink the selection below it.
    fLayout->WordAround(offset, &fTrackStart, &fTrackEnd);
    SetSelection(fTrackStart, fTrackEnd);
  } else {
    fTrackGranularity = Granularity::Line;
    // A line here is the text between newlines, not a wrapped line on screen. The + 1 takes in the
    // closing newline, and the minimum keeps the end within the text for a last line without one.
    fTrackStart = fBuffer->FindBackwardStart('\n', offset);
    fTrackEnd = std::min(fBuffer->FindForward('\n', offset) + 1, TextLength());
    SetSelection(fTrackStart, fTrackEnd);
  }
  fTracking = true;
  fTrackPoint = where;
  // Moves and the release keep coming to this view while the button is down, even with the pointer
  // outside it.
  SetMouseEventMask(B_POINTER_EVENTS);
}

void BTextView::ExtendTrackedSelection(BPoint where) {
  int32 offset = OffsetAt(where);
  switch (fTrackGranularity) {
    case Granularity::Character:
      SetSelection(fAnchor, offset);
      break;
    case Granularity::Word: {
      int32 start, end;
      fLayout->WordAround(offset, &start, &end);
      // With the word 10 to 15 first hit, dragging back into the word 3 to 7 selects from 15 to 3:
      // the anchor jumps to the far end, so the first word stays selected. Dragging on into 20 to
      // 25 selects from 10 to 25.
      if (offset < fTrackStart)
        SetSelection(fTrackEnd, start);
      else
        SetSelection(fTrackStart, std::max(end, fTrackEnd));
      break;
    }
    case Granularity::Line: {
      int32 start = fBuffer->FindBackwardStart('\n', offset);
      int32 end = std::min(fBuffer->FindForward('\n', offset) + 1, TextLength());
      if (start < fTrackStart)
        SetSelection(fTrackEnd, start);
      else
        SetSelection(fTrackStart, std::max(end, fTrackEnd));
      break;
    }
  }
}

void BTextView::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) {
  if (!fTracking) {
    BView::MouseMoved(where, transit, dragMessage);
    return;
  }
  BMessage* message = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
  // HasData() keeps a message that says nothing about buttons from being taken for a release.
  if (message != nullptr && message->HasData("buttons") && message->GetInt32("buttons", 0) == 0) {
    // The release happened where we could not see it.
    StopTracking();
    SetPrimarySelection();
    return;
  }
  // Kept for Autoscroll(), whose ticks bring no pointer position.
  fTrackPoint = where;
  ExtendTrackedSelection(where);
  BRect bounds = Bounds();
  // Leaving sideways counts only without wrapping, since wrapped text does not scroll sideways.
  bool outside = where.y < bounds.top || where.y > bounds.bottom ||
                 (!fLayout->Wrap() && (where.x < bounds.left || where.x > bounds.right));
  if (outside && !fAutoscrolling && Window() != nullptr) {
    fq_text::Ticker::Shared().Start(Window(), this, kMsgAutoscroll, kAutoscrollPeriod);
    fAutoscrolling = true;
  } else if (!outside && fAutoscrolling) {
    fq_text::Ticker::Shared().Stop(this, kMsgAutoscroll);
    fAutoscrolling = false;
  }
}

void BTextView::Autoscroll() {
  // A tick posted before the release may still arrive after it.
  if (!fTracking) {
    StopTracking();
    return;
  }
  BRect bounds = Bounds();
  float lineHeight = std::max(1.0f, fLayout->LineHeightAt(fCaret));
  // Faster the farther the pointer is past the edge, up to three lines a tick.
  auto step = [&](float past) {
    // With lines of 16, a pointer 10 past the edge scrolls 8 (the minimum), 40 past scrolls 20,
    // and 200 past scrolls 48 (the maximum).
    float magnitude = std::clamp(std::fabs(past) / 2, lineHeight / 2, lineHeight * 3);
    return past < 0 ? -magnitude : magnitude;
  };
  float dy = 0, dx = 0;
  if (fTrackPoint.y < bounds.top)
    dy = step(fTrackPoint.y - bounds.top);
  else if (fTrackPoint.y > bounds.bottom)
    dy = step(fTrackPoint.y - bounds.bottom);
  if (!fLayout->Wrap()) {
    if (fTrackPoint.x < bounds.left)
      dx = step(fTrackPoint.x - bounds.left);
    else if (fTrackPoint.x > bounds.right)
      dx = step(fTrackPoint.x - bounds.right);
  }
  if (dy != 0) ScrollToY(bounds.top + dy);
  if (dx != 0) {
    // The same limit as in ClampScroll(); with a larger one, the next resize would pull the view
    // back.
    float maxX = std::max(0.0f, fTextRect.left + fLayout->MaxLineWidth() + 2 - bounds.Width());
    float x = std::clamp(std::round(bounds.left + dx), 0.0f, maxX);
    // Bounds() is asked again because ScrollToY() may just have changed the top; the old value
    // would undo that scroll.
    if (x != bounds.left) ScrollTo(BPoint(x, Bounds().top));
  }
  // The pointer stays where it is on screen, so in view coordinates it
  // moves with the scroll.
  BRect now = Bounds();
  // Taken from the real change of the bounds, not from dx and dy, because the scroll is rounded
  // and stops at the text's ends.
  fTrackPoint.x += now.left - bounds.left;
  fTrackPoint.y += now.top - bounds.top;
  ExtendTrackedSelection(fTrackPoint);
}

void BTextView::MouseUp(BPoint where) {
  if (!fTracking) {
    BView::MouseUp(where);
    return;
  }
  ExtendTrackedSelection(where);
  StopTracking();
  // PRIMARY is set once the drag is over, not at each move.
  SetPrimarySelection();
}

void BTextView::StopTracking() {
  fTracking = false;
  if (fAutoscrolling) fq_text::Ticker::Shared().Stop(this, kMsgAutoscroll);
  fAutoscrolling = false;
}

void BTextView::PastePrimary(BPoint where) {
  if (!fEditable || Window() == nullptr) return;
  display::Display* display = Window()->GetPrivate()->fDisplay;
  if (display == nullptr) return;
  std::string text = display->SelectionText(display::Selection::Primary);
  int32 offset = OffsetAt(where);
  // With nothing to paste, the press still places the caret.
  if (text.empty()) {
    SetSelection(offset, offset);
    return;
  }
  std::string clean = FilterInput(text.data(), int32(text.size()));
  fUndo->Break();
  // An empty range at the pointer: unlike typing, this paste does not replace the current
  // selection.
  Replace(offset, offset, clean, nullptr, EditKind::Paste, kCaretAfterInsertion, Scroll::ToCaret);
  fUndo->Break();
}

void BTextView::ScrollByWheel(float deltaX, float deltaY) {
  fFollowCaret = false;  // the user scrolls: the view no longer waits to show the caret
  BRect bounds = Bounds();
  // Measured on the line at the view's top edge, so the step suits the text in sight. With a
  // height of 16, one wheel step scrolls 48.
  float lineHeight =
      std::max(1.0f, fLayout->LineHeightAtY(ToLayout(BPoint(bounds.left, bounds.top)).y));
  if (deltaY != 0) ScrollToY(bounds.top + deltaY * kWheelLines * lineHeight);
  if (deltaX != 0 && !fLayout->Wrap()) {
    float maxX = std::max(0.0f, fTextRect.left + fLayout->MaxLineWidth() + 2 - bounds.Width());
    float x = std::clamp(std::round(bounds.left + deltaX * kWheelLines * lineHeight), 0.0f, maxX);
    if (x != bounds.left) ScrollTo(BPoint(x, Bounds().top));
  }
  if (fTracking) ExtendTrackedSelection(fTrackPoint);
}

// ---------------------------------------------------------------------------
// Messages

bool BTextView::EditCommand(uint32 command) {
  if (!IsEditCommand(command)) return BView::EditCommand(command);
  // A command waits behind earlier keys, so that a Paste after a waiting arrow lands where the
  // arrow leads. It is reported as handled although it runs later, in ReplayWaiting().
  if (!fWaiting.empty()) {
    WaitingInput input;
    input.kind = WaitingInput::Kind::Command;
    input.command = command;
    Wait(std::move(input));
    return true;
  }
  return HandleEditCommand(command);
}

bool BTextView::HandleEditCommand(uint32 command) {
  switch (command) {
    case B_CUT:
      Cut(be_clipboard);
      return true;
    case B_COPY:
      Copy(be_clipboard);
      return true;
    case B_PASTE:
      Paste(be_clipboard);
      return true;
    case B_SELECT_ALL:
      SelectAll();
      SetPrimarySelection();
      return true;
    case B_UNDO:
      Undo(be_clipboard);
      return true;
    case B_REDO:
      Redo();
      return true;
    default:
      return BView::EditCommand(command);
  }
}

void BTextView::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kMsgBlink:
      // Covers a change that did not pass through UpdateBlink(), such as the window being hidden:
      // the tick itself then stops the ticker.
      if (!CaretShouldShow()) {
        UpdateBlink();
        InvalidateCaret();
      } else if (system_time() - fLastInput >= fq_text::CaretBlinkTimeout()) {
        // Long enough without input: shown steadily, no more ticks.
        fBlinkIdle = true;
        // Noted before UpdateBlink(), which sets fCaretOn when it stops the ticker; read
        // afterwards, a hidden caret would not be redrawn.
        bool wasOff = !fCaretOn;
        UpdateBlink();
        fCaretOn = true;
        if (wasOff) InvalidateCaret();
      } else {
        fCaretOn = !fCaretOn;
        InvalidateCaret();
      }
      break;
    case kMsgAutoscroll:
      Autoscroll();
      break;
    case kMsgLayoutSlice:
      LayoutSlice();
      break;
    case B_MOUSE_WHEEL_CHANGED:
      // A missing delta reads as 0, which leaves that direction alone.
      ScrollByWheel(message->GetFloat("be:wheel_delta_x", 0),
                    message->GetFloat("be:wheel_delta_y", 0));
      break;
    default:
      // Sent through EditCommand(), not HandleEditCommand(), so that it keeps its place behind
      // waiting input.
      if (IsEditCommand(message->what))
        EditCommand(message->what);
      else
        BView::MessageReceived(message);
  }
}
