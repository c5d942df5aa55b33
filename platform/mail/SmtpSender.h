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
  // What the last Submit means for the message, beyond its status.
  enum class Outcome {
    Delivered,    // the server accepted it
    Refused,      // a 5xx answer to this message: trying again gives the same
    Deferred,     // a 4xx answer to this message: try again later
    Unreachable,  // no usable connection (or login, TLS): the others fail alike
    Unsure,       // the whole message and its end went out, no answer came back:
                  // the server may have it, so it must not go again unasked
    Canceled,
  };
  explicit SmtpSender(const MailSettings& settings);
  ~SmtpSender();
  SmtpSender(const SmtpSender&) = delete;
  SmtpSender& operator=(const SmtpSender&) = delete;

  // B_OK once the server accepted the message for every recipient; otherwise
  // `error` says what went wrong, quoting the server's own reply line when
  // there is one (B_TIMED_OUT, B_PERMISSION_DENIED for a refused login,
  // B_ERROR for a refusal, B_IO_ERROR for the connection, B_CANCELED when the
  // cancel flag stopped it). LastOutcome() tells what to do next.
  status_t Submit(const std::string& from, const std::vector<std::string>& recipients,
                  const std::string& message, std::string& error);

  // While *cancel is true an attempt under way is broken off (B_CANCELED),
  // within about a second; null (the default) never cancels.
  void SetCancelFlag(const std::atomic<bool>* cancel) { fCancel = cancel; }

  Outcome LastOutcome() const { return fOutcome; }
  // The server's last reply line of the last Submit ("554 5.7.1 ..."),
  // printable ASCII only, empty when none came.
  const std::string& LastReply() const { return fReply; }

 private:
  const MailSettings& fSettings;
  const std::atomic<bool>* fCancel = nullptr;
  Outcome fOutcome = Outcome::Delivered;
  std::string fReply;
  void* fCurl = nullptr;  // CURL*, kept out of this header
};
