// The note window: construction in its fixed order, the note's shortcuts,
// the close handshake with the application, and the record refresh.
#include "window/Child.h"

#include <cstring>

#include "Application.h"
#include "Clipboard.h"
#include "Message.h"
#include "View.h"
#include "app/MessageCodes.h"
#include "notes/Palette.h"
#include "window/NoteView.h"

Child::Child(F2Qstruct* record, const char* text)
    : BWindow(record->Frame, "Note", window_look(record->Look), window_feel(record->Feel),
              record->Flags, record->Workspaces) {
  Lock();
  CloseFlag = false;

  Infos = new F2Qstruct;
  std::memset(static_cast<void*>(Infos), 0, sizeof(F2Qstruct));
  Infos->Frame = record->Frame;
  Infos->Look = record->Look;
  Infos->Feel = record->Feel;
  Infos->Flags = record->Flags;
  Infos->Workspaces = record->Workspaces;
  Infos->ValidateQuit = bool(record->ValidateQuit);
  Infos->Font = record->Font;
  Infos->TextColor = record->TextColor;
  Infos->BackColor = record->BackColor;

  AddShortcut('+', 0, new BMessage(MSG_FONT_INCREASE));
  AddShortcut('-', 0, new BMessage(MSG_FONT_DECREASE));
  AddShortcut('e', 0, new BMessage(MSG_CHANGE_BACKGROUND));
  AddShortcut('z', 0, new BMessage(B_UNDO));
  // Ctrl+= is font size up too, as in other desktop programs: '+' needs
  // Shift on most keyboards, '=' is the same key without it. (The keypad's
  // + and - arrive as '+' and '-'.)
  AddShortcut('=', 0, new BMessage(MSG_FONT_INCREASE));

  BackView = new BView(Bounds(), "", B_FOLLOW_ALL_SIDES,
                       B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_FRAME_EVENTS);
  BackView->SetViewColor(216, 216, 216, 0);
  BWindow::AddChild(BackView);

  TextView = new NoteView(Bounds(), "", record);
  BackView->AddChild(TextView);

  TextView->SetText(text, int32(std::strlen(text)), nullptr);
  TextView->Select(TextView->TextLength(), TextView->TextLength());
  TextView->SetDoesUndo(true);
  TextView->MakeFocus(true);
  Unlock();
}

Child::~Child() { delete Infos; }

void Child::SetCloseFlag() { CloseFlag = true; }

const char* Child::GetText() { return TextView->Text(); }

F2Qstruct* Child::GetInfos() {
  if (!Lock())
    return Infos;
  Infos->Frame = Frame();
  Infos->Workspaces = Workspaces();
  rgb_color color;
  TextView->GetFontAndColor(0, &Infos->Font, &color);
  Infos->TextColor = color;
  Infos->BackColor = TextView->ViewColor();
  Unlock();
  return Infos;
}

void Child::UpdateInfos() {
  Infos->Frame = Frame();
  Infos->Workspaces = Workspaces();
}

void Child::ChangeFontSize(float delta) {
  Lock();
  int32 start, end;
  TextView->GetSelection(&start, &end);
  TextView->Select(0, TextView->TextLength());
  BFont font;
  TextView->GetFontAndColor(0, &font, nullptr);
  float size = font.Size();
  bool changed = false;
  if (delta > 0) {
    font.SetSize(size + delta);
    changed = true;
  } else if (size >= 6.0f) {
    font.SetSize(size + delta);
    changed = true;
  }
  if (changed)
    TextView->SetFontAndColor(&font, B_FONT_SIZE, nullptr);
  TextView->Select(start, end);
  Unlock();
}

void Child::NextBackground() {
  Lock();
  rgb_color current = TextView->ViewColor();
  int32 next = 0;
  for (int32 i = 0; i < PALETTE_COUNT; i++) {
    if (Tab_Palette[i].BackColor == current) {
      next = i + 1;
      break;
    }
  }
  if (next >= PALETTE_COUNT)
    next = 0;
  TextView->SetViewColor(Tab_Palette[next].BackColor);
  TextView->Invalidate();
  Unlock();
}

void Child::MessageReceived(BMessage* msg) {
  switch (msg->what) {
    case MSG_FONT_INCREASE:
      ChangeFontSize(2.0f);
      break;
    case MSG_FONT_DECREASE:
      ChangeFontSize(-2.0f);
      break;
    case MSG_CHANGE_BACKGROUND:
      NextBackground();
      break;
    case B_UNDO:
      TextView->Undo(be_clipboard);
      break;
    default:
      BWindow::MessageReceived(msg);
      break;
  }
}

bool Child::QuitRequested() {
  // exchange: the application sets the flag from its own thread.
  if (CloseFlag.exchange(false))
    return true;
  BMessage request(MSG_CLOSE_CHILD);
  request.AddPointer("Child", this);
  request.AddPointer("InfoChild", Infos);
  be_app->PostMessage(&request);
  return false;
}

void Child::FrameResized(float width, float height) {
  BackView->ResizeTo(width, height);
  BRect text = TextView->TextRect();
  text.right = text.left + width;
  text.bottom = text.top + height;
  TextView->SetTextRect(text);
}
