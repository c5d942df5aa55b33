#include "MailMessage.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "Alert.h"
#include "Application.h"
#include "MailSettings.h"
#include "Outbox.h"
#include "SmtpSender.h"

namespace {

std::mutex sNotifierLock;
std::function<void(const std::string&)> sNotifier;

void Notify(const std::string& text) {
  std::function<void(const std::string&)> notifier;
  {
    std::lock_guard<std::mutex> guard(sNotifierLock);
    notifier = sNotifier;
  }
  if (notifier) {
    notifier(text);
  } else if (be_app != nullptr) {
    // Go() with an invoker returns at once: the sending thread goes on and
    // the alert deletes itself when the user closes it.
    BAlert* alert = new BAlert("Mail", text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL,
                               B_WARNING_ALERT);
    alert->Go(nullptr);
  } else {
    std::fprintf(stderr, "Flipquill mail: %s\n", text.c_str());
  }
}

// The service's own thread (StartService). Defined after the notifier so
// that it is destroyed, and so stopped, before the notifier is.
struct ServiceThread {
  std::mutex lock;  // held by StartService and Stop
  std::thread thread;
  std::atomic<bool> running {false};
  std::atomic<bool> stopping {false};

  ~ServiceThread() { Stop(); }
  void Stop() {
    std::lock_guard<std::mutex> guard(lock);
    if (!thread.joinable()) return;
    stopping = true;
    thread.join();
    stopping = false;
  }
};
ServiceThread sService;

bool IsAddressField(const std::string& name) {
  return name == "To" || name == "Cc" || name == "Bcc" || name == "Reply-To";
}

// Drops the colon and blanks callers write after a name ("To: ") and spells
// the fields we know the usual way, so "to" and "To: " are one field.
std::string NormalisedName(const char* raw) {
  std::string name = raw;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (!name.empty() && name.back() == ':') name.pop_back();
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  size_t start = name.find_first_not_of(" \t");
  name = start == std::string::npos ? std::string() : name.substr(start);
  for (const char* known : {"To", "Cc", "Bcc", "Subject", "Reply-To", "Comments", "Keywords",
                            "In-Reply-To", "References"})
    if (strcasecmp(name.c_str(), known) == 0) return known;
  return name;
}

// RFC 5322 2.2: a field name is printable ASCII without the colon.
bool ValidName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 33 || c > 126 || c == ':') return false;
  return true;
}

bool ServiceField(const std::string& name) {
  for (const char* own : {"Date", "From", "Sender", "Message-ID", "MIME-Version"})
    if (strcasecmp(name.c_str(), own) == 0) return true;
  return strncasecmp(name.c_str(), "Content-", 8) == 0;
}

// RFC 2045 5.1 token characters.
bool ValidToken(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < 33 || c > 126 || std::strchr("()<>@,;:\\\"/[]?=", c)) return false;
  return true;
}

// An envelope address is handed to the server inside <...>: blanks, control
// characters or angle brackets outside a quoted local part would change the
// SMTP command, so such an address is refused instead.
bool ValidEnvelopeAddress(const std::string& a) {
  bool quoted = false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(a[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (quoted && c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == ' ' || c == '<' || c == '>')) return false;
  }
  return !quoted && !a.empty();
}

