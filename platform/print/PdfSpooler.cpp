/*
 * Turns cairo drawing into a PDF on disk, first under a hidden temporary name and then, if wanted,
 * under the final one. The calls run in order: Begin opens the file and the surface, EndPage
 * closes a page, Finish flushes and closes the file, CommitTo renames it. cairo hands its output
 * to _Write, which puts it in fFd. _Fail keeps the first error in fStatus; from then on _Write
 * refuses data and the later steps return that error. fTempPath is non-empty while there is a
 * temporary file still to rename or remove.
 */
#include "PdfSpooler.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "JobSettings.h"

namespace {

status_t StatusFromErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return B_DEVICE_FULL;
    case EACCES:
    case EPERM:
      return B_PERMISSION_DENIED;
    case EROFS:
      return B_READ_ONLY_DEVICE;
    case ENOENT:
      return B_ENTRY_NOT_FOUND;
    case ENOTDIR:
      return B_NOT_A_DIRECTORY;
    case EEXIST:
      return B_FILE_EXISTS;
    default:
      return B_IO_ERROR;
  }
}

std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::string s;
  // sizeof counts the closing NUL, so one is taken off: the indexes run from 0 to 61 over the 62
  // characters.
  for (int i = 0; i < 8; i++) s += kChars[device() % (sizeof(kChars) - 1)];
  return s;
}

// Moves `from` to `to` unless something is already at `to`.
int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL and ENOSYS lead to the link() fallback. With other errors, EEXIST among them,
  // errno is left for CommitTo to read.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: link() fails atomically with EEXIST too.
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  return -1;
}

}  // namespace

PdfSpooler::PdfSpooler() = default;

PdfSpooler::~PdfSpooler() {
  if (!fTempPath.empty()) Abandon();
  _DestroySurface();
}

void PdfSpooler::_Fail(status_t status, const std::string& text) {
  if (fStatus != B_OK) return;  // the first failure is the one to report
  fStatus = status;
  fErrorText = text;
}

status_t PdfSpooler::Begin(const std::string& folder, const std::string& title, BPoint paperSize,
                           FileAccess access) {
  if (fSurface != nullptr || !fTempPath.empty()) return B_NOT_ALLOWED;
  std::string base = folder.empty() ? "." : folder;
  if (base.back() != '/') base += '/';
  // open() takes the umask's bits off this, so with a umask of 022 a Document file ends up as
  // 0644.
  mode_t mode = access == FileAccess::Private ? 0600 : 0666;
  for (int attempt = 0; attempt < 100 && fFd < 0; attempt++) {
    std::string candidate = base + ".flipquill-print-" + RandomSuffix() + ".pdf.part";
    // O_EXCL makes open() fail on a name already taken, even by a symbolic link, so no existing
    // file is written to. Only that failure leads to another try with a new suffix.
    fFd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fFd >= 0) {
      fTempPath = candidate;
    } else if (errno != EEXIST) {
      int error = errno;
      _Fail(StatusFromErrno(error),
            "Cannot write in the folder " + folder + ": " + strerror(error));
      return fStatus;
    }
  }
  if (fFd < 0) {
    _Fail(B_FILE_EXISTS, "Cannot make a temporary file in the folder " + folder);
    return fStatus;
  }

  cairo_write_func_t write = [](void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<PdfSpooler*>(closure)->_Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                   : CAIRO_STATUS_WRITE_ERROR;
  };
  fSurface = cairo_pdf_surface_create_for_stream(write, this, paperSize.x, paperSize.y);
  if (cairo_surface_status(fSurface) != CAIRO_STATUS_SUCCESS) {
    _Fail(B_NO_MEMORY, cairo_status_to_string(cairo_surface_status(fSurface)));
    return fStatus;
  }
  cairo_pdf_surface_set_metadata(fSurface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(fSurface, CAIRO_PDF_METADATA_CREATOR, "Flipquill");
  fCairo = cairo_create(fSurface);
  return B_OK;
}

