// NoteView: the editable text inside a note window. It takes the note's
// font, text colour and background from the record it is built from, edits
// like any text view, and turns a press of the secondary button alone into
// the note's context menu, whose commands go to the application with the
// note's window under "Child". Its text keeps kTextMargin from every edge of
// the view. Runs on the note window's thread.
#pragma once

#include "TextView.h"
#include "notes/F2Qstruct.h"

class NoteView : public BTextView {
 public:
  NoteView(BRect frame, const char* name, F2Qstruct* record);
  ~NoteView() override;

  void MouseDown(BPoint where) override;

  // Room between the text and the note's edges, on every side, so that the
  // text never touches the window's border.
  // (4 pixels on a 96-dpi screen, scaled like the toolkit's own measures.)
  static constexpr ui_measure kTextMargin{4};
  // The text rectangle of a view with these bounds: inset by the margin.
  static BRect TextRectFor(BRect bounds);
};
