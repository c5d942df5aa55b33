// The note window: construction in its fixed order, the note's shortcuts,
// the close handshake with the application, and the record refresh.
#include "window/Child.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Application.h"
#include "Clipboard.h"
#include "InterfaceDefs.h"
#include "Message.h"
#include "Screen.h"
#include "TextBuffer.h"
#include "View.h"
#include "notes/Palette.h"
#include "settings/MessageCodes.h"
#include "window/NoteView.h"

namespace {

// The screen that holds most of `frame` (the main screen when none does).
BRect ScreenHolding(BRect frame) {
  BRect best = BScreen(B_MAIN_SCREEN_ID).Frame();
  double bestArea = 0;
  for (int32 i = 0;; i++) {
    BScreen screen(screen_id{i});
    if (!screen.IsValid()) break;
    BRect s = screen.Frame();
    double w = std::min(double(frame.right), double(s.right)) -
               std::max(double(frame.left), double(s.left));
    double h = std::min(double(frame.bottom), double(s.bottom)) -
               std::max(double(frame.top), double(s.top));
    if (w > 0 && h > 0 && w * h > bestArea) {
      bestArea = w * h;
      best = s;
    }
  }
  return best;
}

// Frames that give the same pixels: the display may hand back the frame it
// was asked for computed another way (an edge off by a rounding).
bool SamePlace(BRect a, BRect b) {
  return std::fabs(a.left - b.left) < 0.5f && std::fabs(a.top - b.top) < 0.5f &&
         std::fabs(a.right - b.right) < 0.5f && std::fabs(a.bottom - b.bottom) < 0.5f;
}

}  // namespace

BRect UsableNoteFrame(BRect frame) {
  if (!std::isfinite(frame.left) || !std::isfinite(frame.top) || !std::isfinite(frame.right) ||
      !std::isfinite(frame.bottom))
    return frame;
  BRect screen = ScreenHolding(frame);
  // The least size is a measure for 96 dpi, like a new note's size.
  const double minWidth = ui_scaled(NOTE_MIN_WIDTH), minHeight = ui_scaled(NOTE_MIN_HEIGHT);
  double maxWidth = std::max(minWidth, double(screen.right) - screen.left - 2 * NOTE_SCREEN_MARGIN);
  double maxHeight =
      std::max(minHeight, double(screen.bottom) - screen.top - 2 * NOTE_SCREEN_MARGIN);
  // In double: the difference of two large floats may not be one.
  double width = std::clamp(double(frame.right) - frame.left, minWidth, maxWidth);
  double height = std::clamp(double(frame.bottom) - frame.top, minHeight, maxHeight);
  // Within what X11 can place (16-bit coordinates); a frame far off every
  // screen is brought to one by the window.
  constexpr double kMaxCoordinate = 32767;
  double left = std::clamp(double(frame.left), -kMaxCoordinate, kMaxCoordinate);
  double top = std::clamp(double(frame.top), -kMaxCoordinate, kMaxCoordinate);
  return BRect(float(left), float(top), float(left + width), float(top + height));
}

Child::Child(F2Qstruct* record, const char* text) : Child(record, text, nullptr) {}

Child::Child(F2Qstruct* record, std::string&& text) : Child(record, text.c_str(), &text) {}

