// How the bytes of a text file opened as a new note become the note's text.
// A file in UTF-8 stays as it is. Any other is decoded from the charset of
// the user's locale (LC_ALL / LC_CTYPE / LANG, read with newlocale, so the
// program's own locale does not matter) when that is not UTF-8 and the
// bytes are valid in it, else as Windows-1252 (a superset of Latin-1 that
// gives every byte a character): "caf\xe9" is "café", not a replacement
// character. Any thread.
#pragma once

#include <cstddef>
#include <string>

std::string TextFileToUtf8(const char* bytes, size_t length);

// The charset of the user's locale ("UTF-8", "KOI8-R", "ANSI_X3.4-1968").
std::string UserCharset();
