// NotesWriter: writes the notes file off the application thread. The
// application takes a snapshot of the notes (records, and their texts shared
// with the text views, not copied: see TextSnapshot) and hands it over; the writer's thread writes
// it through OpenFileChild / WriteFileChild / CloseFileChild (temporary file, fsync, generations,
// rename), so a slow disk never holds up the windows.
//
// One write at a time, in order: a snapshot handed over while one is written
// waits, and a newer one replaces it (only the latest set matters). A write
// the application makes itself and must wait for (Save & Close All, the end
// of a session, the emptying at the last close) goes through WriteNow: it
// drops the waiting snapshot, waits for the write under way, and writes on
// the calling thread; so a later set is never overwritten by an earlier one.
//
// After each background write the writer keeps its result and calls
// `written` (on its own thread); the application takes the results with
// TakeResults on its thread. The destructor finishes what was handed over.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TextBuffer.h"
#include "notes/F2Qstruct.h"

struct NoteSnapshot {
  F2Qstruct record;
  TextSnapshot text;  // shares the note's bytes as they were
};

class NotesWriter {
 public:
  struct Result {
    bool saved = false;
    int error = 0;   // errno of the failure
    uint64 tag = 0;  // the tag the snapshot was handed over with
  };

  explicit NotesWriter(std::function<void()> written);
  ~NotesWriter();
  NotesWriter(const NotesWriter&) = delete;
  NotesWriter& operator=(const NotesWriter&) = delete;

  void WriteLater(std::vector<NoteSnapshot> notes, uint64 tag);
  Result WriteNow(const std::vector<NoteSnapshot>& notes);
  // Waits until nothing waits to be written and no write is under way.
  void WaitIdle();
  std::vector<Result> TakeResults();

  // Writes `notes` as the notes file, on the calling thread.
  static Result Write(const std::vector<NoteSnapshot>& notes);

 private:
  void Run();

  std::function<void()> fWritten;
  std::mutex fLock;  // guards the members below
  std::condition_variable fWake;
  std::optional<std::pair<std::vector<NoteSnapshot>, uint64>> fPending;
  bool fBusy = false;
  uint64 fSuperseded = 0;  // WriteNow calls so far
  bool fQuit = false;
  std::vector<Result> fResults;
  std::mutex fFileLock;  // held for each whole write of the notes file
  std::thread fThread;
};
