#include "notes/NotesFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "AtomicFile.h"
#include "notes/NotesGenerations.h"
#include "settings/FileNames.h"
#include "settings/SettingsPath.h"

namespace {

// Write streams handed out by OpenFileChild, by stream, with the
// replacement they belong to.
struct WriteStreams {
  std::mutex lock;
  std::unordered_map<FILE*, std::unique_ptr<AtomicFile>> open;
};

WriteStreams& Streams() {
  static WriteStreams streams;
  return streams;
}

F2Qstruct Cleaned(const F2Qstruct& record) {
  F2Qstruct copy = record;
  std::memset(copy.Reserved_16, 0, sizeof(copy.Reserved_16));
  std::memset(copy.Reserved_37, 0, sizeof(copy.Reserved_37));
  return copy;
}

// Opens `path` for reading only when it is a regular file (through any
// links): a FIFO would block the open and a device or folder would be read
// without end. The check is made before the open (opening a device can do
// something) and again on the descriptor (the name may have changed in
// between); O_NONBLOCK keeps a FIFO swapped in meanwhile from blocking.
int OpenRegular(const std::string& path, NotesFileContent* result) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    int error = errno;
    struct stat link;
    bool dangling = error == ENOENT && lstat(path.c_str(), &link) == 0;
    result->outcome =
        error == ENOENT && !dangling ? NotesFileContent::kMissing : NotesFileContent::kSystemError;
    result->error = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    result->outcome = NotesFileContent::kNotRegular;
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result->outcome = errno == ENOENT ? NotesFileContent::kMissing : NotesFileContent::kSystemError;
    result->error = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result->outcome = NotesFileContent::kNotRegular;
    close(fd);
    return -1;
  }
  if (st.st_size > NOTES_FILE_MAX_BYTES) {
    result->outcome = NotesFileContent::kTooLarge;
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  result->outcome = NotesFileContent::kRead;
  return fd;
}

}  // namespace

std::string NotesFilePath() {
  char path[PATH_BUFFER_SIZE];
  if (GetUserSettingsPath(FILENAME_DIR_PREFS, FILENAME_CHILD, path, true) != 0) return "";
  return path;
}

NotesFileContent ReadNotesFile() { return ReadNotesFile(NotesFilePath()); }

NotesFileContent ScanNotesFile(const std::string& path,
                               const std::function<void(std::string_view)>& take) {
  NotesFileContent result;
  result.path = path;
  if (path.empty()) {
    result.outcome = NotesFileContent::kSystemError;
    result.error = ENOENT;
    return result;
  }
  int fd = OpenRegular(path, &result);
  if (fd < 0) return result;
  // Read to the end rather than to the size the folder reports: the size
  // can be stale, and some files report 0 although they hold bytes.
  char buffer[65536];
  int64_t total = 0;
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.outcome = NotesFileContent::kSystemError;
      result.error = errno;
      break;
    }
    if (got == 0) break;
    if (total + got > NOTES_FILE_MAX_BYTES) {
      result.outcome = NotesFileContent::kTooLarge;
      break;
    }
    total += got;
    take(std::string_view(buffer, size_t(got)));
  }
  close(fd);
  return result;
}

NotesFileContent ReadNotesFile(const std::string& path) {
  // Made once at the size the folder reports (a 50 MiB note is held once,
  // not in growing copies); it grows only for a file that grew since, or
  // that reports no size.
  std::string bytes;
  struct stat st;
  if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      st.st_size <= NOTES_FILE_MAX_BYTES)
    bytes.reserve(size_t(st.st_size));
  NotesFileContent result =
      ScanNotesFile(path, [&](std::string_view piece) { bytes.append(piece); });
  result.bytes = std::move(bytes);
  return result;
}

bool NextNoteInBytes(std::string_view bytes, size_t* at, F2Qstruct* record,
                     std::string_view* text) {
  // A record and at least the 0 byte of its text.
  if (*at > bytes.size() || bytes.size() - *at <= sizeof(F2Qstruct)) return false;
  size_t start = *at + sizeof(F2Qstruct);
  size_t end = bytes.find('\0', start);
  if (end == std::string_view::npos) return false;
  std::memcpy(static_cast<void*>(record), bytes.data() + *at, sizeof(F2Qstruct));
  *text = bytes.substr(start, end - start);
  *at = end + 1;
  return true;
}

