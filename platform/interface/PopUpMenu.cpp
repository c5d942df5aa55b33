#include "PopUpMenu.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "AppDefs.h"
#include "MenuItem.h"
#include "MenuTracker.h"
#include "MenuWindow.h"
#include "display/Display.h"

// One open pop-up menu: the tracker and the windows of its levels. Created by
// Go() on the caller's thread; from Show() on it is driven by the first
// level's window thread, which holds that window's lock while it handles
// input and locks the submenu windows to change them. The caller only waits
// for `fDone` (synchronous Go) and then takes the windows down.
class MenuSession {
 public:
  MenuSession(BPopUpMenu* menu, BPoint where, bool async)
      : fMenu(menu), fWhere(where), fAsync(async) {}

  // Opens the menu; false when it cannot be shown (no display).
  bool Open();
  // Synchronous Go: waits for the end of tracking, closes the first level's
  // window and returns the choice.
  BMenuItem* Wait();
  BRect RootFrame() const {
    std::lock_guard<std::mutex> l(fLock);
    return fRootFrame;
  }

 private:
  void HandleInput(BMessage* message);
  void Abandon();
  void MirrorLevels();
  void Finish();
  BMenu* MenuOfLevel(int32 level) const;
  void CloseSubmenuWindows(size_t keep);

  BPopUpMenu* fMenu;
  BPoint fWhere;
  bool fAsync;
  std::unique_ptr<MenuTracker> fTracker;
  MenuWindow* fRoot = nullptr;
  struct Level {
    BMenu* menu;
    MenuWindow* window;
    BRect frame;
  };
  std::vector<Level> fSubmenus;  // levels 1.. in order

  mutable std::mutex fLock;
  std::condition_variable fCv;
  bool fDone = false;
  bool fRootGone = false;  // the first level's window was quit from outside
  BMenuItem* fChosen = nullptr;
  BRect fRootFrame;
};

namespace {

BRect ScreenAt(display::Display* display, BPoint where) {
  int32 index = display->ScreenFor(BRect(where.x, where.y, where.x, where.y));
  return display->ScreenFrame(index);
}

}  // namespace

bool MenuSession::Open() {
  display::Display* display = display::CurrentDisplay();
  if (display == nullptr) return false;
  BRect screen = ScreenAt(display, fWhere);
  MenuTracker::Content content = fMenu->TrackingContent();
  BRect frame = MenuTracker::PlaceRoot(fWhere, content.width, content.height, screen);
  {
    std::lock_guard<std::mutex> l(fLock);
    fRootFrame = frame;
  }
  fMenu->SetHighlight(-1);
  fRoot = new MenuWindow(fMenu, frame);
  fRoot->SetInputHandler([this](BMessage* message) { HandleInput(message); });
  fRoot->SetClosedHandler([this] { Abandon(); });
  // Hold the window's lock from before its thread starts until the tracker
  // exists, so that the first event finds it.
  fRoot->Lock();
  fRoot->Show();
  if (!display->GrabPointer(fRoot->DisplayId())) {
    // FIXME: without the grab, presses outside the menu are not seen; the
    // menu still works with the keyboard and by clicking its items.
  }
  uint32 buttons = 0;
  display->PointerPosition(&buttons);
  fTracker = std::make_unique<MenuTracker>(
      screen, fWhere, std::move(content), buttons != 0, [this](int32 level, int32 index) {
        BMenu* parent = MenuOfLevel(level);
        BMenu* sub = parent != nullptr ? parent->SubmenuAt(index) : nullptr;
        return sub != nullptr ? sub->TrackingContent() : MenuTracker::Content();
      });
  fRoot->Unlock();
  return true;
}

BMenu* MenuSession::MenuOfLevel(int32 level) const {
  BMenu* menu = fMenu;
  for (int32 l = 1; l <= level && menu != nullptr; l++)
    menu = menu->SubmenuAt(fTracker->LevelAt(l).parentIndex);
  return menu;
}

void MenuSession::CloseSubmenuWindows(size_t keep) {
  while (fSubmenus.size() > keep) {
    Level open = fSubmenus.back();
    fSubmenus.pop_back();
    // A window quit from outside (the end of the run) is gone already.
    if (!open.window->Lock()) continue;
    open.window->ReleaseMenu();
    open.window->Quit();  // waits for the window's loop to end
  }
}

// Runs on the first level's window thread with its lock held.
void MenuSession::HandleInput(BMessage* message) {
  if (!fTracker || fTracker->GetState() != MenuTracker::State::Tracking) return;
  BPoint where;
  message->FindPoint("screen_where", &where);
  uint32 buttons = uint32(message->GetInt32("buttons"));
  switch (message->what) {
    case B_MOUSE_MOVED:
      fTracker->MouseMoved(where, buttons);
      break;
    case B_MOUSE_DOWN:
      fTracker->MouseDown(where, buttons);
      break;
    case B_MOUSE_UP:
      fTracker->MouseUp(where, buttons);
      break;
    case B_KEY_DOWN: {
      std::string bytes = message->GetString("bytes");
      if (bytes.size() == 1) fTracker->KeyDown(uint8(bytes[0]));
      break;
    }
    case MenuWindow::kGrabBroken:
      fTracker->Cancel();
      break;
    default:
      return;
  }
  if (fTracker->GetState() == MenuTracker::State::Tracking)
    MirrorLevels();
  else
    Finish();
}

