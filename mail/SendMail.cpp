#include "mail/SendMail.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Alert.h"
#include "Button.h"
#include "CheckBox.h"
#include "MailMessage.h"
#include "Message.h"
#include "TextControl.h"
#include "View.h"
#include "notes/SingleNoteFile.h"
#include "settings/EMsgLocalList.h"
#include "settings/MessageCodes.h"
#include "settings/SettingsLock.h"
#include "window/Child.h"

namespace {

constexpr uint32 kControlFlags = B_WILL_DRAW | B_NAVIGABLE;
// The layout's measures, for a 96-dpi screen.
constexpr ui_measure kGap{10};          // the left and top edges to the controls, and between them
constexpr ui_measure kEdge{4};          // Cancel's right edge beyond `right` (W = right + 14)
constexpr ui_measure kFieldWidth{200};  // the address fields
constexpr ui_measure kButtonWidth{70};
constexpr ui_measure kButtonHeight{20};
constexpr ui_measure kBottom{14};      // the buttons to the bottom edge
constexpr ui_measure kLeastMargin{8};  // the least distance between a control and the edge
constexpr char kEnclosureMimeType[] = "message/Flipquill";

struct FieldRow {
  BTextControl* SendMail::*member;
  const char* name;
  int label;
};

struct BoxRow {
  BCheckBox* SendMail::*member;
  const char* name;
  int label;
};

// In the order they are made, stacked and navigated.
constexpr FieldRow kFields[] = {
    {&SendMail::ToField, "SendMail_To", 205},
    {&SendMail::CcField, "SendMail_CC", 210},
    {&SendMail::BccField, "SendMail_BCC", 215},
};
constexpr BoxRow kBoxes[] = {
    {&SendMail::AddBodyBox, "SendMail_AddBody", 227},
    {&SendMail::SendNowBox, "SendMail_SendNow", 230},
};

// A copy of a field's text in a buffer of its own, length + 1 bytes.
char* CopyText(const char* text) {
  size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

SendMail::SendMail(SMstruct* d)
    : BWindow(d->Frame, d->Title, window_look(d->Look), window_feel(d->Feel), d->Flags,
              d->Workspaces) {
  Lock();
  // The measures below are for a 96-dpi screen; each one is scaled to the
  // screen's resolution (ui_measure) where it is used.
  float y = kGap;
  float labelWidth = 0;

  BackView = new BView(Bounds(), "FQL_email_window", B_FOLLOW_ALL_SIDES,
                       B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE);
  BackView->SetViewColor(216, 216, 216, 0);
  AddChild(BackView);

  float w = 0;
  float h = 0;
  for (const FieldRow& row : kFields) {
    BTextControl* field =
        new BTextControl(BRect(kGap, y, kGap + kFieldWidth, y + kButtonHeight), row.name,
                         Msg->ShowMsg(row.label), "", nullptr, B_FOLLOW_LEFT, kControlFlags);
    this->*row.member = field;
    BackView->AddChild(field);
    field->GetPreferredSize(&w, &h);
    field->ResizeTo(kFieldWidth, h);
    float width = field->StringWidth(field->Label());
    if (width > labelWidth) labelWidth = width;
    y = y + h + kGap;
  }

  float divider = labelWidth + kGap;
  for (const FieldRow& row : kFields) (this->*row.member)->SetDivider(divider);
  // 200 wide, or as wide as a long label and the least entry need.
  float fieldWidth = kFieldWidth;
  for (const FieldRow& row : kFields) {
    (this->*row.member)->GetPreferredSize(&w, &h);
    fieldWidth = std::max(fieldWidth, w);
  }
  for (const FieldRow& row : kFields) {
    BTextControl* field = this->*row.member;
    field->ResizeTo(fieldWidth, field->Bounds().Height());
  }
  float right = kGap + BccField->Bounds().right;

  float widestBox = 0;
  for (const BoxRow& row : kBoxes) {
    BCheckBox* box = new BCheckBox(BRect(kGap, y, 0, 0), row.name, Msg->ShowMsg(row.label), nullptr,
                                   B_FOLLOW_LEFT, kControlFlags);
    this->*row.member = box;
    BackView->AddChild(box);
    box->GetPreferredSize(&w, &h);
    box->ResizeTo(w, h);
    y = y + h + kGap;
    // The box's width alone is compared, not its right edge.
    if (w > right) right = w;
    widestBox = std::max(widestBox, w);
  }
  y = y + kGap;

  // The buttons are 70 by 20 unless their labels need more.
  SendButton = new BButton(BRect(kGap, y, kGap + kButtonWidth, y + kButtonHeight), "SendMail_Send",
                           Msg->ShowMsg(220), new BMessage(MSG_MAIL_SEND),
                           B_FOLLOW_LEFT | B_FOLLOW_TOP, kControlFlags);
  BackView->AddChild(SendButton);
  CancelButton =
      new BButton(BRect(right + kEdge - kButtonWidth, y, right + kEdge, y + kButtonHeight),
                  "SendMail_Cancel", Msg->ShowMsg(225), new BMessage(MSG_MAIL_CANCEL),
                  B_FOLLOW_LEFT | B_FOLLOW_TOP, kControlFlags);
  BackView->AddChild(CancelButton);
  float sendWidth, cancelWidth, buttonHeight, cancelHeight;
  SendButton->GetLabelSize(&sendWidth, &buttonHeight);
  CancelButton->GetLabelSize(&cancelWidth, &cancelHeight);
  sendWidth = std::max(sendWidth, float(kButtonWidth));
  cancelWidth = std::max(cancelWidth, float(kButtonWidth));
  buttonHeight = std::max({buttonHeight, cancelHeight, float(kButtonHeight)});
  SendButton->ResizeTo(sendWidth, buttonHeight);

  // right + 14 wide, or wider where a control would come closer than the
  // least margin to the right edge; Cancel keeps 10 pixels from that edge.
  float W = right + kEdge + kGap;
  W = std::max(W, kGap + widestBox + kLeastMargin);
  W = std::max(W, kGap + sendWidth + kGap + cancelWidth + kGap);
  CancelButton->MoveTo(W - kGap - cancelWidth, y);
  CancelButton->ResizeTo(cancelWidth, buttonHeight);
  float H = y + buttonHeight + kBottom;
  ResizeTo(W, H);
  BackView->ResizeTo(W, H);
  SetSizeLimits(W, W, H, H);

  // As in any dialog: Enter in a field is Send (with the button's checks),
  // Escape is Cancel, and the keys start in the To field.
  SendButton->MakeDefault(true);
  SetEscapeButton(CancelButton);
  ToField->MakeFocus(true);
  Unlock();

  // The mail service starts with the mail window: what earlier runs left in
  // the outbox goes out now, in the background.
  BMailMessage::StartService();
}

SendMail::~SendMail() { BMailMessage::StopService(); }

void SendMail::SendInfo(Child* note) {
  CurrentNote = note;
  if (note == nullptr) return;
  BRect noteFrame = note->Frame();
  MoveTo(noteFrame.left + 20, noteFrame.top + 20);
}

void SendMail::GetPrefs(ProcessStruct* settings) {
  Settings = settings;
  if (settings == nullptr) return;
  uint8 body, now;
  {
    // The window is locked by the caller. Lock order: settings/SettingsLock.h.
    std::lock_guard<std::mutex> lock(SettingsLock());
    body = settings->AddBody.Raw();
    now = settings->SendNow.Raw();
  }
  AddBodyBox->SetValue(body);
  SendNowBox->SetValue(now);
}

void SendMail::SetPrefs() {
  if (Settings == nullptr) return;
  bool body = AddBodyBox->Value() != 0;
  bool now = SendNowBox->Value() != 0;
  // The window is locked by the caller. Lock order: settings/SettingsLock.h.
  std::lock_guard<std::mutex> lock(SettingsLock());
  Settings->AddBody = body;
  Settings->SendNow = now;
}

bool SendMail::ValidateData() { return ToField->Text()[0] != '\0'; }

bool SendMail::ByeByeMail() {
  BMailMessage* mail = new BMailMessage();
  // The header copies stay valid until Send has returned.
  char* to = CopyText(ToField->Text());
  mail->AddHeaderField("To: ", to, true);
  char* cc = nullptr;
  if (CcField->Text()[0] != '\0') {
    cc = CopyText(CcField->Text());
    mail->AddHeaderField("Cc: ", cc, true);
  }
  char* bcc = nullptr;
  if (BccField->Text()[0] != '\0') {
    bcc = CopyText(BccField->Text());
    mail->AddHeaderField("Bcc: ", bcc, true);
  }
  mail->AddHeaderField("Subject: ", Msg->ShowMsg(245), true);

  // One snapshot of the note, record and text, under the note window's lock,
  // so that the length measured is the length copied. It goes straight into
  // the single-note file image (n + 112 bytes: room for the terminator).
  // The mail window is locked too. Lock order: settings/SettingsLock.h.
  char* image = nullptr;
  size_t n = 0;
  if (CurrentNote != nullptr && CurrentNote->Lock()) {
    const F2Qstruct* record = CurrentNote->GetInfos();
    const char* text = CurrentNote->GetText();
    n = std::strlen(text);
    image = new char[n + 112];
    image[0] = 0x00;
    std::memcpy(image + 1, MAIL_ENCLOSURE_TYPE, SINGLE_NOTE_MARKER_LENGTH);
    std::memcpy(image + SINGLE_NOTE_RECORD_OFFSET, record, sizeof(F2Qstruct));
    std::memcpy(image + SINGLE_NOTE_TEXT_OFFSET, text, n + 1);
    CurrentNote->Unlock();
  }

  if (image != nullptr) {
    if (AddBodyBox->Value() != 0)
      mail->AddContent(image + SINGLE_NOTE_TEXT_OFFSET, int32(n), B_ISO1_CONVERSION, false);
    mail->AddEnclosure(kEnclosureMimeType, image, int32(SINGLE_NOTE_TEXT_OFFSET + n), false);
    mail->Send(SendNowBox->Value() != 0, false);
  } else {
    // No note (none was given, or it was closed while this window was open):
    // there is nothing to enclose, so nothing is sent, and the user hears why.
    BMailMessage::Tell(Msg->ShowMsg(mailtext::kNoteGone.id));
  }

  delete[] to;
  delete[] cc;
  delete[] bcc;
  delete[] image;
  delete mail;
  return true;
}

void SendMail::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_MAIL_CANCEL:
      QuitRequested();
      break;
    case MSG_MAIL_SEND:
      if (!ValidateData()) {
        BAlert* alert = new BAlert("SendMail_InvalideEmail", Msg->ShowMsg(235), Msg->ShowMsg(240),
                                   nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go();
        break;
      }
      ByeByeMail();
      QuitRequested();
      break;
    default:
      BWindow::MessageReceived(message);
  }
}

bool SendMail::QuitRequested() {
  SetPrefs();
  // The next opening starts in the To field again.
  ToField->MakeFocus(true);
  Hide();
  return false;
}
