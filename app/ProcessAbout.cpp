// The about box: the program's name and version, how many notes are open,
// and on request a second box listing the keyboard shortcuts.
#include <cstdio>

#include "Alert.h"
#include "app/About.h"
#include "app/Process.h"
#include "app/Version.h"
#include "settings/EMsgLocalList.h"

std::string AboutText(int32 openNotes) {
  std::string text = "Flipquill\n";
  text += std::string("Version ") + FlipquillVersion() + "\n";
  text += "\n";
  text += "Written by the Flipquill developers.\n";
  text += "Report problems on Flipquill's issue tracker.\n";
  text += Msg->ShowMsg(500);
  char count[16];
  std::snprintf(count, sizeof(count), " %d\n", int(openNotes));
  text += count;
  return text;
}

std::string ShortcutText() { return std::string(Msg->ShowMsg(515)) + Msg->ShowMsg(520); }

void Process::AboutRequested() {
  std::string about = AboutText(CountChild());
  std::string shortcuts = ShortcutText();

  BAlert* alert = new BAlert("About", about.c_str(), Msg->ShowMsg(505), Msg->ShowMsg(510), nullptr,
                             B_WIDTH_FROM_LABEL, B_OFFSET_SPACING, B_INFO_ALERT);
  if (alert->Go() != 0) return;

  BAlert* help = new BAlert("About ShortCut", shortcuts.c_str(), Msg->ShowMsg(510), nullptr,
                            nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
  help->Go();
}
