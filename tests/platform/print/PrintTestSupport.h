// Helpers for the print service's tests: a private folder that removes
// itself, running a reader (pdftotext, pdfinfo) without a shell, and the
// facts pdfinfo reports.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace printtest {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/flipquill-print-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) fPath = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ignored);
  }
  const std::string& Path() const { return fPath; }
  std::string operator/(const std::string& name) const { return fPath + "/" + name; }

 private:
  std::string fPath;
};

struct CommandResult {
  int exitCode = -1;
  std::string output;
};

// Runs argv[0] from PATH with the given arguments; collects standard output.
inline CommandResult Run(const std::vector<std::string>& args) {
  CommandResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) result.output.append(buffer, size_t(got));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

inline std::string PdfText(const std::string& pdf) {
  return Run({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"}).output;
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
  CommandResult r = Run({"pdfinfo", pdf});
  if (r.exitCode != 0) return facts;
  facts.valid = true;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pages:", 0) == 0) facts.pages = std::stoi(line.substr(6));
    if (line.rfind("Page size:", 0) == 0) sscanf(line.c_str() + 10, "%lf x %lf", &facts.width, &facts.height);
    if (line.rfind("Title:", 0) == 0) {
      size_t start = line.find_first_not_of(' ', 6);
      facts.title = start == std::string::npos ? "" : line.substr(start);
    }
  }
  return facts;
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
  char pattern[] = "/tmp/flipquill-ink-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return box;
  std::string dir = pattern;
  std::string base = dir + "/page";
  CommandResult r = Run({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                         std::to_string(page), "-singlefile", pdf, base});
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  if (r.exitCode == 0 && in >> magic >> w >> h >> maxval && magic == "P5" && maxval == 255 && w > 0 && h > 0) {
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
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return box;
}

// Names in a folder, hidden ones included.
inline std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts the occurrences of `word` in `text`.
inline int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) n++;
  return n;
}

}  // namespace printtest
