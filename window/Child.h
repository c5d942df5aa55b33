// Child: one note's window. It shows the note's text in a NoteView, keeps
// its own copy of the note record (Infos), offers the note's shortcuts (font
// size up and down, next background colour, undo), and never closes on its
// own: a quit request asks the application (MSG_CLOSE_CHILD), which sets the
// close flag and asks again when the note may go.
//
// Threads: the window's own thread runs the hooks. The application thread
// calls SetCloseFlag, GetInfos (which locks the window) and GetText (whose
// caller holds the window's lock while it reads the text).
#pragma once

#include <atomic>

#include "Window.h"
#include "notes/F2Qstruct.h"

class BView;
class NoteView;

class Child : public BWindow {
 public:
  Child(F2Qstruct* record, const char* text);
  ~Child() override;

  void MessageReceived(BMessage* msg) override;
  bool QuitRequested() override;
  void FrameResized(float width, float height) override;

  void SetCloseFlag();
  const char* GetText();
  F2Qstruct* GetInfos();
  void UpdateInfos();

  F2Qstruct* Infos = nullptr;
  BView* BackView = nullptr;
  NoteView* TextView = nullptr;
  std::atomic<bool> CloseFlag{false};

 private:
  void ChangeFontSize(float delta);
  void NextBackground();
};
