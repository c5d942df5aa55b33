// PageSetupWindow: the page-setup dialog of a print job: paper size,
// orientation and the four margins (shown in millimetres). It edits a copy
// of the job's PageSettings; OK stores the choices (once they leave room to
// print on), Cancel or the close box leave them alone.
//
// Go() builds and shows the window and blocks the calling thread (never the
// window's own) until the user closes it; the window runs on its own thread
// and goes away by itself.
#pragma once

#include <memory>
#include <string>

#include "PageSettings.h"
#include "Window.h"

class BButton;
class BTextControl;
class ChoiceButton;
class DialogPanel;
class DialogResult;

class PageSetupWindow : public BWindow {
 public:
  static constexpr const char* kTitle = "Page Setup";

  // B_OK with `settings` changed when accepted, B_CANCELED when not.
  static status_t Go(PageSettings* settings);

  void MessageReceived(BMessage* message) override;
  void DispatchMessage(BMessage* message, BHandler* handler) override;
  bool QuitRequested() override;

  // Millimetres as the fields show them, and back to points.
  static std::string MarginText(float points);
  static bool ParseMargin(const std::string& text, float* points);

 private:
  PageSetupWindow(PageSettings* settings, std::shared_ptr<DialogResult> result);
  void _Build();
  void _Accept();
  void _Close(status_t status);
  float _MarginFrom(BTextControl* field, float original, bool* ok) const;

  PageSettings* fTarget;  // the opener's; written once, just before Finish
  PageSettings fInitial;
  std::shared_ptr<DialogResult> fResult;
  DialogPanel* fPanel = nullptr;
  ChoiceButton* fPaper[PageSettings::kPaperCount] = {};
  ChoiceButton* fPortrait = nullptr;
  ChoiceButton* fLandscape = nullptr;
  BTextControl* fLeft = nullptr;
  BTextControl* fTop = nullptr;
  BTextControl* fRight = nullptr;
  BTextControl* fBottom = nullptr;
  BButton* fOk = nullptr;
  BButton* fCancel = nullptr;
};
