#include "MailMessage.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Alert.h"
#include "Application.h"
#include "Invoker.h"
#include "MailSettings.h"
#include "MailTexts.h"
#include "Message.h"
#include "Outbox.h"
#include "SmtpSender.h"

namespace {

std::mutex sNotifierLock;  // guards sNotifier and sTextSource
std::function<void(const std::string&)> sNotifier;
std::function<const char*(int32)> sTextSource;

// A catalog text with its {name} places filled in. Replacement is plain and
// single-pass: a value that holds "{...}" itself stays as it is.
std::string Text(const MailText& text,
                 std::initializer_list<std::pair<const char*, std::string>> values = {}) {
  std::function<const char*(int32)> source;
  {
    std::lock_guard<std::mutex> guard(sNotifierLock);
    source = sTextSource;
  }
  const char* found = source ? source(text.id) : nullptr;
  // The catalog answers " " for a number it does not hold.
  std::string pattern = found != nullptr && std::strcmp(found, " ") != 0 ? found : text.english;
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    bool replaced = false;
    if (pattern[i] == '{') {
      for (const auto& [name, value] : values) {
        size_t length = std::strlen(name);
        if (pattern.compare(i + 1, length, name) == 0 && i + 1 + length < pattern.size() &&
            pattern[i + 1 + length] == '}') {
          out += value;
          i += length + 2;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += pattern[i++];
  }
  return out;
}

// The alert's "Send again": the entries wait again, and the service sends them.
class SendAgainInvoker : public BInvoker {
 public:
  explicit SendAgainInvoker(std::vector<std::string> ids)
      : BInvoker(new BMessage(uint32('mSAg')), nullptr), fIds(std::move(ids)) {}
  status_t Invoke(BMessage* message) override {
    if (message != nullptr && message->GetInt32("which", -1) == 0) BMailMessage::SendAgain(fIds);
    return B_OK;
  }

 private:
  std::vector<std::string> fIds;
};

// Tells the user `text`. With `ids`, the alert offers to send those outbox
// entries again (they were refused or may have been delivered).
void Notify(const std::string& text, const std::vector<std::string>& ids = {}) {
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
    const std::string title = Text(mailtext::kAlertTitle);
    BAlert* alert;
    if (ids.empty()) {
      const std::string ok = Text(mailtext::kOkButton);
      alert = new BAlert(title.c_str(), text.c_str(), ok.c_str(), nullptr, nullptr,
                         B_WIDTH_AS_USUAL, B_WARNING_ALERT);
      alert->Go(nullptr);
    } else {
      const std::string keep = Text(mailtext::kKeepButton);
      const std::string again = Text(mailtext::kSendAgainButton);
      // "Keep it" at the right is the default: Enter never sends a mail again.
      alert = new BAlert(title.c_str(), text.c_str(), again.c_str(), keep.c_str(), nullptr,
                         B_WIDTH_AS_USUAL, B_WARNING_ALERT);
      alert->Go(new SendAgainInvoker(ids));
    }
  } else {
    std::fprintf(stderr, "Flipquill mail: %s\n", text.c_str());
  }
}

// The service's own thread (StartService). Defined after the notifier so
// that it is destroyed, and so stopped, before the notifier is.
struct ServiceThread {
  std::mutex lock;  // held by StartService and Stop
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  // Wakes the thread from its wait for the next due entry.
  std::mutex wakeLock;
  std::condition_variable wake;
  bool again = false;  // another run was asked for (guarded by wakeLock)
  bool ended = false;  // stopped, and not started since (guarded by lock)

  ~ServiceThread() { Stop(); }
  void Stop() {
    std::lock_guard<std::mutex> guard(lock);
    ended = true;
    if (!thread.joinable()) return;
    {
      std::lock_guard<std::mutex> w(wakeLock);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
    stopping = false;
  }
};
ServiceThread sService;

// The wait before the next try of an entry that failed `attempts` times:
// one minute, doubled at each failure, at most an hour.
std::atomic<int> sFirstRetryWait{60};
std::time_t RetryWait(int attempts) {
  long wait = sFirstRetryWait.load();
  for (int i = 1; i < attempts && wait < 3600; ++i) wait *= 2;
  return std::time_t(std::min(wait, 3600L));
}

// The entries already said to be waiting in this run, so that each retry
// that fails again does not say it once more.
std::mutex sToldLock;
std::set<std::string> sToldWaiting;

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
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && (c == ' ' || c == '<' || c == '>'))
      return false;
  }
  return !quoted && !a.empty();
}

