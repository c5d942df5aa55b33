// test-label: print
// EPrint against a stand-in print job that answers the dialogs as told and
// records every call, so the strips and the settings' ownership can be seen.
#include "print/EPrint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Message.h"
#include "PrintJob.h"
#include "View.h"

namespace {

// Counts the settings messages alive, to see which ones EPrint releases.
int sLiveMessages = 0;
// Copies are counted too, or their destructors would take the count too low. The destructor is
// virtual, so deletion through a BMessage pointer still counts. A copy made as a plain BMessage
// isn't seen here at all.
struct CountedMessage : BMessage {
  explicit CountedMessage(int32 serial) : BMessage(FourCC("FAKE")) {
    AddInt32("serial", serial);
    sLiveMessages++;
  }
  CountedMessage(const CountedMessage& other) : BMessage(other) { sLiveMessages++; }
  ~CountedMessage() override { sLiveMessages--; }
};

// Gives -1 for null or for a message without a serial. The serials used in these tests are 0 or
// higher, so the two can't be confused.
int32 SerialOf(const BMessage* message) {
  int32 serial = -1;
  if (message != nullptr) message->FindInt32("serial", &serial);
  return serial;
}

// The answers the job will give. They are read at the moment of each call, so a test may change
// them after its EPrint exists. The defaults describe a print that succeeds.
struct Script {
  status_t pageSetupAnswer = B_OK;
  status_t jobAnswer = B_OK;
  BRect printable = BRect(0, 0, 500, 700);
  int32 firstPage = 0;
  int32 lastPage = JobSettings::kAllPages;
  int32 stopAfterPages = -1;  // CanContinue false once this many pages are spooled
  status_t commitResult = B_OK;
};

struct Record {
  int32 jobsMade = 0;
  std::vector<int32> settingsHandedIn;  // serials, in order, over all jobs
  int32 pageSetups = 0;
  int32 jobDialogs = 0;
  bool begun = false;
  std::vector<BRect> strips;
  std::vector<BPoint> origins;
  int32 spooled = 0;
  bool committed = false;
};

// Script and record are global because EPrint makes its jobs itself, through a function that
// receives only a name. A test never holds the job.
Script sScript;
Record sRecord;
// Not reset between tests, so tests compare serials with one another and don't expect fixed
// numbers.
int32 sNextSerial = 1;

class FakeJob : public BPrintJob {
 public:
  explicit FakeJob(const char* name) : BPrintJob(name) { sRecord.jobsMade++; }
  // The job owns the message it is handed. The serial is noted before the message is deleted, and
  // a caller that wants to keep its settings has to hand in a copy.
  void SetSettings(BMessage* settings) override {
    sRecord.settingsHandedIn.push_back(SerialOf(settings));
    delete settings;
  }
  // Each call makes a new message with a serial of its own, which belongs to the caller. That
  // serial later shows which page setup the settings came from.
  BMessage* Settings() const override { return new CountedMessage(sNextSerial++); }
  status_t ConfigPage() override {
    sRecord.pageSetups++;
    return sScript.pageSetupAnswer;
  }
  status_t ConfigJob() override {
    sRecord.jobDialogs++;
    return sScript.jobAnswer;
  }
  BRect PrintableRect() const override { return sScript.printable; }
  int32 FirstPage() const override { return sScript.firstPage; }
  int32 LastPage() const override { return sScript.lastPage; }
  status_t BeginJob() override {
    sRecord.begun = true;
    return B_OK;
  }
  // Nothing is drawn: only the strip and its place on the page are kept.
  void DrawView(BView*, BRect rect, BPoint where) override {
    sRecord.strips.push_back(rect);
    sRecord.origins.push_back(where);
  }
  status_t SpoolPage() override {
    sRecord.spooled++;
    return B_OK;
  }
  bool CanContinue() const override {
    // A negative limit means no limit. With a limit of 2 the answer turns false once the second
    // page has been spooled.
    return sScript.stopAfterPages < 0 || sRecord.spooled < sScript.stopAfterPages;
  }
  status_t CommitJob() override {
    sRecord.committed = sScript.commitResult == B_OK;
    return sScript.commitResult;
  }
};

BPrintJob* MakeFake(const char* name) { return new FakeJob(name); }

class EPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sScript = Script();
    sRecord = Record();
    sLiveMessages = 0;
    // The maker is shared by all EPrint objects, so it has to be in place before a test prints and
    // is taken out again in TearDown.
    EPrint::SetJobMaker(&MakeFake);
  }
  void TearDown() override { EPrint::SetJobMaker(nullptr); }
};

struct Strip {
  float top, bottom;
};

