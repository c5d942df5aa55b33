/*
 * Holds the page setup as a paper, an orientation and four margins, and derives the page
 * rectangles from them. One table of papers answers the lookups by enum, by name and by
 * millimetres. Sizes are stored in portrait, and _OrientedPaper() turns them where needed. The
 * setters and FromMessage() go through _MarginsFit(), which keeps a minimum printable area:
 * SetMargins() refuses a bad set, while a change of paper or orientation falls back to default
 * margins.
 */
#include "PageSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Message.h"

namespace {

constexpr float kPointsPerMillimetre = 72.0f / 25.4f;

// Millimetres and points are kept separately because the former are rounded for Letter and Legal:
// Letter is 8.5 inches or exactly 612 points wide, whereas its 216 mm would give about 612.3.
struct PaperEntry {
  PaperSize paper;
  const char* name;
  const char* media;  // PWG 5101.1 self-describing name
  int32 widthMm;      // portrait, as LC_PAPER reports them
  int32 heightMm;
  float width;  // portrait, in points
  float height;
};

// ISO sizes are defined in millimetres, the North American ones in inches.
constexpr PaperEntry kPapers[] = {
    {PaperSize::A4, "A4", "iso_a4_210x297mm", 210, 297, 210 * kPointsPerMillimetre,
     297 * kPointsPerMillimetre},
    {PaperSize::Letter, "Letter", "na_letter_8.5x11in", 216, 279, 8.5f * 72, 11 * 72},
    {PaperSize::Legal, "Legal", "na_legal_8.5x14in", 216, 356, 8.5f * 72, 14 * 72},
    {PaperSize::A5, "A5", "iso_a5_148x210mm", 148, 210, 148 * kPointsPerMillimetre,
     210 * kPointsPerMillimetre},
};

const PaperEntry& Entry(PaperSize paper) {
  for (const PaperEntry& e : kPapers)
    if (e.paper == paper) return e;
  // A value outside the table gets the A4 row, so callers always receive a valid reference.
  return kPapers[0];
}

// The test for finite values turns away NaN and infinity; a margin of 0 is allowed.
bool IsMargin(float value) { return std::isfinite(value) && value >= 0; }

}  // namespace

PageSettings::PageSettings() : fPaper(LocalePaper()) {}

PaperSize PageSettings::LocalePaper() {
#if defined(__GLIBC__) && defined(LC_PAPER_MASK)
  // A locale object of our own, so that the process locale (which the program
  // never sets) stays untouched and other threads are not disturbed.
  locale_t paperLocale = newlocale(LC_PAPER_MASK, "", static_cast<locale_t>(0));
  if (paperLocale == static_cast<locale_t>(0)) return PaperSize::A4;
  // glibc keeps these two items as an unsigned int (millimetres) in the union
  // it hands back as the string pointer: the word is the pointer's first bytes.
  auto word = [paperLocale](nl_item item) {
    // The pointer is not a real string address here and must not be followed; only its bytes are
    // copied.
    const char* value = nl_langinfo_l(item, paperLocale);
    unsigned int millimetres = 0;
    std::memcpy(&millimetres, &value, sizeof(millimetres));
    return static_cast<int32>(millimetres);
  };
  int32 width = word(_NL_PAPER_WIDTH);
  int32 height = word(_NL_PAPER_HEIGHT);
  // Both items are read before the locale they belong to is freed.
  freelocale(paperLocale);
  return PaperFromMillimetres(width, height).value_or(PaperSize::A4);
#else
  return PaperSize::A4;
#endif
}

// Matches exactly and in portrait only: 210 by 297 gives A4, 297 by 210 gives nothing.
std::optional<PaperSize> PageSettings::PaperFromMillimetres(int32 width, int32 height) {
  for (const PaperEntry& e : kPapers)
    if (e.widthMm == width && e.heightMm == height) return e.paper;
  return std::nullopt;
}

const char* PageSettings::PaperName(PaperSize paper) { return Entry(paper).name; }

const char* PageSettings::MediaName(PaperSize paper) { return Entry(paper).media; }

std::optional<PaperSize> PageSettings::PaperFromName(const std::string& name) {
  for (const PaperEntry& e : kPapers)
    if (name == e.name) return e.paper;
  return std::nullopt;
}

BPoint PageSettings::PaperDimensions(PaperSize paper) {
  const PaperEntry& e = Entry(paper);
  return BPoint(e.width, e.height);
}

// Expects the paper already oriented. On portrait Letter, 612 points wide, side margins of 270
// each leave 72 and pass; 271 each leave 70 and fail.
bool PageSettings::_MarginsFit(BPoint paper, float left, float top, float right, float bottom) {
  if (!IsMargin(left) || !IsMargin(top) || !IsMargin(right) || !IsMargin(bottom)) return false;
  return paper.x - left - right >= kMinimumPrintable && paper.y - top - bottom >= kMinimumPrintable;
}

