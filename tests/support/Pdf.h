// What a printed PDF holds, for the print tests: its text (pdftotext), the
// facts pdfinfo reports and where its pages have ink (pdftoppm).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "Spawn.h"

namespace fqtest {

inline std::string PdfText(const std::string& pdf) {
  return Run({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"}).out;
}

struct PdfFacts {
  bool valid = false;
  int pages = -1;
  double width = 0;  // points, of the first page
  double height = 0;
  std::string title;
};

inline PdfFacts PdfInfo(const std::string& pdf) {
  PdfFacts facts;
  RunResult r = Run({"pdfinfo", pdf});
  if (r.status != 0) return facts;
  facts.valid = true;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pages:", 0) == 0) facts.pages = std::stoi(line.substr(6));
    if (line.rfind("Page size:", 0) == 0)
      sscanf(line.c_str() + 10, "%lf x %lf", &facts.width, &facts.height);
    if (line.rfind("Title:", 0) == 0) {
      size_t start = line.find_first_not_of(' ', 6);
      facts.title = start == std::string::npos ? "" : line.substr(start);
    }
  }
  return facts;
}

// Whether the PDF at `pdf` reads with `pages` pages of `width` x `height`
// points (within half a point) and the title `title`; what differs when not.
inline testing::AssertionResult PdfIs(const std::string& pdf, int pages, double width,
                                      double height, const std::string& title) {
  PdfFacts facts = PdfInfo(pdf);
  if (!facts.valid) return testing::AssertionFailure() << pdf << " does not read as a PDF";
  testing::AssertionResult result = testing::AssertionSuccess();
  auto differs = [&](const std::string& what) {
    if (result) result = testing::AssertionFailure() << pdf << ":";
    result << " " << what;
  };
  if (facts.pages != pages)
    differs(std::to_string(facts.pages) + " pages, not " + std::to_string(pages));
  if (std::abs(facts.width - width) > 0.5 || std::abs(facts.height - height) > 0.5)
    differs("pages of " + std::to_string(facts.width) + " x " + std::to_string(facts.height));
  if (facts.title != title) differs("the title \"" + facts.title + "\"");
  return result;
}

// Where a page has ink: the bounding box of its dark pixels, rendered in grey
// at `dpi` by pdftoppm (page 1 unless told). Invalid (left > right) for a blank
// page or a file that does not render. For PDFs whose text is no longer text
// (a printer's pipeline rasterises pages).
struct InkBox {
  int left = 1, top = 1, right = 0, bottom = 0;
  int width = 0, height = 0;  // of the rendered page
  bool Valid() const { return left <= right && top <= bottom; }
};

inline InkBox PageInk(const std::string& pdf, int dpi, int page = 1) {
  InkBox box;
  TempFolder dir("flipquill-ink");
  if (dir.Path().empty()) return box;
  std::string base = dir / "page";
  RunResult r = Run({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", std::to_string(page),
                     "-l", std::to_string(page), "-singlefile", pdf, base});
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  if (r.status == 0 && in >> magic >> w >> h >> maxval && magic == "P5" && maxval == 255 && w > 0 &&
      h > 0) {
    in.get();
    std::vector<unsigned char> pixels(size_t(w) * size_t(h));
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    box.width = w;
    box.height = h;
    box.left = w;
    box.top = h;
    box.right = -1;
    box.bottom = -1;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (pixels[size_t(y) * size_t(w) + size_t(x)] < 128) {
          if (x < box.left) box.left = x;
          if (x > box.right) box.right = x;
          if (y < box.top) box.top = y;
          if (y > box.bottom) box.bottom = y;
        }
  }
  return box;
}

// Counts the occurrences of `word` in `text`.
inline int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
    n++;
  return n;
}

}  // namespace fqtest
