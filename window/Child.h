// Child: one note's window. It shows the note's text in a NoteView, keeps
// its own copy of the note record (Infos), offers the note's shortcuts (font
// size up and down, next background colour, undo), and never closes on its
// own: a quit request asks the application (MSG_CLOSE_CHILD), which sets the
// close flag and asks again when the note may go.
//
// Threads: the window's own thread runs the hooks. The application thread
// calls SetCloseFlag, GetInfos (which locks the window) and GetText (whose
// caller holds the window's lock while it reads the text).
//
// Frames. A note's record may come from anywhere (a notes file written on a
// larger screen, a mailed note), so the window is made usable whatever the
// record says: at least NOTE_MIN_WIDTH x NOTE_MIN_HEIGHT (also the least the
// user can resize it to) and at most the screen that holds it, less the
// placement margin. The record's own frame is kept as it was read until the
// user moves or resizes the note: a note saved on a larger screen gets its
// frame back there. Placing the note (Place) is the program's, not the
// user's.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Window.h"
#include "notes/F2Qstruct.h"

class BView;
class NoteView;
struct TextSnapshot;

// The least size of a note's window (width and height as BRect measures
// them, right - left): half a new note's, room for a line of text, the move
// handle and the resize grip. Measures for a 96-dpi screen, scaled by
// ui_scaled where they are used, as a new note's size is.
inline constexpr float NOTE_MIN_WIDTH = 70;
inline constexpr float NOTE_MIN_HEIGHT = 40;
// What a note keeps free from each edge of its screen when it is made as
// large as the screen (the random placement's margin).
inline constexpr float NOTE_SCREEN_MARGIN = 4;

// The frame a note's window takes for a record's frame: its left top corner
// kept, its size brought within the least size and the screen that holds
// most of it. A frame that is not made of finite numbers is left to the
// window, which gives it a usable default.
BRect UsableNoteFrame(BRect frame);

class Child : public BWindow {
 public:
  Child(F2Qstruct* record, const char* text);
  // The same, the note's view taking the string's bytes rather than a copy
  // when it can (a large note read from the notes file is not held twice).
  Child(F2Qstruct* record, std::string&& text);
  ~Child() override;

  void MessageReceived(BMessage* msg) override;
  bool QuitRequested() override;
  void FrameResized(float width, float height) override;
  void ScreenScaleChanged(float scale) override;
  void FrameMoved(BPoint where) override;

  void SetCloseFlag();
  // The note's text as it is to be stored: the bytes it was made with while
  // the user has not changed the text (the view shows bytes that are not
  // UTF-8 as replacement characters, but the file keeps them), else the
  // view's text. Called with the window locked.
  const char* GetText();
  // The same text for a save on another thread, shared rather than copied
  // (see TextSnapshot). Called with the window locked.
  TextSnapshot ShareText();
  F2Qstruct* GetInfos();
  void UpdateInfos();
  // Moves the window for the program (a reopened note that lies beyond its
  // screen): the record's frame stays as it was. Called with the lock held.
  void Place(BPoint where);
  // True once the user moved or resized the note: from then on the record
  // follows the window.
  bool FramedByUser() const { return fFramedByUser; }

  F2Qstruct* Infos = nullptr;
  BView* BackView = nullptr;
  NoteView* TextView = nullptr;
  std::atomic<bool> CloseFlag{false};

 private:
  Child(F2Qstruct* record, const char* text, std::string* owned);
  void ChangeFontSize(float delta);
  void NextBackground();
  // With the lock held: the record takes the window's frame once the window
  // no longer stands where the program put it.
  void FollowUserFrame();
  // True while the view shows what it showed for the note's bytes
  // (`shown`); drops those bytes once it does not.
  bool KeepsOriginal(const TextSnapshot& shown);

  BRect fPlacedFrame;  // where the program put the window
  // Only for a text the view shows otherwise than its bytes: the bytes, and
  // what the view showed for them. Emptied once the user changed the text.
  std::shared_ptr<const std::string> fOriginalText;
  std::string fShownText;
  std::atomic<bool> fFramedByUser{false};
};
