/*
 * Lists the earlier sets of notes and puts one back as the notes file. Both commands take the
 * generations from ListNotesGenerations and word them with Describe. A restore checks its number,
 * claims the single launch, reads the chosen set and then the current one, and only after that
 * replaces the file, so a refusal on the way leaves the notes file as it was. Failures are told on
 * err with status 1.
 */
#include "app/BackupCommands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "AtomicFile.h"
#include "SingleLaunch.h"
#include "app/Process.h"
#include "notes/NotesFile.h"
#include "notes/NotesGenerations.h"

namespace {

std::string When(time_t t) {
  char text[64];
  struct tm local;
  if (localtime_r(&t, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
    return "?";
  return text;
}

std::string Describe(const NotesGeneration& g) {
  if (!g.readable) return When(g.time) + "  (cannot be read)";
  // The blank after "note" keeps what follows in line with "notes": 1 gives "1 note " and 2 gives
  // "2 notes", seven characters each.
  std::string line =
      When(g.time) + "  " + std::to_string(g.notes) + (g.notes == 1 ? " note " : " notes");
  if (!g.firstWords.empty()) line += "  \"" + g.firstWords + "\"";
  return line;
}

}  // namespace

int ListBackups(FILE* out) {
  std::vector<NotesGeneration> list = ListNotesGenerations();
  if (list.empty()) {
    std::fputs("No earlier notes are kept yet.\n", out);
    return 0;
  }
  std::fputs("Earlier notes kept by Flipquill, newest first:\n", out);
  for (const NotesGeneration& g : list)
    std::fprintf(out, "  %d  %s\n", g.number, Describe(g).c_str());
  std::fputs("To put one back, quit Flipquill and run: flipquill --restore N\n", out);
  return 0;
}

int RestoreBackup(const char* number, FILE* out, FILE* err) {
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it. "3x" stops at the x and an empty
  // word leaves end at number, so both are refused.
  errno = 0;
  long n = number != nullptr ? std::strtol(number, &end, 10) : 0;
  if (number == nullptr || end == number || *end != '\0' || errno != 0 || n < 1 ||
      n > NOTES_GENERATIONS) {
    std::fprintf(err,
                 "flipquill: --restore takes the number of a generation (1 to %d) that flipquill "
                 "--backups lists.\n",
                 NOTES_GENERATIONS);
    return 1;
  }
  // Points into list, which must stay unchanged until the last use of chosen.
  const NotesGeneration* chosen = nullptr;
  std::vector<NotesGeneration> list = ListNotesGenerations();
  for (const NotesGeneration& g : list)
    if (g.number == n) chosen = &g;
  if (chosen == nullptr) {
    std::fprintf(
        err, "flipquill: there is no generation %ld; flipquill --backups lists those kept.\n", n);
    return 1;
  }
  if (!SingleLaunch::ClaimQuietly(APP_SIGNATURE)) {
    std::fputs(
        "flipquill: Flipquill is running: quit it first (it would write over the restored "
        "notes).\n",
        err);
    return 1;
  }
  // Held in memory before the commit, since keeping the replaced set can renumber the generations
  // and change what this path names.
  NotesFileContent wanted = ReadNotesFile(chosen->path);
  if (wanted.outcome != NotesFileContent::kRead) {
    std::fprintf(err, "flipquill: %s cannot be read: %s\n", chosen->path.c_str(),
                 wanted.outcome == NotesFileContent::kSystemError ? std::strerror(wanted.error)
                                                                  : "not a regular notes file");
    return 1;
  }
  NotesFileContent current = ReadNotesFile();
  // A missing file is no obstacle, as there is nothing to keep; any other failure stops here,
  // before contents that could not be read are replaced.
  if (current.outcome != NotesFileContent::kRead && current.outcome != NotesFileContent::kMissing) {
    std::fprintf(err,
                 "flipquill: the notes file %s cannot be read (%s); move it away first, it is not "
                 "written over.\n",
                 current.path.c_str(),
                 current.outcome == NotesFileContent::kSystemError
                     ? std::strerror(current.error)
                     : "not a regular file or too large");
    return 1;
  }
  std::string described = Describe(*chosen);
  // The notes file is replaced as a save replaces it: the set it held moves
  // into the generations (when it held text) before the rename.
  AtomicFile replacement(current.path.c_str(), &KeepNotesGeneration);
  status_t status = replacement.Begin();
  // Each step runs only if the one before it succeeded.
  if (status == B_OK) status = replacement.Write(wanted.bytes.data(), wanted.bytes.size());
  if (status == B_OK) status = replacement.Commit();
  if (status != B_OK) {
    std::fprintf(err, "flipquill: the notes file %s could not be written; it is as it was.\n",
                 current.path.c_str());
    return 1;
  }
  std::fprintf(out, "Generation %ld (%s) is back in %s.\n", n, described.c_str(),
               current.path.c_str());
  if (NotesHoldText(current.bytes))
    std::fputs("The notes it replaced are now generation 1 (flipquill --backups).\n", out);
  return 0;
}
