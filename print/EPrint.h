// EPrint: prints one view as a run of page-high strips, under a page setup
// that the caller can hand in before and take back afterwards; this is how
// the application keeps one page setup for all its print jobs. Each operation
// makes its own short-lived platform job (BPrintJob) and discards it before
// returning; the object itself lives for one command only.
//
// Ownership: View is the caller's. JobName is the object's own copy. The
// settings message handed in (SetPrintSettings) or obtained (PageSetup) is
// held in PrintSettings; PageSetup releases the one it replaces, but the
// destructor never releases it: take it with GetPrintSettings first and own
// it from then on (or leave it to whoever handed it in).
//
// Threads: every call runs on the calling thread (the application's) and
// blocks it while a print dialog is open. An object is not shared between
// threads.
#pragma once

#include "Rect.h"
#include "SupportDefs.h"

class BMessage;
class BPrintJob;
class BView;

class EPrint {
 public:
  EPrint(BView* view, const char* jobName);
  ~EPrint();
  EPrint(const EPrint&) = delete;
  EPrint& operator=(const EPrint&) = delete;

  // Holds `settings` (without releasing what was held). Returns 0.
  int32 SetPrintSettings(BMessage* settings);
  // The held settings, possibly null; the object keeps the pointer.
  BMessage* GetPrintSettings();
  // The page-setup dialog: 0 when accepted (its settings are then held),
  // otherwise the dialog's status, with the held settings unchanged.
  status_t PageSetup();
  // Width and height of the printable area under the held settings; (0, 0)
  // when none are held.
  BPoint PrintableSize();
  // The job dialog, then one page per strip of the view: 0 when the job was
  // committed, -1 when nothing was.
  int32 Print();

  // The platform job each operation makes; tests put a stand-in here. Null
  // restores the default (a BPrintJob).
  using JobMaker = BPrintJob* (*)(const char* jobName);
  static void SetJobMaker(JobMaker maker);

  BView* View;
  char* JobName;
  BMessage* PrintSettings;
};
