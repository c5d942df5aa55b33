// BView drawing on cairo. Coordinates follow the toolkit's pixel model: the
// pixel (x, y) is the unit square from (x, y) to (x + 1, y + 1), rectangles are
// inclusive, and a 1-pixel line from (0, 0) to (9, 0) covers pixels 0 to 9 of
// row 0 (cairo strokes it along the pixel centres). Colours are drawn opaque,
// as the toolkit's copy mode does; a view colour's alpha byte is not used.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>

#include "Bitmap.h"
#include "View.h"
#include "Window.h"
#include "WindowPrivate.h"

namespace {

void SetColor(cairo_t* cr, rgb_color c) {
  cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

void PixelRect(cairo_t* cr, BRect r) {
  cairo_rectangle(cr, r.left, r.top, r.Width() + 1, r.Height() + 1);
}

void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
  rx = std::clamp(rx, 0.0, w / 2);
  ry = std::clamp(ry, 0.0, h / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  auto corner = [&](double cx, double cy, double from, double to) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(x + w - rx, y + ry, -M_PI / 2, 0);
  corner(x + w - rx, y + h - ry, 0, M_PI / 2);
  corner(x + rx, y + h - ry, M_PI / 2, M_PI);
  corner(x + rx, y + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

bool Usable(BRect r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
         std::isfinite(r.bottom) && r.IsValid();
}

// A bitmap as a cairo image (premultiplied ARGB32); null when it has no
// pixels. The caller destroys it.
cairo_surface_t* BitmapSurface(const BBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->InitCheck() != B_OK) return nullptr;
  BRect b = bitmap->Bounds();
  int32 width = int32(std::lround(b.Width())) + 1, height = int32(std::lround(b.Height())) + 1;
  if (width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8* data = cairo_image_surface_get_data(s);
  int32 stride = cairo_image_surface_get_stride(s);
  for (int32 y = 0; y < height; y++) {
    auto* row = reinterpret_cast<uint32*>(data + size_t(y) * size_t(stride));
    for (int32 x = 0; x < width; x++) {
      rgb_color c = bitmap->ColorAt(x, y);
      auto pre = [&](uint8 v) { return uint32((v * c.alpha + 127) / 255); };
      row[x] = (uint32(c.alpha) << 24) | (pre(c.red) << 16) | (pre(c.green) << 8) | pre(c.blue);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

// ---- The update pass ----

void BView::_DrawTree(_cairo* cr, BRect update) {
  if (fHidden) return;
  BRect bounds = Bounds();
  BRect r = update & bounds;
  if (!r.IsValid()) return;
  cairo_save(cr);
  PixelRect(cr, bounds);
  cairo_clip(cr);
  SetColor(cr, fViewColor);
  PixelRect(cr, r);
  cairo_fill(cr);
  if (fFlags & B_WILL_DRAW) {
    cairo_save(cr);
    fCairo = cr;
    Draw(r);
    fCairo = nullptr;
    cairo_restore(cr);
  }
  for (size_t i = 0; i < fChildren.size(); i++) {
    BView* child = fChildren[i];
    BRect inParent = r & child->fFrame;
    if (child->fHidden || !inParent.IsValid()) continue;
    cairo_save(cr);
    cairo_translate(cr, child->fFrame.left - child->fScroll.x,
                    child->fFrame.top - child->fScroll.y);
    child->_DrawTree(cr, child->ConvertFromParent(inParent));
    cairo_restore(cr);
  }
  if (fFlags & B_WILL_DRAW) {
    cairo_save(cr);
    fCairo = cr;
    DrawAfterChildren(r);
    fCairo = nullptr;
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

void BView::DrawInto(_cairo* cr, BRect source) {
  if (cr == nullptr || !Usable(source)) return;
  cairo_save(cr);
  cairo_translate(cr, -source.left, -source.top);
  PixelRect(cr, source);
  cairo_clip(cr);
  bool hidden = fHidden;
  fHidden = false;
  _DrawTree(cr, source);
  fHidden = hidden;
  cairo_restore(cr);
}

// ---- Drawing calls ----

void BView::StrokeLine(BPoint from, BPoint to) {
  fPen = to;
  if (fCairo == nullptr) return;
  cairo_t* cr = fCairo;
  SetColor(cr, fHighColor);
  cairo_set_line_width(cr, std::max(0.1f, fPenSize));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
  cairo_line_to(cr, to.x + 0.5, to.y + 0.5);
  cairo_stroke(cr);
}

void BView::StrokeLine(BPoint to) { StrokeLine(fPen, to); }

void BView::StrokeRect(BRect r) {
  if (fCairo == nullptr || !Usable(r)) return;
  cairo_t* cr = fCairo;
  double pen = std::max(0.1f, fPenSize);
  SetColor(cr, fHighColor);
  cairo_set_line_width(cr, pen);
  cairo_rectangle(cr, r.left + pen / 2, r.top + pen / 2, r.Width() + 1 - pen, r.Height() + 1 - pen);
  cairo_stroke(cr);
}

void BView::FillRect(BRect r) {
  if (fCairo == nullptr || !Usable(r)) return;
  SetColor(fCairo, fHighColor);
  PixelRect(fCairo, r);
  cairo_fill(fCairo);
}

void BView::StrokeRoundRect(BRect r, float xRadius, float yRadius) {
  if (fCairo == nullptr || !Usable(r)) return;
  double pen = std::max(0.1f, fPenSize);
  SetColor(fCairo, fHighColor);
  cairo_set_line_width(fCairo, pen);
  RoundRectPath(fCairo, r.left + pen / 2, r.top + pen / 2, r.Width() + 1 - pen,
                r.Height() + 1 - pen, xRadius, yRadius);
  cairo_stroke(fCairo);
}

void BView::FillRoundRect(BRect r, float xRadius, float yRadius) {
  if (fCairo == nullptr || !Usable(r)) return;
  SetColor(fCairo, fHighColor);
  RoundRectPath(fCairo, r.left, r.top, r.Width() + 1, r.Height() + 1, xRadius, yRadius);
  cairo_fill(fCairo);
}

void BView::StrokeEllipse(BRect r) {
  if (fCairo == nullptr || !Usable(r)) return;
  double pen = std::max(0.1f, fPenSize);
  SetColor(fCairo, fHighColor);
  cairo_set_line_width(fCairo, pen);
  EllipsePath(fCairo, r.left + (r.Width() + 1) / 2, r.top + (r.Height() + 1) / 2,
              (r.Width() + 1 - pen) / 2, (r.Height() + 1 - pen) / 2);
  cairo_stroke(fCairo);
}

void BView::FillEllipse(BRect r) {
  if (fCairo == nullptr || !Usable(r)) return;
  SetColor(fCairo, fHighColor);
  EllipsePath(fCairo, r.left + (r.Width() + 1) / 2, r.top + (r.Height() + 1) / 2,
              (r.Width() + 1) / 2, (r.Height() + 1) / 2);
  cairo_fill(fCairo);
}

void BView::FillTriangle(BPoint a, BPoint b, BPoint c) {
  if (fCairo == nullptr) return;
  SetColor(fCairo, fHighColor);
  cairo_move_to(fCairo, a.x + 0.5, a.y + 0.5);
  cairo_line_to(fCairo, b.x + 0.5, b.y + 0.5);
  cairo_line_to(fCairo, c.x + 0.5, c.y + 0.5);
  cairo_close_path(fCairo);
  // Cover the edge pixels too, as the toolkit's filled shapes include them.
  cairo_set_line_width(fCairo, 1);
  cairo_fill_preserve(fCairo);
  cairo_stroke(fCairo);
}

void BView::DrawString(const char* string, BPoint where) {
  DrawString(string, string != nullptr ? int32(std::strlen(string)) : 0, where);
}

void BView::DrawString(const char* string) { DrawString(string, fPen); }

void BView::DrawString(const char* string, int32 length, BPoint where) {
  if (string == nullptr || length <= 0) {
    fPen = where;
    return;
  }
  if (fCairo == nullptr) {
    fPen = BPoint(where.x + StringWidth(string, length), where.y);
    return;
  }
  cairo_t* cr = fCairo;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description =
      pango_font_description_from_string(fFont.PangoDescription().c_str());
  pango_layout_set_font_description(layout, description);
  // pango wants valid UTF-8: damaged bytes are drawn as U+FFFD.
  gchar* valid = g_utf8_make_valid(string, gssize(length));
  pango_layout_set_text(layout, valid, -1);
  double baseline = pango_units_to_double(pango_layout_get_baseline(layout));
  SetColor(cr, fHighColor);
  cairo_move_to(cr, where.x, where.y + 1 - baseline);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);
  // The pen advances by the measured width, so that drawing string after
  // string lines up with what StringWidth told the caller.
  fPen = BPoint(where.x + StringWidth(string, length), where.y);
  g_free(valid);
  pango_font_description_free(description);
  g_object_unref(layout);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
  if (bitmap == nullptr) return;
  DrawBitmap(bitmap, bitmap->Bounds().OffsetToCopy(where.x, where.y));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect destination) {
  if (fCairo == nullptr || !Usable(destination)) return;
  cairo_surface_t* image = BitmapSurface(bitmap);
  if (image == nullptr) return;
  cairo_t* cr = fCairo;
  double sw = cairo_image_surface_get_width(image), sh = cairo_image_surface_get_height(image);
  cairo_save(cr);
  cairo_translate(cr, destination.left, destination.top);
  cairo_scale(cr, (destination.Width() + 1) / sw, (destination.Height() + 1) / sh);
  cairo_set_source_surface(cr, image, 0, 0);
  // Icons are pixel art: scale them without blurring.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}
