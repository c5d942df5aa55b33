// BTextView: geometry, scrolling, invalidation and drawing.
//
// View coordinates put the text rectangle's left-top corner at the layout's
// origin; the view's bounds (its scroll position) decide what is visible.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "Message.h"
#include "TextBuffer.h"
#include "TextLayout.h"
#include "TextView.h"
#include "Window.h"
#include "WindowPrivate.h"

namespace {

// Selection highlight in the focused view of the active window, and
// elsewhere (dimmer, so the user sees where typing goes).
constexpr rgb_color kActiveHighlight = {160, 200, 246, 255};
constexpr rgb_color kInactiveHighlight = {212, 212, 212, 255};

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

int32 BTextView::CountLines() const { return fLayout->CountLines(); }

int32 BTextView::CurrentLine() const { return fLayout->LineAt(fCaret); }

void BTextView::GoToLine(int32 lineIndex) {
  int32 offset = OffsetAt(lineIndex);
  Select(offset, offset);
  ScrollToOffset(offset);
}

int32 BTextView::LineAt(int32 offset) const { return fLayout->LineAt(offset); }

int32 BTextView::LineAt(BPoint point) const {
  int32 line = fLayout->LineAtY(ToLayout(point).y);
  return std::min(line, fLayout->CountLines() - 1);
}

BPoint BTextView::PointAt(int32 offset, float* height) const {
  float lineHeight = 0;
  BPoint point = fLayout->PointAt(offset, &lineHeight) + TextOrigin();
  if (height != nullptr) *height = lineHeight;
  return point;
}

int32 BTextView::OffsetAt(BPoint point) const { return fLayout->OffsetAt(ToLayout(point)); }

int32 BTextView::OffsetAt(int32 line) const {
  if (line < 0) return 0;
  if (line >= fLayout->CountLines()) return TextLength();
  return fLayout->LineStart(line);
}

float BTextView::LineWidth(int32 line) const {
  if (line < 0 || line >= fLayout->CountLines()) return 0;
  return fLayout->LineWidth(line);
}

float BTextView::LineHeight(int32 line) const {
  line = std::clamp(line, 0, fLayout->CountLines() - 1);
  return fLayout->LineHeight(line);
}

float BTextView::TextHeight(int32 startLine, int32 endLine) const {
  return fLayout->TextHeight(startLine, endLine);
}

void BTextView::SetTextRect(BRect rect) {
  if (rect == fTextRect) return;
  fTextRect = rect;
  UpdateLayoutWidth();
  Invalidate();
  ClampScroll();
}

void BTextView::UpdateLayoutWidth() { fLayout->SetWidth(std::max(0.0f, fTextRect.Width())); }

void BTextView::GetPreferredSize(float* width, float* height) {
  float w = fLayout->Wrap() ? fTextRect.Width() : fLayout->MaxLineWidth();
  if (width != nullptr) *width = std::max(0.0f, fTextRect.left + w);
  if (height != nullptr) *height = std::max(0.0f, ContentBottom());
}

void BTextView::FrameResized(float newWidth, float newHeight) {
  BView::FrameResized(newWidth, newHeight);
  ClampScroll();
}

// ---------------------------------------------------------------------------
// Scrolling

float BTextView::ContentBottom() const { return fTextRect.top + fLayout->Height(); }

void BTextView::ClampScroll() {
  BRect bounds = Bounds();
  if (bounds.top <= 0 && bounds.left <= 0) return;
  float maxY = std::max(0.0f, ContentBottom() - bounds.Height());
  float maxX = fLayout->Wrap()
                   ? 0.0f
                   : std::max(0.0f, fTextRect.left + fLayout->MaxLineWidth() + 2 - bounds.Width());
  float y = std::clamp(bounds.top, 0.0f, maxY);
  float x = std::clamp(bounds.left, 0.0f, maxX);
  if (x != bounds.left || y != bounds.top) ScrollTo(BPoint(x, y));
}

void BTextView::ScrollToY(float y) {
  BRect bounds = Bounds();
  float maxY = std::max(0.0f, ContentBottom() - bounds.Height());
  y = std::clamp(std::round(y), 0.0f, maxY);
  if (y != bounds.top) ScrollTo(BPoint(bounds.left, y));
}

BRect BTextView::CaretRect(int32 offset) const {
  float height = 0;
  BPoint point = PointAt(offset, &height);
  float x = std::floor(point.x);
  return BRect(x - 1, point.y, x + 2, point.y + height);
}

void BTextView::ScrollToOffset(int32 offset) {
  offset = std::clamp(offset, 0, TextLength());
  if (offset == fCaret) {
    fFollowCaret = false;
    if (Window() != nullptr && !fLayout->ReadyAt(offset, Bounds().Height())) {
      fFollowCaret = true;
      RequestSlice();
      return;
    }
  }
  BRect caret = CaretRect(offset);
  BRect bounds = Bounds();
  float x = bounds.left, y = bounds.top;
  if (caret.top - fTextRect.top <= 0)
    y = 0;  // the first line: show the margin above it too
  else if (caret.top < bounds.top)
    y = caret.top;
  else if (caret.bottom > bounds.bottom)
    y = caret.bottom - bounds.Height();
  if (!fLayout->Wrap()) {
    // Jump by a third of the width, so that typing along a long line does
    // not scroll on every key.
    float third = std::floor(bounds.Width() / 3);
    if (caret.left < bounds.left)
      x = caret.left - third;
    else if (caret.right > bounds.right)
      x = caret.right - bounds.Width() + third;
    if (caret.left - fTextRect.left <= third) x = 0;
  } else {
    x = 0;
  }
  x = std::max(0.0f, std::round(x));
  y = std::max(0.0f, std::round(y));
  if (x != bounds.left || y != bounds.top) ScrollTo(BPoint(x, y));
}

void BTextView::ScrollToSelection() { ScrollToOffset(fCaret); }

// ---------------------------------------------------------------------------
// Layout in slices

int64 BTextView::LaidOutBytes() const { return fLayout->LaidOutBytes(); }

bool BTextView::CaretReady() { return fLayout->ReadyAt(fCaret, Bounds().Height()); }

void BTextView::RequestSlice() {
  if (fSlicePosted || Window() == nullptr) return;
  BMessage message(kMsgLayoutSlice);
  if (Window()->PostMessage(&message, this) == B_OK) fSlicePosted = true;
}

void BTextView::LayoutSlice() {
  fSlicePosted = false;
  if (fFollowCaret || !fWaiting.empty()) {
    if (!fLayout->LayOutToward(fCaret, Bounds().Height())) {
      RequestSlice();
    } else {
      if (fFollowCaret) {
        ScrollToOffset(fCaret);
        Invalidate();
      }
      ReplayWaiting();
    }
  }
  if (fDrawWanted) {
    // The next drawing lays out its next share.
    fDrawWanted = false;
    Invalidate();
  }
}

void BTextView::Wait(WaitingInput input) {
  fWaiting.push_back(std::move(input));
  RequestSlice();
}

void BTextView::ReplayWaiting() {
  while (!fWaiting.empty()) {
    const WaitingInput& next = fWaiting.front();
    if (next.kind == WaitingInput::Kind::Key && KeyNeedsCaretLine(next.bytes, next.modifiers) &&
        !CaretReady()) {
      RequestSlice();
      return;
    }
    WaitingInput input = std::move(fWaiting.front());
    fWaiting.pop_front();
    switch (input.kind) {
      case WaitingInput::Kind::Key:
        HandleKeyBytes(input.bytes, input.modifiers);
        break;
      case WaitingInput::Kind::Click:
        HandleMouseDown(input.where, input.buttons, input.clicks, input.modifiers);
        break;
      case WaitingInput::Kind::Command:
        HandleEditCommand(input.command);
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Invalidation

bool BTextView::IsOnScreen() const { return Window() != nullptr && !Window()->IsHidden(); }

void BTextView::InvalidateParagraphs(int32 firstParagraph, bool toBottom) {
  if (!IsOnScreen()) return;
  BRect bounds = Bounds();
  float top = 0, bottom = 0;
  fLayout->ParagraphExtent(firstParagraph, &top, &bottom);
  top += fTextRect.top;
  bottom += fTextRect.top;
  if (toBottom) bottom = std::max(bounds.bottom, bottom);
  if (top > bounds.bottom || bottom < bounds.top) return;
  Invalidate(
      BRect(bounds.left, std::max(top, bounds.top), bounds.right, std::min(bottom, bounds.bottom)));
}

void BTextView::InvalidateRange(int32 from, int32 to) {
  if (!IsOnScreen()) return;
  if (from > to) std::swap(from, to);
  BRect bounds = Bounds();
  // An end in a long paragraph not laid out that far is not looked for: it
  // lies past what the view has drawn, so the view's edge stands for it.
  float height = 0;
  float top = fLayout->Covers(from) ? PointAt(from).y : bounds.top;
  float bottom = bounds.bottom;
  if (fLayout->Covers(to)) {
    BPoint end = PointAt(to, &height);
    bottom = end.y + height;
  }
  if (top > bounds.bottom || bottom < bounds.top) return;
  Invalidate(
      BRect(bounds.left, std::max(top, bounds.top), bounds.right, std::min(bottom, bounds.bottom)));
}

void BTextView::InvalidateCaret() {
  if (!IsOnScreen()) return;
  // Below what the view shows: nothing to redraw (and nothing to lay out).
  if (fCaret > fLayout->OffsetAt(ToLayout(BPoint(Bounds().right + 1e6f, Bounds().bottom)))) return;
  BRect caret = CaretRect(fCaret);
  Invalidate(caret & Bounds());
}

void BTextView::InvalidateSelection(int32 oldStart, int32 oldEnd, int32 newStart, int32 newEnd) {
  if (!IsOnScreen()) return;
  bool hadRange = oldStart != oldEnd, hasRange = newStart != newEnd;
  if (hadRange && hasRange) {
    // Only the edges that moved change colour.
    if (oldStart != newStart)
      InvalidateRange(std::min(oldStart, newStart), std::max(oldStart, newStart));
    if (oldEnd != newEnd) InvalidateRange(std::min(oldEnd, newEnd), std::max(oldEnd, newEnd));
  } else if (hadRange) {
    InvalidateRange(oldStart, oldEnd);
  } else if (hasRange) {
    InvalidateRange(newStart, newEnd);
  }
  if (!hasRange) InvalidateCaret();
}

// ---------------------------------------------------------------------------
// Drawing

void BTextView::Draw(BRect updateRect) {
  cairo_t* cr = CairoContext();
  if (cr == nullptr) return;
  // A view in a window that is not on screen is being printed: the text
  // alone, without the editing marks.
  bool live = IsOnScreen();
  int32 selStart = std::min(fAnchor, fCaret), selEnd = std::max(fAnchor, fCaret);
  if (!live) selStart = selEnd = 0;
  bool focused = live && IsFocus() && fActive;

  cairo_save(cr);
  cairo_translate(cr, fTextRect.left, fTextRect.top);
  BRect area = updateRect.OffsetByCopy(-fTextRect.left, -fTextRect.top);
  // On screen a drawing lays out at most a slice of a long paragraph; the
  // rest of the area is drawn after the next slice.
  bool complete =
      fLayout->Draw(cr, area, selStart, selEnd, focused ? kActiveHighlight : kInactiveHighlight,
                    live ? TextLayout::kSliceBytes : -1);
  if (!complete) {
    fDrawWanted = true;
    RequestSlice();
  }
  // A caret below the drawn area is not looked for: in a note of one huge
  // paragraph that would lay out all the text down to it.
  bool caretDrawn = live && complete && fAnchor == fCaret && (focused || CaretShouldShow()) &&
                    fCaret <= fLayout->OffsetAt(BPoint(1e6f, area.bottom));
  if (focused && fAnchor == fCaret && caretDrawn) {
    // The input method puts its pre-edit and candidates at the caret.
    float height = 0;
    BPoint point = fLayout->PointAt(fCaret, &height);
    BRect spot(std::floor(point.x + fTextRect.left), point.y + fTextRect.top,
               std::floor(point.x + fTextRect.left), point.y + fTextRect.top + height);
    Window()->GetPrivate()->SetInputSpot(ConvertToWindow(spot));
  }
  if (caretDrawn && fCaretOn && CaretShouldShow()) {
    float height = 0;
    BPoint point = fLayout->PointAt(fCaret, &height);
    rgb_color color = InsertStyleAt(fCaret).color;
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
    // One device pixel wide, on the pixel grid, so it never blurs.
    double x = std::floor(point.x + fTextRect.left) - fTextRect.left;
    cairo_rectangle(cr, x, point.y, 1, height);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}
