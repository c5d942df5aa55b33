#include "SmtpSender.h"

#include <curl/curl.h>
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
  Reader reader {&message};
  char errorText[CURL_ERROR_SIZE] = {};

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
  curl_easy_setopt(curl, CURLOPT_USE_SSL, fSettings.SecurityMode() == MailSettings::Security::None
                                              ? long(CURLUSESSL_NONE)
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
  if (code == CURLE_OK) return B_OK;

  std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  const std::string server = "The mail server " + fSettings.Url();
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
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
      error = server + " refused the login of user " + fSettings.User() + " (" + detail + ").";
      return B_PERMISSION_DENIED;
    case CURLE_USE_SSL_FAILED:
      error = server + " does not offer STARTTLS; set security = tls or none in the mail settings.";
      return B_NOT_SUPPORTED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
      error = server + " failed the TLS check (" + detail + ").";
      return B_NOT_ALLOWED;
    default:
      error = server + " did not accept the message (" + detail +
              (reply ? ", reply " + std::to_string(reply) : std::string()) + ").";
      return B_ERROR;
  }
}
