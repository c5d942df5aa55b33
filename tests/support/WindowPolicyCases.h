// The window policy's table: every look, every feel and the flags that ask
// something of a display, with the traits each asks for (WindowPolicy.h).
// The policy test checks the table against WindowPolicy and the virtual
// display; the x11 one checks that X11Display applies the same traits.
#pragma once

#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "display/Display.h"

namespace fqtest {

struct WindowPolicyCase {
  std::string name;
  uint32 look;
  uint32 feel;
  uint32 flags;
  bool popup;
  display::WindowTraits expected;
};

// The traits in words, for failure messages.
inline std::string Describe(const display::WindowTraits& t) {
  static const char* const stackings[] = {"normal", "above-application", "above-all", "menu"};
  static const char* const modalities[] = {"modeless", "modal-subset", "modal-application"};
  static const char* const types[] = {"Normal", "Dialog", "Utility", "PopupMenu"};
  std::string s = std::string(t.decorated ? "decorated" : "undecorated") +
                  (t.ownBorder ? " own-border" : "") + " " + stackings[int(t.stacking)] + " " +
                  modalities[int(t.modality)] + (t.takesFocus ? "" : " no-focus") +
                  (t.userMoves ? "" : " fixed-place") + (t.userResizesWidth ? "" : " fixed-width") +
                  (t.userResizesHeight ? "" : " fixed-height") +
                  (t.activationSwitchesWorkspace ? "" : " stays-on-its-workspace") + " types:";
  for (display::WindowType type : t.types) s += std::string(" ") + types[int(type)];
  return s;
}

// Looks, feels and flags times what they ask; the cases are every look with
// every feel (no flags), every flag on a note's look and feel, and menus.
inline std::vector<WindowPolicyCase> WindowPolicyCases() {
  using display::Modality;
  using display::Stacking;
  using display::WindowType;
  using Types = std::vector<WindowType>;
  const Types normal{WindowType::Normal}, noteTypes{WindowType::Normal, WindowType::Dialog},
      dialog{WindowType::Dialog}, utility{WindowType::Utility};

  struct Look {
    const char* name;
    uint32 look;
    bool decorated;
    bool ownBorder;
    Types types;  // the look's types, when the feel names none
  };
  const Look looks[] = {
      {"titled", B_TITLED_WINDOW_LOOK, true, false, normal},
      {"document", B_DOCUMENT_WINDOW_LOOK, true, false, normal},
      {"floating", B_FLOATING_WINDOW_LOOK, true, false, utility},
      {"modal", B_MODAL_WINDOW_LOOK, false, true, noteTypes},
      {"bordered", B_BORDERED_WINDOW_LOOK, false, true, noteTypes},
      {"no-border", B_NO_BORDER_WINDOW_LOOK, false, true, noteTypes},
      {"unknown-look", 99, true, false, normal},  // a damaged record: a titled window
  };
  struct Feel {
    const char* name;
    uint32 feel;
    Stacking stacking;
    Modality modality;
    Types types;  // empty: the look's
  };
  const Feel feels[] = {
      {"normal", B_NORMAL_WINDOW_FEEL, Stacking::Normal, Modality::Modeless, {}},
      {"modal-subset", B_MODAL_SUBSET_WINDOW_FEEL, Stacking::AboveApplication, Modality::Subset,
       dialog},
      {"modal-app", B_MODAL_APP_WINDOW_FEEL, Stacking::AboveApplication, Modality::Application,
       dialog},
      {"modal-all", B_MODAL_ALL_WINDOW_FEEL, Stacking::AboveAll, Modality::Application, dialog},
      {"floating-subset", B_FLOATING_SUBSET_WINDOW_FEEL, Stacking::AboveApplication,
       Modality::Modeless, utility},
      {"floating-app", B_FLOATING_APP_WINDOW_FEEL, Stacking::AboveApplication, Modality::Modeless,
       utility},
      {"floating-all", B_FLOATING_ALL_WINDOW_FEEL, Stacking::AboveAll, Modality::Modeless, utility},
      {"unknown-feel", 99, Stacking::Normal, Modality::Modeless, {}},
  };

  std::vector<WindowPolicyCase> cases;
  for (const Look& l : looks) {
    for (const Feel& f : feels) {
      display::WindowTraits t;
      t.decorated = l.decorated;
      t.ownBorder = l.ownBorder;
      t.stacking = f.stacking;
      t.modality = f.modality;
      t.types = f.types.empty() ? l.types : f.types;
      cases.push_back({std::string(l.name) + "/" + f.name, l.look, f.feel, 0, false, t});
    }
  }

  // Flags, on a note (modal look, normal feel): what each takes away.
  struct Flag {
    const char* name;
    uint32 flags;
    bool takesFocus, userMoves, userResizesWidth, userResizesHeight, activationSwitches;
  };
  const Flag flags[] = {
      {"avoid-focus", B_AVOID_FOCUS, false, true, true, true, true},
      {"not-movable", B_NOT_MOVABLE, true, false, true, true, true},
      {"not-resizable", B_NOT_RESIZABLE, true, true, false, false, true},
      {"not-h-resizable", B_NOT_H_RESIZABLE, true, true, false, true, true},
      {"not-v-resizable", B_NOT_V_RESIZABLE, true, true, true, false, true},
      {"no-workspace-activation", B_NO_WORKSPACE_ACTIVATION, true, true, true, true, false},
      // Asking nothing of a display: the window manager's boxes stay.
      {"boxes-and-the-rest",
       B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_AVOID_FRONT |
           B_WILL_ACCEPT_FIRST_CLICK | B_OUTLINE_RESIZE | B_NOT_ANCHORED_ON_ACTIVATE |
           B_ASYNCHRONOUS_CONTROLS | B_QUIT_ON_WINDOW_CLOSE,
       true, true, true, true, true},
  };
  for (const Flag& f : flags) {
    display::WindowTraits t;
    t.decorated = false;
    t.ownBorder = true;
    t.types = noteTypes;
    t.takesFocus = f.takesFocus;
    t.userMoves = f.userMoves;
    t.userResizesWidth = f.userResizesWidth;
    t.userResizesHeight = f.userResizesHeight;
    t.activationSwitchesWorkspace = f.activationSwitches;
    cases.push_back({std::string("note/") + f.name, B_MODAL_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                     f.flags, false, t});
  }

  // Menus: whatever the look and feel, a menu; the flags still say what the
  // user may do (nothing, for the toolkit's own menus).
  display::WindowTraits menu;
  menu.decorated = false;
  menu.ownBorder = false;
  menu.stacking = Stacking::Menu;
  menu.takesFocus = false;
  menu.types = {WindowType::PopupMenu};
  display::WindowTraits fixedMenu = menu;
  fixedMenu.userMoves = fixedMenu.userResizesWidth = fixedMenu.userResizesHeight = false;
  cases.push_back({"menu/the toolkit's", B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL,
                   B_AVOID_FOCUS | B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_CLOSABLE, true,
                   fixedMenu});
  cases.push_back(
      {"menu/titled-modal", B_TITLED_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL, 0, true, menu});
  return cases;
}

}  // namespace fqtest
