#include "settings/EMsgLocalList.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

EMsgLocalList* Msg = nullptr;

namespace {

// Longest text kept from one line of the language file, as written there.
constexpr size_t kMaxTextLength = 399;

char gBlank[] = " ";

bool IsScanfSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The texts of the language file, read once. The file is scanned the way
// scanf("%d") and a line read would scan it: comment lines ("//" at the
// current position) are skipped; a number, with the white space before and
// after it (line feeds included), starts an entry whose text runs to the next
// LF; anything else is skipped up to the next LF. The first text of each
// number wins. A number with nothing after it at the end of the file maps to
// no text (`present` false).
struct ParsedEntry {
  bool present;
  std::string text;
};

std::unordered_map<long, ParsedEntry> ParseLanguageFile(const std::string& data) {
  std::unordered_map<long, ParsedEntry> entries;
  size_t pos = 0;
  const size_t size = data.size();
  auto skipLine = [&]() {
    while (pos < size && data[pos] != '\n') pos++;
    if (pos < size) pos++;
  };
  while (pos < size) {
    while (pos + 1 < size && data[pos] == '/' && data[pos + 1] == '/') skipLine();
    if (pos >= size) break;

    size_t p = pos;
    while (p < size && IsScanfSpace(data[p])) p++;
    bool negative = false;
    if (p < size && (data[p] == '+' || data[p] == '-')) {
      negative = data[p] == '-';
      p++;
    }
    size_t digitsStart = p;
    long value = 0;
    while (p < size && std::isdigit(static_cast<unsigned char>(data[p]))) {
      if (value < LONG_MAX / 10) value = value * 10 + (data[p] - '0');
      p++;
    }
    if (p == digitsStart) {
      // Not a number: the line is skipped (scanf has eaten the blanks and a
      // sign, which changes nothing for the line that follows).
      pos = p;
      skipLine();
      continue;
    }
    if (negative) value = -value;
    while (p < size && IsScanfSpace(data[p])) p++;
    pos = p;
    if (pos >= size) {
      entries.emplace(value, ParsedEntry{false, {}});
      break;
    }
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = size;
    std::string raw = data.substr(pos, std::min(end - pos, kMaxTextLength));
    pos = end < size ? end + 1 : size;

    // Cutting at 399 bytes must not leave half a UTF-8 character behind.
    if (raw.size() == kMaxTextLength) {
      size_t cut = raw.size();
      size_t lead = cut;
      while (lead > 0 && (static_cast<unsigned char>(raw[lead - 1]) & 0xC0) == 0x80) lead--;
      if (lead > 0) {
        unsigned char c = static_cast<unsigned char>(raw[lead - 1]);
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (cut - (lead - 1) < need) raw.resize(lead - 1);
      }
    }
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); i++) {
      if (raw[i] == '\\') {
        text += '\n';
        i++;  // the character after the backslash goes with it
      } else {
        text += raw[i];
      }
    }
    entries.emplace(value, ParsedEntry{true, std::move(text)});
  }
  return entries;
}

}  // namespace

EMsgLocalList::EMsgLocalList(const char* path, EMsgLocal* table) {
  if (LoadMsg(path, table) != 0) UseDefaultMsg(table);
}

EMsgLocalList::~EMsgLocalList() {
  for (int32 i = fCount - 1; i >= 0; i--) {
    std::free(const_cast<char*>(fEntries[i]->Text));
    delete fEntries[i];
  }
  std::free(fEntries);
  fEntries = nullptr;
  fCount = 0;
}

int EMsgLocalList::LoadMsg(const char* path, EMsgLocal* table) {
  if (path == nullptr || table == nullptr) return -1;
  // Opened for reading and updating, as it always was: a language file the
  // user cannot write is not used. It is never written.
  FILE* file = std::fopen(path, "r+");
  if (file == nullptr) return -1;
  std::string data;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  std::fclose(file);

  // One reading of the file gives the same outcome as rereading it per row.
  std::unordered_map<long, ParsedEntry> entries = ParseLanguageFile(data);
  for (EMsgLocal* row = table; row->Id != 0; row++) {
    auto it = entries.find(row->Id);
    if (it != entries.end() && it->second.present)
      InsertMsg(row->Id, it->second.text.c_str());
    else
      // Not in the file, or a bare number ending the file: the built-in text.
      InsertMsg(row->Id, row->Text);
  }
  return 0;
}

void EMsgLocalList::UseDefaultMsg(EMsgLocal* table) {
  if (table == nullptr) return;
  for (EMsgLocal* row = table; row->Id != 0; row++) InsertMsg(row->Id, row->Text);
}

void EMsgLocalList::InsertMsg(int id, const char* text) {
  if (text == nullptr) text = "";
  auto** entries =
      static_cast<EMsgLocal**>(std::realloc(fEntries, sizeof(EMsgLocal*) * size_t(fCount + 1)));
  if (entries == nullptr) return;
  fEntries = entries;
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, text, length + 1);
  fEntries[fCount++] = new EMsgLocal{id, copy};
}

char* EMsgLocalList::ShowMsg(int id) {
  if (id == 0 || fCount == 0) return gBlank;
  for (int32 i = 0; i < fCount; i++)
    if (fEntries[i]->Id == id) return const_cast<char*>(fEntries[i]->Text);
  return gBlank;
}

int EMsgLocalList::QuantityMsg() { return fCount; }

void EMsgLocalList::ListMsg() {
  for (int32 i = 0; i < fCount; i++)
    std::printf("Numéro = %d - Message = %s \n", fEntries[i]->Id, fEntries[i]->Text);
}
