// minimal_x11: the yardstick of the start-up benchmarks (bench/startup.sh,
// bench/notes_startup.sh, bench/drawn_startup.sh).
//
// The least a program can do to show what Flipquill shows at a first start:
// open the display, lay out one string with pango (as a program has its text
// ready when its window appears), map one 141 x 81 window and draw the string
// on cairo. It then waits until it is killed; bench/startup_probe times it.
//
// A measuring tool, not a test: it asserts nothing.
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <pango/pangocairo.h>

#include <cstdio>

namespace {

int Show() {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fputs("minimal_x11: no display\n", stderr);
    return 1;
  }
  int screen = DefaultScreen(x);
  const int width = 141, height = 81;
  Window w = XCreateSimpleWindow(x, RootWindow(x, screen), 100, 100, width, height, 0, 0, 0xfafa00);
  XStoreName(x, w, "minimal");
  XSelectInput(x, w, ExposureMask);
  cairo_surface_t* surface =
      cairo_xlib_surface_create(x, w, DefaultVisual(x, screen), width, height);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold 10");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "Flipquill", -1);
  int textWidth, textHeight;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  XMapWindow(x, w);
  for (;;) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.type != Expose || event.xexpose.count != 0) continue;
    cairo_set_source_rgb(cr, 0.98, 0.98, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 3, 3);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);
    XFlush(x);
  }
}

}  // namespace

int main() { return Show(); }
