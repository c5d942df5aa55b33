#include "MimeComposer.h"

#include <strings.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr size_t kMaxLine = 78;  // RFC 5322 2.1.1: SHOULD be no more than 78

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool IsAddressField(const std::string& name) {
  for (const char* field : {"To", "Cc", "Bcc", "From", "Reply-To", "Sender"})
    if (strcasecmp(name.c_str(), field) == 0) return true;
  return false;
}

// Length of the UTF-8 character starting at s[i]; a malformed byte counts as
// a character of its own so that it is still carried, byte for byte.
size_t Utf8Length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < bytes) {  // no getrandom (old kernel): the library's source will do for ids
    std::random_device rd;
    for (size_t i = got; i < bytes; ++i) raw[i] = char(rd());
  }
  std::string hex;
  for (unsigned char c : raw) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// Scans an address list, calling `onChar(i, top)` for every character; top
// is true when s[i] stands outside quoted strings, comments and angle
// brackets (an opening '"', '(' or '<' itself counts as outside).
template <typename F>
void ScanAddresses(std::string_view s, F onChar) {
  bool quoted = false, angle = false;
  int comment = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    onChar(i, !quoted && !angle && comment == 0);
    if ((quoted || comment > 0) && c == '\\' && i + 1 < s.size()) {
      onChar(++i, false);  // quoted-pair: the next character is literal
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (comment > 0) {
      if (c == '(') ++comment;
      if (c == ')') --comment;
    } else if (angle) {
      if (c == '>') angle = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      comment = 1;
    } else if (c == '<') {
      angle = true;
    }
  }
}

// The display name of a mailbox (what stands before its "<"), without its
// surrounding blanks and, when quoted, without the quotes and escapes.
std::string DisplayName(std::string_view before) {
  std::string name = TrimBlanks(before);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string plain;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
      if (name[i] == '\\' && i + 2 < name.size()) ++i;
      plain += name[i];
    }
    name = plain;
  }
  return name;
}

}  // namespace

void MimeComposer::SetHeader(const std::string& name, const std::string& value) {
  for (auto& [n, v] : fHeaders)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) {
      v = value;
      return;
    }
  fHeaders.emplace_back(name, value);
}

const std::string* MimeComposer::Header(const std::string& name) const {
  for (const auto& [n, v] : fHeaders)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return &v;
  return nullptr;
}

std::vector<std::string> MimeComposer::Recipients() const {
  std::vector<std::string> out;
  for (const char* field : {"To", "Cc", "Bcc"}) {
    const std::string* value = Header(field);
    if (!value) continue;
    for (const std::string& item : SplitAddresses(*value)) {
      std::string spec = AddressSpec(item);
      if (spec.empty()) continue;
      bool seen = false;
      for (const std::string& r : out) seen = seen || r == spec;
      if (!seen) out.push_back(spec);
    }
  }
  return out;
}

std::string MimeComposer::Compose(const std::string& from, std::time_t date,
                                  const std::string& messageId, const std::string& boundary) const {
  std::string m;
  m += FoldHeader("Date", DateTime(date));
  if (!from.empty()) m += HeaderField("From", from);
  for (const auto& [name, value] : fHeaders) {
    // Bcc recipients are in the envelope only: a Bcc header would show every
    // recipient who they are.
    if (strcasecmp(name.c_str(), "Bcc") == 0) continue;
    m += HeaderField(name, value);
  }
  m += FoldHeader("Message-ID", messageId);
  m += "MIME-Version: 1.0\r\n";
  m += FoldHeader("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
  m += "\r\nThis is a multi-part message in MIME format.\r\n";
  if (fBody) {
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    m += QuotedPrintable(*fBody);
    m += "\r\n";
  }
  for (const Enclosure& e : fEnclosures) {
    m += "--" + boundary + "\r\n";
    m += FoldHeader("Content-Type", e.type + "; name=\"" + e.fileName + "\"");
    m += "Content-Transfer-Encoding: base64\r\n";
    m += FoldHeader("Content-Disposition", "attachment; filename=\"" + e.fileName + "\"");
    m += "\r\n";
    m += Base64(e.data);
    m += "\r\n";
  }
  m += "--" + boundary + "--\r\n";
  return m;
}

std::string MimeComposer::DateTime(std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&when, &tm);
  long offset = tm.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[tm.tm_wday % 7], tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60, offset % 60);
  return buf;
}

