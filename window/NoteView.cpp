// The note's text view and its context menu.
#include "window/NoteView.h"

#include "Application.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "settings/EMsgLocalList.h"
#include "settings/MessageCodes.h"

// The text rectangle is in the view's own coordinates, so the frame is moved to the origin before
// the margin is taken: with a margin of 4, a frame of (10, 10)-(110, 60) gives (4, 4)-(96, 46).
NoteView::NoteView(BRect frame, const char* name, F2Qstruct* record)
    : BTextView(frame, name, TextRectFor(frame.OffsetToCopy(0, 0)), B_FOLLOW_ALL_SIDES,
                B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_FRAME_EVENTS) {
  SetFontAndColor(&record->Font, B_FONT_ALL, &record->TextColor);
  SetViewColor(record->BackColor);
}

NoteView::~NoteView() = default;

BRect NoteView::TextRectFor(BRect bounds) {
  BRect rect = bounds.InsetByCopy(kTextMargin, kTextMargin);
  // A note narrower or lower than twice the margin keeps a text rectangle of
  // its own size rather than an inverted one.
  if (rect.right < rect.left) rect.right = rect.left;
  if (rect.bottom < rect.top) rect.bottom = rect.top;
  return rect;
}

void NoteView::MouseDown(BPoint where) {
  uint32 buttons = 0;
  GetMouse(&where, &buttons, true);
  // An exact comparison, not a bit test: the secondary button pressed together with another one
  // goes to the ordinary text handling.
  if (buttons != B_SECONDARY_MOUSE_BUTTON) {
    BTextView::MouseDown(where);
    return;
  }

  BPopUpMenu* menu = new BPopUpMenu("F2Qmenu", false, false, B_ITEMS_IN_COLUMN);
  menu->AddItem(new BMenuItem(Msg->ShowMsg(100), new BMessage(B_ABOUT_REQUESTED)));
  menu->AddSeparatorItem();
  menu->AddItem(new BMenuItem(Msg->ShowMsg(125), new BMessage(MSG_CREATE_CHILD)));
  menu->AddItem(new BMenuItem(Msg->ShowMsg(140), new BMessage(MSG_CLOSE_CHILD)));
  menu->AddSeparatorItem();
  BMenu* options = new BMenu(Msg->ShowMsg(117), B_ITEMS_IN_COLUMN);
  menu->AddItem(options);
  options->AddItem(new BMenuItem(Msg->ShowMsg(130), new BMessage(MSG_PRINT)));
  options->AddItem(new BMenuItem(Msg->ShowMsg(132), new BMessage(MSG_PAGE_SETUP)));
  options->AddItem(new BMenuItem(Msg->ShowMsg(120), new BMessage(MSG_SEND_EMAIL)));
  options->AddItem(new BMenuItem(Msg->ShowMsg(135), new BMessage(MSG_OPEN_PREFERENCES)));
  // Setting targets reaches only a menu's direct items, so the submenu needs its own call, made
  // once its items are in.
  options->SetTargetForItems(be_app);
  menu->AddSeparatorItem();
  menu->AddItem(new BMenuItem(Msg->ShowMsg(145), new BMessage(MSG_SAVE_CLOSE_ALL)));
  menu->AddItem(new BMenuItem(Msg->ShowMsg(150), new BMessage(MSG_CLOSE_ALL)));
  menu->SetTargetForItems(be_app);

  BPoint point = ConvertToScreen(where);
  // Each coordinate moves back one pixel only while above 0: (200, 0) becomes (199, 0).
  if (point.x > 0) point.x -= 1;
  if (point.y > 0) point.y -= 1;

  // Go waits for the choice and, with its first flag false, sends nothing itself, so the window
  // can be added to the message before it is posted.
  BMenuItem* chosen = menu->Go(point, false, false, false);
  if (chosen && !chosen->Submenu() && chosen->Message()) {
    BLooper* looper = nullptr;
    BHandler* target = chosen->Target(&looper);
    BMessage* message = chosen->Message();
    message->AddPointer("Child", Window());
    if (looper) looper->PostMessage(message, target, nullptr);
  }
  // The menu owns its items and their messages, so it is deleted only after the post, which sends
  // a copy.
  delete menu;
}