// Checks how the view's height is cut into pages. With pages of 700, a bottom of 700 gives one
// strip and 701 gives two, the second from 700 to 701. An empty view still gives one page, but a
// range past the end gives none, and the job is committed all the same.
TEST_F(EPrintTest, StripsFollowTheViewHeightAndThePageRange) {
  const float ph = 700;  // the script's printable height
  struct Case {
    const char* what;
    float viewBottom;
    int32 first, last;
    std::vector<Strip> strips;
  };
  const int32 all = JobSettings::kAllPages;
  // For a height of 2450 starting at page 1, the remaining height is 2450, 1750 and 1050 over
  // three pages, never below 700. The last strip thus runs from 2100 to a full 2800, past the
  // view's bottom.
  const Case cases[] = {
      {"bottom at the page height: one page", ph, 0, all, {{0, ph}}},
      {"one unit more: a second, thin page", ph + 1, 0, all, {{0, ph}, {ph, ph + 1}}},
      {"empty view: one page", 0, 0, all, {{0, 0}}},
      {"half a unit", 0.5f, 0, all, {{0, 0.5f}}},
      {"three pages and a half",
       3.5f * ph,
       0,
       all,
       {{0, ph}, {ph, 2 * ph}, {2 * ph, 3 * ph}, {3 * ph, 3.5f * ph}}},
      {"range stops before the end", 3.5f * ph, 0, 1, {{0, ph}, {ph, 2 * ph}}},
      {"range past the end: nothing spooled", 2 * ph, 5, 8, {}},
      // The remaining height counts down from the first printed page, so the
      // last strip is cut only once it has fallen below a page.
      {"first page 1: last strip not cut",
       3.5f * ph,
       1,
       all,
       {{ph, 2 * ph}, {2 * ph, 3 * ph}, {3 * ph, 4 * ph}}},
      {"first page 2, last 3", 3.5f * ph, 2, 3, {{2 * ph, 3 * ph}, {3 * ph, 4 * ph}}},
      {"first page 1 of two and a bit", 2.25f * ph, 1, all, {{ph, 2 * ph}, {2 * ph, 3 * ph}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sScript.firstPage = c.first;
    sScript.lastPage = c.last;
    // SetUp runs once for the whole test, so each case has to clear the record itself.
    sRecord = Record();
    BView view(BRect(0, 0, 300, c.viewBottom), "printed", 0, 0);
    EPrint print(&view, "Flipquill Note");
    // With settings in hand Print goes past the page setup. The message stays the test's to free,
    // which happens at the end of the loop.
    print.SetPrintSettings(new CountedMessage(0));
    EXPECT_EQ(print.Print(), 0);
    EXPECT_TRUE(sRecord.begun);
    EXPECT_TRUE(sRecord.committed);
    // Fatal, because the loop below indexes both lists with the same number.
    ASSERT_EQ(sRecord.strips.size(), c.strips.size());
    EXPECT_EQ(sRecord.spooled, int32(c.strips.size()));
    for (size_t i = 0; i < c.strips.size(); i++) {
      EXPECT_EQ(sRecord.strips[i].left, 0);
      // The strip is as wide as the printable area, 500, and not as the view, which is 300.
      EXPECT_EQ(sRecord.strips[i].right, 500);
      EXPECT_FLOAT_EQ(sRecord.strips[i].top, c.strips[i].top) << "strip " << i;
      EXPECT_FLOAT_EQ(sRecord.strips[i].bottom, c.strips[i].bottom) << "strip " << i;
      EXPECT_EQ(sRecord.origins[i].x, 0);
      EXPECT_EQ(sRecord.origins[i].y, 0);
    }
    delete print.GetPrintSettings();
  }
}

TEST_F(EPrintTest, NothingIsCommittedWhenAStepFails) {
  struct Case {
    const char* what;
    status_t jobAnswer;
    int32 stopAfterPages;
    status_t commitResult;
    int32 spooled;
  };
  // The view is 2450 high, four pages of 700. A failed commit therefore comes after all 4 are
  // spooled, while a stop leaves just the pages up to its limit.
  const Case cases[] = {
      {"job dialog refused", B_CANCELED, -1, B_OK, 0},
      {"job stopped after the second page", B_OK, 2, B_OK, 2},
      {"job stopped after the first page", B_OK, 1, B_OK, 1},
      {"commit failed (print server down)", B_OK, -1, B_ERROR, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sScript.jobAnswer = c.jobAnswer;
    sScript.stopAfterPages = c.stopAfterPages;
    sScript.commitResult = c.commitResult;
    sRecord = Record();
    BView view(BRect(0, 0, 300, 3.5f * 700), "printed", 0, 0);
    EPrint print(&view, "Flipquill Note");
    print.SetPrintSettings(new CountedMessage(0));
    EXPECT_EQ(print.Print(), -1);
    EXPECT_FALSE(sRecord.committed);
    EXPECT_EQ(sRecord.spooled, c.spooled);
    // The job begins only after the job dialog is accepted, so a refusal there leaves it unbegun.
    EXPECT_EQ(sRecord.begun, c.jobAnswer == B_OK);
    delete print.GetPrintSettings();
  }
}

TEST_F(EPrintTest, PrintWithoutSettingsRunsThePageSetupAndUsesIt) {
  BView view(BRect(0, 0, 300, 100), "printed", 0, 0);
  {
    // A refused page setup has to end the print before the job dialog appears, and must leave no
    // settings behind.
    sScript.pageSetupAnswer = B_CANCELED;
    EPrint print(&view, "Flipquill Note");
    EXPECT_EQ(print.Print(), -1);
    EXPECT_EQ(sRecord.jobDialogs, 0);
    EXPECT_EQ(print.GetPrintSettings(), nullptr);
  }
  sScript.pageSetupAnswer = B_OK;
  sRecord = Record();
  EPrint print(&view, "Flipquill Note");
  EXPECT_EQ(print.Print(), 0);
  int32 obtained = SerialOf(print.GetPrintSettings());
  ASSERT_GT(obtained, 0);
  // The printing job was handed the settings the page setup just gave.
  ASSERT_FALSE(sRecord.settingsHandedIn.empty());
  // The last entry is the one to look at, because the job that prints is the last to be handed
  // settings.
  EXPECT_EQ(sRecord.settingsHandedIn.back(), obtained);
  EXPECT_EQ(sRecord.spooled, 1);
  delete print.GetPrintSettings();
}

// The view can be null because page setup draws nothing. The count of live messages shows both a
// leak and a message released too early.
TEST_F(EPrintTest, PageSetupOwnsWhatItObtainsAndKeepsWhatWasHeldWhenRefused) {
  EPrint print(nullptr, "Flipquill Page Setup");
  EXPECT_EQ(print.PageSetup(), B_OK);
  int32 firstSerial = SerialOf(print.GetPrintSettings());
  EXPECT_EQ(sLiveMessages, 1);
  EXPECT_EQ(print.PageSetup(), B_OK);
  // The first message was released when the second replaced it.
  EXPECT_EQ(sLiveMessages, 1);
  BMessage* second = print.GetPrintSettings();
  EXPECT_NE(SerialOf(second), firstSerial);
  // The second dialog started from a copy of the first's settings.
  EXPECT_EQ(sRecord.settingsHandedIn, std::vector<int32>{firstSerial});
  sScript.pageSetupAnswer = B_CANCELED;
  EXPECT_EQ(print.PageSetup(), B_CANCELED);
  // The same pointer, not merely equal settings: a refused dialog leaves the held message in
  // place.
  EXPECT_EQ(print.GetPrintSettings(), second);
  EXPECT_EQ(sLiveMessages, 1);
  delete second;
  EXPECT_EQ(sLiveMessages, 0);
}

TEST_F(EPrintTest, HandedInSettingsAreCopiedToEachJobAndStayTheCallers) {
  auto* held = new CountedMessage(42);
  {
    EPrint print(nullptr, "Flipquill Page Setup");
    EXPECT_EQ(print.SetPrintSettings(held), 0);
    // Set after the EPrint was made, which works because the job is asked for its area only when
    // PrintableSize runs.
    sScript.printable = BRect(0, 0, 523.28f, 769.89f);
    BPoint size = print.PrintableSize();
    EXPECT_FLOAT_EQ(size.x, 523.28f);
    EXPECT_FLOAT_EQ(size.y, 769.89f);
    // The job deletes what it is handed, so serial 42 arriving there while the held message lives
    // on proves that a copy was passed.
    EXPECT_EQ(sRecord.settingsHandedIn, std::vector<int32>{42});
    EXPECT_EQ(print.GetPrintSettings(), held);
  }
  // The destructor left the message alone.
  EXPECT_EQ(sLiveMessages, 1);
  EXPECT_EQ(SerialOf(held), 42);
  delete held;
}

// Without settings there is nothing to measure by: the size is zero and no job is made, so the
// print system isn't touched.
TEST_F(EPrintTest, PrintableSizeWithoutSettingsAsksNoJob) {
  EPrint print(nullptr, "Flipquill Note");
  BPoint size = print.PrintableSize();
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
  EXPECT_EQ(sRecord.jobsMade, 0);
}

TEST_F(EPrintTest, JobNameIsTheObjectsOwnCopy) {
  char name[] = "Flipquill Note";
  EPrint print(nullptr, name);
  // Changing the caller's buffer afterwards shows whether the object kept the pointer or the text.
  name[0] = 'X';
  EXPECT_STREQ(print.JobName, "Flipquill Note");
  EXPECT_NE(print.JobName, name);
}

}  // namespace
