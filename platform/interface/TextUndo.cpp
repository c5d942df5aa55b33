/*
 * Keeps the history as two stacks of edits, newest at the back. A recorded edit is folded into the
 * newest undo step when it continues that step, and is pushed as a new one otherwise. Undoing or
 * redoing moves a step to the other stack and lends it to the caller to apply. Clearing the
 * history or moving a step also sets fBreak, which forces the next recorded edit to be pushed.
 */
#include "TextUndo.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

void TextUndo::AppendRuns(StyleRuns* head, int32 headLength, const StyleRuns& tail) {
  for (const StyleRun& run : tail) {
    StyleRun shifted{run.offset + headLength, run.style};
    // A tail run in the style the head already ends with adds nothing: a head {0:A} of 3 bytes and
    // a tail {0:A, 2:B} give {0:A, 5:B}.
    if (!head->empty() && head->back().style == shifted.style) continue;
    if (!head->empty() && head->back().offset >= shifted.offset) {
      head->back().style = shifted.style;
      continue;
    }
    head->push_back(shifted);
  }
}

bool TextUndo::Merge(TextEdit& top, const TextEdit& edit) {
  if (top.kind != edit.kind) return false;
  switch (edit.kind) {
    case EditKind::Typing: {
      if (!edit.removed.empty()) return false;
      if (edit.offset != top.offset + int32(top.inserted.size())) return false;
      // A word and the spaces after it are one step; the next word starts
      // another.
      if (!top.inserted.empty() && IsSpace(top.inserted.back()) && !edit.inserted.empty() &&
          !IsSpace(edit.inserted.front()))
        return false;
      AppendRuns(&top.insertedRuns, int32(top.inserted.size()), edit.insertedRuns);
      top.inserted += edit.inserted;
      break;
    }
    case EditKind::Backspace: {
      if (!edit.inserted.empty() || !top.inserted.empty()) return false;
      // The removed bytes must end where the step begins: after byte 4 was deleted, deleting byte
      // 3 gives 3 + 1 == 4, so its byte and runs go in front.
      if (edit.offset + int32(edit.removed.size()) != top.offset) return false;
      StyleRuns runs = edit.removedRuns;
      AppendRuns(&runs, int32(edit.removed.size()), top.removedRuns);
      top.removedRuns = std::move(runs);
      top.removed = edit.removed + top.removed;
      top.offset = edit.offset;
      break;
    }
    case EditKind::ForwardDelete: {
      if (!edit.inserted.empty() || !top.inserted.empty()) return false;
      if (edit.offset != top.offset) return false;
      AppendRuns(&top.removedRuns, int32(top.removed.size()), edit.removedRuns);
      top.removed += edit.removed;
      break;
    }
    default:
      return false;
  }
  top.selectionStartAfter = edit.selectionStartAfter;
  top.selectionEndAfter = edit.selectionEndAfter;
  return true;
}

void TextUndo::Record(TextEdit edit) {
  fRedo.clear();
  if (!fBreak && !fUndo.empty() && Merge(fUndo.back(), edit)) return;
  fBreak = false;
  fUndo.push_back(std::move(edit));
  while (fUndo.size() > fMaxSteps) fUndo.pop_front();
}

void TextUndo::Clear() {
  fUndo.clear();
  fRedo.clear();
  fBreak = true;
}

const TextEdit* TextUndo::TakeUndo() {
  if (fUndo.empty()) return nullptr;
  fRedo.push_back(std::move(fUndo.back()));
  fUndo.pop_back();
  fBreak = true;
  // The step stays in fRedo, which the next Record clears, so the pointer must not be kept across
  // edits.
  return &fRedo.back();
}

const TextEdit* TextUndo::TakeRedo() {
  if (fRedo.empty()) return nullptr;
  fUndo.push_back(std::move(fRedo.back()));
  fRedo.pop_back();
  fBreak = true;
  return &fUndo.back();
}
