#include "TextControl.h"

#include <cmath>

#include "ControlLook.h"
#include "TextView.h"

namespace {
constexpr ui_measure kLabelGap{6};     // default space between the label and the entry
constexpr ui_measure kEntryInsetX{3};  // entry border to the text view
constexpr ui_measure kEntryInsetY{2};
constexpr ui_measure kTextInsetY{2};  // inside the text view, above and below the line
}  // namespace

// The entry: a single-line text view that tells its control about edits,
// Enter and the focus.
class BTextControl::Entry : public BTextView {
 public:
  Entry(BTextControl* owner, BRect frame, uint32 flags)
      : BTextView(frame, "_input_", BRect(0, 0, frame.Width(), frame.Height()), B_FOLLOW_ALL_SIDES,
                  flags | B_WILL_DRAW | B_FRAME_EVENTS),
        fOwner(owner) {
    SetSingleLine(true);
    SetWordWrap(false);
  }

  // The entry follows the control's size (its resizing mode); its line
  // follows the entry.
  void FrameResized(float width, float height) override {
    BTextView::FrameResized(width, height);
    fOwner->PlaceTextRect();
  }

  // The window may already have moved its focus on when it tells the old
  // focus view, so the call itself is the news, not IsFocus().
  void MakeFocus(bool focus) override {
    BTextView::MakeFocus(focus);
    if (!focus && fChanged && Window() != nullptr) fOwner->EntryCommitted(false);
    fOwner->EntryFocusChanged();
  }

  bool fChanged = false;
  bool fProgramEdit = false;

 protected:
  void ModificationHook() override {
    BTextView::ModificationHook();
    if (!fProgramEdit) fChanged = true;
  }
  void EnterPressed() override { fOwner->EntryCommitted(true); }

 private:
  BTextControl* fOwner;
};

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text,
                           BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags & ~uint32(B_NAVIGABLE)),
      fEntry(nullptr) {
  fDivider = Label()[0] != '\0' ? std::ceil(StringWidth(Label())) + kLabelGap : 0;
  // The entry is the view that takes the focus, so it is the navigable one.
  fEntry = new Entry(this, EntryFrame(), flags & B_NAVIGABLE);
  AddChild(fEntry);
  fEntry->fProgramEdit = true;
  fEntry->SetText(text != nullptr ? text : "");
  fEntry->fProgramEdit = false;
  LayoutEntry();
}

BTextControl::~BTextControl() = default;  // the entry is a child view

BRect BTextControl::EntryFrame() const {
  BRect b = Bounds();
  return BRect(b.left + fDivider + kEntryInsetX, b.top + kEntryInsetY, b.right - kEntryInsetX,
               b.bottom - kEntryInsetY);
}

// The entry's frame is kept exactly EntryFrame() (even while the control is
// still empty and the width negative), so that following the control's size
// changes by the resizing mode keeps it there.
void BTextControl::LayoutEntry() {
  BRect frame = EntryFrame();
  fEntry->MoveTo(frame.left, frame.top);
  fEntry->ResizeTo(frame.Width(), frame.Height());
  PlaceTextRect();
}

void BTextControl::PlaceTextRect() {
  BRect bounds = fEntry->Bounds();
  float width = std::max(bounds.Width(), 0.0f);
  float height = std::max(bounds.Height(), 0.0f);
  // One line, centred vertically in the entry.
  font_height fh;
  BFont font;
  fEntry->GetFontAndColor(0, &font);
  font.GetHeight(&fh);
  float line = std::ceil(fh.ascent + fh.descent);
  float top = std::max(0.0f, std::floor((height + 1 - line) / 2));
  fEntry->SetTextRect(BRect(1, top, std::max(width - 1, 1.0f), top + line));
}

void BTextControl::AttachedToWindow() {
  BControl::AttachedToWindow();
  LayoutEntry();
}

void BTextControl::GetPreferredSize(float* width, float* height) {
  BFont font;
  fEntry->GetFontAndColor(0, &font);
  font_height fh;
  font.GetHeight(&fh);
  float line = std::ceil(fh.ascent + fh.descent);
  float textWidth = std::ceil(font.StringWidth(Text())) + 2;
  float w = fDivider + 2 * kEntryInsetX + std::max(textWidth, float(kMinimumEntryWidth));
  float h = line + 2 * (kEntryInsetY + kTextInsetY) + 1;
  font_height labelHeight;
  GetFontHeight(&labelHeight);
  h = std::max(h, std::ceil(labelHeight.ascent + labelHeight.descent) + 2);
  if (width) *width = w;
  if (height) *height = h;
}

void BTextControl::Draw(BRect updateRect) {
  using namespace control_look;
  BRect bounds = Bounds();
  if (Label()[0] != '\0') {
    SetHighColor(IsEnabled() ? kText : kTextDisabled);
    DrawString(Label(), BPoint(bounds.left, CenteredBaseline(this, bounds)));
  }
  BRect box(bounds.left + fDivider, bounds.top, bounds.right, bounds.bottom);
  if (!box.IsValid()) return;
  SetHighColor(kFieldBackground);
  FillRect(box);
  bool focused = fEntry->IsFocus();
  SetHighColor(!IsEnabled() ? kBorderDisabled : focused ? kFocus : kBorder);
  StrokeRect(box);
  if (focused) StrokeRect(box.InsetByCopy(1, 1));
}

void BTextControl::MouseDown(BPoint where) {
  // A press on the label (or the entry's border) goes to the entry.
  if (IsEnabled()) fEntry->MakeFocus(true);
}

void BTextControl::MakeFocus(bool focus) { fEntry->MakeFocus(focus); }

void BTextControl::SetLabel(const char* label) {
  BControl::SetLabel(label);
  Invalidate();
}

void BTextControl::SetEnabled(bool enabled) {
  BControl::SetEnabled(enabled);
  fEntry->MakeEditable(enabled);
  fEntry->MakeSelectable(enabled);
  fEntry->SetViewColor(enabled ? control_look::kFieldBackground : control_look::kPanel);
  fEntry->Invalidate();
}

void BTextControl::SetText(const char* text) {
  fEntry->fProgramEdit = true;
  fEntry->SetText(text != nullptr ? text : "");
  fEntry->fProgramEdit = false;
  fEntry->fChanged = false;
}

const char* BTextControl::Text() const { return fEntry->Text(); }

BTextView* BTextControl::TextView() const { return fEntry; }

void BTextControl::SetDivider(float position) {
  fDivider = std::floor(position);
  LayoutEntry();
  Invalidate();
}

void BTextControl::EntryCommitted(bool enterPressed) {
  fEntry->fChanged = false;
  Invoke();
}

void BTextControl::EntryFocusChanged() { Invalidate(); }