std::string DomainOf(const std::string& address) {
  size_t at = address.rfind('@');
  std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
  if (!domain.empty() &&
      domain.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") == std::string::npos)
    return domain;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] &&
      std::string(host).find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") == std::string::npos)
    return host;
  return "localhost";
}

void ServiceLoop(bool timed);

// Starts the service's thread to wait for the next due retry, unless it runs
// already or the service was stopped (the program is ending). Never waits
// for the service's lock: whoever holds it is starting or stopping it.
void WaitForRetries() {
  std::unique_lock<std::mutex> guard(sService.lock, std::try_to_lock);
  if (!guard.owns_lock() || sService.ended) return;
  {
    std::lock_guard<std::mutex> w(sService.wakeLock);
    if (sService.running) return;
  }
  if (sService.thread.joinable()) sService.thread.join();  // finished earlier
  sService.running = true;
  sService.thread = std::thread(ServiceLoop, true);
}

std::string ClockTime(std::time_t when) {
  std::tm tm{}, today{};
  std::time_t now = std::time(nullptr);
  localtime_r(&when, &tm);
  localtime_r(&now, &today);
  char buf[64];
  std::strftime(
      buf, sizeof buf,
      tm.tm_yday == today.tm_yday && tm.tm_year == today.tm_year ? "%H:%M" : "%Y-%m-%d %H:%M", &tm);
  return buf;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Submits the outbox, oldest first: every entry that waits, or in the
// background (`background`) only those that are due. Failed and unsure
// entries wait for the user. Returns the status of the entry `watched`
// (B_OK when it was delivered), or of the whole run when empty. While
// *cancel is set the run ends early, quietly: what is left waits.
status_t SubmitOutbox(const std::string& watched, const std::atomic<bool>* cancel = nullptr,
                      bool background = false) {
  Outbox outbox;
  Outbox::Lock lock(outbox);
  if (!lock.Held()) {
    Notify(Text(mailtext::kOutboxUnusable, {{"folder", outbox.Path()}}));
    return B_IO_ERROR;
  }
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> ids;
  for (const std::string& id : outbox.List()) {
    OutboxStatus status = outbox.ReadStatus(id);
    if (status.state != OutboxStatus::State::Waiting) continue;
    if (background && status.nextAttempt > now) continue;
    ids.push_back(id);
  }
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
    Notify(
        Text(mailtext::kSettingsWait,
             {{"reason", why}, {"folder", outbox.Path()}, {"count", std::to_string(ids.size())}}));
    return status;
  }

  SmtpSender sender(settings);
  sender.SetCancelFlag(cancel);
  status_t result = B_OK, watchedResult = B_OK;
  // What the user hears at the end of the run, one alert per kind.
  std::vector<std::string> waiting, refused, unsure, delivered;
  std::string waitingWhy, refusedWhy, unsureWhy, unsureTo;
  std::time_t nextTry = 0;
  auto wait = [&](const std::string& id, const std::string& error, status_t why) {
    std::time_t due = std::time(nullptr) + RetryWait(outbox.ReadStatus(id).attempts + 1);
    outbox.RecordFailure(id, error, OutboxStatus::State::Waiting, due);
    if (nextTry == 0 || due < nextTry) nextTry = due;
    waiting.push_back(id);
    if (waitingWhy.empty()) waitingWhy = error;
    if (result == B_OK) result = why;
    if (id == watched) watchedResult = why;
  };
  for (size_t i = 0; i < ids.size(); ++i) {
    if (cancel != nullptr && cancel->load()) return B_CANCELED;
    const std::string& id = ids[i];
    std::string message, error;
    MailEnvelope envelope;
    status = outbox.Load(id, message, envelope, error);
    if (status != B_OK) {
      // One entry that cannot be read must not hold up the others: it goes
      // out of their way, and the user hears which one it was.
      std::string moveError;
      bool moved = outbox.SetAside(id, moveError) == B_OK;
      Notify(Text(mailtext::kSetAside, {{"file", outbox.Path() + "/" + id + ".eml"},
                                        {"reason", error},
                                        {"folder", moved ? outbox.SetAsidePath() : moveError}}));
      if (result == B_OK) result = status;
      if (id == watched) watchedResult = status;
      continue;
    }
    if (envelope.from.empty()) {
      // Stored before the mail settings existed: the sender is known now.
      envelope.from = fromSpec;
      message = MimeComposer::HeaderField("From", settings.From()) + message;
      status = outbox.Rewrite(id, message, envelope, error);
      if (status != B_OK) {
        wait(id, error, status);
        continue;
      }
    }
    status = sender.Submit(envelope.from, envelope.recipients, message, error);
    switch (sender.LastOutcome()) {
      case SmtpSender::Outcome::Delivered:
        outbox.Delivered(id, envelope.keepWhenSent);
        if (id != watched) delivered.push_back(Joined(envelope.recipients));
        {
          std::lock_guard<std::mutex> guard(sToldLock);
          sToldWaiting.erase(id);
        }
        continue;
      case SmtpSender::Outcome::Canceled:
        return B_CANCELED;
      case SmtpSender::Outcome::Refused:
        outbox.RecordFailure(id, error, OutboxStatus::State::Failed);
        refused.push_back(id);
        if (refusedWhy.empty()) refusedWhy = error;
        break;
      case SmtpSender::Outcome::Unsure:
        outbox.RecordFailure(id, error, OutboxStatus::State::Unsure);
        unsure.push_back(id);
        if (unsureWhy.empty()) {
          unsureWhy = error;
          unsureTo = Joined(envelope.recipients);
        }
        break;
      case SmtpSender::Outcome::Deferred:
        wait(id, error, status);
        continue;
      case SmtpSender::Outcome::Unreachable:
        // The server cannot be reached or refuses us: the rest would fail
        // the same way, so they wait without another attempt.
        for (size_t k = i; k < ids.size(); ++k) wait(ids[k], error, status);
        i = ids.size();
        continue;
    }
    if (result == B_OK) result = status;
    if (id == watched) watchedResult = status;
  }

  if (!delivered.empty()) Notify(Text(mailtext::kDelivered, {{"to", Joined(delivered)}}));
  if (!refused.empty()) {
    std::vector<std::string> files;
    for (const std::string& id : refused) files.push_back(id + ".eml");
    Notify(Text(mailtext::kRefused,
                {{"reason", refusedWhy}, {"folder", outbox.Path()}, {"file", Joined(files)}}),
           refused);
  }
  if (!unsure.empty()) {
    std::vector<std::string> files;
    for (const std::string& id : unsure) files.push_back(id + ".eml");
    Notify(Text(mailtext::kUnsure, {{"to", unsureTo},
                                    {"reason", unsureWhy},
                                    {"folder", outbox.Path()},
                                    {"file", Joined(files)}}),
           unsure);
  }
  if (!waiting.empty()) {
    // Said once per run for each entry: a retry that fails again is quiet.
    bool news = false;
    {
      std::lock_guard<std::mutex> guard(sToldLock);
      for (const std::string& id : waiting) news = sToldWaiting.insert(id).second || news;
    }
    if (news)
      Notify(Text(mailtext::kWaiting, {{"folder", outbox.Path()},
                                       {"count", std::to_string(waiting.size())},
                                       {"reason", waitingWhy},
                                       {"time", ClockTime(nextTry)}}));
  }
  // Mail that waits for a retry is tried again by the service's thread once
  // it is due; a send on another thread makes sure that thread is there.
  if (!waiting.empty() && cancel == nullptr) WaitForRetries();
  return watched.empty() ? result : watchedResult;
}

