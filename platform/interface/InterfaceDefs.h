// Constants of the interface kit: window looks, feels, types and flags, view
// resizing modes and flags, mouse buttons, modifier keys and key codes. The
// numeric values are stored in note records and settings, so they never change.
#pragma once

#include "GraphicsDefs.h"
#include "Rect.h"
#include "SupportDefs.h"

enum window_look : uint32 {
  B_BORDERED_WINDOW_LOOK = 20,
  B_NO_BORDER_WINDOW_LOOK = 19,
  B_TITLED_WINDOW_LOOK = 1,
  B_DOCUMENT_WINDOW_LOOK = 11,
  B_MODAL_WINDOW_LOOK = 3,
  B_FLOATING_WINDOW_LOOK = 7,
};

enum window_feel : uint32 {
  B_NORMAL_WINDOW_FEEL = 0,
  B_MODAL_SUBSET_WINDOW_FEEL = 2,
  B_MODAL_APP_WINDOW_FEEL = 1,
  B_MODAL_ALL_WINDOW_FEEL = 3,
  B_FLOATING_SUBSET_WINDOW_FEEL = 5,
  B_FLOATING_APP_WINDOW_FEEL = 4,
  B_FLOATING_ALL_WINDOW_FEEL = 6,
};

enum window_type : uint32 {
  B_UNTYPED_WINDOW = 0,
  B_TITLED_WINDOW = 1,
  B_MODAL_WINDOW = 3,
  B_DOCUMENT_WINDOW = 11,
  B_BORDERED_WINDOW = 20,
  B_FLOATING_WINDOW = 21,
};

