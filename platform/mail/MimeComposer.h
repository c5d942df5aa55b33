// MimeComposer: turns the parts of an outgoing mail (header fields, an
// optional plain-text body, enclosures) into one RFC 5322 message with MIME
// (RFC 2045-2047): multipart/mixed, the body as UTF-8 quoted-printable, each
// enclosure base64 with its type and file name, non-ASCII header values as
// RFC 2047 encoded-words, long header lines folded. A Bcc field never appears
// in the composed text; its addresses go into the envelope only.
//
// The composer checks nothing: BMailMessage refuses bad names and values
// before they get here. It is a plain value used by one thread at a time. The
// static helpers are pure and may be called from anywhere.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MimeComposer {
 public:
  struct Enclosure {
    std::string type;      // "message/Flipquill"
    std::string fileName;  // "note.flipquill"
    std::string data;      // raw bytes
  };

  // Header fields in the order they were added; names are canonical ("To").
  void SetHeader(const std::string& name, const std::string& value);
  // nullptr when the field was never set.
  const std::string* Header(const std::string& name) const;
  void SetBody(std::optional<std::string> body) { fBody = std::move(body); }
  void AddEnclosure(Enclosure enclosure) { fEnclosures.push_back(std::move(enclosure)); }
  void ClearEnclosures() { fEnclosures.clear(); }

  // The envelope recipients: the addresses of To, Cc and Bcc, in that order.
  std::vector<std::string> Recipients() const;

  // The whole message with CRLF line ends. `from` may be empty (the sender is
  // not known yet; the outbox adds the field when it is). `boundary` must not
  // occur in quoted-printable or base64 text; NewBoundary() gives one.
  std::string Compose(const std::string& from, std::time_t date, const std::string& messageId,
                      const std::string& boundary) const;

  // RFC 5322 3.3 date-time in local time, e.g. "Tue, 01 Jul 2025 09:05:00 +0200".
  static std::string DateTime(std::time_t when);
  // "<random.random@domain>" and "=_Flipquill_random", from the kernel's
  // random source.
  static std::string NewMessageId(const std::string& domain);
  static std::string NewBoundary();

  // RFC 2045 6.7: bytes kept as they are (never re-encoded), LF or CRLF become
  // hard line breaks (CRLF), lines at most 76 characters, escapes never split.
  static std::string QuotedPrintable(std::string_view bytes);
  // RFC 4648 base64 in lines of 76 characters separated by CRLF (none after
  // the last line).
  static std::string Base64(std::string_view bytes);
  // RFC 2047: printable ASCII stays as it is; anything else becomes
  // "=?UTF-8?B?...?=" words of at most 75 characters, separated by a blank,
  // never splitting a UTF-8 character between two words.
  static bool NeedsEncoding(std::string_view text);
  static std::string EncodeWords(std::string_view text);
  // A header value for an address field: each mailbox's display name is
  // encoded when needed; the addresses themselves are left alone.
  static std::string EncodeAddressList(std::string_view list);
  // "Name: value" folded (RFC 5322 2.2.3) at blanks so that lines stay within
  // 78 characters where a blank allows it; ends with CRLF.
  static std::string FoldHeader(std::string_view name, std::string_view value);
  // "Name: value" as it goes in the message: non-ASCII text (in address
  // fields only the display names) as encoded-words cut to the room left on
  // each line, folded so that a line holding an encoded-word stays within 76
  // characters (RFC 2047 2) and any other within 78, the name counted;
  // ends with CRLF. Only a single word longer than that goes over.
  static std::string HeaderField(std::string_view name, std::string_view value);

  // RFC 5322 address lists: split on the commas that are outside quoted
  // strings, comments and angle brackets; blank items are dropped.
  static std::vector<std::string> SplitAddresses(std::string_view list);
  // The addr-spec of one mailbox: what is inside <...>, else the item
  // without comments and surrounding blanks.
  static std::string AddressSpec(std::string_view mailbox);

 private:
  std::vector<std::pair<std::string, std::string>> fHeaders;
  std::optional<std::string> fBody;
  std::vector<Enclosure> fEnclosures;
};