BPoint PageSettings::_OrientedPaper() const {
  BPoint p = PaperDimensions(fPaper);
  if (fOrientation == PageOrientation::Landscape) return BPoint(p.y, p.x);
  return p;
}

// Top and bottom margins of 450 each fit Legal (1008 - 900 = 108) but not Letter, 792 high, so all
// four margins return to 36.
void PageSettings::SetPaper(PaperSize paper) {
  fPaper = paper;
  // Margins chosen for a larger sheet may not fit a smaller one.
  if (!_MarginsFit(_OrientedPaper(), fLeft, fTop, fRight, fBottom))
    fLeft = fTop = fRight = fBottom = kDefaultMargin;
}

// Margins stay with their side and do not turn with the sheet. Top and bottom of 300 each fit
// portrait Letter, but leave only 12 of the 612 points in landscape, so all four are reset.
void PageSettings::SetOrientation(PageOrientation orientation) {
  fOrientation = orientation;
  if (!_MarginsFit(_OrientedPaper(), fLeft, fTop, fRight, fBottom))
    fLeft = fTop = fRight = fBottom = kDefaultMargin;
}

status_t PageSettings::SetMargins(float left, float top, float right, float bottom) {
  if (!_MarginsFit(_OrientedPaper(), left, top, right, bottom)) return B_BAD_VALUE;
  fLeft = left;
  fTop = top;
  fRight = right;
  fBottom = bottom;
  return B_OK;
}

BRect PageSettings::PaperRect() const {
  BPoint p = _OrientedPaper();
  return BRect(0, 0, p.x, p.y);
}

BRect PageSettings::PrintableRect() const {
  BPoint p = _OrientedPaper();
  return BRect(0, 0, p.x - fLeft - fRight, p.y - fTop - fBottom);
}

// Same size as PrintableRect(), shifted by the left and top margins. Portrait Letter with default
// margins gives (36, 36, 576, 756) here and (0, 0, 540, 720) there.
BRect PageSettings::PrintableOnPaper() const {
  BPoint p = _OrientedPaper();
  return BRect(fLeft, fTop, p.x - fRight, p.y - fBottom);
}

void PageSettings::ToMessage(BMessage* message) const {
  // Adding to a name already present would append a second value, so earlier fields are cleared
  // first.
  message->MakeEmpty();
  message->what = PAGE_SETTINGS_WHAT;
  message->AddString("paper", PaperName(fPaper));
  message->AddInt32("orientation", static_cast<int32>(fOrientation));
  message->AddFloat("margin_left", fLeft);
  message->AddFloat("margin_top", fTop);
  message->AddFloat("margin_right", fRight);
  message->AddFloat("margin_bottom", fBottom);
  // For readers of the message only; the paper name decides.
  BRect paper = PaperRect();
  message->AddFloat("paper_width", paper.Width());
  message->AddFloat("paper_height", paper.Height());
}

status_t PageSettings::FromMessage(const BMessage& message) {
  if (message.what != PAGE_SETTINGS_WHAT) return B_BAD_VALUE;
  std::string name;
  int32 orientation = 0;
  float margins[4];
  // The order matches the parameters of SetMargins(), which receives the values by index below.
  const char* names[4] = {"margin_left", "margin_top", "margin_right", "margin_bottom"};
  if (message.FindString("paper", &name) != B_OK) return B_BAD_VALUE;
  if (message.FindInt32("orientation", &orientation) != B_OK) return B_BAD_VALUE;
  for (int i = 0; i < 4; i++)
    if (message.FindFloat(names[i], &margins[i]) != B_OK) return B_BAD_VALUE;
  std::optional<PaperSize> paper = PaperFromName(name);
  if (!paper) return B_BAD_VALUE;
  // Checked as a number before the cast, so that no undeclared orientation gets into the settings.
  if (orientation != static_cast<int32>(PageOrientation::Portrait) &&
      orientation != static_cast<int32>(PageOrientation::Landscape))
    return B_BAD_VALUE;

  // Fills a copy, so a refusal leaves this object alone. Paper and orientation are set directly
  // because their setters could reset margins that are about to be replaced; SetMargins() then
  // tests the message's margins against the new page.
  PageSettings candidate = *this;
  candidate.fPaper = *paper;
  candidate.fOrientation = static_cast<PageOrientation>(orientation);
  if (candidate.SetMargins(margins[0], margins[1], margins[2], margins[3]) != B_OK)
    return B_BAD_VALUE;
  *this = candidate;
  return B_OK;
}