std::string MimeComposer::NewMessageId(const std::string& domain) {
  return "<" + RandomHex(8) + "." + RandomHex(8) + "@" + domain + ">";
}

std::string MimeComposer::NewBoundary() {
  // "=_" cannot occur in quoted-printable or base64 text, so the boundary
  // never collides with a part's content.
  return "=_Flipquill_" + RandomHex(16);
}

std::string MimeComposer::QuotedPrintable(std::string_view s) {
  std::string out;
  size_t col = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) {
      if (c == '\r') ++i;
      out += "\r\n";
      col = 0;
      continue;
    }
    bool lineEnd = i + 1 == s.size() || s[i + 1] == '\n' ||
                   (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n');
    std::string token;
    // Rule 3: a blank at the end of a line would be stripped in transit.
    if ((c == ' ' || c == '\t') && !lineEnd) {
      token = char(c);
    } else if (c >= 33 && c <= 126 && c != '=') {
      token = char(c);
    } else {
      token = {'=', kHex[c >> 4], kHex[c & 15]};
    }
    // Rule 5: at most 76 characters per line, the soft break's "=" included;
    // the last token of a line needs no room for one.
    size_t limit = lineEnd ? 76 : 75;
    if (col + token.size() > limit) {
      out += "=\r\n";
      col = 0;
    }
    out += token;
    col += token.size();
  }
  return out;
}

std::string MimeComposer::Base64(std::string_view s) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t col = 0;
  for (size_t i = 0; i < s.size(); i += 3) {
    uint32_t n = uint32_t(static_cast<unsigned char>(s[i])) << 16;
    if (i + 1 < s.size()) n |= uint32_t(static_cast<unsigned char>(s[i + 1])) << 8;
    if (i + 2 < s.size()) n |= uint32_t(static_cast<unsigned char>(s[i + 2]));
    if (col == 76) {
      out += "\r\n";
      col = 0;
    }
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < s.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < s.size() ? kAlphabet[n & 63] : '=';
    col += 4;
  }
  return out;
}

bool MimeComposer::NeedsEncoding(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c > 0x7E) return true;
  // Text that looks like an encoded-word would be decoded by the reader.
  return s.find("=?") != std::string_view::npos;
}

std::string MimeComposer::EncodeWords(std::string_view s) {
  // RFC 2047 2: an encoded-word is at most 75 characters; "=?UTF-8?B?" and
  // "?=" leave 63, that is 15 base64 groups of 3 bytes.
  constexpr size_t kMaxBytes = 45;
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size()) {
      size_t len = Utf8Length(s, i);
      if (i + len - start > kMaxBytes) break;
      i += len;
    }
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + Base64(s.substr(start, i - start)) + "?=";
  }
  return out;
}

std::string MimeComposer::EncodeAddressList(std::string_view list) {
  if (!NeedsEncoding(list)) return std::string(list);
  std::string out;
  for (const std::string& item : SplitAddresses(list)) {
    if (!out.empty()) out += ", ";
    if (!NeedsEncoding(item)) {
      out += item;
      continue;
    }
    size_t angle = std::string::npos;
    ScanAddresses(item, [&](size_t i, bool top) {
      if (angle == std::string::npos && top && item[i] == '<') angle = i;
    });
    // Only a display name may be encoded (RFC 2047 5(3)); a non-ASCII address
    // itself goes as it is and needs a server that speaks SMTPUTF8.
    if (angle == std::string::npos) {
      out += item;
      continue;
    }
    std::string name = DisplayName(std::string_view(item).substr(0, angle));
    if (!name.empty()) out += (NeedsEncoding(name) ? EncodeWords(name) : name) + " ";
    out += item.substr(angle);
  }
  return out;
}

