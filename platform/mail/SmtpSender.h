// SmtpSender: hands finished messages to the SMTP server of the mail settings
// through libcurl: STARTTLS (required, never optional, when the settings say
// starttls), implicit TLS for smtps://, the login of the settings when a user
// is given, certificate and host checks always on, bounded timeouts. One
// sender keeps its connection open across the messages of a submission run.
//
// A sender belongs to the thread that made it. Error texts name the server
// and what it answered; they never carry the password.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "MailSettings.h"
#include "SupportDefs.h"

class SmtpSender {
 public:
  explicit SmtpSender(const MailSettings& settings);
  ~SmtpSender();
  SmtpSender(const SmtpSender&) = delete;
  SmtpSender& operator=(const SmtpSender&) = delete;

  // B_OK once the server accepted the message for every recipient; otherwise
  // `error` says what went wrong (B_TIMED_OUT, B_PERMISSION_DENIED for a
  // refused login, B_ERROR for a refusal, B_IO_ERROR for the connection,
  // B_CANCELED when the cancel flag stopped it).
  status_t Submit(const std::string& from, const std::vector<std::string>& recipients,
                  const std::string& message, std::string& error);

  // While *cancel is true an attempt under way is broken off (B_CANCELED),
  // within about a second; null (the default) never cancels.
  void SetCancelFlag(const std::atomic<bool>* cancel) { fCancel = cancel; }

 private:
  const MailSettings& fSettings;
  const std::atomic<bool>* fCancel = nullptr;
  void* fCurl = nullptr;  // CURL*, kept out of this header
};
