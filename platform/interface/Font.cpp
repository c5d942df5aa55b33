#include "Font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "FontPrivate.h"

static_assert(std::endian::native == std::endian::little,
              "the font block is stored raw and little-endian");

namespace {

constexpr char kDefaultFamily[] = "DejaVu Sans";
constexpr float kDefaultSize = 12.0f;
constexpr uint8 kBlockVersion = 1;
constexpr uint16 kStyleFaces = B_BOLD_FACE | B_ITALIC_FACE | B_REGULAR_FACE;

std::string Lowered(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = char(std::tolower(uint8(c)));
  return out;
}

// One font map and context for the whole process. A map per window thread
// cost about a third of a megabyte per note (each map loads its own fonts,
// maps the font files again, builds its own shaping plans and family list),
// which a thousand notes cannot afford. pango objects are not thread-safe, so
// every use of these, and of any layout made from the context, holds the
// process's pango lock (fq_font::PangoLock).
//
// Never destroyed: window threads may still measure or draw while the
// process exits.
struct SharedFonts {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  std::unordered_map<std::string, bool> families;  // lowered name: installed

  PangoContext* Context() {
    if (context == nullptr) {
      map = pango_cairo_font_map_new();
      context = pango_font_map_create_context(map);
      // Metrics must not depend on the user's locale.
      pango_context_set_language(context, pango_language_from_string("en"));
      // Unhinted metrics and unrounded positions: the screen buffer and a
      // PDF page break lines at the same places.
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
      pango_cairo_context_set_font_options(context, options);
      cairo_font_options_destroy(options);
      pango_context_set_round_glyph_positions(context, FALSE);
    }
    return context;
  }

  PangoLayout* Layout() {
    if (layout == nullptr) layout = pango_layout_new(Context());
    return layout;
  }

  // One family looked up by itself (fontconfig lists only the fonts of that
  // family); listing every installed family took about 15 ms with 2,000 of
  // them. The answers are kept: every layout asks again.
  bool HasFamily(const std::string& family) {
    std::string key = Lowered(family);
    auto known = families.find(key);
    if (known != families.end()) return known->second;
    // The generic names pango offers beside the installed families.
    bool installed = key == "sans" || key == "serif" || key == "monospace" || key == "system-ui";
    if (!installed) {
      // pango reads fontconfig's configuration on a thread of its own; its
      // configuration is asked for, which waits for that reading, rather
      // than reading it a second time here.
      Context();
      FcConfig* config = pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(map));
      FcPattern* pattern = FcPatternCreate();
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
      FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
      FcFontSet* fonts = FcFontList(config, pattern, objects);
      installed = fonts != nullptr && fonts->nfont > 0;
      if (fonts != nullptr) FcFontSetDestroy(fonts);
      FcObjectSetDestroy(objects);
      FcPatternDestroy(pattern);
    }
    // Bounded: a note file may name any family, but the cache keeps at most
    // a few thousand answers.
    if (families.size() >= 4096) families.clear();
    families.emplace(key, installed);
    return installed;
  }
};

std::recursive_mutex& PangoMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

SharedFonts& Fonts() {
  static SharedFonts* fonts = new SharedFonts;
  return *fonts;
}

uint16 WeightFromStyle(const std::string& normalized) {
  struct Name {
    const char* word;
    uint16 weight;
  };
  // Longer names first, so that "extrabold" is not taken for "bold".
  static const Name kNames[] = {
      {"extralight", 200}, {"ultralight", 200}, {"semibold", 600}, {"demibold", 600},
      {"extrabold", 800},  {"ultrabold", 800},  {"hairline", 100}, {"thin", 100},
      {"light", 300},      {"medium", 500},     {"bold", 700},     {"black", 900},
      {"heavy", 900},
  };
  for (const Name& name : kNames)
    if (normalized.find(name.word) != std::string::npos) return name.weight;
  return 400;
}

const char* WeightName(uint16 weight) {
  int bucket = (std::clamp<int>(weight, 100, 900) + 50) / 100;
  static const char* const kNames[] = {"",       "Thin",     "ExtraLight", "Light",     "",
                                       "Medium", "SemiBold", "Bold",       "ExtraBold", "Black"};
  return kNames[std::clamp(bucket, 1, 9)];
}

