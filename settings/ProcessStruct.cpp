/*
 * Fills a caller's settings record with start values, taking the font from the toolkit and both
 * colours from the palette's first entry.
 */
#include "settings/ProcessStruct.h"

#include "InterfaceDefs.h"
#include "notes/Palette.h"

void SetDefaultSettings(ProcessStruct* settings, BRect cascade) {
  if (settings == nullptr) return;
  settings->Frame = cascade;
  settings->Look = B_MODAL_WINDOW_LOOK;
  settings->Feel = B_NORMAL_WINDOW_FEEL;
  settings->Flags = B_NO_WORKSPACE_ACTIVATION;
  settings->Workspaces = B_CURRENT_WORKSPACE;
  settings->ValidateQuit = false;
  // The font is copied by value, so setting size 14 next leaves the shared bold font unchanged.
  settings->Font = *be_bold_font;
  settings->Font.SetSize(14.0f);
  settings->TextColor = Tab_Palette[0].TextColor;
  settings->BackColor = Tab_Palette[0].BackColor;
  settings->RandomPos = true;
  settings->CycleColor = true;
  settings->AddBody = true;
  settings->SendNow = false;
  settings->AddPrintDesc = true;
  settings->AutoSavePeriod = DEFAULT_AUTOSAVE_PERIOD;
}
