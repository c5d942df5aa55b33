#include "settings/Preferences.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Application.h"
#include "Button.h"
#include "CheckBox.h"
#include "Message.h"
#include "TextControl.h"
#include "View.h"
#include "settings/EMsgLocalList.h"
#include "settings/MessageCodes.h"
#include "settings/SettingsLock.h"

namespace {

constexpr uint32 kControlFlags = B_WILL_DRAW | B_NAVIGABLE;

struct BoxRow {
  BCheckBox* Preferences::*member;
  const char* name;
  int label;
};

// In the order they are made, stacked and navigated.
constexpr BoxRow kBoxes[] = {
    {&Preferences::RandomPosBox, "Preferences_RandomPos", 265},
    {&Preferences::CycleColorBox, "Preferences_CycleColor", 270},
    {&Preferences::ValidateQuitBox, "Preferences_ValidateQuit", 275},
    {&Preferences::AddBodyBox, "Preferences_AddBody", 280},
    {&Preferences::SendNowBox, "Preferences_SendNow", 285},
    {&Preferences::AddPrintDescBox, "Preferences_AddPrintDesc", 290},
};

// The layout's measures, for a 96-dpi screen.
constexpr ui_measure kGap{10};        // the left and top edges to the controls, and between them
constexpr ui_measure kEdge{4};        // the widest box to the right edge (W + 14)
constexpr ui_measure kButtonGap{20};  // the field to the buttons
constexpr ui_measure kButtonWidth{70};
constexpr ui_measure kButtonHeight{20};
constexpr ui_measure kBottom{14};      // the buttons to the bottom edge
constexpr ui_measure kLeastMargin{8};  // the least distance between a control and the edge

// A button's size: `width` by `height`, or more where its label needs it.
void FitButton(BButton* button, float width, float height, float* w, float* h) {
  button->GetLabelSize(w, h);
  *w = std::max(*w, width);
  *h = std::max(*h, height);
}

}  // namespace

Preferences::Preferences(SMstruct* d)
    : BWindow(d->Frame, d->Title, window_look(d->Look), window_feel(d->Feel), d->Flags,
              d->Workspaces) {
  Lock();
  // The measures below are for a 96-dpi screen; each one is scaled to the
  // screen's resolution (ui_measure) where it is used.
  float y = kGap;
  float W = kGap;

  BackView = new BView(Bounds(), "FQL_pref_window", B_FOLLOW_ALL_SIDES,
                       B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW);
  BackView->SetViewColor(216, 216, 216, 0);
  AddChild(BackView);

  float w = 0;
  float h = 0;
  for (const BoxRow& row : kBoxes) {
    BCheckBox* box = new BCheckBox(BRect(kGap, y, 0, 0), row.name, Msg->ShowMsg(row.label), nullptr,
                                   B_FOLLOW_LEFT, kControlFlags);
    this->*row.member = box;
    BackView->AddChild(box);
    box->ResizeToPreferred();
    box->GetPreferredSize(&w, &h);
    y = y + h + kGap;
    if (w > W) W = w;
  }

  AutoSaveField =
      new BTextControl(BRect(kGap, y, 0, 0), "Preference_AutoSave_period", Msg->ShowMsg(300), "0",
                       new BMessage(MSG_PREFS_AUTOSAVE), B_FOLLOW_NONE, kControlFlags);
  BackView->AddChild(AutoSaveField);
  AutoSaveField->ResizeToPreferred();
  float fieldWidth = 0;
  AutoSaveField->GetPreferredSize(&fieldWidth, &h);
  y = y + h + kButtonGap;

  // The buttons are 70 by 20 unless their labels need more.
  OkButton = new BButton(BRect(kGap, y, kGap + kButtonWidth, y + kButtonHeight), "Preferences_OK",
                         Msg->ShowMsg(255), new BMessage(MSG_PREFS_OK),
                         B_FOLLOW_LEFT | B_FOLLOW_TOP, kControlFlags);
  BackView->AddChild(OkButton);
  CancelButton =
      new BButton(BRect(W + kEdge - kButtonWidth, y, W + kEdge, y + kButtonHeight),
                  "Preferences_Cancel", Msg->ShowMsg(260), new BMessage(MSG_PREFS_CANCEL),
                  B_FOLLOW_LEFT | B_FOLLOW_TOP, kControlFlags);
  BackView->AddChild(CancelButton);
  float okWidth, cancelWidth, buttonHeight, cancelHeight;
  FitButton(OkButton, kButtonWidth, kButtonHeight, &okWidth, &buttonHeight);
  FitButton(CancelButton, kButtonWidth, kButtonHeight, &cancelWidth, &cancelHeight);
  buttonHeight = std::max(buttonHeight, cancelHeight);
  OkButton->ResizeTo(okWidth, buttonHeight);

  // The field is as wide as the boxes, or as its label and entry need.
  AutoSaveField->GetPreferredSize(&w, &h);
  fieldWidth = std::max(W - kGap - kEdge, fieldWidth);
  AutoSaveField->ResizeTo(fieldWidth, h);

  // W + 14 wide, or wider where a control would come closer than the least
  // margin to the right edge; Cancel keeps 10 pixels from that edge.
  float width = kGap + W + kEdge;
  width = std::max(width, kGap + W + kLeastMargin);
  width = std::max(width, kGap + fieldWidth + kLeastMargin);
  width = std::max(width, kGap + okWidth + kGap + cancelWidth + kGap);
  CancelButton->MoveTo(width - kGap - cancelWidth, y);
  CancelButton->ResizeTo(cancelWidth, buttonHeight);
  float height = y + buttonHeight + kBottom;

  ResizeTo(width, height);
  BackView->ResizeTo(width, height);
  SetSizeLimits(width, width, height, height);

  // As in any dialog: Enter is OK, Escape is Cancel, and the keys start at
  // the first box.
  OkButton->MakeDefault(true);
  SetEscapeButton(CancelButton);
  RandomPosBox->MakeFocus(true);
  Unlock();
}

