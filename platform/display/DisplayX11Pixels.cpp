// X11Display: the pixels windows present: put straight from a small window's
// own buffer, or through a shadow buffer (and MIT-SHM where the server offers
// it) for larger ones, and shown again on expose.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/DisplayX11.h"

namespace display {

namespace {

// Windows with fewer pixel bytes than this are put with plain XPutImage from
// their own buffer; larger ones keep a shadow buffer and, where the server
// offers it, an MIT-SHM segment of their own.
constexpr size_t kShmMinBytes = 256 * 1024;

}  // namespace

// ---- Calls from any thread ----

void X11Display::Present(WindowId id, const uint32* pixels, int32 width, int32 height, int32 stride,
                         BRect damage) {
  auto win = Find(id);
  if (win == nullptr || pixels == nullptr || width <= 0 || height <= 0) return;
  if (fDirectPixels && size_t(width) * size_t(height) * 4 < kShmMinBytes) {
    // A small window (a note) is put straight from its own buffer: the
    // caller waits while the display thread hands the damaged rows to Xlib,
    // which copies them into the request. Nothing of it is kept here: a
    // shadow copy per note cost as much memory as the note's own buffer, and
    // at start-up a thousand of them waited for the display thread at once.
    // An expose asks the window to present again.
    Call<bool>(
        [&] {
          // Not on the screen yet: its first expose asks again.
          if (win->xid == 0 || !win->exposed) return false;
          {
            // A window that was large keeps nothing of that time.
            std::lock_guard<std::mutex> lock(win->pixelLock);
            std::vector<uint32>().swap(win->pixels);
            win->pixelWidth = win->pixelHeight = 0;
            win->damage = BRect();
          }
          DropImage(*win);
          int b = win->border;
          int x0 = std::max(0, int(std::floor(damage.left)));
          int y0 = std::max(0, int(std::floor(damage.top)));
          int x1 = std::min({width, win->width - 2 * b, int(std::floor(damage.right)) + 1});
          int y1 = std::min({height, win->height - 2 * b, int(std::floor(damage.bottom)) + 1});
          if (x1 <= x0 || y1 <= y0) return true;
          XImage* image = XCreateImage(fX, fVisual, unsigned(fDepth), ZPixmap, 0,
                                       reinterpret_cast<char*>(const_cast<uint32*>(pixels)),
                                       unsigned(width), unsigned(height), 32, stride);
          if (image == nullptr) return false;
          XPutImage(fX, win->xid, fGC, image, x0, y0, b + x0, b + y0, unsigned(x1 - x0),
                    unsigned(y1 - y0));
          fPainted = true;
          image->data = nullptr;  // the window's buffer
          XDestroyImage(image);
          return true;
        },
        false);
    return;
  }
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(win->pixelLock);
    // Until its first expose the window is not on the screen: pixels held
    // now would only wait. The expose asks the window for them.
    if (!win->exposed) return;
    const uint8* bytes = reinterpret_cast<const uint8*>(pixels);
    int x0, y0, x1, y1;
    if (win->pixelWidth != width || win->pixelHeight != height) {
      // A new size: take the whole buffer, so no stale rows show.
      win->pixels.assign(size_t(width) * size_t(height), 0);
      win->pixelWidth = width;
      win->pixelHeight = height;
      x0 = 0;
      y0 = 0;
      x1 = width;
      y1 = height;
    } else {
      x0 = std::max(0, int(std::floor(damage.left)));
      y0 = std::max(0, int(std::floor(damage.top)));
      x1 = std::min(width, int(std::floor(damage.right)) + 1);
      y1 = std::min(height, int(std::floor(damage.bottom)) + 1);
      if (x1 <= x0 || y1 <= y0) return;
    }
    for (int y = y0; y < y1; y++) {
      const uint32* row = reinterpret_cast<const uint32*>(bytes + size_t(y) * size_t(stride));
      std::memcpy(&win->pixels[size_t(y) * size_t(width) + size_t(x0)], row + x0,
                  size_t(x1 - x0) * 4);
    }
    win->damage = win->damage | BRect(float(x0), float(y0), float(x1 - 1), float(y1 - 1));
    if (!win->flushQueued) {
      win->flushQueued = true;
      post = true;
    }
  }
  if (post) {
    Post([this, win] {
      if (win->xid != 0) {
        Flush(*win);
      } else {
        std::lock_guard<std::mutex> lock(win->pixelLock);
        win->flushQueued = false;
      }
    });
  }
}

// ---- Display thread ----

