#include "print/EPrint.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "Message.h"
#include "PrintJob.h"
#include "View.h"

namespace {

BPrintJob* MakePlatformJob(const char* jobName) { return new BPrintJob(jobName); }

std::atomic<EPrint::JobMaker> sJobMaker{&MakePlatformJob};

std::unique_ptr<BPrintJob> MakeJob(const char* jobName) {
  return std::unique_ptr<BPrintJob>(sJobMaker.load()(jobName));
}

// (bottom - 1) / pageHeight truncated toward zero: the 0-based index of the
// last strip that holds part of the view. A view taller than any page count
// we could spool is held to the largest index, never to an overflowed one.
int32 LastStripIndex(float bottom, float pageHeight) {
  double index = std::trunc((double(bottom) - 1) / double(pageHeight));
  if (index >= double(std::numeric_limits<int32>::max())) return std::numeric_limits<int32>::max();
  if (index <= double(std::numeric_limits<int32>::min())) return std::numeric_limits<int32>::min();
  return int32(index);
}

}  // namespace

void EPrint::SetJobMaker(JobMaker maker) {
  sJobMaker.store(maker != nullptr ? maker : &MakePlatformJob);
}

EPrint::EPrint(BView* view, const char* jobName)
    : View(view), JobName(nullptr), PrintSettings(nullptr) {
  if (jobName == nullptr) jobName = "";
  size_t length = std::strlen(jobName);
  JobName = new char[length + 1];
  std::memcpy(JobName, jobName, length + 1);
}

EPrint::~EPrint() { delete[] JobName; }

int32 EPrint::SetPrintSettings(BMessage* settings) {
  PrintSettings = settings;
  return 0;
}

BMessage* EPrint::GetPrintSettings() { return PrintSettings; }

status_t EPrint::PageSetup() {
  std::unique_ptr<BPrintJob> job = MakeJob(JobName);
  // The job takes over the copy; what is held stays as it is.
  if (PrintSettings != nullptr) job->SetSettings(new BMessage(*PrintSettings));
  status_t status = job->ConfigPage();
  if (status != B_OK) return status;
  delete PrintSettings;
  PrintSettings = job->Settings();
  return B_OK;
}

BPoint EPrint::PrintableSize() {
  // Without settings the print service is not asked at all.
  if (PrintSettings == nullptr) return BPoint(0, 0);
  std::unique_ptr<BPrintJob> job = MakeJob(JobName);
  job->SetSettings(new BMessage(*PrintSettings));
  BRect r = job->PrintableRect();
  return BPoint(r.right - r.left, r.bottom - r.top);
}

int32 EPrint::Print() {
  if (View == nullptr) return -1;
  std::unique_ptr<BPrintJob> job = MakeJob(JobName);
  if (PrintSettings != nullptr) {
    job->SetSettings(new BMessage(*PrintSettings));
  } else {
    if (PageSetup() != B_OK) return -1;
    // The job dialog and the pages follow the page setup just chosen.
    job->SetSettings(new BMessage(*PrintSettings));
  }
  if (job->ConfigJob() != B_OK) return -1;

  BRect pr = job->PrintableRect();
  float pageHeight = pr.bottom - pr.top;
  // No page height, no strips: nothing could be printed.
  if (!(pageHeight > 0) || !std::isfinite(pageHeight)) return -1;
  float bottom = View->Bounds().bottom;
  if (!std::isfinite(bottom)) return -1;
  int32 lastIndex = LastStripIndex(bottom, pageHeight);

  int32 first = job->FirstPage();
  int32 last = job->LastPage();
  if (last > lastIndex) last = lastIndex;

  job->BeginJob();
  float remaining = bottom;
  for (int64 i = first; i <= last; i++) {
    BRect strip = pr;
    strip.OffsetTo(0, pageHeight * float(i));
    if (pageHeight > remaining) strip.bottom = strip.top + remaining;
    remaining -= pageHeight;
    job->DrawView(View, strip, BPoint(0, 0));
    job->SpoolPage();
    // Stopped: the job goes away uncommitted with the pages spooled so far.
    if (!job->CanContinue()) return -1;
  }
  // A commit that failed committed nothing: it is no success.
  if (job->CommitJob() != B_OK) return -1;
  return 0;
}