namespace {

constexpr size_t kMaxEncodedLine = 76;       // RFC 2047 2: a line holding an encoded-word
constexpr size_t kEncodedWordOverhead = 12;  // "=?UTF-8?B?" and "?="
constexpr size_t kMaxEncodedWord = 75;

// One part of a header value: text that goes as it is (folded at its
// blanks), or text that goes as RFC 2047 encoded-words (folded between them).
struct Piece {
  std::string text;
  bool encode;
};

// Lays out "Name: value" line by line: every fold goes before a blank, a
// line that holds an encoded-word stays within 76 characters and any other
// within 78, as far as blanks allow. Encoded-words are cut to the room left
// on their line, never inside a UTF-8 character, so the field's first line
// (which holds the name) is counted too.
class HeaderLayout {
 public:
  explicit HeaderLayout(std::string_view name) : fOut(std::string(name) + ":") {
    fColumn = fOut.size();
  }

  // `separator` is the blank text before `atom` (where a fold may go; empty
  // when the atom sticks to what came before).
  void Literal(std::string_view separator, std::string_view atom) {
    size_t limit = fEncodedOnLine ? kMaxEncodedLine : kMaxLine;
    if (!separator.empty() && !atom.empty() && !fFresh &&
        fColumn + separator.size() + atom.size() > limit)
      Fold();
    Put(separator, atom);
  }

  void Encoded(std::string_view separator, std::string_view text) {
    size_t i = 0;
    std::string_view sep = separator;
    while (i < text.size()) {
      size_t bytes = Fitting(text, i, sep.size());
      if (bytes == 0 && !fFresh && !sep.empty()) {
        Fold();
        bytes = Fitting(text, i, sep.size());
      }
      if (bytes == 0) bytes = Utf8Length(text, i);  // no blank to fold at: go over
      Put(sep, "=?UTF-8?B?" + MimeComposer::Base64(text.substr(i, bytes)) + "?=");
      fEncodedOnLine = true;
      i += bytes;
      sep = " ";
    }
  }

  std::string Finish() { return fOut + "\r\n"; }

 private:
  // How many bytes of text, from `at`, fit in one encoded-word on this line
  // after `separator` blanks: whole UTF-8 characters only.
  size_t Fitting(std::string_view text, size_t at, size_t separator) const {
    size_t used = fColumn + separator + kEncodedWordOverhead;
    if (used >= kMaxEncodedLine) return 0;
    size_t room = std::min(kMaxEncodedLine - used, kMaxEncodedWord - kEncodedWordOverhead);
    size_t maxBytes = room / 4 * 3;  // every 3 bytes are 4 characters of base64
    size_t end = at;
    while (end < text.size()) {
      size_t len = Utf8Length(text, end);
      if (end + len - at > maxBytes) break;
      end += len;
    }
    return end - at;
  }

  void Fold() {
    fOut += "\r\n";
    fColumn = 0;
    fEncodedOnLine = false;
    fFresh = true;
  }

  void Put(std::string_view separator, std::string_view atom) {
    fOut += separator;
    fOut += atom;
    fColumn += separator.size() + atom.size();
    if (!atom.empty()) fFresh = false;
  }

