// WindowPolicy: looks, feels and flags turned into display traits, as the
// header tabulates them.
#include "WindowPolicy.h"

#include "InterfaceDefs.h"

using display::Modality;
using display::Stacking;
using display::WindowTraits;
using display::WindowType;

namespace {

// How a look is framed. Traits reduces it to two opposite booleans, so Utility sets the same ones
// as Decorated and differs only in the window type chosen.
enum class Frame { Decorated, Utility, OwnBorder };

Frame FrameOf(uint32 look) {
  switch (look) {
    case B_FLOATING_WINDOW_LOOK:
      return Frame::Utility;
    case B_MODAL_WINDOW_LOOK:
    case B_BORDERED_WINDOW_LOOK:
    case B_NO_BORDER_WINDOW_LOOK:
      return Frame::OwnBorder;
    default:
      return Frame::Decorated;  // B_TITLED_WINDOW_LOOK, B_DOCUMENT_WINDOW_LOOK, anything else
  }
}

// Stacking is chosen apart from modality: B_MODAL_ALL_WINDOW_FEEL gives AboveAll here but the same
// Modality::Application as B_MODAL_APP_WINDOW_FEEL.
Stacking StackingOf(uint32 feel) {
  switch (feel) {
    case B_MODAL_ALL_WINDOW_FEEL:
    case B_FLOATING_ALL_WINDOW_FEEL:
      return Stacking::AboveAll;
    case B_MODAL_APP_WINDOW_FEEL:
    case B_MODAL_SUBSET_WINDOW_FEEL:
    case B_FLOATING_APP_WINDOW_FEEL:
    case B_FLOATING_SUBSET_WINDOW_FEEL:
      return Stacking::AboveApplication;
    default:
      return Stacking::Normal;
  }
}

bool FloatingFeel(uint32 feel) {
  return feel == B_FLOATING_APP_WINDOW_FEEL || feel == B_FLOATING_SUBSET_WINDOW_FEEL ||
         feel == B_FLOATING_ALL_WINDOW_FEEL;
}

}  // namespace

Modality WindowPolicy::ModalityOf(uint32 feel) {
  switch (feel) {
    case B_MODAL_APP_WINDOW_FEEL:
    case B_MODAL_ALL_WINDOW_FEEL:
      return Modality::Application;
    case B_MODAL_SUBSET_WINDOW_FEEL:
      return Modality::Subset;
    default:
      return Modality::Modeless;
  }
}

WindowTraits WindowPolicy::Traits(uint32 look, uint32 feel, uint32 flags, bool popup) {
  WindowTraits t;
  t.takesFocus = (flags & B_AVOID_FOCUS) == 0;
  t.userMoves = (flags & B_NOT_MOVABLE) == 0;
  // Either flag is enough to lock an axis: B_NOT_H_RESIZABLE alone fixes the width and leaves the
  // height free.
  t.userResizesWidth = (flags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE)) == 0;
  t.userResizesHeight = (flags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE)) == 0;
  t.activationSwitchesWorkspace = (flags & B_NO_WORKSPACE_ACTIVATION) == 0;
  // Must follow the flag lines, since it overrides the takesFocus they set; the move, resize and
  // workspace traits still come from the flags. Look and feel are not read, so modality keeps its
  // WindowTraits default.
  if (popup) {
    t.decorated = false;
    t.ownBorder = false;
    t.stacking = Stacking::Menu;
    t.takesFocus = false;
    t.types = {WindowType::PopupMenu};
    return t;
  }
  Frame frame = FrameOf(look);
  t.decorated = frame != Frame::OwnBorder;
  t.ownBorder = frame == Frame::OwnBorder;
  t.stacking = StackingOf(feel);
  t.modality = ModalityOf(feel);
  // The order decides when look and feel disagree: B_FLOATING_WINDOW_LOOK with
  // B_MODAL_APP_WINDOW_FEEL becomes Dialog, and B_NO_BORDER_WINDOW_LOOK with
  // B_FLOATING_APP_WINDOW_FEEL becomes Utility alone, though ownBorder stays true.
  if (t.modality != Modality::Modeless)
    t.types = {WindowType::Dialog};
  else if (FloatingFeel(feel) || frame == Frame::Utility)
    t.types = {WindowType::Utility};
  else if (frame == Frame::OwnBorder)
    t.types = {WindowType::Normal, WindowType::Dialog};
  else
    t.types = {WindowType::Normal};
  return t;
}
