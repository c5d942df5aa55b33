// BView: the pixel model of the drawing calls, drawing into another cairo
// target, coordinates with scrolling, the attach/detach hooks, and what a
// view leaving its window takes with it (focus, press).
#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <functional>

#include "Bitmap.h"
#include "Desktop.h"
#include "View.h"
#include "Window.h"

using fqtest::Desktop;

namespace {

// Draws whatever the test asks for.
struct Canvas : BView {
  // The callback is moved into the view and stays there, so variables it captures by reference
  // must outlive the view's last Draw.
  explicit Canvas(BRect frame, std::function<void(BView*)> paint)
      : BView(frame, "canvas", B_FOLLOW_NONE, B_WILL_DRAW), fPaint(std::move(paint)) {}
  void Draw(BRect) override { fPaint(this); }
  std::function<void(BView*)> fPaint;
};

// Renders `paint` into a 40 x 30 image through DrawInto and returns it.
struct Image {
  // Owned by this struct: the constructor creates the surface and the destructor drops it, so the
  // pixels stay readable as long as the Image lives.
  cairo_surface_t* surface;
  explicit Image(std::function<void(BView*)> paint) {
    // 40 x 30 pixels match the view's rectangle (0, 0, 39, 29), because both edges of a BRect
    // belong to it.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    cairo_t* cr = cairo_create(surface);
    Canvas view(BRect(0, 0, 39, 29), std::move(paint));
    // White is the background that the tests compare against, so a pixel differs from kWhite only
    // where the callback has drawn.
    view.SetViewColor(255, 255, 255);
    // The view has no window here. DrawInto runs the callback before it returns, so values the
    // callback stores can be read as soon as the Image is built.
    view.DrawInto(cr, view.Bounds());
    cairo_destroy(cr);
    // Cairo may hold drawing back, so the surface must be flushed before its memory is read
    // directly in At.
    cairo_surface_flush(surface);
  }
  ~Image() { cairo_surface_destroy(surface); }
  uint32 At(int x, int y) const {
    // The stride counts bytes, not pixels, so it is added to the byte pointer before the cast.
    // Coordinates are not checked: x must stay in 0..39 and y in 0..29.
    auto* row = reinterpret_cast<const uint32*>(cairo_image_surface_get_data(surface) +
                                                y * cairo_image_surface_get_stride(surface));
    // ARGB32 keeps alpha in the top byte of a native 32-bit word; the mask leaves red, green and
    // blue for comparison with 0xRRGGBB values.
    return row[x] & 0xffffff;
  }
};

constexpr uint32 kWhite = 0xffffff, kBlack = 0x000000;

}  // namespace

