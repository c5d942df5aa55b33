// Generations of the notes file: earlier sets of notes kept beside it, so
// that no mistake (the last note closed, a restart with one empty note, a
// file that could not be read) loses a set that once held text.
//
// Generation 1 is "Flipquill_Notes_settings.bak", generations 2 to 5 are
// ".bak.2" to ".bak.5", newest first; each is a notes file as it was just
// before a save replaced it. Before every replacement of the notes file,
// KeepNotesGeneration looks at the file about to go:
//   - a set with no text at all (no note, or only empty notes) is never kept:
//     it never displaces a set with text;
//   - a set equal to generation 1 is not kept twice;
//   - the first set with text a run replaces moves generation 1 down (the
//     fifth goes) and becomes generation 1: what an earlier run left (its
//     last set, or a set closed by mistake) is kept whatever comes after;
//   - later in the run, the set replaces generation 1 (which stays one save
//     behind the notes file), unless it was saved ten minutes or more after
//     generation 1: then generation 1 moves down too.
// So the generations hold what the last runs left and ten-minute steps
// within a run, and the newest set with text that was replaced is always
// generation 1.
//
// Any thread; one save at a time (the notes file's saves are serialised).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "SupportDefs.h"

inline constexpr int NOTES_GENERATIONS = 5;
inline constexpr int NOTES_GENERATION_SPAN_SECONDS = 600;

// The path of generation `number` (1 to NOTES_GENERATIONS) of `notesPath`.
std::string NotesGenerationPath(const std::string& notesPath, int number);

// True when the notes file bytes hold at least one note with text.
bool NotesHoldText(const std::string& bytes);

// The keeper the notes file's replacements run (AtomicFile::Keeper), for the
// notes file at `target` (links resolved): B_NOT_ALLOWED when the file to be
// replaced exists but cannot be read (it must not be written over), else B_OK
// or why the generation could not be kept.
status_t KeepNotesGeneration(const std::string& target);

// A new run begins (for tests that run the program twice in one process).
void ResetNotesGenerationRun();

struct NotesGeneration {
  int number = 0;
  std::string path;
  time_t time = 0;         // when that set was saved
  int notes = 0;           // complete notes in it
  std::string firstWords;  // the start of its first text, on one line
  bool readable = true;
};

// The generations of the notes file that exist, newest first.
std::vector<NotesGeneration> ListNotesGenerations();
std::vector<NotesGeneration> ListNotesGenerations(const std::string& notesPath);
