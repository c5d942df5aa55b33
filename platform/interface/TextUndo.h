// TextUndo: the multi-level undo and redo history of a BTextView.
//
// Every change is one TextEdit: at `offset`, the text `removed` (with its
// style runs) was replaced by `inserted`; a style change keeps the text and
// records only the runs before and after. Consecutive typing is merged into
// one step per word (a step ends after the spaces that follow a word), as are
// runs of Backspace or Delete; a caret move, a paste, a cut or a style change
// always starts a new step. A new edit clears the redo side.
//
// Owned by one BTextView; called on the thread that holds its window's lock.
// It records and hands back edits; the view applies them to its buffer.
#pragma once

#include <deque>
#include <string>

#include "TextBuffer.h"

enum class EditKind { Typing, Backspace, ForwardDelete, Paste, Cut, Drop, Style, Other };

struct TextEdit {
  EditKind kind = EditKind::Other;
  int32 offset = 0;
  std::string removed;
  StyleRuns removedRuns;
  std::string inserted;
  StyleRuns insertedRuns;
  int32 styleLength = 0;  // EditKind::Style: the length of the restyled range
  int32 selectionStartBefore = 0;
  int32 selectionEndBefore = 0;
  int32 selectionStartAfter = 0;
  int32 selectionEndAfter = 0;
};

class TextUndo {
 public:
  explicit TextUndo(size_t maxSteps = 1000) : fMaxSteps(maxSteps) {}

  void Record(TextEdit edit);
  // The next edit starts a new step even if it could be merged.
  void Break() { fBreak = true; }
  void Clear();

  bool CanUndo() const { return !fUndo.empty(); }
  bool CanRedo() const { return !fRedo.empty(); }
  // Moves the newest step to the redo side and returns it (null when none).
  const TextEdit* TakeUndo();
  const TextEdit* TakeRedo();
  size_t CountUndoSteps() const { return fUndo.size(); }

  // Concatenates relative runs: `tail` (describing text after `headLength`
  // bytes) is appended to `head`.
  static void AppendRuns(StyleRuns* head, int32 headLength, const StyleRuns& tail);

 private:
  bool Merge(TextEdit& top, const TextEdit& edit);

  std::deque<TextEdit> fUndo;
  std::deque<TextEdit> fRedo;
  size_t fMaxSteps;
  bool fBreak = true;
};