// The earliest time an entry waiting in the outbox is due; 0 when none waits.
std::time_t NextDue() {
  Outbox outbox;
  std::time_t next = 0;
  for (const std::string& id : outbox.List()) {
    OutboxStatus status = outbox.ReadStatus(id);
    if (status.state != OutboxStatus::State::Waiting) continue;
    if (next == 0 || status.nextAttempt < next) next = std::max<std::time_t>(status.nextAttempt, 1);
  }
  return next;
}

// The service thread: submits what waits, then sleeps until the next entry
// is due (or another run is asked for, or the service stops).
void ServiceLoop(bool timed) {
  // The first run, and a run asked for (a start, "Send again"), tries all
  // that waits; a run at the end of a wait only what is due by then. A
  // thread started to wait for a retry (timed) begins with only what is due.
  for (;;) {
    {
      std::lock_guard<std::mutex> w(sService.wakeLock);
      if (sService.again) timed = false;
      sService.again = false;
    }
    if (!Outbox().List().empty()) SubmitOutbox(std::string(), &sService.stopping, timed);
    timed = true;
    std::time_t due = NextDue();
    std::unique_lock<std::mutex> w(sService.wakeLock);
    if (sService.stopping) break;
    if (sService.again) continue;
    if (due == 0) {
      // Nothing waits: the thread ends; a send or SendAgain starts it again.
      sService.running = false;
      return;
    }
    std::time_t now = std::time(nullptr);
    long seconds = due > now ? long(due - now) : 0L;
    sService.wake.wait_for(w, std::chrono::seconds(seconds) + std::chrono::milliseconds(100),
                           [] { return sService.stopping.load() || sService.again; });
    if (sService.stopping) break;
  }
  sService.running = false;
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
    Notify(Text(mailtext::kNotSent, {{"reason", fErrorText}}));
    return fError;
  }
  std::vector<std::string> recipients = fComposer.Recipients();
  if (recipients.empty()) {
    Notify(Text(mailtext::kNotSent, {{"reason", "it names no recipient address."}}));
    return B_BAD_VALUE;
  }
  for (const std::string& r : recipients)
    if (!ValidEnvelopeAddress(r)) {
      Notify(Text(mailtext::kNotSent, {{"reason", "\"" + r + "\" is not a usable address."}}));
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

  MailEnvelope envelope{fromSpec, recipients, !removeWhenDone};
  std::string message =
      fComposer.Compose(from, std::time(nullptr), MimeComposer::NewMessageId(DomainOf(fromSpec)),
                        MimeComposer::NewBoundary());
  Outbox outbox;
  std::string id, error;
  if (status_t status = outbox.Store(message, envelope, id, error); status != B_OK) {
    Notify(Text(mailtext::kNotStored, {{"reason", error}}));
    return status;
  }
  if (!sendNow) {
    // Kept for later; later cannot come until the settings are right, so
    // that is said now rather than at some later send.
    if (!usable)
      Notify(Text(mailtext::kSettingsWait,
                  {{"reason", why}, {"folder", outbox.Path()}, {"count", "1"}}));
    else
      Notify(Text(mailtext::kKeptForLater, {{"folder", outbox.Path()}}));
    return B_OK;
  }
  return SubmitOutbox(id);
}

