// PageSettings: the page setup of a print job — paper size, orientation and
// margins, all lengths in PostScript points (1/72 inch). It is a plain value:
// the print job owns one, the page-setup dialog edits a copy. It travels
// between jobs as a BMessage of named fields (what = PAGE_SETTINGS_WHAT), which
// flattens to bytes; FromMessage refuses a message that does not describe a
// usable page and leaves the settings unchanged. Safe to use on any thread.
#pragma once

#include <optional>
#include <string>

#include "Rect.h"
#include "SupportDefs.h"

class BMessage;

enum class PaperSize : int32 { A4 = 0, Letter = 1, Legal = 2, A5 = 3 };
enum class PageOrientation : int32 { Portrait = 0, Landscape = 1 };

constexpr uint32 PAGE_SETTINGS_WHAT = FourCC("PSET");

class PageSettings {
 public:
  static constexpr int32 kPaperCount = 4;
  static constexpr float kDefaultMargin = 36;     // half an inch
  static constexpr float kMinimumPrintable = 72;  // what margins must leave, each way

  // Locale's paper (portrait, default margins).
  PageSettings();

  // The paper that LC_PAPER of the environment suggests, A4 when the locale
  // names none or a size we don't offer.
  static PaperSize LocalePaper();
  // Paper of the given dimensions in millimetres (portrait), if we offer it.
  static std::optional<PaperSize> PaperFromMillimetres(int32 width, int32 height);
  static const char* PaperName(PaperSize paper);
  // The paper's PWG 5101.1 media name ("iso_a4_210x297mm"), as IPP printers take it.
  static const char* MediaName(PaperSize paper);
  static std::optional<PaperSize> PaperFromName(const std::string& name);
  // Portrait width (x) and height (y) in points.
  static BPoint PaperDimensions(PaperSize paper);

  PaperSize Paper() const { return fPaper; }
  void SetPaper(PaperSize paper);
  PageOrientation Orientation() const { return fOrientation; }
  void SetOrientation(PageOrientation orientation);

  float LeftMargin() const { return fLeft; }
  float TopMargin() const { return fTop; }
  float RightMargin() const { return fRight; }
  float BottomMargin() const { return fBottom; }
  // B_BAD_VALUE (settings unchanged) when a margin is negative or not a number,
  // or the margins leave less than kMinimumPrintable of the paper either way.
  status_t SetMargins(float left, float top, float right, float bottom);

  // The paper as oriented: (0, 0, width, height).
  BRect PaperRect() const;
  // The paper less the margins, with its left/top at 0: (0, 0, w, h).
  BRect PrintableRect() const;
  // The same area placed on the paper: (left, top, width - right, height - bottom).
  BRect PrintableOnPaper() const;

  void ToMessage(BMessage* message) const;
  // B_BAD_VALUE when the message is not page settings or describes no usable
  // page; the settings stay as they were then.
  status_t FromMessage(const BMessage& message);

  bool operator==(const PageSettings& other) const = default;

 private:
  static bool _MarginsFit(BPoint paper, float left, float top, float right, float bottom);
  BPoint _OrientedPaper() const;

  PaperSize fPaper;
  PageOrientation fOrientation = PageOrientation::Portrait;
  float fLeft = kDefaultMargin;
  float fTop = kDefaultMargin;
  float fRight = kDefaultMargin;
  float fBottom = kDefaultMargin;
};