FILE* OpenFileChild(const char* mode) {
  if (mode == nullptr) return nullptr;
  char path[PATH_BUFFER_SIZE];
  if (GetUserSettingsPath(FILENAME_DIR_PREFS, FILENAME_CHILD, path, true) != 0) return nullptr;
  if (mode[0] != 'w') {
    NotesFileContent ignored;
    int fd = OpenRegular(path, &ignored);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "rb");
    if (stream == nullptr) close(fd);
    return stream;
  }
  auto replacement = std::make_unique<AtomicFile>(path, &KeepNotesGeneration);
  if (replacement->Begin() != B_OK) {
    errno = replacement->Error() != 0 ? replacement->Error() : EIO;
    return nullptr;
  }
  FILE* stream = replacement->Stream();
  if (stream == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  WriteStreams& streams = Streams();
  std::lock_guard<std::mutex> hold(streams.lock);
  streams.open[stream] = std::move(replacement);
  return stream;
}

int CloseFileChild(FILE* file) {
  if (file == nullptr) return -1;
  std::unique_ptr<AtomicFile> replacement;
  {
    WriteStreams& streams = Streams();
    std::lock_guard<std::mutex> hold(streams.lock);
    auto found = streams.open.find(file);
    if (found != streams.open.end()) {
      replacement = std::move(found->second);
      streams.open.erase(found);
    }
  }
  if (replacement == nullptr) return std::fclose(file) == 0 ? 0 : -1;
  if (replacement->Commit() == B_OK) return 0;
  errno = replacement->Error() != 0 ? replacement->Error() : EIO;
  return -1;
}

void AbortFileChild(FILE* file) {
  if (file == nullptr) return;
  std::unique_ptr<AtomicFile> replacement;
  {
    WriteStreams& streams = Streams();
    std::lock_guard<std::mutex> hold(streams.lock);
    auto found = streams.open.find(file);
    if (found == streams.open.end()) return;
    replacement = std::move(found->second);
    streams.open.erase(found);
  }
  replacement->Abort();
}

long LenghtFileChild(FILE* file) {
  if (file == nullptr) return 0;
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  long length = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  return length > 0 ? length : 0;
}

bool ReadFileChild(FILE* file, F2Qstruct* record, char* text) {
  return ReadFileChild(file, record, text, SIZE_MAX);
}

bool ReadFileChild(FILE* file, F2Qstruct* record, char* text, size_t capacity) {
  if (file == nullptr || record == nullptr || text == nullptr || capacity == 0) return false;
  F2Qstruct incoming;
  size_t got = std::fread(&incoming, 1, sizeof(incoming), file);
  if (got != sizeof(incoming) || std::feof(file)) return false;
  std::memcpy(static_cast<void*>(record), &incoming, sizeof(incoming));
  size_t length = 0;
  // Byte by byte up to the 0 that ends the text, without taking the stream's
  // lock for every byte (a 50 MiB note is read in a fraction of a second).
  bool complete = true;
  flockfile(file);
  for (;;) {
    int byte = getc_unlocked(file);
    if (byte == EOF) {
      // A text without its 0 byte: the note is incomplete and reading stops.
      text[length] = '\0';
      complete = false;
      break;
    }
    if (length + 1 >= capacity && byte != 0) {
      text[length] = '\0';
      complete = false;
      break;
    }
    text[length++] = char(byte);
    if (byte == 0) break;
  }
  funlockfile(file);
  if (!complete) return false;
  // After a 0 byte that ends the file the end-of-file state is not set yet,
  // so the last complete note still answers true; the next call stops.
  return !std::feof(file);
}

bool WriteFileChild(FILE* file, const F2Qstruct* record, const char* text) {
  return WriteFileChild(file, record, text != nullptr ? std::string_view(text) : std::string_view(),
                        std::string_view());
}

bool WriteFileChild(FILE* file, const F2Qstruct* record, std::string_view first,
                    std::string_view second) {
  if (file == nullptr || record == nullptr) return false;
  F2Qstruct stored = Cleaned(*record);
  bool ok = std::fwrite(&stored, 1, sizeof(stored), file) == sizeof(stored);
  // The text ends at its first 0 byte: the file's 0 after it ends the note.
  size_t zero = first.find('\0');
  if (zero != std::string_view::npos) {
    first = first.substr(0, zero);
    second = std::string_view();
  } else {
    second = second.substr(0, second.find('\0'));
  }
  for (std::string_view piece : {first, second})
    if (!piece.empty()) ok = std::fwrite(piece.data(), 1, piece.size(), file) == piece.size() && ok;
  ok = std::fputc(0, file) != EOF && ok;
  if (!ok) {
    // Keep the reason for CloseFileChild to tell.
    int error = errno;
    WriteStreams& streams = Streams();
    std::lock_guard<std::mutex> hold(streams.lock);
    auto found = streams.open.find(file);
    if (found != streams.open.end()) found->second->RecordError(error);
  }
  return ok;
}
