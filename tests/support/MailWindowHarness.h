// The whole program on the virtual desktop, for the tests of the mail window:
// starts Process (with words for notes and an optional language file), opens
// the mail window for a note the way the note's "Send email" command does,
// and reads or sets the application's settings under their lock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Alert.h"
#include "Button.h"
#include "CheckBox.h"
#include "Desktop.h"
#include "Message.h"
#include "TextControl.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "app/Process.h"
#include "mail/SendMail.h"
#include "settings/EMsgLocalList.h"
#include "settings/SettingsLock.h"
#include "window/Child.h"

namespace fqtest {

using namespace std::chrono_literals;

inline constexpr char kMailTitle[] = "Send this note by email";
inline constexpr char kInvalidTitle[] = "SendMail_InvalideEmail";

class MailWindowTest : public ::testing::Test {
 protected:
  // Starts the program; each word becomes a note (and, with no notes file,
  // an empty note is added). `language` is written as the language file.
  void Start(const std::vector<std::string>& words = {}, const std::string& language = "") {
    std::filesystem::create_directories(fDesk.SettingsFolder());
    if (!language.empty())
      std::ofstream(fDesk.SettingsFile("Flipquill_language"), std::ios::binary) << language;
    std::vector<std::string> argv{"flipquill"};
    argv.insert(argv.end(), words.begin(), words.end());
    fDesk.StartApp([] { return new Process(); }, argv);
    fApp = static_cast<Process*>(fDesk.App());
    ASSERT_NE(fApp, nullptr);
    ASSERT_TRUE(fApp->Lock());
    fMail = fApp->GetMailWindow();  // made hidden on first use
    fApp->Unlock();
    ASSERT_NE(fMail, nullptr);
    size_t expected = words.size() + 1;
    ASSERT_TRUE(fDesk.WaitFor([&] { return fDesk.Windows("Note").size() == expected; },
                              "the notes of the start"));
  }

  // The note whose text is `text`, or null.
  Child* NoteWithText(const std::string& text) {
    for (BWindow* w : fDesk.Windows("Note")) {
      Child* note = static_cast<Child*>(w);
      if (fDesk.OnWindow(note, [&] { return std::string(note->GetText()); }) == text) return note;
    }
    return nullptr;
  }
  // The same; the test fails when there is none.
  Child* Note(const std::string& text) {
    Child* note = NoteWithText(text);
    if (note == nullptr) ADD_FAILURE() << "no note holds \"" << text << "\"";
    return note;
  }

  // What the note's "Send email" menu item posts.
  void Open(Child* note) {
    BMessage command(MSG_SEND_EMAIL);
    command.AddPointer("Child", note);
    fApp->PostMessage(&command);
    ASSERT_TRUE(
        fDesk.WaitFor([&] { return !fDesk.OnWindow(fMail, [&] { return fMail->IsHidden(); }); },
                      "the mail window shown"));
    fDesk.Settle();
  }

  bool MailShown() {
    return !fDesk.OnWindow(fMail, [&] { return fMail->IsHidden(); });
  }
  // The same, asked of the display: safe while the mail window's thread
  // (which holds its lock) waits in an alert.
  bool MailOnDisplay() {
    auto info = fDesk.Display().FindWindow(kMailTitle);
    return info && info->visible;
  }

  template <typename Fn>
  void ChangeSettings(Fn fn) {
    ASSERT_TRUE(fApp->Lock());
    {
      std::lock_guard<std::mutex> lock(SettingsLock());
      fn(fApp->Settings);
    }
    fApp->Unlock();
  }
  ProcessStruct Settings() {
    ProcessStruct copy{};
    if (!fApp->Lock()) return copy;
    {
      std::lock_guard<std::mutex> lock(SettingsLock());
      copy = fApp->Settings;
    }
    fApp->Unlock();
    return copy;
  }

  // Clicks into a field of the mail window and types, as a user does.
  void TypeInto(const char* field, const std::string& text) {
    ASSERT_TRUE(fDesk.ClickView(fDesk.FindView(fMail, field)));
    fDesk.Settle();
    fDesk.Type(text);
    fDesk.Settle();
  }
  void ClickControl(const char* name) {
    ASSERT_TRUE(fDesk.ClickView(fDesk.FindView(fMail, name)));
    fDesk.Settle();
  }
  std::string FieldText(BTextControl* SendMail::*field) {
    return fDesk.OnWindow(fMail, [&] { return std::string((fMail->*field)->Text()); });
  }

  Desktop fDesk;
  Process* fApp = nullptr;
  SendMail* fMail = nullptr;
};

}  // namespace fqtest