Child::Child(F2Qstruct* record, const char* text, std::string* owned)
    : BWindow(UsableNoteFrame(record->Frame), "Note", window_look(record->Look),
              window_feel(record->Feel), record->Flags, record->Workspaces) {
  Lock();
  CloseFlag = false;
  SetSizeLimits(ui_scaled(NOTE_MIN_WIDTH), 32768, ui_scaled(NOTE_MIN_HEIGHT), 32768);
  fPlacedFrame = Frame();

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

  size_t length = std::strlen(text);
  bool taken = false;
  if (owned != nullptr && owned->size() == length && length > 0) {
    TextView->SetText(std::move(*owned));
    // Taken: the view holds the very bytes (valid UTF-8, so the same).
    taken = owned->empty();
  } else {
    TextView->SetText(text, int32(length), nullptr);
  }
  // The notes file allows any byte but 0; the view holds UTF-8. Bytes it had
  // to show otherwise are kept, to be written back as
  // they were read until the user changes the text.
  if (!taken && (size_t(TextView->TextLength()) != length ||
                 std::memcmp(TextView->Text(), text, length) != 0)) {
    fOriginalText = owned != nullptr && owned->size() == length
                        ? std::make_shared<const std::string>(std::move(*owned))
                        : std::make_shared<const std::string>(text, length);
    fShownText.assign(TextView->Text(), size_t(TextView->TextLength()));
  }
  TextView->Select(TextView->TextLength(), TextView->TextLength());
  TextView->SetDoesUndo(true);
  TextView->MakeFocus(true);
  Unlock();
}

Child::~Child() { delete Infos; }

void Child::SetCloseFlag() { CloseFlag = true; }

bool Child::KeepsOriginal(const TextSnapshot& shown) {
  if (fOriginalText == nullptr) return false;
  std::string_view was = fShownText;
  size_t split = shown.pieces[0].size();
  if (shown.Length() == was.size() && was.substr(0, split) == shown.pieces[0] &&
      was.substr(split) == shown.pieces[1])
    return true;
  // Changed by the user: from now on the note's text is the view's.
  fOriginalText.reset();
  std::string().swap(fShownText);
  return false;
}

const char* Child::GetText() {
  if (KeepsOriginal(TextView->ShareText())) return fOriginalText->c_str();
  return TextView->Text();
}

TextSnapshot Child::ShareText() {
  TextSnapshot shown = TextView->ShareText();
  if (KeepsOriginal(shown)) return TextSnapshot::Of(fOriginalText);
  return shown;
}

void Child::FollowUserFrame() {
  BRect now = Frame();
  if (!fFramedByUser && !SamePlace(now, fPlacedFrame)) fFramedByUser = true;
  if (fFramedByUser) Infos->Frame = now;
}

void Child::Place(BPoint where) {
  MoveTo(where);
  fPlacedFrame.OffsetTo(where);
}

void Child::FrameMoved(BPoint) {
  if (!SamePlace(Frame(), fPlacedFrame)) fFramedByUser = true;
}

F2Qstruct* Child::GetInfos() {
  if (!Lock()) return Infos;
  FollowUserFrame();
  Infos->Workspaces = Workspaces();
  rgb_color color;
  TextView->GetFontAndColor(0, &Infos->Font, &color);
  Infos->TextColor = color;
  Infos->BackColor = TextView->ViewColor();
  Unlock();
  return Infos;
}

void Child::UpdateInfos() {
  FollowUserFrame();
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
  if (changed) TextView->SetFontAndColor(&font, B_FONT_SIZE, nullptr);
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
  if (next >= PALETTE_COUNT) next = 0;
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
  if (CloseFlag.exchange(false)) return true;
  BMessage request(MSG_CLOSE_CHILD);
  request.AddPointer("Child", this);
  request.AddPointer("InfoChild", Infos);
  be_app->PostMessage(&request);
  return false;
}

void Child::FrameResized(float width, float height) {
  if (!SamePlace(Frame(), fPlacedFrame)) fFramedByUser = true;
  BackView->ResizeTo(width, height);
  // The text keeps its margin on the right and at the bottom as it has it
  // on the left and at the top.
  BRect text = TextView->TextRect();
  text.right = std::max(text.left, width - text.left);
  text.bottom = std::max(text.top, height - text.top);
  TextView->SetTextRect(text);
}

void Child::ScreenScaleChanged(float scale) {
  // The text's margin follows the screen's scale; the frame stays.
  TextView->SetTextRect(NoteView::TextRectFor(TextView->Bounds()));
}