Preferences::~Preferences() = default;

int32 Preferences::ReadPeriod(const char* text) {
  long value = std::strtol(text ? text : "", nullptr, 10);
  // strtol gives LONG_MAX / LONG_MIN for values beyond a long; both lie
  // beyond 32 bits as well, so one clamp covers every case.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32(value);
}

void Preferences::GetPrefs(ProcessStruct* settings) {
  Settings = settings;
  if (settings == nullptr) return;
  ProcessStruct copy;
  {
    // The window is locked by the caller. Lock order: settings/SettingsLock.h.
    std::lock_guard<std::mutex> lock(SettingsLock());
    copy = *settings;
  }
  RandomPosBox->SetValue(copy.RandomPos.Raw());
  CycleColorBox->SetValue(copy.CycleColor.Raw());
  ValidateQuitBox->SetValue(copy.ValidateQuit.Raw());
  AddBodyBox->SetValue(copy.AddBody.Raw());
  SendNowBox->SetValue(copy.SendNow.Raw());
  AddPrintDescBox->SetValue(copy.AddPrintDesc.Raw());
  char text[16];
  std::snprintf(text, sizeof(text), "%d", int32(copy.AutoSavePeriod));
  AutoSaveField->SetText(text);
}

void Preferences::SetPrefs() {
  if (Settings == nullptr) return;
  bool random = RandomPosBox->Value() != 0;
  bool cycle = CycleColorBox->Value() != 0;
  bool validate = ValidateQuitBox->Value() != 0;
  bool body = AddBodyBox->Value() != 0;
  bool now = SendNowBox->Value() != 0;
  bool desc = AddPrintDescBox->Value() != 0;
  int64 period = ReadPeriod(AutoSaveField->Text());

  // The window is locked by the caller. Lock order: settings/SettingsLock.h.
  std::lock_guard<std::mutex> lock(SettingsLock());
  Settings->RandomPos = random;
  Settings->CycleColor = cycle;
  Settings->ValidateQuit = validate;
  Settings->AddBody = body;
  Settings->SendNow = now;
  Settings->AddPrintDesc = desc;
  Settings->AutoSavePeriod = period;
}

void Preferences::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_PREFS_AUTOSAVE:
      if (ReadPeriod(AutoSaveField->Text()) < 0) AutoSaveField->SetText("0");
      break;
    case MSG_PREFS_OK:
      SetPrefs();
      be_app->PostMessage(MSG_UPDATE_AUTOSAVE);
      QuitRequested();
      break;
    case MSG_PREFS_CANCEL:
      QuitRequested();
      break;
    default:
      BWindow::MessageReceived(message);
  }
}

bool Preferences::QuitRequested() {
  // The next opening starts at the first box again.
  RandomPosBox->MakeFocus(true);
  Hide();
  return false;
}
