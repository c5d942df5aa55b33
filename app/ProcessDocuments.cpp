// Opening documents: every file the desktop hands the program (a double
// click on a received note file, files dropped on it, file:// words at
// launch or from a second launch) becomes a note. A single-note file comes
// back as the note it holds; any other non-empty file whose first byte is not
// 0 becomes a new note with the file's text. A file that cannot be opened
// (missing, unreadable, not a regular file) is named in one alert.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "Alert.h"
#include "Entry.h"
#include "File.h"
#include "Message.h"
#include "app/CommandLine.h"
#include "app/Documents.h"
#include "app/Process.h"
#include "app/TextDecoding.h"
#include "notes/NotesFile.h"
#include "notes/SingleNoteFile.h"
#include "settings/EMsgLocalList.h"

namespace {

// An alert lists at most this many files; the rest are counted.
constexpr size_t kMaxListed = 10;

}  // namespace

std::string DocumentProblem(const std::string& path) {
  // main asks before the application object has made the catalog.
  auto text = [](int32 id) -> std::string {
    LoadCommandLineCatalog();
    return Msg->ShowMsg(id);
  };
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return text(812);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return text(813);
  if (st.st_size > NOTES_FILE_MAX_BYTES) return text(816);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return std::string();
}

void ReportUnopenedDocuments(const std::vector<std::pair<std::string, std::string>>& problems) {
  if (problems.empty()) return;
  std::string text = Msg->ShowMsg(811);
  for (size_t i = 0; i < problems.size() && i < kMaxListed; i++)
    text += "\n" + problems[i].first + ": " + problems[i].second;
  if (problems.size() > kMaxListed)
    text +=
        "\n" + std::string(Msg->ShowMsg(814)) + " " + std::to_string(problems.size() - kMaxListed);
  BAlert* alert = new BAlert("Open", text.c_str(), Msg->ShowMsg(510), nullptr, nullptr,
                             B_WIDTH_FROM_LABEL, B_WARNING_ALERT);
  alert->Go(nullptr);
}

void Process::RefsReceived(BMessage* msg) {
  RefsOpened = false;

  type_code type = 0;
  int32 count = 0;
  if (msg == nullptr || msg->GetInfo("refs", &type, &count) != B_OK || type != B_REF_TYPE) return;

  std::vector<std::pair<std::string, std::string>> problems;
  auto failed = [&](const entry_ref& ref) {
    std::string why = DocumentProblem(ref.path);
    problems.emplace_back(ref.path, why.empty() ? std::strerror(EIO) : why);
  };

  // The last reference first.
  for (int32 index = count - 1; index >= 0; index--) {
    entry_ref ref;
    if (msg->FindRef("refs", index, &ref) != B_OK) continue;

    // Without following links: a link is skipped, as are folders.
    BEntry entry(&ref, false);
    if (!entry.IsFile()) {
      failed(ref);
      continue;
    }

    // Read only: the file is never written, and a note saved on a read-only
    // medium or in a read-only folder opens like any other.
    BFile file;
    if (file.SetTo(&ref, B_READ_ONLY) != B_OK) {
      failed(ref);
      continue;
    }
    off_t size = 0;
    if (file.GetSize(&size) != B_OK) {
      failed(ref);
      continue;
    }
    // An empty file holds no note. No note comes near the notes file's cap.
    if (size <= 0) continue;
    if (size > NOTES_FILE_MAX_BYTES) {
      problems.emplace_back(ref.path, Msg->ShowMsg(816));
      continue;
    }

    char* buffer = new (std::nothrow) char[size_t(size) + 1];
    if (buffer == nullptr) {
      problems.emplace_back(ref.path, std::strerror(ENOMEM));
      continue;
    }
    ssize_t got = file.Read(buffer, size_t(size));
    if (got <= 0) {
      // Nothing there any more is an empty file; a failed read is the disk's.
      delete[] buffer;
      if (got < 0) problems.emplace_back(ref.path, std::strerror(EIO));
      continue;
    }
    buffer[got] = '\0';

    F2Qstruct record;
    switch (ParseSingleNote(buffer, size_t(got), &record, nullptr)) {
      case SingleNoteKind::PlainText:
        // A new note's text: readable, whatever charset the file was saved in.
        AddChild(nullptr, TextFileToUtf8(buffer, std::strlen(buffer)).c_str());
        break;
      case SingleNoteKind::Note:
        AddChild(&record, buffer + SINGLE_NOTE_TEXT_OFFSET);
        break;
      case SingleNoteKind::NotANote:
        break;
    }

    // A file was read, whatever it held.
    RefsOpened = true;
    delete[] buffer;
  }
  ReportUnopenedDocuments(problems);
}
