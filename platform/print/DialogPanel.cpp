/*
 * Paints the fixed texts of a dialog: bold captions at given points, then notes and the notice
 * wrapped into their frames. Measuring and drawing share the same fonts and the same _Wrap, so a
 * dialog can size its layout from CaptionWidth and CountWrappedLines before anything is drawn.
 * Notes and notice are measured in the view's own font, which Draw must therefore restore after
 * the captions.
 */
#include "DialogPanel.h"

#include <cmath>

#include "ControlLook.h"
#include "Font.h"

namespace {
constexpr rgb_color kNoticeColor = {150, 20, 20, 255};
}  // namespace

DialogPanel::DialogPanel(BRect frame)
    : BView(frame, "print_dialog_panel", B_FOLLOW_ALL_SIDES,
            B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE) {
  SetViewColor(control_look::kPanel);
  SetLowColor(control_look::kPanel);
}

DialogPanel::~DialogPanel() = default;

float DialogPanel::LineHeight() const {
  font_height fh;
  GetFontHeight(&fh);
  return std::ceil(fh.ascent + fh.descent + fh.leading);
}

// Builds the same font as Draw, the bold face at the panel's size; the two must stay alike for
// CaptionFrames to be right.
float DialogPanel::CaptionWidth(const std::string& text) const {
  BFont plain;
  GetFont(&plain);
  BFont bold(*be_bold_font);
  bold.SetSize(plain.Size());
  return bold.StringWidth(text.c_str());
}

std::vector<BRect> DialogPanel::CaptionFrames() const {
  std::vector<BRect> frames;
  float line = LineHeight();
  for (const Caption& c : fCaptions)
    frames.push_back(BRect(c.where.x, c.where.y, c.where.x + std::ceil(CaptionWidth(c.text)),
                           c.where.y + line - 1));
  for (const Note& n : fNotes) frames.push_back(n.frame);
  // The notice frame comes last and is included even while the notice is empty.
  frames.push_back(fNoticeFrame);
  return frames;
}

void DialogPanel::AddCaption(const std::string& text, BPoint where) {
  fCaptions.push_back({text, where});
  Invalidate();
}

void DialogPanel::AddNote(const std::string& text, BRect frame) {
  fNotes.push_back({text, frame});
  Invalidate(frame);
}

void DialogPanel::SetNotice(const std::string& text) {
  // An unchanged text causes no redraw, so callers may set the notice repeatedly.
  if (text == fNotice) return;
  fNotice = text;
  Invalidate(fNoticeFrame);
}

// Word by word; a word wider than the line gets a line of its own.
std::vector<std::string> DialogPanel::_Wrap(const std::string& text, float width) const {
  std::vector<std::string> lines;
  std::string current;
  size_t at = 0;
  // The <= gives an empty text one pass, which adds no line, so it counts as zero lines.
  while (at <= text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    std::string candidate = current.empty() ? word : current + " " + word;
    // If 10 characters fit, "print server down" becomes three lines, as "print server" and "server
    // down" are both too wide. An empty current never breaks, which lets an overlong word through
    // whole.
    if (!current.empty() && StringWidth(candidate.c_str()) > width) {
      lines.push_back(current);
      current = word;
    } else {
      current = candidate;
    }
    at = end + 1;
  }
  // The loop stores a line only when the next word overflows it, so the last one is still pending.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

int32 DialogPanel::CountWrappedLines(const std::string& text, float width) const {
  return int32(_Wrap(text, width).size());
}

void DialogPanel::_DrawWrapped(const std::string& text, BRect frame) {
  font_height fh;
  GetFontHeight(&fh);
  float line = std::ceil(fh.ascent + fh.descent + fh.leading);
  // DrawString takes a baseline, so the first line starts one ascent below the top. Lines are not
  // clipped to the frame's height here; the caller must make it tall enough.
  float y = frame.top + std::ceil(fh.ascent);
  SetHighColor(kNoticeColor);
  for (const std::string& l : _Wrap(text, frame.Width())) {
    DrawString(l.c_str(), BPoint(frame.left, y));
    y += line;
  }
}

void DialogPanel::Draw(BRect updateRect) {
  SetLowColor(ViewColor());
  if (!fCaptions.empty()) {
    BFont plain;
    GetFont(&plain);
    BFont bold(*be_bold_font);
    bold.SetSize(plain.Size());
    SetFont(&bold);
    font_height fh;
    GetFontHeight(&fh);
    SetHighColor(control_look::kText);
    for (const Caption& c : fCaptions)
      DrawString(c.text.c_str(), BPoint(c.where.x, c.where.y + std::ceil(fh.ascent)));
    // _DrawWrapped measures and draws in the current font, so notes would turn bold and wrap
    // differently without this.
    SetFont(&plain);
  }
  for (const Note& n : fNotes) _DrawWrapped(n.text, n.frame);
  if (!fNotice.empty()) _DrawWrapped(fNotice, fNoticeFrame);
}
