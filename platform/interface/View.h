// BView: a rectangle of a window that draws itself and takes input. Views form
// a tree under their window; each view's frame is in its parent's coordinates
// and its bounds in its own (the bounds' left/top are the scroll origin).
// Drawing happens on the window's thread, into the window's cairo buffer, from
// the window's update pass (never directly from another thread): Invalidate()
// marks an area, the window merges the areas and calls Draw once per pass.
// All calls expect the window to be locked (they are made from the window's
// own thread, or by a thread that holds the window's lock).
#pragma once

#include <string>
#include <vector>

#include "Font.h"
#include "Handler.h"
#include "InterfaceDefs.h"

class BWindow;
class BBitmap;
struct _cairo;

// transit values of MouseMoved
enum : uint32 { B_ENTERED_VIEW = 0, B_INSIDE_VIEW = 1, B_EXITED_VIEW = 2, B_OUTSIDE_VIEW = 3 };
// SetMouseEventMask: keep receiving pointer events outside the view until the
// buttons are released.
enum : uint32 { B_POINTER_EVENTS = 0x00000001, B_KEYBOARD_EVENTS = 0x00000002 };
enum : uint32 {
  B_LOCK_WINDOW_FOCUS = 0x00000001,
  B_SUSPEND_VIEW_FOCUS = 0x00000002,
  B_NO_POINTER_HISTORY = 0x00000008
};

class BView : public BHandler {
 public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  ~BView() override;  // deletes the children

  // Hooks.
  virtual void AttachedToWindow();
  virtual void AllAttached();
  virtual void DetachedFromWindow();
  virtual void Draw(BRect updateRect);
  virtual void DrawAfterChildren(BRect updateRect);
  virtual void MouseDown(BPoint where);
  virtual void MouseUp(BPoint where);
  virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
  virtual void KeyDown(const char* bytes, int32 numBytes);
  virtual void KeyUp(const char* bytes, int32 numBytes);
  virtual void MakeFocus(bool focus = true);
  virtual void FrameMoved(BPoint newPosition);
  virtual void FrameResized(float newWidth, float newHeight);
  virtual void WindowActivated(bool active);
  // The screen's scale (ui_scale()) changed; called on the window's thread
  // for every view of every window, before the window redraws whole.
  virtual void ScreenScaleChanged(float scale);
  virtual void Pulse();
  virtual void GetPreferredSize(float* width, float* height);
  virtual void ResizeToPreferred();
  // The standard edit shortcuts (Ctrl+X C V A Z, Ctrl+Shift+Z) and the edit
  // commands sent to a window reach its focus view here, as B_CUT, B_COPY,
  // B_PASTE, B_SELECT_ALL, B_UNDO or B_REDO. Return true when handled; the
  // default returns false, and the window then hands the view the command as
  // a message (MessageReceived), so a view may handle either.
  virtual bool EditCommand(uint32 command);
  // Whether `command` is one of the editing commands (B_CUT, B_COPY,
  // B_PASTE, B_SELECT_ALL, B_UNDO, B_REDO) that EditCommand serves.
  static bool IsEditCommand(uint32 command);
  void MessageReceived(BMessage* message) override;

  // Tree.
  void AddChild(BView* child, BView* before = nullptr);
  bool RemoveChild(BView* child);
  bool RemoveSelf();
  int32 CountChildren() const;
  BView* ChildAt(int32 index) const;
  BView* Parent() const { return fParent; }
  BWindow* Window() const { return fWindow; }
  BView* FindView(const char* name) const;

  // Geometry.
  BRect Frame() const;
  BRect Bounds() const;
  void MoveTo(float x, float y);
  void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
  void MoveBy(float dx, float dy);
  void ResizeTo(float width, float height);
  void ResizeBy(float dw, float dh);
  void ScrollTo(BPoint where);
  void ScrollBy(float dx, float dy);
  uint32 ResizingMode() const { return fResizingMode; }
  void SetResizingMode(uint32 mode) { fResizingMode = mode; }
  uint32 Flags() const { return fFlags; }
  void SetFlags(uint32 flags);
  bool IsFocus() const;
  bool IsHidden() const { return fHidden; }
  void Hide();
  void Show();

