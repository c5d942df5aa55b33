// AtomicFile: replaces a file as a whole, so that readers (and the next run
// after a crash, a full disk or a failed write) see either the old content or
// the new one, never a mix or a truncated file.
//
// Begin() creates a temporary file beside the target (same folder, so the
// final rename stays on one file system). The caller writes through Write()
// or through the stdio stream of Stream(). Commit() then checks every step:
// the stream's error flag, fflush, fsync, close, optionally keeping the
// previous file as "<name>.bak", rename over the target, fsync of the folder.
// On any failure the temporary file is removed, the target is left as it
// was, and Commit() says so. An AtomicFile destroyed without Commit() aborts.
//
// Begin() also removes the temporary files of the same target that a writer
// which died mid-write left behind (their names hold its pid).
//
// The new file takes the old file's permission bits; a first file is made
// 0600, whatever the umask: the program's files are the user's alone. A target that is a symbolic
// link is followed: the file it names is replaced, beside itself. A target (or link target) that is
// not a regular file (a folder, a device, a FIFO) is refused by Begin() (B_NOT_ALLOWED). One thread
// at a time per object; distinct objects are independent.
#pragma once

#include <cstdio>
#include <string>

#include "SupportDefs.h"

class AtomicFile {
 public:
  enum class Backup {
    None,
    // Keep the file being replaced as "<target>.bak". An empty old file does
    // not replace an existing backup: emptying a file must not throw away the
    // last generation that held something.
    KeepPrevious,
  };

  explicit AtomicFile(const char* targetPath, Backup backup = Backup::None);
  // Before the rename, Commit() calls `keeper` with the target's path (the
  // file about to be replaced, links resolved): the caller keeps what it
  // wants of it. B_NOT_ALLOWED from the keeper stops the replacement (the
  // target could not be read, so it must not be written over); any other
  // failure only shows in BackupStatus().
  using Keeper = status_t (*)(const std::string& target);
  AtomicFile(const char* targetPath, Keeper keeper);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  status_t Begin();
  // A buffered stream on the temporary file ("wb"), made on first use; null
  // before Begin(). The AtomicFile owns it: never fclose it.
  FILE* Stream();
  status_t Write(const void* data, size_t size);
  status_t Commit();
  void Abort();

  // The system's error number of the first failure since Begin() (0 when
  // none): what to tell the user. A write made around Write() (straight
  // through Stream()) that failed is recorded with RecordError, and makes
  // Commit() fail.
  int Error() const { return fError; }
  void RecordError(int error);

  const char* TargetPath() const { return fTarget.c_str(); }
  const char* TemporaryPath() const { return fTemporary.c_str(); }
  // What keeping the backup came to in the last Commit() (B_OK when none was
  // asked for). A failed backup does not stop the new file from replacing
  // the old one: the user asked to save.
  status_t BackupStatus() const { return fBackupStatus; }
  static std::string BackupPathFor(const std::string& target) { return target + ".bak"; }
  // Makes `to` a copy of the regular file `from` as it is now, atomically (a
  // hard link where the file system allows it, else a synced copy, renamed
  // into place). B_OK, or why not; `to` is then untouched.
  static status_t KeepCopy(const std::string& from, const std::string& to);

 private:
  status_t KeepBackup();
  status_t Failed(int error);
  void RemoveTemporary();

  std::string fTarget;
  std::string fTemporary;
  Backup fBackup;
  Keeper fKeeper = nullptr;
  int fError = 0;
  int fFd;
  FILE* fStream;
  bool fWriteFailed;
  status_t fBackupStatus;
};
