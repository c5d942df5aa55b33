// The update pass: invalidated areas are merged into one dirty rectangle;
// one message per pass redraws it into the window's cairo image buffer, on the
// window's thread, and hands the damaged part to the display.
#include <cairo.h>

#include <cmath>

#include "Application.h"
#include "View.h"
#include "WindowPrivate.h"

using namespace fq_window;

namespace {

int32 PixelSize(float extent) { return std::max<int32>(0, int32(std::lround(extent)) + 1); }

// Whole pixels covering `r`.
BRect PixelAligned(BRect r) {
  return BRect(std::floor(r.left), std::floor(r.top), std::ceil(r.right), std::ceil(r.bottom));
}

}  // namespace

void BWindow::Private::InvalidateWindowRect(BRect windowRect) {
  if (fTop == nullptr || !windowRect.IsValid()) return;
  BRect r = PixelAligned(windowRect) & fTop->Frame();
  if (!r.IsValid()) return;
  fDirty = fDirty | r;
  if (!fUpdatePosted && !fInUpdate) {
    fUpdatePosted = true;
    fWindow->PostMessage(kMsgUpdate);
  }
}

void BWindow::Private::ResizeSurface(int32 width, int32 height) {
  if (fSurface != nullptr && width == fSurfaceWidth && height == fSurfaceHeight) return;
  if (fSurface != nullptr) cairo_surface_destroy(fSurface);
  fSurface = nullptr;
  fSurfaceWidth = fSurfaceHeight = 0;
  if (width <= 0 || height <= 0) return;
  fSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(fSurface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(fSurface);
    fSurface = nullptr;
    return;
  }
  fSurfaceWidth = width;
  fSurfaceHeight = height;
}

void BWindow::Private::UpdatePass() {
  if (fInUpdate || fTop == nullptr) return;
  // A hidden window keeps its dirty area: Show() redraws everything anyway.
  if (fId.load() == display::kNoWindow || fWindow->IsHidden()) return;
  BRect top = fTop->Frame();
  int32 width = PixelSize(top.Width()), height = PixelSize(top.Height());
  if (width != fSurfaceWidth || height != fSurfaceHeight || fSurface == nullptr) {
    ResizeSurface(width, height);
    fDirty = BRect(0, 0, width - 1, height - 1);
  }
  if (fSurface == nullptr || !fDirty.IsValid()) return;
  BRect dirty = fDirty & BRect(0, 0, width - 1, height - 1);
  fDirty = BRect();
  if (!dirty.IsValid()) return;

  cairo_t* cr = cairo_create(fSurface);
  cairo_rectangle(cr, dirty.left, dirty.top, dirty.Width() + 1, dirty.Height() + 1);
  cairo_clip(cr);
  fInUpdate = true;
  fTop->_DrawTree(cr, dirty);
  fInUpdate = false;
  cairo_destroy(cr);
  PresentRect(dirty);
  TellApplicationDrawn();
  // Views that invalidated while drawing get the next pass.
  if (fDirty.IsValid() && !fUpdatePosted) {
    fUpdatePosted = true;
    fWindow->PostMessage(kMsgUpdate);
  }
}

void BWindow::Private::TellApplicationDrawn() {
  if (be_app != nullptr) be_app->WindowDrawn();
}

void BWindow::Private::PresentRect(BRect windowRect) {
  display::WindowId id = fId.load();
  if (fSurface == nullptr || id == display::kNoWindow || fDisplay == nullptr) return;
  cairo_surface_flush(fSurface);
  const auto* pixels = reinterpret_cast<const uint32*>(cairo_image_surface_get_data(fSurface));
  fDisplay->Present(id, pixels, fSurfaceWidth, fSurfaceHeight,
                    cairo_image_surface_get_stride(fSurface), PixelAligned(windowRect));
}