bool PdfSpooler::_Write(const unsigned char* data, unsigned int length) {
  if (fStatus != B_OK || fFd < 0) return false;
  while (length > 0) {
    ssize_t written = write(fFd, data, length);
    if (written < 0 && errno == EINTR) continue;  // EINTR: write again
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so it is reported as a full disk.
      int error = written < 0 ? errno : ENOSPC;
      _Fail(StatusFromErrno(error), std::string("Cannot write the PDF: ") + strerror(error));
      return false;
    }
    // write() may take only a part: if 1000 of 4096 bytes were written, the loop goes on with the
    // other 3096.
    data += written;
    length -= static_cast<unsigned int>(written);
  }
  return true;
}

status_t PdfSpooler::EndPage() {
  if (fCairo == nullptr) return fStatus != B_OK ? fStatus : B_NO_INIT;
  if (fStatus != B_OK) return fStatus;
  cairo_show_page(fCairo);
  // A cairo context keeps its first error, so this also catches a drawing call that failed earlier
  // on the page. If _Write failed, its more exact message is already stored and stays.
  if (cairo_status(fCairo) != CAIRO_STATUS_SUCCESS) {
    _Fail(B_IO_ERROR, cairo_status_to_string(cairo_status(fCairo)));
    return fStatus;
  }
  // Each page starts from a clean state, whatever the last one left set.
  cairo_identity_matrix(fCairo);
  cairo_reset_clip(fCairo);
  fPages++;
  return B_OK;
}

status_t PdfSpooler::Finish() {
  if (fSurface == nullptr) return fStatus != B_OK ? fStatus : B_NO_INIT;
  if (fFinished) return fStatus;
  fFinished = true;
  if (fCairo != nullptr) {
    cairo_destroy(fCairo);
    fCairo = nullptr;
  }
  // This makes cairo send the rest of the PDF through _Write, so fFd must still be open here, and
  // fStatus can only be judged afterwards.
  cairo_surface_finish(fSurface);
  if (fStatus == B_OK && cairo_surface_status(fSurface) != CAIRO_STATUS_SUCCESS)
    _Fail(B_IO_ERROR, cairo_status_to_string(cairo_surface_status(fSurface)));
  _DestroySurface();
  if (fFd >= 0) {
    // The PDF must be on disk before it takes the user's name.
    if (fStatus == B_OK && fsync(fFd) != 0 && errno != EINVAL)
      _Fail(StatusFromErrno(errno), std::string("Cannot write the PDF: ") + strerror(errno));
    if (close(fFd) != 0 && fStatus == B_OK)
      _Fail(StatusFromErrno(errno), std::string("Cannot write the PDF: ") + strerror(errno));
    fFd = -1;
  }
  return fStatus;
}

status_t PdfSpooler::CommitTo(const std::string& path, bool replace, std::string* finalPath) {
  if (!fFinished || fTempPath.empty()) return fStatus != B_OK ? fStatus : B_NO_INIT;
  if (fStatus != B_OK) return fStatus;
  std::string target = path;
  for (int attempt = 0; attempt < 100; attempt++) {
    int result = replace ? rename(fTempPath.c_str(), target.c_str())
                         : RenameNoReplace(fTempPath.c_str(), target.c_str());
    if (result == 0) {
      // With the path cleared, neither Abandon nor the destructor unlinks the file, which is now
      // the user's document.
      fTempPath.clear();
      if (finalPath != nullptr) *finalPath = target;
      return B_OK;
    }
    if (errno != EEXIST) break;
    // Someone made the file since the name was chosen: take the next free one.
    target = JobSettings::FreeName(path);
    if (target.empty()) break;
  }
  int error = errno;
  _Fail(StatusFromErrno(error), "Cannot save the PDF as " + target + ": " + strerror(error));
  return fStatus;
}

// Destroying an unfinished surface finishes it, which can call _Write, so Abandon marks the
// failure first. The pointers are set to null so that a second call does nothing.
void PdfSpooler::_DestroySurface() {
  if (fCairo != nullptr) {
    cairo_destroy(fCairo);
    fCairo = nullptr;
  }
  if (fSurface != nullptr) {
    cairo_surface_destroy(fSurface);
    fSurface = nullptr;
  }
}

void PdfSpooler::Abandon() {
  // Stop the surface writing anything more before it is destroyed.
  _Fail(B_CANCELED, "The print job was abandoned.");
  _DestroySurface();
  fFinished = true;
  if (fFd >= 0) {
    close(fFd);
    fFd = -1;
  }
  if (!fTempPath.empty()) {
    unlink(fTempPath.c_str());
    fTempPath.clear();
  }
}
