#include "app/NotesWriter.h"

#include <cerrno>

#include "notes/NotesFile.h"

NotesWriter::NotesWriter(std::function<void()> written) : fWritten(std::move(written)) {}

NotesWriter::~NotesWriter() {
  {
    std::lock_guard<std::mutex> hold(fLock);
    fQuit = true;
  }
  fWake.notify_all();
  if (fThread.joinable()) fThread.join();
}

void NotesWriter::WriteLater(std::vector<NoteSnapshot> notes, uint64 tag) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    fPending.emplace(std::move(notes), tag);
    if (!fThread.joinable()) fThread = std::thread([this] { Run(); });
  }
  fWake.notify_all();
}

NotesWriter::Result NotesWriter::WriteNow(const std::vector<NoteSnapshot>& notes) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    fPending.reset();  // this newer set replaces it
    fSuperseded++;     // and so does it a set taken but not yet written
  }
  std::lock_guard<std::mutex> file(fFileLock);
  return Write(notes);
}

void NotesWriter::WaitIdle() {
  std::unique_lock<std::mutex> hold(fLock);
  fWake.wait(hold, [&] { return !fPending && !fBusy; });
}

std::vector<NotesWriter::Result> NotesWriter::TakeResults() {
  std::lock_guard<std::mutex> hold(fLock);
  std::vector<Result> results;
  results.swap(fResults);
  return results;
}

NotesWriter::Result NotesWriter::Write(const std::vector<NoteSnapshot>& notes) {
  Result result;
  FILE* file = OpenFileChild("wb");
  if (file == nullptr) {
    result.error = errno != 0 ? errno : EIO;
    return result;
  }
  for (const NoteSnapshot& note : notes)
    WriteFileChild(file, &note.record, note.text.pieces[0], note.text.pieces[1]);
  if (CloseFileChild(file) != 0) {
    result.error = errno != 0 ? errno : EIO;
    return result;
  }
  result.saved = true;
  return result;
}

void NotesWriter::Run() {
  std::unique_lock<std::mutex> hold(fLock);
  for (;;) {
    fWake.wait(hold, [&] { return fPending || fQuit; });
    if (!fPending) return;  // quitting with nothing left to write
    auto [notes, tag] = std::move(*fPending);
    fPending.reset();
    fBusy = true;
    uint64 taken = fSuperseded;
    hold.unlock();
    Result result;
    bool written = false;
    {
      std::lock_guard<std::mutex> file(fFileLock);
      // A write the application made itself since this set was taken holds
      // a newer set: this one must not replace it. Lock order: settings/SettingsLock.h.
      bool stale;
      {
        std::lock_guard<std::mutex> check(fLock);
        stale = fSuperseded != taken;
      }
      if (!stale) {
        result = Write(notes);
        written = true;
      }
    }
    result.tag = tag;
    notes.clear();  // the texts' copies go before the next wait
    hold.lock();
    fBusy = false;
    if (written) fResults.push_back(result);
    hold.unlock();
    fWake.notify_all();
    if (fWritten) fWritten();
    hold.lock();
  }
}
