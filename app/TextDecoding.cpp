/*
 * Turns a file's bytes into UTF-8 text by trying the strictest reading first. TextFileToUtf8
 * returns bytes that pass IsUtf8 unchanged; otherwise it asks UserCharset for a charset and lets
 * Convert try it. FromWindows1252 comes last because it cannot fail, so the caller gets text for
 * any input. No state is kept between calls.
 */
#include "app/TextDecoding.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <cstdint>

namespace {

// Decodes each sequence and compares the code with the smallest one its length may carry: E0 80 AF
// gives 0x2F, below 0x800, and is refused. Empty input counts as valid.
bool IsUtf8(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t need;
    uint32_t min, code;
    if (c < 0x80) {
      i++;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      need = 1, min = 0x80, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, min = 0x800, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its `need` followers must all fit in what is left, or the loop below would
    // read past the end.
    if (n - i <= need) return false;
    for (size_t k = 1; k <= need; k++) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    // RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

// Writes at most three bytes, so `code` must not exceed 0xFFFF; the 16-bit table and single bytes
// keep to that. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(char(code));
  } else if (code < 0x800) {
    out->push_back(char(0xC0 | (code >> 6)));
    out->push_back(char(0x80 | (code & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (code >> 12)));
    out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(char(0x80 | (code & 0x3F)));
  }
}

// Windows-1252's 0x80-0x9F (the WHATWG encoding standard's table: the five
// bytes it leaves undefined map to the C1 controls, as Latin-1 has them).
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string FromWindows1252(const unsigned char* p, size_t n) {
  std::string out;
  out.reserve(n + n / 2);
  for (size_t i = 0; i < n; i++) {
    unsigned char c = p[i];
    AppendUtf8(&out, c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c);
  }
  return out;
}

bool IsUtf8Name(const std::string& charset) {
  return strcasecmp(charset.c_str(), "UTF-8") == 0 || strcasecmp(charset.c_str(), "UTF8") == 0;
}

// Strictly: false when a byte sequence is not valid in `charset`.
bool Convert(const std::string& charset, const char* bytes, size_t length, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == iconv_t(-1)) return false;
  out->clear();
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  char buffer[16384];
  bool ok = true;
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out->append(buffer, sizeof buffer - oLeft);
    // E2BIG only means that the buffer is full: iconv has moved `in` and `inLeft` on, so the next
    // round continues from there.
    if (r == size_t(-1) && errno != E2BIG) {
      ok = false;  // EILSEQ or EINVAL (cut at the end)
      break;
    }
  }
  if (ok) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    // A call without input makes iconv write out what it still holds back, such as a last
    // character waiting for a possible combining mark.
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out->append(buffer, sizeof buffer - oLeft);
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

std::string UserCharset() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  // The ASCII name sends TextFileToUtf8 on to Windows-1252.
  if (user == locale_t(0)) return "ANSI_X3.4-1968";
  // Copied into a string before freelocale, which may invalidate the pointer.
  std::string charset = nl_langinfo_l(CODESET, user);
  freelocale(user);
  return charset;
}

std::string TextFileToUtf8(const char* bytes, size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  if (IsUtf8(p, length)) return std::string(bytes, length);
  std::string charset = UserCharset();
  std::string out;
  // An ASCII locale (C, POSIX) knows no byte above 0x7f: Windows-1252 then.
  if (!IsUtf8Name(charset) && strcasecmp(charset.c_str(), "ANSI_X3.4-1968") != 0 &&
      Convert(charset, bytes, length, &out) &&
      IsUtf8(reinterpret_cast<const unsigned char*>(out.data()), out.size()))
    return out;
  return FromWindows1252(p, length);
}
