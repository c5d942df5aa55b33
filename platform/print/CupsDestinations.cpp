/*
 * Lists print destinations and submits a PDF as a print job, opening a connection for each call
 * and closing it before returning. A submission runs in a fixed order: open the file, connect,
 * look up the destination, merge its options, create the job, start the document, stream the file
 * and finish. A failure after the job exists cancels it, and the common cleanup at the end
 * releases options, connection and file.
 */
#include "CupsDestinations.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Used for error texts only; Connect passes cupsServer() on as it is, null included.
std::string ServerName() {
  const char* server = cupsServer();
  return server != nullptr ? server : "localhost";
}

// One connection per call: the default connection libcups keeps is per
// thread and would stay open for the rest of the run.
http_t* Connect(std::string* error) {
  // The 10000 ms limit covers making the connection, not the requests sent over it later.
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(),
                              1 /* blocking */, 10000 /* ms */, nullptr);
  if (http == nullptr && error != nullptr)
    *error = "The print server " + ServerName() + " cannot be reached (" +
             (cupsLastErrorString() != nullptr ? cupsLastErrorString() : strerror(errno)) + ").";
  return http;
}

// Libcups keeps just its latest error, so call this before another request replaces it. An empty
// text falls back to the generic wording for the status code.
std::string LastError(const std::string& what) {
  const char* text = cupsLastErrorString();
  return what + ": " +
         (text != nullptr && text[0] != '\0' ? text : ippErrorString(cupsLastError()));
}

}  // namespace

// Name "hp", instance "draft" and description "Office" give "Office (hp/draft)"; without a
// description the label is "hp/draft".
std::string PrinterInfo::Label() const {
  std::string label = description.empty() ? FullName() : description;
  if (!description.empty() && description != name) label += " (" + FullName() + ")";
  return label;
}

status_t CupsDestinations::List(std::vector<PrinterInfo>* printers, std::string* error) {
  printers->clear();
  http_t* http = Connect(error);
  if (http == nullptr) return B_ERROR;
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(http, &dests);
  ipp_status_t status = cupsLastError();
  // Zero destinations can mean an empty server or a failed request, and the status tells them
  // apart. Codes above IPP_STATUS_OK_EVENTS_COMPLETE are errors, except that "not found" here just
  // means there are no printers.
  if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE &&
      status != IPP_STATUS_ERROR_NOT_FOUND) {
    if (error != nullptr)
      *error = LastError("The print server " + ServerName() + " did not list its printers");
    httpClose(http);
    return B_ERROR;
  }
  for (int i = 0; i < count; i++) {
    PrinterInfo info;
    info.name = dests[i].name;
    if (dests[i].instance != nullptr) info.instance = dests[i].instance;
    if (const char* text = cupsGetOption("printer-info", dests[i].num_options, dests[i].options))
      info.description = text;
    info.isDefault = dests[i].is_default != 0;
    printers->push_back(info);
  }
  // The entries above hold their own string copies, so the list can go now.
  cupsFreeDests(count, dests);
  httpClose(http);
  return B_OK;
}

status_t CupsDestinations::Submit(const std::string& printer, const std::string& pdfPath,
                                  const std::string& title, int32 copies, const std::string& media,
                                  std::string* error, int32* jobId) {
  std::string name = printer;
  std::string instance;
  // "hp/draft" splits into "hp" and "draft"; without a slash the instance stays empty and is
  // looked up as null, the destination itself.
  if (size_t slash = printer.find('/'); slash != std::string::npos) {
    name = printer.substr(0, slash);
    instance = printer.substr(slash + 1);
  }
  // Opened before connecting, so an unreadable file fails without contacting the server.
  int fd = open(pdfPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "Cannot read the spooled pages: " + std::string(strerror(errno));
    return B_IO_ERROR;
  }
  http_t* http = Connect(error);
  if (http == nullptr) {
    close(fd);
    return B_ERROR;
  }

  // The instance's saved options (lpoptions) first, then ours on top.
  int optionCount = 0;
  cups_option_t* options = nullptr;
  cups_dest_t* dests = nullptr;
  int destCount = cupsGetDests2(http, &dests);
  cups_dest_t* dest =
      cupsGetDest(name.c_str(), instance.empty() ? nullptr : instance.c_str(), destCount, dests);
  if (dest == nullptr) {
    *error = "The printer " + printer + " is not known to the print server " + ServerName() + ".";
    cupsFreeDests(destCount, dests);
    httpClose(http);
    close(fd);
    return B_ENTRY_NOT_FOUND;
  }
  // cupsAddOption copies name and value, which lets the destinations be freed right after. It also
  // replaces an option of the same name, so the copies and media added below win over saved ones.
  for (int i = 0; i < dest->num_options; i++)
    optionCount =
        cupsAddOption(dest->options[i].name, dest->options[i].value, optionCount, &options);
  cupsFreeDests(destCount, dests);
  optionCount = cupsAddOption("copies", std::to_string(copies < 1 ? 1 : copies).c_str(),
                              optionCount, &options);
  // The pages are made for this paper: printed on another, they would be
  // scaled and moved.
  if (!media.empty()) optionCount = cupsAddOption("media", media.c_str(), optionCount, &options);

  status_t result = B_OK;
  int job = cupsCreateJob(http, name.c_str(), title.c_str(), optionCount, options);
  // Job numbers start at 1; 0 reports failure and leaves nothing to cancel.
  if (job <= 0) {
    *error = LastError("The printer " + printer + " did not take the job");
    result = B_ERROR;
  } else if (cupsStartDocument(http, name.c_str(), job, title.c_str(), CUPS_FORMAT_PDF, 1) !=
             HTTP_STATUS_CONTINUE) {
    *error = LastError("The printer " + printer + " did not take the pages");
    result = B_ERROR;
  } else {
    char buffer[65536];
    ssize_t got;
    // Ends at end of file, where read returns 0, or once result holds an error.
    while (result == B_OK && (got = read(fd, buffer, sizeof(buffer))) != 0) {
      if (got < 0) {
        // A signal interrupted the read before any data arrived, so it is simply repeated.
        if (errno == EINTR) continue;
        *error = "Cannot read the spooled pages: " + std::string(strerror(errno));
        result = B_IO_ERROR;
      } else if (cupsWriteRequestData(http, buffer, static_cast<size_t>(got)) !=
                 HTTP_STATUS_CONTINUE) {
        *error = LastError("Sending the pages to " + printer + " failed");
        result = B_ERROR;
      }
    }
    // Finishing also ends a document we stopped sending, so the server
    // does not wait for the rest of it.
    ipp_status_t finished = cupsFinishDocument(http, name.c_str());
    // An earlier read or send error keeps its own message, being the actual cause.
    if (result == B_OK && finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
      *error = LastError("The printer " + printer + " did not accept the pages");
      result = B_ERROR;
    }
  }
  // Removes the job that was created but did not get its complete document. The error text is
  // already built, so this request cannot change it.
  if (result != B_OK && job > 0) cupsCancelJob2(http, name.c_str(), job, 0);
  if (result == B_OK && jobId != nullptr) *jobId = job;
  cupsFreeOptions(optionCount, options);
  httpClose(http);
  close(fd);
  return result;
}