// Makes the windows match the tracker's levels: one window per open
// submenu, each menu showing its highlighted item.
void MenuSession::MirrorLevels() {
  size_t levels = size_t(fTracker->CountLevels());
  // Keep the windows whose level still shows the same submenu at the same place.
  size_t keep = 0;
  while (keep < fSubmenus.size() && keep + 1 < levels) {
    const MenuTracker::Level& level = fTracker->LevelAt(int32(keep + 1));
    if (fSubmenus[keep].menu != MenuOfLevel(int32(keep + 1)) ||
        fSubmenus[keep].frame != level.frame)
      break;
    keep++;
  }
  CloseSubmenuWindows(keep);
  for (size_t i = fSubmenus.size() + 1; i < levels; i++) {
    const MenuTracker::Level& level = fTracker->LevelAt(int32(i));
    BMenu* menu = MenuOfLevel(int32(i));
    if (menu == nullptr) break;
    menu->SetHighlight(-1);
    auto* window = new MenuWindow(menu, level.frame);
    window->Show();
    fSubmenus.push_back(Level{menu, window, level.frame});
  }
  fMenu->SetHighlight(fTracker->LevelAt(0).selected);
  for (size_t i = 0; i < fSubmenus.size(); i++) {
    MenuWindow* window = fSubmenus[i].window;
    if (!window->Lock()) continue;
    fSubmenus[i].menu->SetHighlight(fTracker->LevelAt(int32(i + 1)).selected);
    window->Unlock();
  }
}

// The user chose or dismissed: everything but the first level's window goes
// now; that one is taken down by the waiting caller (or, for an
// asynchronous menu, by its own thread).
void MenuSession::Finish() {
  BMenuItem* chosen = nullptr;
  if (fTracker->GetState() == MenuTracker::State::Chosen) {
    BMenu* menu = MenuOfLevel(fTracker->ChosenLevel());
    if (menu != nullptr) chosen = menu->ItemAt(fTracker->ChosenIndex());
  }
  CloseSubmenuWindows(0);
  fMenu->SetHighlight(-1);
  if (display::Display* display = display::CurrentDisplay())
    display->UngrabPointer(fRoot->DisplayId());
  fRoot->Hide();
  if (fAsync) {
    MenuWindow* root = fRoot;
    BPopUpMenu* menu = fMenu;
    root->ReleaseMenu();
    menu->fSession = nullptr;
    if (chosen != nullptr) {
      if (menu->IsRadioMode()) chosen->SetMarked(true);
      chosen->Invoke();
    }
    if (menu->AsyncAutoDestruct()) delete menu;
    delete this;
    root->Quit();  // after this message
    return;
  }
  {
    std::lock_guard<std::mutex> l(fLock);
    fChosen = chosen;
    fDone = true;
  }
  fCv.notify_all();
}

// The first level's window is being quit by another thread (which holds its
// lock): the menu ends without a choice (a choice already made stays), its
// submenus close and the grab goes; the window itself is on its way out.
void MenuSession::Abandon() {
  if (fTracker && fTracker->GetState() == MenuTracker::State::Tracking) fTracker->Cancel();
  CloseSubmenuWindows(0);
  fMenu->SetHighlight(-1);
  if (display::Display* display = display::CurrentDisplay())
    display->UngrabPointer(fRoot->DisplayId());
  fRoot->ReleaseMenu();
  if (fAsync) {
    BPopUpMenu* menu = fMenu;
    menu->fSession = nullptr;
    if (menu->AsyncAutoDestruct()) delete menu;
    delete this;
    return;
  }
  // Told under the lock: the waiting thread deletes this session as soon as
  // it has the answer, and does not wait for the window's lock to get it.
  std::lock_guard<std::mutex> l(fLock);
  fRootGone = true;
  fDone = true;
  fCv.notify_all();
}

BMenuItem* MenuSession::Wait() {
  bool rootGone;
  {
    std::unique_lock<std::mutex> l(fLock);
    fCv.wait(l, [this] { return fDone; });
    rootGone = fRootGone;
  }
  // Lock() answers false once the window has been quit from outside, also
  // when that happens between the two steps here.
  if (!rootGone && fRoot->Lock()) {
    fRoot->ReleaseMenu();
    fRoot->Quit();
  }
  std::lock_guard<std::mutex> l(fLock);
  return fChosen;
}

// ---- BPopUpMenu ----

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool autoRename, menu_layout layout)
    : BMenu(name, layout) {
  SetRadioMode(radioMode);
  SetLabelFromMarked(autoRename);
}

BPopUpMenu::~BPopUpMenu() = default;

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, bool async) {
  return Go(where, deliversMessage, openAnyway, BRect(), async);
}

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen,
                          bool async) {
  if (fSession != nullptr || Window() != nullptr || CountItems() == 0) return nullptr;
  auto* session = new MenuSession(this, where, async);
  fSession = session;
  if (!session->Open()) {
    fSession = nullptr;
    delete session;
    return nullptr;
  }
  if (async) return nullptr;
  BMenuItem* chosen = session->Wait();
  fSession = nullptr;
  delete session;
  if (chosen != nullptr) {
    if (IsRadioMode()) chosen->SetMarked(true);
    if (deliversMessage) chosen->Invoke();
  }
  return chosen;
}

BRect BPopUpMenu::OpenFrame() const {
  return fSession != nullptr ? fSession->RootFrame() : BRect();
}