status_t BMailMessage::SendQueuedMail() { return SubmitOutbox(std::string()); }

void BMailMessage::StartService() {
  std::lock_guard<std::mutex> guard(sService.lock);
  sService.ended = false;
  {
    // Under the wake lock: the thread decides to end under it too, so a
    // request is never lost between its last look and its end.
    std::lock_guard<std::mutex> w(sService.wakeLock);
    if (sService.running) {
      sService.again = true;
      sService.wake.notify_all();
      return;
    }
  }
  if (sService.thread.joinable()) sService.thread.join();  // finished earlier
  sService.running = true;
  sService.thread = std::thread(ServiceLoop, false);
}

void BMailMessage::SendAgain(const std::vector<std::string>& ids) {
  Outbox outbox;
  for (const std::string& id : ids) outbox.Release(id);
  StartService();
}

void BMailMessage::SetFirstRetryWait(int seconds) { sFirstRetryWait = std::max(seconds, 1); }

void BMailMessage::SetTextSource(std::function<const char*(int32)> source) {
  std::lock_guard<std::mutex> guard(sNotifierLock);
  sTextSource = std::move(source);
}

std::string BMailMessage::CatalogText(const MailText& text) { return Text(text); }

void BMailMessage::StopService() { sService.Stop(); }

void BMailMessage::Tell(const std::string& text) { Notify(text); }

void BMailMessage::SetNotifier(std::function<void(const std::string&)> notifier) {
  std::lock_guard<std::mutex> guard(sNotifierLock);
  sNotifier = std::move(notifier);
}
