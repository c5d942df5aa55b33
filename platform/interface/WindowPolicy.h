// WindowPolicy: what a window's look, feel and flags ask of any display, in
// one place. BWindow hands the display the traits it answers (display::
// WindowTraits, Display.h) when the window is made and whenever its look,
// feel or flags change; the back ends (X11 and the virtual display) apply
// those traits and know no looks or feels. The modal blocker of the interface
// kit asks ModalityOf. Pure functions: any thread.
//
// Looks (how the window is framed):
//   B_TITLED_WINDOW_LOOK, B_DOCUMENT_WINDOW_LOOK, any look not listed here:
//     the window manager's decorations (title bar, close box), type Normal.
//   B_FLOATING_WINDOW_LOOK: decorated, type Utility (a small title bar).
//   B_MODAL_WINDOW_LOOK, B_BORDERED_WINDOW_LOOK, B_NO_BORDER_WINDOW_LOOK: no
//     decorations of the window manager's; the toolkit's own border around
//     the content instead, which moves and resizes the window (a note).
//     Typed Normal, then Dialog: stacking window managers and panels take the
//     first type they know and treat it as a normal window; tiling ones (i3,
//     sway's Xwayland, xmonad, bspwm) float a window that lists Dialog
//     anywhere, so it keeps its frame and its own handles.
// Feels (how the window stacks and whom it blocks):
//   B_NORMAL_WINDOW_FEEL, any feel not listed here: Stacking::Normal.
//   B_MODAL_APP_WINDOW_FEEL: type Dialog (it comes first), kept above the
//     application's windows, modal to the application: while it is shown the
//     program's other windows refuse input (menus aside).
//   B_MODAL_SUBSET_WINDOW_FEEL: as the application one, but modal to a subset
//     of windows the toolkit does not keep: it blocks none.
//   B_MODAL_ALL_WINDOW_FEEL: as B_MODAL_APP_WINDOW_FEEL, above every window.
//   B_FLOATING_APP_WINDOW_FEEL, B_FLOATING_SUBSET_WINDOW_FEEL: type Utility,
//     kept above the application's windows, blocking nothing.
//   B_FLOATING_ALL_WINDOW_FEEL: as those, above every window.
// Flags:
//   B_AVOID_FOCUS: never takes the keyboard focus (clicks, activation, map).
//   B_NOT_MOVABLE: the toolkit's border does not move it.
//   B_NOT_RESIZABLE, B_NOT_H_RESIZABLE, B_NOT_V_RESIZABLE: the user cannot
//     change that size (the program still can).
//   B_NO_WORKSPACE_ACTIVATION: activating it while it is on another workspace
//     does nothing (the desktop does not switch).
//   The other flags ask nothing of a display: the window manager's close,
//   zoom and minimise boxes stay (a close box only asks the program, which
//   decides), and every window but a menu has its taskbar entry.
// Pop-up menus (BWindow::SetPopup, before the first Show): Stacking::Menu,
//   type PopupMenu, no decorations or border, never the focus, whatever their
//   look and feel say.
#pragma once

#include "SupportDefs.h"
#include "display/Display.h"

class WindowPolicy {
 public:
  static display::WindowTraits Traits(uint32 look, uint32 feel, uint32 flags, bool popup);
  // The modality a feel asks for. A shown window modal to the application
  // (not a menu) blocks the program's other windows.
  static display::Modality ModalityOf(uint32 feel);
};
