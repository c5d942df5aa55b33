// flipquill-icons: writes the program's icon, as the program draws it, into a
// hicolor icon theme folder for make install:
//   OUT/hicolor/<n>x<n>/apps/flipquill.png  for n = 16, 32, 48, 64, 128
//   OUT/hicolor/scalable/apps/flipquill.svg
//
// usage: flipquill-icons OUT
#include <cairo.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/Icons.h"

namespace {

// Creates each parent in turn, as mkdir makes only one level: "a/b" gives "a", then "a/b".
// Starting at 1 skips the slash of an absolute path. A folder that exists already is fine, so the
// program can run again over the same OUT.
bool MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    if (mkdir(path.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Expects one 32-bit value per pixel, row after row, with alpha in the top byte and colours not
// yet multiplied by it.
bool WritePng(int32 size, const std::string& path) {
  std::vector<uint32> pixels = NoteIconPixels(size);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  if (pixels.empty() || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // Rows are found by cairo's stride, which counts bytes, so the offset is added before the cast.
  for (int32 y = 0; y < size; y++) {
    uint32* row = reinterpret_cast<uint32*>(data + y * stride);
    for (int32 x = 0; x < size; x++) {
      // cairo keeps colours premultiplied by their alpha.
      uint32 p = pixels[size_t(y) * size_t(size) + size_t(x)];
      uint32 a = p >> 24;
      // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100.
      auto pre = [a](uint32 c) { return (c * a + 127) / 255; };
      row[x] =
          (a << 24) | (pre((p >> 16) & 0xff) << 16) | (pre((p >> 8) & 0xff) << 8) | pre(p & 0xff);
    }
  }
  // Cairo must be told that the pixels were changed behind its back before it reads them again.
  cairo_surface_mark_dirty(surface);
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first icon that cannot be written; icons finished before
// that stay in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: flipquill-icons OUT\n");
    return 2;
  }
  std::string out = std::string(argv[1]) + "/hicolor";
  for (int32 size : {16, 32, 48, 64, 128}) {
    std::string n = std::to_string(size);
    std::string folder = out + "/" + n + "x" + n + "/apps";
    if (!MakeFolders(folder) || !WritePng(size, folder + "/flipquill.png")) {
      std::fprintf(stderr, "flipquill-icons: cannot write %s/flipquill.png\n", folder.c_str());
      return 1;
    }
  }
  std::string folder = out + "/scalable/apps";
  FILE* svg = MakeFolders(folder) ? std::fopen((folder + "/flipquill.svg").c_str(), "wb") : nullptr;
  std::string text = NoteIconSvg();
  // The result of fclose counts too, because buffered bytes may be written only then and a full
  // disk would show up there.
  if (svg == nullptr || std::fwrite(text.data(), 1, text.size(), svg) != text.size() ||
      std::fclose(svg) != 0) {
    std::fprintf(stderr, "flipquill-icons: cannot write %s/flipquill.svg\n", folder.c_str());
    return 1;
  }
  return 0;
}
