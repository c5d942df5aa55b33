// Opening documents: every file the desktop hands the program (a double
// click on a received note file, files dropped on it, file:// words at
// launch or from a second launch) becomes a note. A single-note file comes
// back as the note it holds; any other non-empty file whose first byte is not
// 0 becomes a new note with the file's text.
#include <new>

#include "Entry.h"
#include "File.h"
#include "Message.h"
#include "app/Process.h"
#include "notes/SingleNoteFile.h"

void Process::RefsReceived(BMessage* msg) {
  RefsOpened = false;

  type_code type = 0;
  int32 count = 0;
  if (msg == nullptr || msg->GetInfo("refs", &type, &count) != B_OK || type != B_REF_TYPE)
    return;

  // The last reference first.
  for (int32 index = count - 1; index >= 0; index--) {
    entry_ref ref;
    if (msg->FindRef("refs", index, &ref) != B_OK) continue;

    // Without following links: a link is skipped, as are folders.
    BEntry entry(&ref, false);
    if (!entry.IsFile()) continue;

    // Read only: the file is never written, and a note saved on a read-only
    // medium or in a read-only folder opens like any other.
    BFile file;
    if (file.SetTo(&ref, B_READ_ONLY) != B_OK) continue;
    off_t size = 0;
    if (file.GetSize(&size) != B_OK || size <= 0) continue;

    char* buffer = new (std::nothrow) char[size_t(size) + 1];
    if (buffer == nullptr) continue;
    ssize_t got = file.Read(buffer, size_t(size));
    if (got <= 0) {
      delete[] buffer;
      continue;
    }
    buffer[got] = '\0';

    F2Qstruct record;
    switch (ParseSingleNote(buffer, size_t(got), &record, nullptr)) {
      case SingleNoteKind::PlainText:
        AddChild(nullptr, buffer);
        break;
      case SingleNoteKind::Note:
        AddChild(&record, buffer + SINGLE_NOTE_TEXT_OFFSET);
        break;
      case SingleNoteKind::NotANote:
        break;
    }

    // A file was read, whatever it held.
    RefsOpened = true;
    delete[] buffer;
  }
}
