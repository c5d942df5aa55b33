#include "SmtpSender.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr long kConnectTimeout = 30;  // seconds
constexpr long kTotalTimeout = 180;   // seconds, for one message

struct Reader {
  const std::string* data;
  size_t offset = 0;
};

size_t ReadChunk(char* buffer, size_t size, size_t count, void* user) {
  auto* reader = static_cast<Reader*>(user);
  size_t n = std::min(size * count, reader->data->size() - reader->offset);
  std::memcpy(buffer, reader->data->data() + reader->offset, n);
  reader->offset += n;
  return n;
}

// The name we greet the server with (EHLO); it goes into the URL's path, so
// only host-name characters are let through.
std::string GreetingName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  std::string name = host;
  if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
      std::string::npos)
    return "localhost";
  return name;
}

std::string Bracketed(const std::string& address) { return "<" + address + ">"; }

// libcurl calls this about once a second, also while connecting; a non-zero
// answer breaks the transfer off.
// What the conversation with the server showed, from libcurl's debug
// callback: the reply lines (CURLINFO_HEADER_IN) and the verbs of our own
// commands (CURLINFO_HEADER_OUT). Only the verb of a command is looked at and
// nothing is kept or logged of it: the AUTH lines carry the credentials.
struct Conversation {
  std::string lastReply;      // the last reply line
  std::string refusal;        // the last reply line that was a 4xx or 5xx
  bool dataAccepted = false;  // the server answered 354 to DATA
  bool repliedAfterData = false;
  bool sentData = false;  // DATA was the last command sent
};

int Watch(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* talk = static_cast<Conversation*>(user);
  if (type == CURLINFO_HEADER_OUT) {
    talk->sentData = size >= 4 && strncasecmp(data, "DATA", 4) == 0 &&
                     (size == 4 || data[4] == '\r' || data[4] == '\n');
    return 0;
  }
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string line;
  for (size_t i = 0; i < size && line.size() < 300; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\r' || c == '\n') break;
    line += c >= 0x20 && c < 0x7F ? char(c) : '?';
  }
  if (line.empty()) return 0;
  talk->lastReply = line;
  if (line[0] == '4' || line[0] == '5') talk->refusal = line;
  if (talk->dataAccepted) talk->repliedAfterData = true;
  if (talk->sentData && line.rfind("354", 0) == 0) talk->dataAccepted = true;
  return 0;
}

int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

}  // namespace

SmtpSender::SmtpSender(const MailSettings& settings) : fSettings(settings) {
  // curl_global_init is not thread-safe in every libcurl; do it exactly once.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  fCurl = curl_easy_init();
}

SmtpSender::~SmtpSender() {
  if (fCurl) curl_easy_cleanup(static_cast<CURL*>(fCurl));
}

status_t SmtpSender::Submit(const std::string& from, const std::vector<std::string>& recipients,
                            const std::string& message, std::string& error) {
  CURL* curl = static_cast<CURL*>(fCurl);
  if (!curl) {
    error = "The mail system could not start (libcurl).";
    return B_NO_MEMORY;
  }
  // Reset clears the options of the last message but keeps its connection.
  curl_easy_reset(curl);

  curl_slist* rcpt = nullptr;
  for (const std::string& r : recipients) rcpt = curl_slist_append(rcpt, Bracketed(r).c_str());
  const std::string url = fSettings.Url() + "/" + GreetingName();
  const std::string mailFrom = Bracketed(from);
  Reader reader{&message};
  Conversation talk;
  char errorText[CURL_ERROR_SIZE] = {};
  fReply.clear();

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // we run on a window thread
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTotalTimeout);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // STARTTLS is required, not merely tried: a server (or someone in between)
  // that drops it must not get the password in clear.
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   fSettings.SecurityMode() == MailSettings::Security::None ? long(CURLUSESSL_NONE)
                                                                            : long(CURLUSESSL_ALL));
  if (!fSettings.User().empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, fSettings.User().c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, fSettings.Password().c_str());
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
  // The debug callback is where libcurl shows the server's own words; it is
  // called only with VERBOSE on, and prints nothing itself when one is set.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Watch);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &talk);
  if (fCancel != nullptr) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(fCancel));
  }

  CURLcode code = curl_easy_perform(curl);
  long reply = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
  curl_slist_free_all(rcpt);
  // The options point at our locals and the password; drop them now.
  curl_easy_reset(curl);
  fReply = talk.refusal.empty() ? talk.lastReply : talk.refusal;
  if (code == CURLE_OK) {
    fOutcome = Outcome::Delivered;
    return B_OK;
  }

  std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  // The server's words say more than libcurl's ("Weird server reply").
  const std::string said =
      !fReply.empty() && reply >= 400 ? "the server answered \"" + fReply + "\"" : detail;
  const std::string server = "The mail server " + fSettings.Url();
  // The whole message and its end went out and no answer came: the server
  // may well have it. Such a message must never go again without a word.
  bool unsure = talk.dataAccepted && !talk.repliedAfterData && reader.offset == message.size() &&
                code != CURLE_ABORTED_BY_CALLBACK;
  if (unsure) {
    fOutcome = Outcome::Unsure;
    error = "The connection to " + fSettings.Url() +
            " ended after the whole mail had been sent, before the server confirmed it (" + detail +
            ").";
    return B_IO_ERROR;
  }
  fOutcome = Outcome::Unreachable;
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      fOutcome = Outcome::Canceled;
      error = "Sending to " + fSettings.Url() + " was stopped as the program ended.";
      return B_CANCELED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      error = server + " cannot be reached (" + detail + ").";
      return B_IO_ERROR;
    case CURLE_OPERATION_TIMEDOUT:
      error = server + " did not answer in time (" + detail + ").";
      return B_TIMED_OUT;
    case CURLE_LOGIN_DENIED:
      error = server + " refused the login of user " + fSettings.User() + " (" + said + ").";
      return B_PERMISSION_DENIED;
    case CURLE_USE_SSL_FAILED:
      error = server + " does not offer STARTTLS; set security = tls or none in the mail settings.";
      return B_NOT_SUPPORTED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
      error = server + " failed the TLS check (" + detail + ").";
      return B_NOT_ALLOWED;
    default:
      break;
  }
  // An answer to this message: 5xx for good, 4xx for now. 421 (the server
  // closes the connection) concerns every message, not this one.
  if (reply >= 500 && reply < 600)
    fOutcome = Outcome::Refused;
  else if (reply >= 400 && reply < 500 && reply != 421)
    fOutcome = Outcome::Deferred;
  if (reply >= 400) {
    error = server + " did not accept the message: " + said + ".";
    return B_ERROR;
  }
  error = server + " did not accept the message (" + detail +
          (reply ? ", reply " + std::to_string(reply) : std::string()) + ").";
  return B_IO_ERROR;
}
