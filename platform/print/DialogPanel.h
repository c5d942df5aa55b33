// DialogPanel: the background view of the print dialogs. Besides filling the
// window with the panel colour it draws the dialogs' fixed texts: bold
// captions placed by the dialog, and one notice line (a problem the user must
// know about, in dark red) that the dialog sets and clears. Lives on its
// window's thread like every view.
#pragma once

#include <string>
#include <vector>

#include "View.h"

class DialogPanel : public BView {
 public:
  explicit DialogPanel(BRect frame);
  ~DialogPanel() override;

  void Draw(BRect updateRect) override;

  // A caption with its text's top-left corner at `where`.
  void AddCaption(const std::string& text, BPoint where);
  // A fixed note in dark red, wrapped inside `frame`.
  void AddNote(const std::string& text, BRect frame);
  // The notice: a note the dialog changes (empty text hides it).
  void SetNoticeFrame(BRect frame) { fNoticeFrame = frame; }
  void SetNotice(const std::string& text);
  const std::string& Notice() const { return fNotice; }

  // Width of a caption's text (captions are bold).
  float CaptionWidth(const std::string& text) const;
  // Height of one line of text in the panel's font.
  float LineHeight() const;
  // How many lines `text` takes when wrapped at `width`.
  int32 CountWrappedLines(const std::string& text, float width) const;
  // Where the captions' texts lie, measured with their font, and the frames of
  // the notes and of the notice (for checks that nothing is cut).
  std::vector<BRect> CaptionFrames() const;

 private:
  struct Caption {
    std::string text;
    BPoint where;
  };
  struct Note {
    std::string text;
    BRect frame;
  };
  std::vector<std::string> _Wrap(const std::string& text, float width) const;
  void _DrawWrapped(const std::string& text, BRect frame);

  std::vector<Caption> fCaptions;
  std::vector<Note> fNotes;
  std::string fNotice;
  BRect fNoticeFrame;
};
