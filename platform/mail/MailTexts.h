// The texts the mail service shows the user, by catalog number (780-799),
// with their English wording. The program's built-in catalog lists these
// same rows, so a language file can replace any of them; the service looks
// each one up through the source that BMailMessage::SetTextSource installs
// and falls back to the English text without one.
//
// A text names the values put into it as {folder}, {file}, {reason}, ...;
// they are filled in by plain replacement, never as a format string, so a
// translated text can neither lose nor misread a value.
#pragma once

#include "SupportDefs.h"

struct MailText {
  int32 id;
  const char* english;
};

namespace mailtext {

inline constexpr MailText kNoteGone{780, "The note to send is no longer open; no mail was sent."};
inline constexpr MailText kNotSent{781, "The mail was not sent: {reason}"};
inline constexpr MailText kNotStored{
    782, "The mail was not sent: it could not be stored in the outbox. {reason}"};
inline constexpr MailText kOutboxUnusable{
    783, "The outbox {folder} cannot be used; your mail waits there unsent."};
inline constexpr MailText kSettingsWait{
    784,
    "{reason}\nMessages waiting in the outbox {folder}: {count}. They go with the next "
    "send once this is put right."};
inline constexpr MailText kKeptForLater{
    785,
    "Your mail waits in the outbox {folder}. It goes with the next mail sent at once, or "
    "at the next start of Flipquill."};
inline constexpr MailText kWaiting{
    786,
    "Mail could not be sent now and waits in the outbox {folder} (messages: {count}).\n"
    "{reason}\nIt will be tried again at {time}, and with every mail sent at once before "
    "then."};
inline constexpr MailText kRefused{
    787,
    "The mail server refused a mail for good, so it is not tried again.\n{reason}\nIt "
    "stays in the outbox {folder} as {file}, marked as failed: remove it there, or send "
    "it again."};
inline constexpr MailText kUnsure{
    788,
    "The mail to {to} may have been delivered: {reason}\nSo that it does not arrive "
    "twice, it is not sent again by itself. It stays in the outbox {folder} as {file}; "
    "send it again only if it did not arrive."};
inline constexpr MailText kSetAside{
    789,
    "The outbox entry {file} cannot be read ({reason}). It was moved to {folder} and is "
    "not sent; the other mail goes on."};
inline constexpr MailText kDelivered{
    790, "The mail that waited in the outbox has been delivered (to {to})."};
inline constexpr MailText kKeepButton{791, "Keep it"};
inline constexpr MailText kSendAgainButton{792, "Send again"};
inline constexpr MailText kOkButton{793, "OK"};
inline constexpr MailText kAlertTitle{794, "Mail"};

// Every row, in ascending order of number, for the built-in catalog.
inline constexpr const MailText* kAll[] = {
    &kNoteGone,     &kNotSent,    &kNotStored,       &kOutboxUnusable, &kSettingsWait,
    &kKeptForLater, &kWaiting,    &kRefused,         &kUnsure,         &kSetAside,
    &kDelivered,    &kKeepButton, &kSendAgainButton, &kOkButton,       &kAlertTitle,
};

}  // namespace mailtext