enum : uint32 {
  B_NOT_MOVABLE = 0x00000001,
  B_NOT_CLOSABLE = 0x00000020,
  B_NOT_ZOOMABLE = 0x00000040,
  B_NOT_MINIMIZABLE = 0x00004000,
  B_NOT_RESIZABLE = 0x00000002,
  B_NOT_H_RESIZABLE = 0x00000004,
  B_NOT_V_RESIZABLE = 0x00000008,
  B_AVOID_FRONT = 0x00000080,
  B_AVOID_FOCUS = 0x00002000,
  B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
  B_OUTLINE_RESIZE = 0x00001000,
  B_NO_WORKSPACE_ACTIVATION = 0x00000100,
  B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
  B_ASYNCHRONOUS_CONTROLS = 0x00080000,
  B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

// Workspace masks: bit n is workspace n; 0 means the current workspace.
constexpr uint32 B_CURRENT_WORKSPACE = 0;
constexpr uint32 B_ALL_WORKSPACES = 0xffffffff;

// View resizing modes (how a view follows its parent's size changes). Each
// nibble tells which parent edge one of the view's edges keeps its distance to:
// top edge in bits 12-15, left in 8-11, bottom in 4-7, right in 0-3.
enum : uint32 {
  _FQ_VIEW_TOP_ = 1,
  _FQ_VIEW_LEFT_ = 2,
  _FQ_VIEW_BOTTOM_ = 3,
  _FQ_VIEW_RIGHT_ = 4,
  _FQ_VIEW_CENTER_ = 5,
};
constexpr uint32 _fq_rule(uint32 top, uint32 left, uint32 bottom, uint32 right) {
  return (top << 12) | (left << 8) | (bottom << 4) | right;
}
enum : uint32 {
  B_FOLLOW_NONE = 0,
  B_FOLLOW_ALL_SIDES = _fq_rule(_FQ_VIEW_TOP_, _FQ_VIEW_LEFT_, _FQ_VIEW_BOTTOM_, _FQ_VIEW_RIGHT_),
  B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
  B_FOLLOW_LEFT = _fq_rule(0, _FQ_VIEW_LEFT_, 0, _FQ_VIEW_LEFT_),
  B_FOLLOW_RIGHT = _fq_rule(0, _FQ_VIEW_RIGHT_, 0, _FQ_VIEW_RIGHT_),
  B_FOLLOW_LEFT_RIGHT = _fq_rule(0, _FQ_VIEW_LEFT_, 0, _FQ_VIEW_RIGHT_),
  B_FOLLOW_H_CENTER = _fq_rule(0, _FQ_VIEW_CENTER_, 0, _FQ_VIEW_CENTER_),
  B_FOLLOW_TOP = _fq_rule(_FQ_VIEW_TOP_, 0, _FQ_VIEW_TOP_, 0),
  B_FOLLOW_BOTTOM = _fq_rule(_FQ_VIEW_BOTTOM_, 0, _FQ_VIEW_BOTTOM_, 0),
  B_FOLLOW_TOP_BOTTOM = _fq_rule(_FQ_VIEW_TOP_, 0, _FQ_VIEW_BOTTOM_, 0),
  B_FOLLOW_V_CENTER = _fq_rule(_FQ_VIEW_CENTER_, 0, _FQ_VIEW_CENTER_, 0),
};
static_assert(B_FOLLOW_ALL_SIDES == 0x1234 && B_FOLLOW_LEFT == 0x0202 &&
              (B_FOLLOW_LEFT | B_FOLLOW_TOP) == 0x1212);

// View flags.
enum : uint32 {
  B_FULL_UPDATE_ON_RESIZE = 0x80000000,
  B_WILL_DRAW = 0x20000000,
  B_PULSE_NEEDED = 0x10000000,
  B_NAVIGABLE_JUMP = 0x08000000,
  B_FRAME_EVENTS = 0x04000000,
  B_NAVIGABLE = 0x02000000,
  B_SUBPIXEL_PRECISE = 0x01000000,
};

// Mouse buttons.
enum : uint32 {
  B_PRIMARY_MOUSE_BUTTON = 0x01,
  B_SECONDARY_MOUSE_BUTTON = 0x02,
  B_TERTIARY_MOUSE_BUTTON = 0x04,
};

// Modifier keys. The command key is Ctrl on this desktop.
enum : uint32 {
  B_SHIFT_KEY = 0x00000001,
  B_COMMAND_KEY = 0x00000002,
  B_CONTROL_KEY = 0x00000004,
  B_CAPS_LOCK = 0x00000008,
  B_OPTION_KEY = 0x00000040,
  B_MENU_KEY = 0x00000080,
};

// Key bytes delivered to KeyDown for keys without text.
enum : uint8 {
  B_BACKSPACE = 0x08,
  B_RETURN = 0x0a,
  B_ENTER = 0x0a,
  B_SPACE = 0x20,
  B_TAB = 0x09,
  B_ESCAPE = 0x1b,
  B_LEFT_ARROW = 0x1c,
  B_RIGHT_ARROW = 0x1d,
  B_UP_ARROW = 0x1e,
  B_DOWN_ARROW = 0x1f,
  B_INSERT = 0x05,
  B_DELETE = 0x7f,
  B_HOME = 0x01,
  B_END = 0x04,
  B_PAGE_UP = 0x0b,
  B_PAGE_DOWN = 0x0c,
  B_FUNCTION_KEY = 0x10,
};

// Alerts.
enum alert_type : uint32 {
  B_EMPTY_ALERT = 0,
  B_INFO_ALERT = 1,
  B_IDEA_ALERT = 2,
  B_WARNING_ALERT = 3,
  B_STOP_ALERT = 4,
};
enum button_width : uint32 {
  B_WIDTH_AS_USUAL = 0,
  B_WIDTH_FIXED = 1,
  B_WIDTH_FROM_WIDEST = 3,
  B_WIDTH_FROM_LABEL = 2,
};
enum button_spacing : uint32 {
  B_EVEN_SPACING = 0,
  B_OFFSET_SPACING = 1,
};

enum menu_layout : uint32 {
  B_ITEMS_IN_ROW = 0,
  B_ITEMS_IN_COLUMN = 1,
  B_ITEMS_IN_MATRIX = 2,
};

// Control values.
enum : int32 {
  B_CONTROL_OFF = 0,
  B_CONTROL_ON = 1,
};

// Icon sizes for the type registry.
enum icon_size : int32 {
  B_MINI_ICON = 16,
  B_LARGE_ICON = 32,
};

// Standard colours used by the toolkit's own drawing.
constexpr rgb_color B_PANEL_BACKGROUND = {216, 216, 216, 255};

int32 current_workspace();
int32 count_workspaces();

// The screen's scale: how many screen pixels one pixel of a 96-dpi screen
// takes (the X resource Xft.dpi / 96; 1 without a display). Every measure of
// the toolkit (font sizes, control insets, menus, alerts, borders) is given
// for 96 dpi and scaled by it where it is used; frames and view coordinates
// are screen pixels. Any thread.
float ui_scale();
// `length`, a measure for a 96-dpi screen, in whole screen pixels at ui_scale().
float ui_scaled(float length);

// A toolkit measure given for a 96-dpi screen that reads as whole screen
// pixels wherever it is used (ui_scaled), so that the toolkit's constants
// (insets, gaps, item heights) scale without a multiplication at each use.
struct ui_measure {
  float value;
  operator float() const { return ui_scaled(value); }
};