std::string DomainOf(const std::string& address) {
  size_t at = address.rfind('@');
  std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
  if (!domain.empty() &&
      domain.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
          std::string::npos)
    return domain;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] &&
      std::string(host).find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") == std::string::npos)
    return host;
  return "localhost";
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Submits the whole outbox, oldest first. Returns the status of the entry
// `watched` (B_OK when it was delivered), or of the whole run when empty.
// While *cancel is set the run ends early, quietly: what is left waits.
status_t SubmitOutbox(const std::string& watched, const std::atomic<bool>* cancel = nullptr) {
  Outbox outbox;
  Outbox::Lock lock(outbox);
  if (!lock.Held()) {
    Notify("The outbox " + outbox.Path() + " cannot be used; your mail waits there unsent.");
    return B_IO_ERROR;
  }
  std::vector<std::string> ids = outbox.List();
  if (ids.empty()) return B_OK;

  MailSettings settings;
  std::string why;
  status_t status = settings.Load(why);
  std::string fromSpec;
  if (status == B_OK) {
    fromSpec = MimeComposer::AddressSpec(settings.From());
    if (!ValidEnvelopeAddress(fromSpec)) {
      why = "The sender \"" + settings.From() + "\" in " + MailSettings::DefaultPath() +
            " is not a usable address.";
      status = B_BAD_DATA;
    }
  }
  if (status != B_OK) {
    for (const std::string& id : ids) outbox.RecordFailure(id, why);
    Notify(why + "\n" + Plural(ids.size(), "message waits", "messages wait") +
           " in the outbox " + outbox.Path() + " and will be sent with the next send.");
    return status;
  }

  SmtpSender sender(settings);
  sender.SetCancelFlag(cancel);
  status_t result = B_OK, watchedResult = B_OK;
  size_t failed = 0;
  std::string firstError;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (cancel != nullptr && cancel->load()) return B_CANCELED;
    const std::string& id = ids[i];
    std::string message, error;
    MailEnvelope envelope;
    status = outbox.Load(id, message, envelope, error);
    if (status == B_OK && envelope.from.empty()) {
      // Stored before the mail settings existed: the sender is known now.
      envelope.from = fromSpec;
      message = MimeComposer::HeaderField("From", settings.From()) +
                message;
      status = outbox.Rewrite(id, message, envelope, error);
    }
    if (status == B_OK) status = sender.Submit(envelope.from, envelope.recipients, message, error);
    if (status == B_OK) {
      outbox.Delivered(id, envelope.keepWhenSent);
      continue;
    }
    if (status == B_CANCELED) return status;
    outbox.RecordFailure(id, error);
    if (failed++ == 0) firstError = error;
    if (result == B_OK) result = status;
    if (id == watched) watchedResult = status;
    // The server cannot be reached or refuses us: the rest would fail the
    // same way, so they wait for the next send without another attempt.
    if (status == B_IO_ERROR || status == B_TIMED_OUT || status == B_PERMISSION_DENIED ||
        status == B_NOT_SUPPORTED || status == B_NOT_ALLOWED) {
      for (size_t k = i + 1; k < ids.size(); ++k) {
        outbox.RecordFailure(ids[k], error);
        ++failed;
        if (ids[k] == watched) watchedResult = status;
      }
      break;
    }
  }
  if (failed > 0)
    Notify(Plural(failed, "message", "messages") + " could not be sent and " +
           (failed == 1 ? "waits" : "wait") + " in the outbox " + outbox.Path() +
           " for the next send.\n" + firstError);
  return watched.empty() ? result : watchedResult;
}

}  // namespace

BMailMessage::BMailMessage() = default;
BMailMessage::~BMailMessage() = default;

status_t BMailMessage::Refuse(status_t status, const std::string& why) {
  if (fError == B_OK) {
    fError = status;
    fErrorText = why;
  }
  return status;
}

status_t BMailMessage::AddHeaderField(const char* rawName, const char* value, bool clobber) {
  if (!rawName || !value) return Refuse(B_BAD_VALUE, "a header field was given without a value.");
  std::string name = NormalisedName(rawName);
  if (!ValidName(name))
    return Refuse(B_BAD_VALUE, "\"" + std::string(rawName) + "\" is not a header field name.");
  if (ServiceField(name))
    return Refuse(B_NOT_ALLOWED, "the " + name + " field is written by the mail service itself.");
  // A line break would end the field and start header lines (or the body)
  // of the sender's choosing; such a value is never passed on.
  if (std::strpbrk(value, "\r\n"))
    return Refuse(B_BAD_VALUE, "the " + name + " field holds a line break, which is not allowed.");
  const std::string* old = fComposer.Header(name);
  std::string text = value;
  if (old && !clobber) {
    if (!IsAddressField(name))
      return Refuse(B_NAME_IN_USE, "the " + name + " field was given twice.");
    text = *old + ", " + text;
  }
  fComposer.SetHeader(name, text);
  return B_OK;
}

