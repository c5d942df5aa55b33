// libcurl, loaded when mail is first sent rather than at every start.
//
// The program is not linked with libcurl: linking it made the dynamic loader
// map and bind libcurl and what it needs (TLS, Kerberos, LDAP, SSH, IDN and
// more, about thirty libraries) before main, at every start, for a feature
// used now and then. The libcurl calls of the mail code are defined here
// under their own names and forward to the real ones, looked up once in
// libcurl.so.4 (dlopen) on the first call. Without libcurl every call fails
// the way libcurl reports failure (CURLE_FAILED_INIT, a null handle), and
// the mail code reports that the mail system could not start.
//
// Any thread may make the first call: the lookups are function-local
// statics, made once.
#define CURL_DISABLE_TYPECHECK  // the real signatures, not the checking macros
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

void* Library() {
  static void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  return library;
}

template <typename Function>
Function Find(const char* name) {
  void* library = Library();
  return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  static auto real = Find<CURLcode (*)(long)>("curl_global_init");
  return real != nullptr ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  static auto real = Find<CURL* (*)(void)>("curl_easy_init");
  return real != nullptr ? real() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
  static auto real = Find<void (*)(CURL*)>("curl_easy_cleanup");
  if (real != nullptr) real(curl);
}

void curl_easy_reset(CURL* curl) {
  static auto real = Find<void (*)(CURL*)>("curl_easy_reset");
  if (real != nullptr) real(curl);
}

CURLcode curl_easy_perform(CURL* curl) {
  static auto real = Find<CURLcode (*)(CURL*)>("curl_easy_perform");
  return real != nullptr ? real(curl) : CURLE_FAILED_INIT;
}

// libcurl declares these two with an enum before the "...", and starts its
// own va_list from it the same way; clang warns about the promotion.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// One value follows the option; its type is told by the option's number, as
// libcurl itself reads it (curl.h: CURLOPTTYPE_*).
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  static auto real = Find<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Object and function pointers travel alike.
    result = real(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(curl, option, va_arg(args, curl_off_t));
  } else {
    result = real(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every CURLINFO takes one pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  static auto real = Find<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode result = real(curl, info, va_arg(args, void*));
  va_end(args);
  return result;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char* curl_easy_strerror(CURLcode code) {
  static auto real = Find<const char* (*)(CURLcode)>("curl_easy_strerror");
  return real != nullptr ? real(code) : "libcurl (libcurl.so.4) is not installed";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  static auto real = Find<curl_slist* (*)(curl_slist*, const char*)>("curl_slist_append");
  return real != nullptr ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  static auto real = Find<void (*)(curl_slist*)>("curl_slist_free_all");
  if (real != nullptr) real(list);
}

}  // extern "C"
