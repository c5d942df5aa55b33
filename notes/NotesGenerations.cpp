#include "notes/NotesGenerations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "notes/F2Qstruct.h"
#include "notes/NotesFile.h"
#include "settings/FileNames.h"
#include "settings/SettingsPath.h"

namespace {

struct RunState {
  std::mutex lock;
  bool keptThisRun = false;
};

RunState& Run() {
  static RunState state;
  return state;
}

std::string SettingsNotesPath() {
  char path[PATH_BUFFER_SIZE];
  if (GetUserSettingsPath(FILENAME_DIR_PREFS, FILENAME_CHILD, path, true) != 0) return "";
  return path;
}

// Walks the complete notes of a notes file's bytes, as the reader does.
template <typename Fn>
int EachNote(const std::string& bytes, Fn fn) {
  int count = 0;
  size_t at = 0;
  F2Qstruct record;
  std::string_view text;
  while (NextNoteInBytes(bytes, &at, &record, &text)) {
    count++;
    if (!fn(text)) break;
  }
  return count;
}

// Whether a notes file holds a note with text, told from its bytes piece by
// piece as they are read (the file is never held whole): the first complete
// note (record, text, 0 byte) with a text says so.
class TextFinder {
 public:
  void Take(std::string_view piece) {
    while (!piece.empty() && !fFound) {
      if (fRecordLeft > 0) {
        size_t skip = std::min(fRecordLeft, piece.size());
        fRecordLeft -= skip;
        piece.remove_prefix(skip);
        continue;
      }
      size_t zero = piece.find('\0');
      if (zero == std::string_view::npos) {
        fTextLength += piece.size();
        return;
      }
      fTextLength += zero;
      piece.remove_prefix(zero + 1);
      fFound = fTextLength > 0;
      fTextLength = 0;
      fRecordLeft = sizeof(F2Qstruct);
    }
  }
  bool Found() const { return fFound; }

 private:
  size_t fRecordLeft = sizeof(F2Qstruct);
  size_t fTextLength = 0;
  bool fFound = false;
};

// Reads the notes file at `path` whole, without keeping it: whether it
// holds a note with text, and the outcome of the reading.
NotesFileContent::Outcome Look(const std::string& path, bool* holdsText) {
  TextFinder finder;
  NotesFileContent::Outcome outcome =
      ScanNotesFile(path, [&](std::string_view piece) { finder.Take(piece); }).outcome;
  *holdsText = finder.Found();
  return outcome;
}

// True when the regular files at `a` and `b` hold the same bytes, compared
// piece by piece.
bool SameBytes(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size)
    return false;
  int fd = open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  if (fstat(fd, &sa) != 0 || !S_ISREG(sa.st_mode)) {
    close(fd);
    return false;
  }
  std::vector<char> mine(65536);
  off_t at = 0;
  bool same = true;
  NotesFileContent read = ScanNotesFile(b, [&](std::string_view piece) {
    while (same && !piece.empty()) {
      ssize_t got = pread(fd, mine.data(), std::min(mine.size(), piece.size()), at);
      if (got < 0 && errno == EINTR) continue;
      same = got > 0 && std::memcmp(mine.data(), piece.data(), size_t(got)) == 0;
      if (!same) break;
      piece.remove_prefix(size_t(got));
      at += got;
    }
  });
  char more;
  same = same && read.outcome == NotesFileContent::kRead && pread(fd, &more, 1, at) == 0;
  close(fd);
  return same;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string NotesGenerationPath(const std::string& notesPath, int number) {
  std::string path = AtomicFile::BackupPathFor(notesPath);
  if (number > 1) path += "." + std::to_string(number);
  return path;
}

bool NotesHoldText(const std::string& bytes) {
  bool text = false;
  EachNote(bytes, [&](std::string_view t) {
    text = !t.empty();
    return !text;
  });
  return text;
}

void ResetNotesGenerationRun() {
  RunState& run = Run();
  std::lock_guard<std::mutex> hold(run.lock);
  run.keptThisRun = false;
}

status_t KeepNotesGeneration(const std::string& target) {
  // The files are read in pieces, never held: a save of a 50 MiB note does
  // not read 100 MB into memory to compare them.
  bool currentText = false;
  NotesFileContent::Outcome current = Look(target, &currentText);
  if (current == NotesFileContent::kMissing) return B_OK;
  if (current != NotesFileContent::kRead) return B_NOT_ALLOWED;
  if (!currentText) return B_OK;
  std::string notesPath = SettingsNotesPath();
  if (notesPath.empty()) return B_ERROR;
  std::string newest = NotesGenerationPath(notesPath, 1);
  bool keptText = false;
  NotesFileContent::Outcome kept = Look(newest, &keptText);
  if (kept == NotesFileContent::kRead && SameBytes(newest, target)) return B_OK;

  RunState& run = Run();
  std::lock_guard<std::mutex> hold(run.lock);
  // Generation 1 moves down (and is kept) when this run has not kept a set
  // yet (it holds what an earlier run left: its last set, or a set closed by
  // mistake), or when the set now replaced was saved long enough after it;
  // otherwise the newer set takes its place.
  struct stat outgoing, held;
  bool move =
      kept == NotesFileContent::kRead && keptText && stat(newest.c_str(), &held) == 0 &&
      (!run.keptThisRun || (stat(target.c_str(), &outgoing) == 0 &&
                            outgoing.st_mtime - held.st_mtime >= NOTES_GENERATION_SPAN_SECONDS));
  if (move) {
    // Oldest first, each step a link put over the next slot, so that a
    // crash in between leaves every set somewhere and no slot empty: the
    // newest generation is replaced only by the copy below, never removed.
    for (int n = NOTES_GENERATIONS - 1; n >= 1; n--) {
      std::string from = NotesGenerationPath(notesPath, n);
      if (Exists(from) && AtomicFile::KeepCopy(from, NotesGenerationPath(notesPath, n + 1)) != B_OK)
        return B_ERROR;
    }
  }
  run.keptThisRun = true;
  return AtomicFile::KeepCopy(target, newest);
}

std::vector<NotesGeneration> ListNotesGenerations() {
  return ListNotesGenerations(SettingsNotesPath());
}

std::vector<NotesGeneration> ListNotesGenerations(const std::string& notesPath) {
  std::vector<NotesGeneration> list;
  if (notesPath.empty()) return list;
  for (int n = 1; n <= NOTES_GENERATIONS; n++) {
    NotesGeneration g;
    g.number = n;
    g.path = NotesGenerationPath(notesPath, n);
    struct stat st;
    if (stat(g.path.c_str(), &st) != 0) continue;
    g.time = st.st_mtime;
    NotesFileContent content = ReadNotesFile(g.path);
    g.readable = content.outcome == NotesFileContent::kRead;
    g.notes = EachNote(content.bytes, [&](std::string_view text) {
      if (g.firstWords.empty() && !text.empty()) {
        // The first 60 bytes, on one line, not cut inside a character.
        size_t cut = std::min<size_t>(text.size(), 60);
        while (cut < text.size() && cut > 0 &&
               (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
          cut--;
        for (char ch : text.substr(0, cut))
          g.firstWords += (ch == '\n' || ch == '\t' || ch == '\r') ? ' ' : ch;
        if (cut < text.size()) g.firstWords += "...";
      }
      return true;
    });
    list.push_back(g);
  }
  return list;
}
