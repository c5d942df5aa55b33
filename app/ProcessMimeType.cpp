// The note file type: registered with the desktop's type registry at every
// start, once, with this program as the handler that opens such files. The
// start asks for it once the first note is on screen, on a thread of its own
// (Process::FirstWindowDrawn), so that the desktop's tools never hold up the
// notes.
#include "Bitmap.h"
#include "Message.h"
#include "MimeType.h"
#include "app/Icons.h"
#include "app/Process.h"
#include "notes/SingleNoteFile.h"

namespace {

constexpr char kNoteType[] = "message/Flipquill";

status_t SetIconFrom(BMimeType* mime, const uint8* bits, int32 size, icon_size which) {
  BBitmap* icon = new BBitmap(BRect(0, 0, size - 1, size - 1), B_CMAP8);
  icon->SetBits(bits, size * size, 0, B_CMAP8);
  status_t status = mime->SetIcon(icon, which);
  delete icon;
  return status;
}

}  // namespace

int32 Process::AddMIMEType() {
  int32 result = 0;
  BMimeType* mime = new BMimeType(kNoteType);

  if (mime->IsInstalled()) {
    // Registered by an earlier run, or edited by the user since: left as it
    // is. Only a desktop entry whose program is gone (the build that first
    // ran was deleted) is pointed at this one, so that note files open again.
    result = -1;
    if (!BMimeType::AppEntryRuns(APP_SIGNATURE) &&
        mime->SetPreferredApp(APP_SIGNATURE, B_OPEN) == B_OK)
      mime->InstallAppEntry();
  } else {
    mime->SetPreferredApp(APP_SIGNATURE, B_OPEN);
    mime->SetLongDescription(MAIL_ENCLOSURE_TYPE);
    // How the desktop recognises a note file: by its first bytes (0 and the
    // marker) and by the name a mailed note carries.
    BMessage extensions;
    extensions.AddString("extensions", "flipquill");
    mime->SetFileExtensions(&extensions);
    char magic[1 + SINGLE_NOTE_MARKER_LENGTH] = {0};
    for (size_t i = 0; i < SINGLE_NOTE_MARKER_LENGTH; i++) magic[1 + i] = MAIL_ENCLOSURE_TYPE[i];
    mime->SetMagic(80, magic, sizeof(magic));

    if (SetIconFrom(mime, LargeIconBits(), LARGE_ICON_SIZE, B_LARGE_ICON) != B_OK) result = -1;
    if (SetIconFrom(mime, MiniIconBits(), MINI_ICON_SIZE, B_MINI_ICON) != B_OK) result = -1;
    mime->Install();
  }

  delete mime;
  return result;
}
