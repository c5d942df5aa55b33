// BTextControl: a labelled one-line text field. The label is drawn at the left;
// from the divider on lies the entry, a single-line BTextView (TextView()) that
// edits with the same keys as any text view. The control sends its message
// when the user commits an edit: on Enter, and when the focus leaves the entry
// after the text was changed by typing. Text set by the program (SetText)
// counts as no change.
//
// The entry, not the control, is the navigable view: B_NAVIGABLE given to the
// control passes to the entry, so Tab stops in it once; MakeFocus on the
// control focuses the entry. The default divider leaves the
// label its own width plus a small gap. Call it with its window locked.
#pragma once

#include "Control.h"

class BTextView;

class BTextControl : public BControl {
 public:
  BTextControl(BRect frame, const char* name, const char* label, const char* text,
               BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  ~BTextControl() override;

  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MakeFocus(bool focus = true) override;
  void GetPreferredSize(float* width, float* height) override;
  void SetLabel(const char* label) override;
  void SetEnabled(bool enabled) override;

  void SetText(const char* text);
  const char* Text() const;
  BTextView* TextView() const;

  // Where the entry begins, in the control's coordinates.
  void SetDivider(float position);
  float Divider() const { return fDivider; }

  // Minimum width of the entry in the preferred size.
  static constexpr ui_measure kMinimumEntryWidth{60};

 private:
  class Entry;
  friend class Entry;
  void LayoutEntry();
  void PlaceTextRect();
  void EntryCommitted(bool enterPressed);
  void EntryFocusChanged();
  BRect EntryFrame() const;

  Entry* fEntry;
  float fDivider;
};
