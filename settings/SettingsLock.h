// The settings record is owned by the application object and read on its
// thread, while the preferences and mail windows write their choices into it
// from their own threads. Every access to the shared fields, on any thread,
// holds this lock, so no read can see a half-written record.
//
// Lock order: the one description of every lock the program takes across
// threads. A thread that holds a lock of one row takes only locks of later
// rows (never one of an earlier row); code that holds two at once points
// here with a comment "Lock order: settings/SettingsLock.h".
//
//  1. Looper locks (BLooper::Lock, recursive per thread): the application's
//     and each window's, held by a looper's thread while it handles a
//     message. Between loopers: the application, then a window (it locks a
//     note to read or close it, the preferences and mail windows to fill
//     them, a note or the print view to print); the mail window, then the
//     note it sends. A note and the preferences window lock no other looper,
//     and no window locks the application. A thread waiting in BAlert::Go,
//     BPopUpMenu::Go or a print dialog keeps its window locked; the alert's,
//     menu's or dialog's own thread never needs that lock.
//  2. The notes writer's file lock (NotesWriter: one whole write of the
//     notes file, on the writer's thread or in WriteNow on the application
//     thread), then for a moment the writer's state lock; inside the write
//     the notes file's stream table and generations locks (notes/), each
//     alone. The writer's thread takes no looper lock: it posts its result.
//  3. The settings lock (this one), after any looper lock the thread holds:
//     the preferences and mail windows' GetPrefs and SetPrefs (their window
//     locked), the application's SettingsSnapshot and its writes of the
//     settings file. Under it only the record is copied or the settings file
//     written; no control, window or other lock is touched.
//  4. The clipboard's lock (BClipboard::Lock), then the display's calls.
//  5. The display's delivery lock (X11Display, VirtualDisplay: held while
//     the display hands an event to a window's Client, recursive because a
//     handler may call the display again; a window's DestroyWindow waits on
//     it), then the display's own locks (windows, task queue, cached state,
//     a window's pixels), each taken alone and never held while a Client is
//     called. The display's thread never takes a looper lock.
//  6. The list of live windows (Window.cpp; the modal check reads every
//     window's cache under it), then a window's cache and pointer locks
//     (WindowPrivate.h: frame, workspaces, activation; pointer events for
//     GetMouse), taken by the display's delivery and by any thread that
//     reads Frame(), and released before the display is called.
//  7. The pango lock (fq_font::PangoLock, recursive, FontPrivate.h): every
//     use of the process's pango context and its layouts. Nothing else is
//     taken while it is held.
//  8. The looper queues: posting a message only queues it and never waits
//     on the looper, so it may be done under any lock above. The text
//     ticker and the single-launch listener post under their own locks.
//
// Leaf locks not listed (the looper registry, the mail service's, the print
// hooks', the display choice's, a looper's own lock state) guard their own
// data and are never held while another lock is taken.
#pragma once

#include <mutex>

std::mutex& SettingsLock();