status_t BMailMessage::AddContent(const char* text, int32 length, uint32 encoding, bool clobber) {
  if (length < 0 || (!text && length > 0))
    return Refuse(B_BAD_VALUE, "the text of the mail was given with a wrong length.");
  std::string bytes = length > 0 ? std::string(text, size_t(length)) : std::string();
  if (clobber || !fHasBody)
    fBody = std::move(bytes);
  else
    fBody += bytes;
  fHasBody = true;
  fComposer.SetBody(fBody);
  return B_OK;
}

status_t BMailMessage::AddEnclosure(const char* mimeType, const void* data, int32 length,
                                    bool clobber, const char* fileName) {
  std::string type = mimeType ? mimeType : "";
  size_t slash = type.find('/');
  if (slash == std::string::npos || !ValidToken(type.substr(0, slash)) ||
      !ValidToken(type.substr(slash + 1)))
    return Refuse(B_BAD_VALUE, "the enclosure's type \"" + type + "\" is not a MIME type.");
  if (length < 0 || (!data && length > 0))
    return Refuse(B_BAD_VALUE, "the enclosure was given with a wrong length.");
  std::string name = fileName ? fileName : kDefaultEnclosureName;
  bool nameOk = !name.empty();
  for (unsigned char c : name) nameOk = nameOk && c >= 32 && c <= 126 && !std::strchr("\"\\/", c);
  if (!nameOk) return Refuse(B_BAD_VALUE, "the enclosure's file name is not allowed.");
  if (clobber) fComposer.ClearEnclosures();
  fComposer.AddEnclosure(
      {type, name, length > 0 ? std::string(static_cast<const char*>(data), size_t(length)) : ""});
  return B_OK;
}

status_t BMailMessage::Send(bool sendNow, bool removeWhenDone) {
  if (fError != B_OK) {
    Notify("The mail was not sent: " + fErrorText);
    return fError;
  }
  std::vector<std::string> recipients = fComposer.Recipients();
  if (recipients.empty()) {
    Notify("The mail was not sent: it names no recipient address.");
    return B_BAD_VALUE;
  }
  for (const std::string& r : recipients)
    if (!ValidEnvelopeAddress(r)) {
      Notify("The mail was not sent: \"" + r + "\" is not a usable address.");
      return B_BAD_VALUE;
    }

  // The sender comes from the mail settings when they can be read now; if
  // not, the outbox adds it when the message goes out.
  MailSettings settings;
  std::string why, from;
  bool usable = settings.Load(why) == B_OK;
  if (usable) from = settings.From();
  std::string fromSpec = MimeComposer::AddressSpec(from);
  if (!ValidEnvelopeAddress(fromSpec)) from = fromSpec = "";

  MailEnvelope envelope {fromSpec, recipients, !removeWhenDone};
  std::string message =
      fComposer.Compose(from, std::time(nullptr), MimeComposer::NewMessageId(DomainOf(fromSpec)),
                        MimeComposer::NewBoundary());
  Outbox outbox;
  std::string id, error;
  if (status_t status = outbox.Store(message, envelope, id, error); status != B_OK) {
    Notify("The mail was not sent: it could not be stored in the outbox. " + error);
    return status;
  }
  if (!sendNow) {
    // Kept for later, but later cannot come until the settings are right:
    // say so now rather than at some later send.
    if (!usable)
      Notify(why + "\nYour mail waits in the outbox " + outbox.Path() +
             " and goes with the next send.");
    return B_OK;
  }
  return SubmitOutbox(id);
}

status_t BMailMessage::SendQueuedMail() { return SubmitOutbox(std::string()); }

void BMailMessage::StartService() {
  std::lock_guard<std::mutex> guard(sService.lock);
  if (sService.running) return;
  if (sService.thread.joinable()) sService.thread.join();  // finished earlier
  sService.running = true;
  sService.thread = std::thread([] {
    // An empty outbox needs neither the settings nor the server.
    if (!Outbox().List().empty()) SubmitOutbox(std::string(), &sService.stopping);
    sService.running = false;
  });
}

void BMailMessage::StopService() { sService.Stop(); }

void BMailMessage::Tell(const std::string& text) { Notify(text); }

void BMailMessage::SetNotifier(std::function<void(const std::string&)> notifier) {
  std::lock_guard<std::mutex> guard(sNotifierLock);
  sNotifier = std::move(notifier);
}
