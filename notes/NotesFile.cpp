#include "notes/NotesFile.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "AtomicFile.h"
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

}  // namespace

FILE* OpenFileChild(const char* mode) {
  if (mode == nullptr) return nullptr;
  char path[PATH_BUFFER_SIZE];
  if (GetUserSettingsPath(FILENAME_DIR_PREFS, FILENAME_CHILD, path, true) != 0) return nullptr;
  if (mode[0] != 'w') return std::fopen(path, mode);
  auto replacement = std::make_unique<AtomicFile>(path, AtomicFile::Backup::KeepPrevious);
  if (replacement->Begin() != B_OK) return nullptr;
  FILE* stream = replacement->Stream();
  if (stream == nullptr) return nullptr;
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
  return replacement->Commit() == B_OK ? 0 : -1;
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
  for (;;) {
    int byte = std::fgetc(file);
    if (byte == EOF) {
      // A text without its 0 byte: the note is incomplete and reading stops.
      text[length] = '\0';
      return false;
    }
    if (length + 1 >= capacity && byte != 0) {
      text[length] = '\0';
      return false;
    }
    text[length++] = char(byte);
    if (byte == 0) break;
  }
  // After a 0 byte that ends the file the end-of-file state is not set yet,
  // so the last complete note still answers true; the next call stops.
  return !std::feof(file);
}

bool WriteFileChild(FILE* file, const F2Qstruct* record, const char* text) {
  if (file == nullptr || record == nullptr) return false;
  F2Qstruct stored = Cleaned(*record);
  bool ok = std::fwrite(&stored, 1, sizeof(stored), file) == sizeof(stored);
  size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length > 0) ok = std::fwrite(text, 1, length, file) == length && ok;
  ok = std::fputc(0, file) != EOF && ok;
  return ok;
}