  std::string fOut;
  size_t fColumn = 0;
  bool fEncodedOnLine = false;
  bool fFresh = true;  // nothing after the name or the last fold yet
};

// Plain text split into atoms at its blanks; each atom keeps the blanks
// before it, so the text comes back as it was when the folds are undone.
void LayLiteral(HeaderLayout& layout, std::string_view text, bool first) {
  size_t i = 0;
  bool leading = first;
  while (i < text.size()) {
    size_t sepEnd = i;
    while (sepEnd < text.size() && IsBlank(text[sepEnd])) ++sepEnd;
    size_t end = sepEnd;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    std::string sep(text.substr(i, sepEnd - i));
    // The blank after the colon is where the value starts, never a fold.
    if (leading) sep.insert(0, " ");
    layout.Literal(sep, text.substr(sepEnd, end - sepEnd));
    leading = false;
    i = end;
  }
  if (first && text.empty()) layout.Literal(" ", "");
}

void LayPieces(HeaderLayout& layout, const std::vector<Piece>& pieces) {
  bool first = true;
  for (const Piece& piece : pieces) {
    if (piece.encode) {
      // An encoded-word must stand between blanks (RFC 2047 5).
      layout.Encoded(" ", piece.text);
    } else {
      LayLiteral(layout, piece.text, first);
    }
    first = false;
  }
}

}  // namespace

std::string MimeComposer::FoldHeader(std::string_view name, std::string_view value) {
  HeaderLayout layout(name);
  LayLiteral(layout, value, true);
  return layout.Finish();
}

std::string MimeComposer::HeaderField(std::string_view name, std::string_view value) {
  std::vector<Piece> pieces;
  if (IsAddressField(std::string(name)) && NeedsEncoding(value)) {
    std::vector<std::string> items = SplitAddresses(value);
    for (size_t k = 0; k < items.size(); ++k) {
      const std::string& item = items[k];
      const std::string comma = k + 1 < items.size() ? "," : "";
      size_t angle = std::string::npos;
      ScanAddresses(item, [&](size_t i, bool top) {
        if (angle == std::string::npos && top && item[i] == '<') angle = i;
      });
      // Only a display name may be encoded (RFC 2047 5(3)); a non-ASCII
      // address itself goes as it is and needs a server that speaks SMTPUTF8.
      if (!NeedsEncoding(item) || angle == std::string::npos) {
        pieces.push_back({(k > 0 ? " " : "") + item + comma, false});
        continue;
      }
      std::string display = DisplayName(std::string_view(item).substr(0, angle));
      if (!display.empty()) {
        if (NeedsEncoding(display))
          pieces.push_back({display, true});
        else
          pieces.push_back({(k > 0 ? " " : "") + display, false});
        pieces.push_back({" " + item.substr(angle) + comma, false});
      } else {
        pieces.push_back({(k > 0 ? " " : "") + item.substr(angle) + comma, false});
      }
    }
  } else if (!IsAddressField(std::string(name)) && NeedsEncoding(value)) {
    pieces.push_back({std::string(value), true});
  } else {
    pieces.push_back({std::string(value), false});
  }
  HeaderLayout layout(name);
  LayPieces(layout, pieces);
  return layout.Finish();
}

std::vector<std::string> MimeComposer::SplitAddresses(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    std::string item = TrimBlanks(list.substr(start, end - start));
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  };
  ScanAddresses(list, [&](size_t i, bool top) {
    if (top && list[i] == ',') flush(i);
  });
  flush(list.size());
  return out;
}

std::string MimeComposer::AddressSpec(std::string_view mailbox) {
  size_t open = std::string_view::npos;
  ScanAddresses(mailbox, [&](size_t i, bool top) {
    if (open == std::string_view::npos && top && mailbox[i] == '<') open = i;
  });
  if (open != std::string_view::npos) {
    size_t close = mailbox.find('>', open);
    return TrimBlanks(mailbox.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
  }
  // No angle brackets: the item is the address, less any comments.
  std::string spec;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < mailbox.size(); ++i) {
    char c = mailbox[i];
    if (depth > 0) {
      if (c == '\\')
        ++i;
      else if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      continue;
    }
    if (!quoted && c == '(') {
      depth = 1;
      continue;
    }
    spec += c;
    if (quoted && c == '\\' && i + 1 < mailbox.size())
      spec += mailbox[++i];
    else if (c == '"')
      quoted = !quoted;
  }
  return TrimBlanks(spec);
}