// Copies at most 31 bytes of `family`, cut at a character boundary, and pads
// with zeros so that equal fonts are equal blocks.
void StoreFamily(char (&field)[32], const char* family) {
  std::memset(field, 0, sizeof(field));
  size_t length = std::strlen(family);
  if (length > sizeof(field) - 1) {
    length = sizeof(field) - 1;
    while (length > 0 && (uint8(family[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(field, family, length);
}

}  // namespace

BFont::BFont()
    : fWeight(400),
      fSlant(0),
      fVersion(kBlockVersion),
      fSize(kDefaultSize),
      fFace(B_REGULAR_FACE),
      fReserved(0),
      fShear(90.0f) {
  StoreFamily(fFamily, kDefaultFamily);
}

status_t BFont::SetFamilyAndStyle(const char* family, const char* style) {
  if (family != nullptr) StoreFamily(fFamily, family);
  if (style != nullptr) {
    std::string normalized;
    for (const char* c = style; *c != '\0'; ++c) {
      if (*c == ' ' || *c == '-' || *c == '_') continue;
      normalized.push_back(char(std::tolower(uint8(*c))));
    }
    fWeight = WeightFromStyle(normalized);
    fSlant = normalized.find("italic") != std::string::npos    ? 1
             : normalized.find("oblique") != std::string::npos ? 2
                                                               : 0;
    uint16 face = fFace & ~kStyleFaces;
    if (fWeight >= 600) face |= B_BOLD_FACE;
    if (fSlant != 0) face |= B_ITALIC_FACE;
    if ((face & kStyleFaces) == 0) face |= B_REGULAR_FACE;
    fFace = face;
  }
  return B_OK;
}

std::string BFont::Family() const {
  return std::string(fFamily, strnlen(fFamily, sizeof(fFamily)));
}

void BFont::GetFamilyAndStyle(std::string* family, std::string* style) const {
  if (family != nullptr) *family = Family();
  if (style == nullptr) return;
  std::string name = WeightName(fWeight);
  const char* slant = fSlant == 1 ? "Italic" : fSlant == 2 ? "Oblique" : "";
  if (slant[0] != '\0') name += name.empty() ? slant : std::string(" ") + slant;
  *style = name.empty() ? "Regular" : name;
}

float BFont::UsableSize() const {
  if (!std::isfinite(fSize)) return kDefaultSize;
  return std::clamp(fSize, kMinUsableFontSize, kMaxUsableFontSize);
}

void BFont::SetFace(uint16 face) {
  if ((face & kStyleFaces) == 0 || (face & B_REGULAR_FACE) != 0) {
    // Regular alone, or nothing: the upright book weight.
    if ((face & (B_BOLD_FACE | B_ITALIC_FACE)) == 0) {
      fWeight = 400;
      fSlant = 0;
      fFace = uint16((face & ~kStyleFaces) | B_REGULAR_FACE);
      return;
    }
    face &= ~B_REGULAR_FACE;
  }
  // A weight that is bold already (semibold to black) stays what it is.
  if (face & B_BOLD_FACE)
    fWeight = fWeight >= 600 ? fWeight : 700;
  else if (fWeight >= 600)
    fWeight = 400;
  if (face & B_ITALIC_FACE)
    fSlant = fSlant != 0 ? fSlant : 1;
  else
    fSlant = 0;
  fFace = face;
}

void prepare_fonts() { fq_font::SharedContext(); }

namespace fq_font {

PangoLock::PangoLock() { PangoMutex().lock(); }

PangoLock::~PangoLock() { PangoMutex().unlock(); }

_PangoContext* SharedContext() {
  PangoLock lock;
  return Fonts().Context();
}

bool FamilyInstalled(const std::string& family) {
  PangoLock lock;
  return Fonts().HasFamily(family);
}

const char* DefaultFamily() { return kDefaultFamily; }

_PangoFontDescription* Describe(const BFont& font, float scale) {
  PangoFontDescription* description = pango_font_description_new();
  // A block from a file may hold any bytes: only a valid, installed family
  // is handed to fontconfig; anything else is the default family, so that an
  // unknown name never picks whatever fontconfig happens to rank first.
  std::string family = font.Family();
  if (family.empty() || !g_utf8_validate(family.data(), gssize(family.size()), nullptr) ||
      family.find(',') != std::string::npos || !FamilyInstalled(family))
    family = kDefaultFamily;
  pango_font_description_set_family(description, family.c_str());
  int weight = font.Weight() == 0 ? 400 : std::clamp<int>(font.Weight(), 100, 1000);
  if (font.Face() & B_BOLD_FACE) weight = std::max(weight, 700);
  pango_font_description_set_weight(description, PangoWeight(weight));
  PangoStyle style = PANGO_STYLE_NORMAL;
  if (font.Slant() == 2)
    style = PANGO_STYLE_OBLIQUE;
  else if (font.Slant() != 0 || (font.Face() & B_ITALIC_FACE))
    style = PANGO_STYLE_ITALIC;
  pango_font_description_set_style(description, style);
  // Sizes are in pixels of a 96-dpi screen, the unit of every other measure
  // of the toolkit, scaled like them to the screen's resolution setting.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0f;
  pango_font_description_set_absolute_size(description,
                                           double(font.UsableSize()) * double(scale) * PANGO_SCALE);
  return description;
}

}  // namespace fq_font

std::string BFont::PangoDescription() const {
  PangoFontDescription* description = fq_font::Describe(*this);
  char* text = pango_font_description_to_string(description);
  std::string result = text != nullptr ? text : kDefaultFamily;
  g_free(text);
  pango_font_description_free(description);
  return result;
}

void BFont::GetHeight(font_height* height) const {
  if (height == nullptr) return;
  fq_font::PangoLock lock;
  PangoFontDescription* description = fq_font::Describe(*this);
  PangoFontMetrics* metrics = pango_context_get_metrics(Fonts().Context(), description, nullptr);
  float ascent = float(pango_units_to_double(pango_font_metrics_get_ascent(metrics)));
  float descent = float(pango_units_to_double(pango_font_metrics_get_descent(metrics)));
  float line = float(pango_units_to_double(pango_font_metrics_get_height(metrics)));
  height->ascent = ascent;
  height->descent = descent;
  height->leading = std::max(0.0f, line - ascent - descent);
  pango_font_metrics_unref(metrics);
  pango_font_description_free(description);
}

float BFont::StringWidth(const char* string) const {
  return string == nullptr ? 0.0f : StringWidth(string, int32(std::strlen(string)));
}

float BFont::StringWidth(const char* string, int32 length) const {
  if (string == nullptr || length <= 0) return 0.0f;
  // pango wants valid UTF-8; damaged bytes are measured as U+FFFD.
  gchar* valid = g_utf8_make_valid(string, gssize(length));
  fq_font::PangoLock lock;
  PangoFontDescription* description = fq_font::Describe(*this);
  PangoLayout* layout = Fonts().Layout();
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, valid, -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  pango_font_description_free(description);
  g_free(valid);
  return float(pango_units_to_double(logical.width));
}

bool BFont::operator==(const BFont& other) const {
  // Sizes and shears compare by their bits: a NaN read from a damaged block
  // is still equal to itself, so equal styles always merge.
  return std::strncmp(fFamily, other.fFamily, sizeof(fFamily)) == 0 && fWeight == other.fWeight &&
         fSlant == other.fSlant &&
         std::bit_cast<uint32>(fSize) == std::bit_cast<uint32>(other.fSize) &&
         fFace == other.fFace &&
         std::bit_cast<uint32>(fShear) == std::bit_cast<uint32>(other.fShear);
}

namespace {

BFont MakeFont(const char* family, const char* style) {
  BFont font;
  font.SetFamilyAndStyle(family, style);
  return font;
}

// Built before ordinary static objects of other files, which may copy them.
__attribute__((init_priority(200))) const BFont sPlainFont = MakeFont("DejaVu Sans", "Book");
__attribute__((init_priority(200))) const BFont sBoldFont = MakeFont("DejaVu Sans", "Bold");
__attribute__((init_priority(200))) const BFont sFixedFont = MakeFont("DejaVu Sans Mono", "Book");

}  // namespace

const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;
const BFont* be_fixed_font = &sFixedFont;
