// BMailMessage: one outgoing e-mail, built from header fields, an optional
// text body and enclosures, then handed to the mail service with Send().
//
// Send() composes the message (MimeComposer) and stores it whole in the outbox
// (Outbox) before anything else; with sendNow it then submits every waiting
// message to the SMTP server of the mail settings (MailSettings, SmtpSender)
// on the calling thread, so it blocks that thread for as long as the server
// takes (bounded by timeouts). A message leaves the outbox only once the
// server accepted it. StartService submits what earlier runs left waiting,
// on a thread of the service's own. Whatever goes wrong is told to the user:
// in an alert while an application object exists, else on standard error
// (SetNotifier replaces both, for instance in tests).
//
// A refused call (a header value with CR or LF, a bad field name, a bad
// enclosure) marks the message: Send() then stores and sends nothing, tells
// the user why, and returns the first refusal's status.
//
// The object belongs to the thread that made it. The static calls may be
// made from any thread; submissions (threads or processes) are serialised by
// the outbox's lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MailTexts.h"
#include "MimeComposer.h"
#include "SupportDefs.h"

// Text conversions as the mail calls name them. The text given to
// AddContent is carried as UTF-8 whichever is asked for (see there).
enum : uint32 {
  B_ISO1_CONVERSION = 0,
};

class BMailMessage {
 public:
  // The file name an enclosure gets when the caller names none.
  static constexpr const char* kDefaultEnclosureName = "note.flipquill";

  BMailMessage();
  ~BMailMessage();
  BMailMessage(const BMailMessage&) = delete;
  BMailMessage& operator=(const BMailMessage&) = delete;

  // `name` as callers write it, "To: ", "Cc: ", "Bcc: ", "Subject: "; the
  // colon and blanks are dropped and known names are spelled canonically.
  // clobber replaces an earlier value; without it an address field gets the
  // new addresses added and any other field already set is refused
  // (B_NAME_IN_USE). A value with CR or LF is refused (B_BAD_VALUE); so are
  // the fields the service writes itself (Date, From, Message-ID, MIME-...,
  // Content-...; B_NOT_ALLOWED).
  status_t AddHeaderField(const char* name, const char* value, bool clobber = true);

  // The body: `length` bytes of `text`, sent as text/plain in UTF-8. The
  // encoding argument is accepted and not applied: our text is UTF-8, and
  // narrowing it to Latin-1 would lose every character outside that set.
  // clobber replaces the body; otherwise the text is added to its end.
  status_t AddContent(const char* text, int32 length, uint32 encoding = B_ISO1_CONVERSION,
                      bool clobber = false);

  // An enclosure of type `mimeType` ("type/subtype") holding `length` bytes,
  // sent base64 as an attachment named `fileName` (kDefaultEnclosureName when
  // null; printable ASCII without quotes, backslashes or slashes). clobber
  // drops the enclosures added before.
  status_t AddEnclosure(const char* mimeType, const void* data, int32 length, bool clobber = false,
                        const char* fileName = nullptr);

  // Stores the message in the outbox and, with sendNow, submits the outbox.
  // removeWhenDone false keeps a copy of the delivered message in the sent
  // folder beside the outbox; true deletes it once delivered. Returns B_OK
  // when the message was stored (and, with sendNow, accepted by the server).
  status_t Send(bool sendNow = false, bool removeWhenDone = false);

  // Submits every message waiting in the outbox, on the calling thread.
  // B_OK when the outbox is empty afterwards.
  static status_t SendQueuedMail();

  // Starts the service for this run: what waits in the outbox is submitted
  // on a thread of the service's own, so the caller never waits for the
  // server. An entry that failed for now (no connection, a 4xx answer) is
  // tried again after a wait that grows with each failure (one minute,
  // doubled each time, at most an hour); the thread sleeps until then and
  // ends once nothing waits. While the thread runs, a call asks it for
  // another run at once. A send that leaves mail waiting for a retry starts
  // the thread (to wait) when it is not running, unless StopService was
  // called since the last StartService.
  static void StartService();
  // The user asks for these outbox entries (refused, or perhaps delivered)
  // to be sent again: they wait again and the service sends them.
  static void SendAgain(const std::vector<std::string>& ids);
  // The first wait before a retry, in seconds (60 unless set; for tests).
  static void SetFirstRetryWait(int seconds);
  // Stops that thread: an attempt under way is broken off within about a
  // second and its mail stays in the outbox. Returns once the thread ended.
  static void StopService();

  // Shows `text` to the user the way the service shows its own troubles.
  static void Tell(const std::string& text);
  // Installs the function that shows the user what went wrong; an empty
  // function restores the default (an alert, or standard error without an
  // application object).
  static void SetNotifier(std::function<void(const std::string&)> notifier);
  // Installs the catalog the service's texts are looked up in by number
  // (MailTexts.h); without one, or for a number it does not hold (null or
  // " "), the English text is used.
  static void SetTextSource(std::function<const char*(int32)> source);
  // `text` as the catalog has it.
  static std::string CatalogText(const MailText& text);

 private:
  status_t Refuse(status_t status, const std::string& why);

  MimeComposer fComposer;
  bool fHasBody = false;
  std::string fBody;
  status_t fError = B_OK;
  std::string fErrorText;
};