void X11Display::OnExpose(Win& win, const XExposeEvent& event) {
  int b = win.border;
  if (event.count == 0) DrawBorder(win);
  BRect area(float(event.x - b), float(event.y - b), float(event.x - b + event.width - 1),
             float(event.y - b + event.height - 1));
  BRect content(0, 0, float(win.width - 2 * b - 1), float(win.height - 2 * b - 1));
  area = area & content;
  if (!area.IsValid()) return;
  bool missing;
  {
    // The shadow buffer holds what the client last presented: show it again
    // without a round trip through the client. A small window keeps none:
    // the window presents the area again from its own buffer.
    std::lock_guard<std::mutex> lock(win.pixelLock);
    win.exposed = true;
    BRect held = win.pixels.empty()
                     ? BRect()
                     : BRect(0, 0, float(win.pixelWidth - 1), float(win.pixelHeight - 1));
    BRect again = area & held;
    if (again.IsValid()) win.damage = win.damage | again;
    missing = !(held.Contains(area));
  }
  Flush(win);
  if (missing) {
    Event exposed;
    exposed.kind = EventKind::Exposed;
    exposed.frame = area;
    Deliver(win, exposed);
  }
}

void X11Display::Flush(Win& win) {
  std::unique_lock<std::mutex> lock(win.pixelLock);
  win.flushQueued = false;
  if (!win.damage.IsValid() || win.pixelWidth == 0 || win.shmBusy) return;
  int contentW = win.width - 2 * win.border, contentH = win.height - 2 * win.border;
  int x0 = std::max(0, int(win.damage.left)), y0 = std::max(0, int(win.damage.top));
  int x1 = std::min({win.pixelWidth, contentW, int(win.damage.right) + 1});
  int y1 = std::min({win.pixelHeight, contentH, int(win.damage.bottom) + 1});
  win.damage = BRect();
  if (x1 <= x0 || y1 <= y0) return;
  if (!EnsureImage(win, win.pixelWidth, win.pixelHeight)) return;
  XImage* image = win.image;
  for (int y = y0; y < y1; y++) {
    const uint32* src = &win.pixels[size_t(y) * size_t(win.pixelWidth)];
    if (fDirectPixels) {
      std::memcpy(image->data + size_t(y) * size_t(image->bytes_per_line) + size_t(x0) * 4,
                  src + x0, size_t(x1 - x0) * 4);
    } else {
      for (int x = x0; x < x1; x++) XPutPixel(image, x, y, Pixel(src[x] & 0xffffff));
    }
  }
  lock.unlock();
  fPainted = true;
  int b = win.border;
  if (win.shm.shmaddr != nullptr) {
    // Completion tells when the server is done reading the segment.
    XShmPutImage(fX, win.xid, fGC, image, x0, y0, b + x0, b + y0, unsigned(x1 - x0),
                 unsigned(y1 - y0), True);
    win.shmBusy = true;
  } else {
    XPutImage(fX, win.xid, fGC, image, x0, y0, b + x0, b + y0, unsigned(x1 - x0),
              unsigned(y1 - y0));
  }
}

bool X11Display::EnsureImage(Win& win, int w, int h) {
  if (win.image != nullptr && win.image->width == w && win.image->height == h) return true;
  DropImage(win);
  if (fHasShm) {
    XImage* image = XShmCreateImage(fX, fVisual, unsigned(fDepth), ZPixmap, nullptr, &win.shm,
                                    unsigned(w), unsigned(h));
    if (image != nullptr) {
      size_t size = size_t(image->bytes_per_line) * size_t(h);
      win.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
      if (win.shm.shmid >= 0) {
        win.shm.shmaddr = image->data = static_cast<char*>(shmat(win.shm.shmid, nullptr, 0));
        win.shm.readOnly = True;
        if (win.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(fX, &win.shm)) {
          // Removed now, freed by the system once both sides detach.
          XSync(fX, False);
          shmctl(win.shm.shmid, IPC_RMID, nullptr);
          win.image = image;
          return true;
        }
        if (win.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(win.shm.shmaddr);
        shmctl(win.shm.shmid, IPC_RMID, nullptr);
      }
      win.shm = {};
      image->data = nullptr;
      XDestroyImage(image);
    }
  }
  // Plain images: Xlib copies the pixels into the request.
  XImage* image = XCreateImage(fX, fVisual, unsigned(fDepth), ZPixmap, 0, nullptr, unsigned(w),
                               unsigned(h), 32, 0);
  if (image == nullptr) return false;
  image->data = static_cast<char*>(calloc(size_t(image->bytes_per_line), size_t(h)));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return false;
  }
  win.image = image;
  return true;
}

void X11Display::DropImage(Win& win) {
  if (win.image == nullptr) return;
  if (win.shm.shmaddr != nullptr) {
    // The server may still read the segment of the last put.
    XShmDetach(fX, &win.shm);
    XSync(fX, False);
    shmdt(win.shm.shmaddr);
    win.image->data = nullptr;
    win.shm = {};
    win.shmBusy = false;
  }
  XDestroyImage(win.image);  // frees plain image data too
  win.image = nullptr;
}

unsigned long X11Display::Pixel(uint32 rgb) const {
  if (fDirectPixels) return rgb & 0xffffff;
  auto channel = [](uint32 value, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return ((value * max + 127) / 255) << shift;
  };
  return channel((rgb >> 16) & 0xff, fVisual->red_mask) |
         channel((rgb >> 8) & 0xff, fVisual->green_mask) | channel(rgb & 0xff, fVisual->blue_mask);
}

}  // namespace display
