// CupsDestinations: the printers of the system's CUPS server, and the handing
// of a finished PDF to one of them. Talks to the server libcups is configured
// for (cupsServer(): CUPS_SERVER, client.conf, else the local scheduler) over
// IPP; nothing runs through a shell or a helper program. Calls block the
// calling thread for as long as the server takes to answer. Stateless; any
// thread may call.
#pragma once

#include <string>
#include <vector>

#include "SupportDefs.h"

struct PrinterInfo {
  std::string name;         // CUPS destination name
  std::string instance;     // empty for the destination itself
  std::string description;  // "printer-info", for the user; may be empty
  bool isDefault = false;

  // "name" or "name/instance", as CUPS spells a destination.
  std::string FullName() const { return instance.empty() ? name : name + "/" + instance; }
  // What the job dialog shows.
  std::string Label() const;
};

class CupsDestinations {
 public:
  // Fills `printers` (the server's default first marked isDefault). B_OK with
  // an empty list when the server has no printer; an error, with the reason
  // in `error`, when the server cannot be reached.
  static status_t List(std::vector<PrinterInfo>* printers, std::string* error);

  // Sends the PDF at `pdfPath` to `printer` ("name" or "name/instance") as a
  // job titled `title`, `copies` times, with the instance's saved options,
  // on the paper `media` names (a PWG media name; empty: the printer's own).
  // On failure `error` says why, in words for the user.
  static status_t Submit(const std::string& printer, const std::string& pdfPath,
                         const std::string& title, int32 copies, const std::string& media,
                         std::string* error, int32* jobId = nullptr);
};