  BPoint ConvertToScreen(BPoint p) const;
  BRect ConvertToScreen(BRect r) const;
  BPoint ConvertFromScreen(BPoint p) const;
  BRect ConvertFromScreen(BRect r) const;
  BPoint ConvertToParent(BPoint p) const;
  BRect ConvertToParent(BRect r) const;
  BPoint ConvertFromParent(BPoint p) const;
  BRect ConvertFromParent(BRect r) const;
  BPoint ConvertToWindow(BPoint p) const;
  BRect ConvertToWindow(BRect r) const;
  BPoint ConvertFromWindow(BPoint p) const;
  BRect ConvertFromWindow(BRect r) const;

  // Input state. GetMouse reports the pointer in view coordinates; inside a
  // mouse hook it reports the state of the event being handled, and with
  // checkMessageQueue it takes the newest queued pointer state (so a tracking
  // loop in MouseDown sees the pointer move and the buttons go up).
  void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
  status_t SetMouseEventMask(uint32 mask, uint32 options = 0);

  // Colours and font.
  void SetViewColor(rgb_color color);
  void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
    SetViewColor(rgb_color{r, g, b, a});
  }
  rgb_color ViewColor() const { return fViewColor; }
  void SetHighColor(rgb_color color) { fHighColor = color; }
  void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
    fHighColor = rgb_color{r, g, b, a};
  }
  rgb_color HighColor() const { return fHighColor; }
  void SetLowColor(rgb_color color) { fLowColor = color; }
  void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { fLowColor = rgb_color{r, g, b, a}; }
  rgb_color LowColor() const { return fLowColor; }
  virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
  void GetFont(BFont* font) const { *font = fFont; }
  void SetFontSize(float size);
  void GetFontHeight(font_height* height) const;
  float StringWidth(const char* string) const;
  float StringWidth(const char* string, int32 length) const;

  // Drawing, in view coordinates, with the high colour (valid inside Draw and
  // the other update-pass hooks; elsewhere they do nothing).
  void SetPenSize(float size) { fPenSize = size; }
  float PenSize() const { return fPenSize; }
  void MovePenTo(BPoint p) { fPen = p; }
  void MovePenTo(float x, float y) { fPen = BPoint(x, y); }
  BPoint PenLocation() const { return fPen; }
  void StrokeLine(BPoint from, BPoint to);
  void StrokeLine(BPoint to);
  void StrokeRect(BRect r);
  void FillRect(BRect r);
  void StrokeRoundRect(BRect r, float xRadius, float yRadius);
  void FillRoundRect(BRect r, float xRadius, float yRadius);
  void StrokeEllipse(BRect r);
  void FillEllipse(BRect r);
  void FillTriangle(BPoint a, BPoint b, BPoint c);
  // Draws UTF-8 text with its baseline at `where` (or at the pen), in the
  // view's font; moves the pen to the end of the string.
  void DrawString(const char* string, BPoint where);
  void DrawString(const char* string);
  void DrawString(const char* string, int32 length, BPoint where);
  void DrawBitmap(const BBitmap* bitmap, BPoint where);
  void DrawBitmap(const BBitmap* bitmap, BRect destination);

  void Invalidate();
  void Invalidate(BRect rect);

  // Toolkit-internal: the cairo context of the current update pass (null
  // outside one), and drawing this view and its children into another cairo
  // target (printing): `source` in view coordinates lands at the target's
  // current origin.
  _cairo* CairoContext() const { return fCairo; }
  void DrawInto(_cairo* cr, BRect source);

 private:
  void RedrawForFontChange();
  friend class BWindow;
  struct Private;
  void _Attach(BWindow* window);
  void _Detach();
  void _ParentResized(float dw, float dh);
  void _DrawTree(_cairo* cr, BRect updateInView);

  BWindow* fWindow = nullptr;
  BView* fParent = nullptr;
  std::vector<BView*> fChildren;
  BRect fFrame;    // in parent coordinates
  BPoint fScroll;  // bounds origin
  uint32 fResizingMode;
  uint32 fFlags;
  bool fHidden = false;
  rgb_color fViewColor = {255, 255, 255, 255};
  rgb_color fHighColor = {0, 0, 0, 255};
  rgb_color fLowColor = {255, 255, 255, 255};
  BFont fFont;
  float fPenSize = 1;
  BPoint fPen;
  uint32 fEventMask = 0;
  _cairo* fCairo = nullptr;
};