TEST(View, DrawingCoversExactlyTheInclusivePixels) {
  struct Case {
    const char* what;
    std::function<void(BView*)> paint;
    // Sample points just inside and just outside the shape. For FillRect (2,3)-(5,4), columns 2 to
    // 5 and rows 3 to 4 are filled, so x = 1, x = 6, y = 2 and y = 5 must stay white.
    std::vector<std::pair<int, int>> black, white;
  };
  const Case cases[] = {
      {"FillRect (2,3)-(5,4)",
       [](BView* v) { v->FillRect(BRect(2, 3, 5, 4)); },
       {{2, 3}, {5, 3}, {2, 4}, {5, 4}},
       {{1, 3}, {6, 3}, {2, 2}, {2, 5}}},
      {"horizontal line (0,0)-(9,0)",
       [](BView* v) { v->StrokeLine(BPoint(0, 0), BPoint(9, 0)); },
       {{0, 0}, {9, 0}},
       {{10, 0}, {0, 1}}},
      {"StrokeRect (1,1)-(6,4)",
       [](BView* v) { v->StrokeRect(BRect(1, 1, 6, 4)); },
       {{1, 1}, {6, 1}, {1, 4}, {6, 4}, {3, 1}},
       {{3, 2}, {0, 0}, {7, 1}, {1, 5}}},
      {"ellipse inside its rectangle",
       [](BView* v) { v->FillEllipse(BRect(10, 10, 19, 19)); },
       {{14, 14}, {15, 10}, {10, 15}},
       {{10, 10}, {19, 19}, {20, 15}}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh image, so one shape cannot hide a pixel missed by the next.
    Image image(c.paint);
    // Curved edges are antialiased: "black" is dark enough.
    for (auto [x, y] : c.black)
      EXPECT_LT(image.At(x, y) & 0xff, 0x40u) << c.what << " at " << x << "," << y;
    // Outside points must be exactly white, so even a faint antialiased spill over the edge fails.
    for (auto [x, y] : c.white)
      EXPECT_EQ(image.At(x, y), kWhite) << c.what << " at " << x << "," << y;
  }
}

TEST(View, StringsSitOnTheirBaselineAndMoveThePen) {
  // Both are filled in by the callback while the Image is being constructed and are checked
  // afterwards.
  BPoint pen;
  float width = 0;
  Image image([&](BView* v) {
    BFont font(*be_plain_font);
    font.SetSize(20);
    v->SetFont(&font);
    width = v->StringWidth("HH");
    v->DrawString("HH", BPoint(2, 20));
    pen = v->PenLocation();
  });
  // The pen starts at x = 2 and advances by the measured width, which ties StringWidth to what
  // DrawString does. The baseline, y = 20, does not change.
  EXPECT_FLOAT_EQ(pen.x, 2 + width);
  EXPECT_EQ(pen.y, 20);
  // Ink on the baseline row and above it, none below.
  bool onBaseline = false, below = false;
  // "H" has no descender, so its ink ends at the baseline. Row 22 is tested rather than 21, which
  // leaves one row for soft edges.
  for (int x = 0; x < 40; x++) {
    onBaseline = onBaseline || image.At(x, 20) != kWhite;
    below = below || image.At(x, 22) != kWhite;
  }
  EXPECT_TRUE(onBaseline);
  EXPECT_FALSE(below);
  // Damaged UTF-8 is drawn, not refused, and never read past its length.
  Image damaged([](BView* v) { v->DrawString("\xff\xfe ok", 4, BPoint(0, 20)); });
}

TEST(View, DrawIntoDrawsChildrenAtTheirPlace) {
  // 60 x 40 pixels, the size of the source rectangle (10, 5)-(69, 44) with both edges counted.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
  cairo_t* cr = cairo_create(surface);
  BView parent(BRect(0, 0, 99, 99), "parent", B_FOLLOW_NONE, B_WILL_DRAW);
  parent.SetViewColor(255, 255, 255);
  // The child has no B_WILL_DRAW flag and no Draw of its own; its view colour alone must appear.
  // The parent deletes it.
  auto* child = new BView(BRect(20, 10, 29, 19), "child", B_FOLLOW_NONE, 0);
  child->SetViewColor(0, 0, 255);
  parent.AddChild(child);
  // The source rectangle (10, 5)... lands at the target's origin.
  parent.DrawInto(cr, BRect(10, 5, 69, 44));
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto at = [&](int x, int y) {
    return reinterpret_cast<const uint32*>(cairo_image_surface_get_data(surface) +
                                           y * cairo_image_surface_get_stride(surface))[x] &
           0xffffff;
  };
  // The child's frame (20, 10)-(29, 19) less the source origin (10, 5) gives (10, 5)-(19, 14) in
  // the target. The two white samples lie one column beyond either side.
  EXPECT_EQ(at(10, 5), 0x0000ffu);   // child's top-left
  EXPECT_EQ(at(19, 14), 0x0000ffu);  // child's bottom-right
  EXPECT_EQ(at(20, 14), kWhite);
  EXPECT_EQ(at(9, 5), kWhite);
  // The lambda above reads the surface's memory, so the surface is released only after the last
  // sample.
  cairo_surface_destroy(surface);
}

TEST(View, CoordinatesFollowFramesAndScrolling) {
  BWindow w(BRect(100, 200, 399, 399), "Coords", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
  // The window is never shown and has no thread of its own, but its views are still used under its
  // lock.
  w.Lock();
  auto* outer = new BView(BRect(10, 20, 209, 119), "outer", B_FOLLOW_NONE, 0);
  auto* inner = new BView(BRect(5, 5, 54, 54), "inner", B_FOLLOW_NONE, 0);
  w.AddChild(outer);
  outer->AddChild(inner);
  // The offsets add up: 1 + 5 + 10 = 16 across and 1 + 5 + 20 = 26 down. The window's corner (100,
  // 200) then gives the screen point (116, 226).
  EXPECT_EQ(inner->ConvertToWindow(BPoint(1, 1)), BPoint(16, 26));
  EXPECT_EQ(inner->ConvertToScreen(BPoint(1, 1)), BPoint(116, 226));
  EXPECT_EQ(inner->ConvertFromScreen(BPoint(116, 226)), BPoint(1, 1));
  EXPECT_EQ(inner->ConvertToScreen(inner->Bounds()), BRect(115, 225, 164, 274));
  // Scrolling moves the origin of outer's bounds and leaves its frame alone, so its children
  // appear 30 higher: 26 - 30 = -4.
  outer->ScrollTo(BPoint(0, 30));
  EXPECT_EQ(outer->Bounds(), BRect(0, 30, 199, 129));
  EXPECT_EQ(inner->ConvertToWindow(BPoint(1, 1)), BPoint(16, -4));
  EXPECT_EQ(inner->ConvertFromWindow(BPoint(16, -4)), BPoint(1, 1));
  // The way back adds the scroll offset: 26 - 20 + 30 - 5 = 31.
  EXPECT_EQ(inner->ConvertFromWindow(BPoint(16, 26)), BPoint(1, 31));
  EXPECT_EQ(w.FindView(BPoint(16, 50)), outer);  // inner is scrolled away from there
  outer->ScrollTo(BPoint(0, 0));
  // Unscrolled, inner covers rows 25 to 74 of the window and contains row 50; scrolled by 30 it
  // ended at row 44.
  EXPECT_EQ(w.FindView(BPoint(16, 50)), inner);
  EXPECT_EQ(w.FindView(BPoint(16, 26)), inner);
  EXPECT_EQ(w.FindView(BPoint(15.5f, 25.9f)), inner);               // whole pixels
  // 9.9 counts as column 9, one short of outer's left edge at 10. The top view is not returned by
  // name, so it is reached as the parent of the window's first child.
  EXPECT_EQ(w.FindView(BPoint(9.9f, 26)), w.ChildAt(0)->Parent());  // the top view
  w.Unlock();
}

TEST(View, AttachHooksAndDetachForgetsFocusAndPress) {
  struct Hooked : BView {
    Hooked(const char* name, std::vector<std::string>* log)
        : BView(BRect(0, 0, 9, 9), name, B_FOLLOW_NONE, 0), fLog(log) {}
    // The hooks append to the test's own vector, so one log shows the order across both views.
    void AttachedToWindow() override { fLog->push_back(std::string("attached ") + Name()); }
    void AllAttached() override { fLog->push_back(std::string("all ") + Name()); }
    void DetachedFromWindow() override { fLog->push_back(std::string("detached ") + Name()); }
    std::vector<std::string>* fLog;
  };
  std::vector<std::string> log;
  BWindow w(BRect(0, 0, 99, 99), "Hooks", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
  w.Lock();
  auto* parent = new Hooked("parent", &log);
  auto* child = new Hooked("child", &log);
  parent->AddChild(child);
  EXPECT_TRUE(log.empty());  // not in a window yet
  w.AddChild(parent);
  // AttachedToWindow runs from the parent down, AllAttached from the children up, so a view's
  // AllAttached finds its children already attached.
  EXPECT_EQ(log, (std::vector<std::string>{"attached parent", "attached child", "all child",
                                           "all parent"}));
  EXPECT_EQ(child->Window(), &w);
  EXPECT_EQ(child->Looper(), &w);
  child->MakeFocus();
  EXPECT_EQ(w.CurrentFocus(), child);
  // Emptied so that the next check sees the detach hooks alone.
  log.clear();
  // RemoveSelf hands the view back to the test, which is why the parent is deleted below; the
  // child goes with it.
  EXPECT_TRUE(parent->RemoveSelf());
  EXPECT_EQ(log, (std::vector<std::string>{"detached parent", "detached child"}));
  // The focus view was a child of the removed view, so clearing the focus has to cover the whole
  // subtree.
  EXPECT_EQ(w.CurrentFocus(), nullptr);
  EXPECT_EQ(child->Window(), nullptr);
  EXPECT_EQ(child->Looper(), nullptr);
  EXPECT_FALSE(child->IsFocus());
  delete parent;
  w.Unlock();
}

TEST(View, BitmapsDrawThroughThePalette) {
  BBitmap bitmap(BRect(0, 0, 3, 1), B_CMAP8);
  ASSERT_EQ(bitmap.InitCheck(), B_OK);
  EXPECT_EQ(bitmap.BytesPerRow(), 4);
  // The sums are 212 and 242. The checks below expect pure red for the first and yellow for the
  // second.
  const uint8 red = 32 + 36 * 5, yellow = 32 + 36 * 5 + 6 * 5;
  const uint8 bits[8] = {red, yellow, B_TRANSPARENT_MAGIC_CMAP8, 0, 31, 31, 31, 31};
  bitmap.SetBits(bits, 8, 0, B_CMAP8);
  EXPECT_EQ(bitmap.ColorAt(0, 0), (rgb_color{255, 0, 0, 255}));
  EXPECT_EQ(bitmap.ColorAt(1, 0), (rgb_color{255, 255, 0, 255}));
  EXPECT_EQ(bitmap.ColorAt(2, 0).alpha, 0);
  EXPECT_EQ(bitmap.ColorAt(0, 1), (rgb_color{255, 255, 255, 255}));
  EXPECT_EQ(bitmap.ColorAt(9, 9).alpha, 0);  // outside
  // A short or oversized SetBits never writes past the pixels.
  bitmap.SetBits(bits, 1000, 6, B_CMAP8);
  // Offset 6 leaves 2 of the buffer's 8 bytes, so the length of 1000 is cut to 2. With 4 bytes to
  // a row, byte 6 is column 2 of row 1 and receives bits[0], the red.
  EXPECT_EQ(bitmap.ColorAt(2, 1), (rgb_color{255, 0, 0, 255}));

  Image image([&](BView* v) { v->DrawBitmap(&bitmap, BPoint(5, 5)); });
  EXPECT_EQ(image.At(5, 5), 0xff0000u);
  EXPECT_EQ(image.At(6, 5), 0xffff00u);
  EXPECT_EQ(image.At(7, 5), kWhite);  // transparent: the view colour shows
  EXPECT_EQ(image.At(8, 5), kBlack);

  // Inclusive edges make (0, 0, -1, -1) a bitmap of no pixels, which InitCheck must report.
  EXPECT_NE(BBitmap(BRect(0, 0, -1, -1), B_CMAP8).InitCheck(), B_OK);
  // About 1e9 x 1e9 pixels of 4 bytes come to 4e18 bytes, so the size must be refused and not wrap
  // round to a small buffer.
  EXPECT_NE(BBitmap(BRect(0, 0, 1e9f, 1e9f), B_RGBA32).InitCheck(), B_OK);
}

TEST(View, InvalidateAndResizeRedrawOnScreen) {
  Desktop desk;
  rgb_color fill{0, 128, 0, 255};
  auto* w = new BWindow(BRect(100, 100, 199, 199), "Redraw", B_TITLED_WINDOW_LOOK,
                        B_NORMAL_WINDOW_FEEL, 0);
  // Following all sides is what makes this view grow with the window later in the test.
  auto* back = new BView(w->Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  w->Lock();
  w->AddChild(back);
  back->SetViewColor(fill);
  w->Unlock();
  w->Show();
  // Read after Show, because a window has no display id before it.
  display::WindowId id = w->DisplayId();
  // The window draws on its own thread, so the pixel is polled. (99, 99) is the last pixel of the
  // content.
  ASSERT_TRUE(desk.WaitFor([&] { return desk.Display().WindowPixel(id, 99, 99) == fill; },
                           "the view colour on screen"));
  // Nothing is invalidated by hand: setting the view colour must itself cause the redraw.
  desk.OnWindow(w, [&] { back->SetViewColor(200, 0, 200); });
  ASSERT_TRUE(desk.WaitFor([&] { return desk.Display().WindowPixel(id, 50, 50).red == 200; },
                           "the new view colour"));
  // The user makes the window larger: the view follows and the new area is drawn.
  desk.Display().UserSetFrame(id, BRect(100, 100, 249, 229));
  // The new frame is 150 x 130 pixels, so (149, 129) is its last pixel and lies outside the old
  // 0..99 area.
  ASSERT_TRUE(desk.WaitFor([&] { return desk.Display().WindowPixel(id, 149, 129).red == 200; },
                           "the grown area drawn"));
  EXPECT_EQ(desk.OnWindow(w, [&] { return back->Frame(); }), BRect(0, 0, 149, 129));
}

TEST(View, SwitchingFontsWhileDrawingAsksForNoFurtherPass) {
  Desktop desk;
  // Atomic because Draw counts on the window's thread while the test polls from its own.
  std::atomic<int> draws{0};
  auto* w = new BWindow(BRect(100, 100, 199, 199), "Fonts", B_TITLED_WINDOW_LOOK,
                        B_NORMAL_WINDOW_FEEL, 0);
  auto* view = new Canvas(w->Bounds(), [&](BView* v) {
    draws++;
    // Each pass starts with the small plain font left by the one before and changes it again, so a
    // SetFont that invalidated during Draw would keep the view redrawing for ever.
    v->SetFont(be_bold_font);
    v->DrawString("bold", BPoint(4, 20));
    v->SetFont(be_plain_font);
    v->SetFontSize(9);
    v->DrawString("plain", BPoint(4, 40));
  });
  w->Lock();
  w->AddChild(view);
  w->Unlock();
  w->Show();
  ASSERT_TRUE(desk.WaitFor([&] { return draws.load() >= 1; }, "the first draw"));
  desk.Settle();
  // Taken after settling, so redraws that belong to showing the window are already counted.
  int settled = draws.load();
  // A redraw loop would keep drawing while nothing happens.
  for (int i = 0; i < 5; i++) desk.Settle();
  EXPECT_EQ(draws.load(), settled);
  // Outside Draw a new font still shows.
  desk.OnWindow(w, [&] { view->SetFont(be_bold_font); });
  ASSERT_TRUE(desk.WaitFor([&] { return draws.load() > settled; }, "the redraw for the new font"));
  desk.Settle();
  // The font change may cost more than one draw, but the count must then stand still again.
  int after = draws.load();
  for (int i = 0; i < 5; i++) desk.Settle();
  EXPECT_EQ(draws.load(), after);
}
