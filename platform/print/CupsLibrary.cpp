// libcups, loaded when a printer is first listed or printed to rather than at
// every start.
//
// The program is not linked with libcups: linking it made the dynamic loader
// map and bind libcups and what it needs (TLS, Kerberos, Avahi and more)
// before main, at every start, although most runs never print, and PDF files
// need no printer at all. The libcups calls of the print code are defined
// here under their own names and forward to the real ones, looked up once in
// libcups.so.2 (dlopen) on the first call. Without libcups every call fails
// the way libcups reports failure (no connection, no printers, an IPP
// error), and the print dialogs say the print server cannot be reached.
//
// Any thread may make the first call: the lookups are function-local
// statics, made once.
#include <cups/cups.h>
#include <dlfcn.h>

namespace {

constexpr char kMissing[] = "libcups (libcups.so.2) is not installed";

void* Library() {
  static void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  return library;
}

template <typename Function>
Function Find(const char* name) {
  void* library = Library();
  return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

}  // namespace

extern "C" {

const char* cupsServer(void) {
  static auto real = Find<const char* (*)(void)>("cupsServer");
  return real != nullptr ? real() : nullptr;
}

int ippPort(void) {
  static auto real = Find<int (*)(void)>("ippPort");
  return real != nullptr ? real() : 631;
}

http_encryption_t cupsEncryption(void) {
  static auto real = Find<http_encryption_t (*)(void)>("cupsEncryption");
  return real != nullptr ? real() : HTTP_ENCRYPTION_IF_REQUESTED;
}

http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family,
                     http_encryption_t encryption, int blocking, int msec, int* cancel) {
  static auto real =
      Find<http_t* (*)(const char*, int, http_addrlist_t*, int, http_encryption_t, int, int, int*)>(
          "httpConnect2");
  return real != nullptr ? real(host, port, addrlist, family, encryption, blocking, msec, cancel)
                         : nullptr;
}

void httpClose(http_t* http) {
  static auto real = Find<void (*)(http_t*)>("httpClose");
  if (real != nullptr) real(http);
}

ipp_status_t cupsLastError(void) {
  static auto real = Find<ipp_status_t (*)(void)>("cupsLastError");
  return real != nullptr ? real() : IPP_STATUS_ERROR_INTERNAL;
}

const char* cupsLastErrorString(void) {
  static auto real = Find<const char* (*)(void)>("cupsLastErrorString");
  return real != nullptr ? real() : kMissing;
}

const char* ippErrorString(ipp_status_t error) {
  static auto real = Find<const char* (*)(ipp_status_t)>("ippErrorString");
  return real != nullptr ? real(error) : kMissing;
}

int cupsGetDests2(http_t* http, cups_dest_t** dests) {
  static auto real = Find<int (*)(http_t*, cups_dest_t**)>("cupsGetDests2");
  if (real != nullptr) return real(http, dests);
  if (dests != nullptr) *dests = nullptr;
  return 0;
}

cups_dest_t* cupsGetDest(const char* name, const char* instance, int num_dests,
                         cups_dest_t* dests) {
  static auto real =
      Find<cups_dest_t* (*)(const char*, const char*, int, cups_dest_t*)>("cupsGetDest");
  return real != nullptr ? real(name, instance, num_dests, dests) : nullptr;
}

void cupsFreeDests(int num_dests, cups_dest_t* dests) {
  static auto real = Find<void (*)(int, cups_dest_t*)>("cupsFreeDests");
  if (real != nullptr) real(num_dests, dests);
}

const char* cupsGetOption(const char* name, int num_options, cups_option_t* options) {
  static auto real = Find<const char* (*)(const char*, int, cups_option_t*)>("cupsGetOption");
  return real != nullptr ? real(name, num_options, options) : nullptr;
}

int cupsAddOption(const char* name, const char* value, int num_options, cups_option_t** options) {
  static auto real = Find<int (*)(const char*, const char*, int, cups_option_t**)>("cupsAddOption");
  return real != nullptr ? real(name, value, num_options, options) : num_options;
}

void cupsFreeOptions(int num_options, cups_option_t* options) {
  static auto real = Find<void (*)(int, cups_option_t*)>("cupsFreeOptions");
  if (real != nullptr) real(num_options, options);
}

int cupsCreateJob(http_t* http, const char* name, const char* title, int num_options,
                  cups_option_t* options) {
  static auto real =
      Find<int (*)(http_t*, const char*, const char*, int, cups_option_t*)>("cupsCreateJob");
  return real != nullptr ? real(http, name, title, num_options, options) : 0;
}

http_status_t cupsStartDocument(http_t* http, const char* name, int job_id, const char* docname,
                                const char* format, int last_document) {
  static auto real =
      Find<http_status_t (*)(http_t*, const char*, int, const char*, const char*, int)>(
          "cupsStartDocument");
  return real != nullptr ? real(http, name, job_id, docname, format, last_document)
                         : HTTP_STATUS_ERROR;
}

http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
  static auto real = Find<http_status_t (*)(http_t*, const char*, size_t)>("cupsWriteRequestData");
  return real != nullptr ? real(http, buffer, length) : HTTP_STATUS_ERROR;
}

ipp_status_t cupsFinishDocument(http_t* http, const char* name) {
  static auto real = Find<ipp_status_t (*)(http_t*, const char*)>("cupsFinishDocument");
  return real != nullptr ? real(http, name) : IPP_STATUS_ERROR_INTERNAL;
}

ipp_status_t cupsCancelJob2(http_t* http, const char* name, int job_id, int purge) {
  static auto real = Find<ipp_status_t (*)(http_t*, const char*, int, int)>("cupsCancelJob2");
  return real != nullptr ? real(http, name, job_id, purge) : IPP_STATUS_ERROR_INTERNAL;
}

}  // extern "C"
