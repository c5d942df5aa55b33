// PdfSpooler: writes the pages of one print job as a PDF through a cairo PDF
// surface, so text drawn with pango stays text (selectable, searchable) and
// shapes stay vectors. The PDF goes to a private temporary file first (mode
// 0600, created exclusively); CommitTo renames it into place, Abandon (and the
// destructor, for a spooler that was not committed) removes it, so no
// half-written PDF is ever left under the user's chosen name.
//
// Write failures (a full disk, an I/O error) are sticky: Status() reports the
// first one and every later step fails with it. Owned by one BPrintJob and
// used on that job's thread only.
#pragma once

#include <string>

#include "Rect.h"
#include "SupportDefs.h"

struct _cairo;
struct _cairo_surface;

class PdfSpooler {
 public:
  PdfSpooler();
  ~PdfSpooler();
  PdfSpooler(const PdfSpooler&) = delete;
  PdfSpooler& operator=(const PdfSpooler&) = delete;

  // Who may read the temporary file: only the user (a spool file on its way
  // to a printer), or whoever the user's umask lets read a new document.
  enum class FileAccess { Private, Document };

  // Creates the temporary file in `folder` and the PDF surface for pages of
  // `paperSize` (points). `title` goes into the document's metadata.
  status_t Begin(const std::string& folder, const std::string& title, BPoint paperSize,
                 FileAccess access);

  // The drawing context of the page being made, origin at the paper's
  // top-left corner, one unit per point. Null before Begin or after Finish.
  _cairo* Page() const { return fCairo; }
  // Ends the current page (an untouched page is spooled as an empty one).
  status_t EndPage();
  int32 PageCount() const { return fPages; }

  // Finishes the PDF and flushes it to disk; the temporary file stays.
  status_t Finish();
  const std::string& TemporaryPath() const { return fTempPath; }

  // After Finish: moves the PDF to `path`. Unless `replace`, an existing file
  // is never overwritten: the PDF then takes the first free name after it
  // ("name 2.pdf"), reported in `*finalPath`.
  status_t CommitTo(const std::string& path, bool replace, std::string* finalPath);

  // Drops the PDF and removes the temporary file.
  void Abandon();

  status_t Status() const { return fStatus; }
  // The reason for a failed status, in words for the user.
  const std::string& ErrorText() const { return fErrorText; }

 private:
  bool _Write(const unsigned char* data, unsigned int length);
  void _Fail(status_t status, const std::string& text);
  void _DestroySurface();

  _cairo_surface* fSurface = nullptr;
  _cairo* fCairo = nullptr;
  int fFd = -1;
  std::string fTempPath;
  int32 fPages = 0;
  bool fFinished = false;
  status_t fStatus = B_OK;
  std::string fErrorText;
};
