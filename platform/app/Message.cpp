/*
 * Keeps named lists of typed values as raw bytes and converts the whole set to and from a portable
 * byte image. The typed Add, Find and Replace calls funnel into AddData, FindData and ReplaceData,
 * which check types and sizes and look fields up through FindField. Flatten writes the image that
 * Unflatten reads back, and a nested message is stored as such an image inside an ordinary value.
 * Unflatten walks its input twice: ValidImage must accept it first, because the building pass
 * ignores the reader's results. Values stay in host byte order in memory and are swapped only at
 * the image boundary.
 */
#include "Message.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

// One named field: every value of a name has the same type. Values are kept as
// byte strings in host order; strings keep their terminating NUL so that
// FindString can hand out a C string that lives as long as the field.
struct BMessage::Field {
  // Unique within a message: AddData extends an existing field instead of adding a second one, and
  // ValidImage refuses repeated names.
  std::string name;
  type_code type = 0;
  // Not left empty: AddData creates a field together with its first value, and RemoveData drops
  // the field with its last one.
  std::vector<std::string> values;
};

namespace {

// The flattened image: "FQM1", what, field count, then per field its type,
// name length, name bytes, value count and the values (size, bytes). Every
// integer is a little-endian uint32.
constexpr char kMagic[4] = {'F', 'Q', 'M', '1'};
// Nested messages are themselves flattened images; a bound on their depth
// keeps a hostile image from exhausting the stack.
constexpr int kMaxDepth = 32;

// Size of one value of a fixed-size type, 0 for types of any size.
size_t FixedSize(type_code type) {
  // A result of 0 switches the size checks off in AddData, ReplaceData and ValidValue, so a new
  // fixed-size type has to be listed here to be checked.
  switch (type) {
    case B_BOOL_TYPE:
    case B_INT8_TYPE:
      return 1;
    case B_INT16_TYPE:
      return 2;
    case B_INT32_TYPE:
    case B_FLOAT_TYPE:
    case B_RGB_COLOR_TYPE:
      return 4;
    case B_INT64_TYPE:
    case B_DOUBLE_TYPE:
    case B_POINTER_TYPE:
    case B_POINT_TYPE:
      return 8;
    case B_RECT_TYPE:
      return 16;
    default:
      return 0;
  }
}

// Width of the numbers inside a fixed-size value, for byte-order conversion
// (a BRect is four floats). Colours are bytes and keep their order.
size_t ElementSize(type_code type) {
  // Differs from FixedSize where one value packs several numbers: a rect is 16 bytes but swaps in
  // units of 4, while a colour is 4 bytes with a width of 1 and so is left alone.
  switch (type) {
    case B_RECT_TYPE:
    case B_POINT_TYPE:
      return 4;
    case B_RGB_COLOR_TYPE:
      return 1;
    default:
      return FixedSize(type);
  }
}

// Reversing bytes is its own inverse, so Flatten and Unflatten both use this function. On a
// big-endian host a 16-byte rect is reversed as four separate groups of 4, which keeps left, top,
// right and bottom in their places.
void ToLittleEndian(type_code type, std::string* value) {
  if constexpr (std::endian::native == std::endian::little) return;
  size_t width = ElementSize(type);
  // Strings, refs and nested messages have width 0 and stop here; a nested image is already
  // little-endian. Without this return a width of 0 would also keep the loop below from advancing.
  if (width <= 1) return;
  for (size_t i = 0; i + width <= value->size(); i += width)
    std::reverse(value->begin() + i, value->begin() + i + width);
}

void PutU32(std::string* out, uint32 v) {
  // Shifting instead of copying memory gives the same bytes on any host: 0x01020304 is written as
  // 04 03 02 01.
  char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
               char((v >> 24) & 0xff)};
  out->append(b, 4);
}

// A bounds-checked reader over an untrusted image.
class Reader {
 public:
  // Borrows the buffer without copying it, so the bytes must stay in place as long as the reader
  // and the pointers it hands out are used.
  Reader(const char* data, size_t size) : fData(data), fSize(size) {}
  bool U32(uint32* v) {
    // Compares with the bytes left rather than computing fPos + 4. fPos never passes fSize, so the
    // subtraction cannot wrap: with size 10 and position 8, 2 bytes are left and the read fails.
    if (fSize - fPos < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(fData + fPos);
    *v = uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
    fPos += 4;
    return true;
  }
  // Hands out a pointer into the image. On failure neither the position nor *p changes, and a huge
  // n taken from the image cannot overflow the comparison.
  bool Bytes(size_t n, const char** p) {
    if (fSize - fPos < n) return false;
    *p = fData + fPos;
    fPos += n;
    return true;
  }
  size_t Left() const { return fSize - fPos; }

 private:
  const char* fData;
  size_t fSize;
  size_t fPos = 0;
};

// Declared ahead because ValidValue and ValidImage call each other for nested messages.
bool ValidImage(const char* data, size_t size, int depth);

// Checks one value of `type` as it came out of an image.
bool ValidValue(type_code type, const char* p, size_t n, int depth) {
  size_t fixed = FixedSize(type);
  // The width must match exactly, since readers later copy that many bytes: an int32 value of 3
  // bytes is refused.
  if (fixed != 0) return n == fixed;
  switch (type) {
    case B_STRING_TYPE:
    case B_REF_TYPE:
      // One terminating NUL and no other: the value is read as a C string.
      return n >= 1 && p[n - 1] == '\0' && std::memchr(p, '\0', n - 1) == nullptr;
    case B_MESSAGE_TYPE:
      // The outermost image has depth 0, so 32 levels of nesting below it pass and the 33rd is
      // refused.
      return ValidImage(p, n, depth + 1);
    default:
      // Other types, unknown ones included, are accepted as opaque bytes of any length.
      return true;
  }
}

// Walks a whole image without building anything, so a nested message is
// known to be sound before it is stored.
bool ValidImage(const char* data, size_t size, int depth) {
  if (depth > kMaxDepth) return false;
  Reader in(data, size);
  const char* magic = nullptr;
  uint32 what = 0, fieldCount = 0;
  if (!in.Bytes(4, &magic) || std::memcmp(magic, kMagic, 4) != 0) return false;
  if (!in.U32(&what) || !in.U32(&fieldCount)) return false;
  std::vector<std::string_view> names;
  // A count far larger than the data costs nothing: the walk stops at the first field whose bytes
  // are missing.
  for (uint32 f = 0; f < fieldCount; f++) {
    uint32 type = 0, nameLength = 0, count = 0;
    const char* name = nullptr;
    // An empty name is refused here just as AddData refuses one.
    if (!in.U32(&type) || !in.U32(&nameLength) || nameLength == 0) return false;
    if (!in.Bytes(nameLength, &name) || std::memchr(name, '\0', nameLength)) return false;
    std::string_view nameView(name, nameLength);
    // FindField returns the first match, so a second field of the same name could never be
    // reached.
    for (auto& seen : names)
      if (seen == nameView) return false;
    names.push_back(nameView);
    // A field without values would break the rule that a name is present only while it has data.
    if (!in.U32(&count) || count == 0) return false;
    for (uint32 i = 0; i < count; i++) {
      uint32 n = 0;
      const char* p = nullptr;
      if (!in.U32(&n) || !in.Bytes(n, &p) || !ValidValue(type, p, n, depth)) return false;
    }
  }
  // Trailing bytes make the image invalid, so the size passed in has to be the exact image length.
  return in.Left() == 0;
}

}  // namespace

BMessage::BMessage() = default;
BMessage::BMessage(uint32 w) : what(w) {}
// The field list starts out empty, and assignment then makes the deep copy.
BMessage::BMessage(const BMessage& other) { *this = other; }

BMessage& BMessage::operator=(const BMessage& other) {
  // Clearing the fields below would otherwise destroy the source of a self-assignment.
  if (this == &other) return *this;
  what = other.what;
  fFields.clear();
  fFields.reserve(other.fFields.size());
  // Each field is cloned, so the copy shares no storage with the original. BLooper::PostMessage
  // relies on this: the caller may change or destroy its message once the post returns.
  for (const auto& f : other.fFields) fFields.push_back(std::make_unique<Field>(*f));
  return *this;
}

// Defined here because destroying the owned fields needs the complete Field type, which this
// source file defines.
BMessage::~BMessage() = default;

// Returns a borrowed pointer, or null with the reason in *error, which is set on each path.
// B_ANY_TYPE accepts a field of whatever type. The result is not const even though the method is,
// which lets AddData, RemoveData and ReplaceData modify what they find.
BMessage::Field* BMessage::FindField(const char* name, type_code type, status_t* error) const {
  if (name == nullptr) {
    *error = B_BAD_VALUE;
    return nullptr;
  }
  for (const auto& f : fFields) {
    if (f->name != name) continue;
    // Names are unique, so a wrong type ends the search; no later field could match.
    if (type != B_ANY_TYPE && f->type != type) {
      *error = B_BAD_TYPE;
      return nullptr;
    }
    *error = B_OK;
    return f.get();
  }
  *error = B_NAME_NOT_FOUND;
  return nullptr;
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const {
  status_t error;
  Field* f = FindField(name, B_ANY_TYPE, &error);
  if (f == nullptr) return error;
  // Both outputs are optional, and neither is written when the name is missing.
  if (typeFound) *typeFound = f->type;
  if (countFound) *countFound = int32(f->values.size());
  return B_OK;
}

int32 BMessage::CountNames(type_code type) const {
  int32 n = 0;
  for (const auto& f : fFields)
    if (type == B_ANY_TYPE || f->type == type) n++;
  return n;
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const {
  status_t error;
  Field* f = FindField(name, type, &error);
  // The index is tested for being negative before the cast, which would turn -1 into a huge
  // number.
  return f != nullptr && index >= 0 && size_t(index) < f->values.size();
}

bool BMessage::IsEmpty() const { return fFields.empty(); }
void BMessage::MakeEmpty() { fFields.clear(); }

status_t BMessage::RemoveName(const char* name) {
  if (name == nullptr) return B_BAD_VALUE;
  for (auto it = fFields.begin(); it != fFields.end(); ++it) {
    if ((*it)->name == name) {
      fFields.erase(it);
      return B_OK;
    }
  }
  return B_NAME_NOT_FOUND;
}

status_t BMessage::RemoveData(const char* name, int32 index) {
  status_t error;
  Field* f = FindField(name, B_ANY_TYPE, &error);
  if (f == nullptr) return error;
  if (index < 0 || size_t(index) >= f->values.size()) return B_BAD_INDEX;
  // Later values move down by one: after removing index 1 from a, b, c, index 1 holds c. A loop
  // that removes while counting upwards would skip values.
  f->values.erase(f->values.begin() + index);
  // Dropping the emptied field also frees its name for use with another type.
  if (f->values.empty()) return RemoveName(name);
  return B_OK;
}

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes) {
  if (name == nullptr || *name == '\0' || type == B_ANY_TYPE || numBytes < 0 ||
      (data == nullptr && numBytes > 0))
    return B_BAD_VALUE;
  size_t fixed = FixedSize(type);
  if (fixed != 0 && size_t(numBytes) != fixed) return B_BAD_VALUE;
  status_t error;
  // Looked up with any type on purpose, so that a name already holding another type gives
  // B_BAD_TYPE instead of a second field with the same name.
  Field* f = FindField(name, B_ANY_TYPE, &error);
  if (f != nullptr && f->type != type) return B_BAD_TYPE;
  if (f == nullptr) {
    // Reached only after all checks have passed, so a refused call leaves no empty field behind.
    fFields.push_back(std::make_unique<Field>());
    f = fFields.back().get();
    f->name = name;
    f->type = type;
  }
  f->values.emplace_back(static_cast<const char*>(data), size_t(numBytes));
  return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const {
  status_t error;
  Field* f = FindField(name, type, &error);
  if (f == nullptr) return error;
  if (index < 0 || size_t(index) >= f->values.size()) return B_BAD_INDEX;
  const std::string& v = f->values[size_t(index)];
  // Points into the message's own storage. The caller must not free it, nor use it after the value
  // has been replaced or removed.
  if (data) *data = v.data();
  if (numBytes) *numBytes = ssize_t(v.size());
  return B_OK;
}

status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
                               ssize_t numBytes) {
  // Replacing never adds: a missing name or an index past the end is an error. Types of any size
  // may change length, so a longer string can take the place of a shorter one.
  if (numBytes < 0 || (data == nullptr && numBytes > 0)) return B_BAD_VALUE;
  size_t fixed = FixedSize(type);
  if (fixed != 0 && size_t(numBytes) != fixed) return B_BAD_VALUE;
  status_t error;
  Field* f = FindField(name, type, &error);
  if (f == nullptr) return error;
  if (index < 0 || size_t(index) >= f->values.size()) return B_BAD_INDEX;
  f->values[size_t(index)].assign(static_cast<const char*>(data), size_t(numBytes));
  return B_OK;
}

// Fixed-size typed fields are stored as the bytes of the value.
#define FQ_MESSAGE_TYPED_IMPL(Name, Type, TypeCode)                                 \
  status_t BMessage::Add##Name(const char* name, Type value) {                      \
    return AddData(name, TypeCode, &value, sizeof(value));                          \
  }                                                                                 \
  status_t BMessage::Find##Name(const char* name, int32 index, Type* value) const { \
    const void* data = nullptr;                                                     \
    ssize_t size = 0;                                                               \
    status_t err = FindData(name, TypeCode, index, &data, &size);                   \
    if (err != B_OK) return err;                                                    \
    if (size != ssize_t(sizeof(Type))) return B_BAD_DATA;                           \
    if (value) std::memcpy(static_cast<void*>(value), data, sizeof(Type));          \
    return B_OK;                                                                    \
  }                                                                                 \
  status_t BMessage::Replace##Name(const char* name, int32 index, Type value) {     \
    return ReplaceData(name, TypeCode, index, &value, sizeof(value));               \
  }
// Each line defines an Add, a Find and a Replace method. Find copies the bytes out with memcpy
// because a byte string promises no alignment for the type, and it leaves *value untouched on
// error.
FQ_MESSAGE_TYPED_IMPL(Bool, bool, B_BOOL_TYPE)
FQ_MESSAGE_TYPED_IMPL(Int8, int8, B_INT8_TYPE)
FQ_MESSAGE_TYPED_IMPL(Int16, int16, B_INT16_TYPE)
FQ_MESSAGE_TYPED_IMPL(Int32, int32, B_INT32_TYPE)
FQ_MESSAGE_TYPED_IMPL(Int64, int64, B_INT64_TYPE)
FQ_MESSAGE_TYPED_IMPL(Float, float, B_FLOAT_TYPE)
FQ_MESSAGE_TYPED_IMPL(Double, double, B_DOUBLE_TYPE)
FQ_MESSAGE_TYPED_IMPL(Rect, BRect, B_RECT_TYPE)
FQ_MESSAGE_TYPED_IMPL(Point, BPoint, B_POINT_TYPE)
#undef FQ_MESSAGE_TYPED_IMPL

static_assert(sizeof(bool) == 1 && sizeof(BPoint) == 8 && sizeof(void*) <= 8);

status_t BMessage::AddString(const char* name, const char* value) {
  if (value == nullptr) return B_BAD_VALUE;
  // The extra byte is the terminating NUL: "ab" is stored as 3 bytes, the form ValidValue demands
  // of strings in an image.
  return AddData(name, B_STRING_TYPE, value, ssize_t(std::strlen(value) + 1));
}

status_t BMessage::AddString(const char* name, const std::string& value) {
  // A string with an embedded NUL would read back cut short; keep what a C
  // string holds so every reader sees the same text.
  return AddString(name, value.c_str());
}

status_t BMessage::FindString(const char* name, int32 index, const char** value) const {
  const void* data = nullptr;
  ssize_t size = 0;
  status_t err = FindData(name, B_STRING_TYPE, index, &data, &size);
  if (err != B_OK) return err;
  // Borrowed from the field, with no copy made. The overload below copies the text into a
  // std::string for callers that keep it longer.
  if (value) *value = static_cast<const char*>(data);
  return B_OK;
}

status_t BMessage::FindString(const char* name, int32 index, std::string* value) const {
  const char* s = nullptr;
  status_t err = FindString(name, index, &s);
  if (err == B_OK && value) *value = s;
  return err;
}

status_t BMessage::ReplaceString(const char* name, int32 index, const char* value) {
  if (value == nullptr) return B_BAD_VALUE;
  return ReplaceData(name, B_STRING_TYPE, index, value, ssize_t(std::strlen(value) + 1));
}

status_t BMessage::AddPointer(const char* name, const void* pointer) {
  // Widened to 64 bits so that the field is 8 bytes wide whatever the pointer size. Only the
  // address is kept; the message neither owns nor copies the object.
  uint64 v = uint64(reinterpret_cast<uintptr_t>(pointer));
  return AddData(name, B_POINTER_TYPE, &v, sizeof(v));
}

status_t BMessage::FindPointer(const char* name, int32 index, void** pointer) const {
  const void* data = nullptr;
  ssize_t size = 0;
  status_t err = FindData(name, B_POINTER_TYPE, index, &data, &size);
  if (err != B_OK) return err;
  uint64 v;
  std::memcpy(&v, data, sizeof(v));
  if (pointer) *pointer = reinterpret_cast<void*>(uintptr_t(v));
  return B_OK;
}

status_t BMessage::ReplacePointer(const char* name, int32 index, const void* pointer) {
  uint64 v = uint64(reinterpret_cast<uintptr_t>(pointer));
  return ReplaceData(name, B_POINTER_TYPE, index, &v, sizeof(v));
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref) {
  if (ref == nullptr) return B_BAD_VALUE;
  // Measures up to the first NUL instead of using the path's size, so the stored value holds
  // exactly one NUL, at its end.
  return AddData(name, B_REF_TYPE, ref->path.c_str(), ssize_t(std::strlen(ref->path.c_str()) + 1));
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const {
  const void* data = nullptr;
  ssize_t size = 0;
  status_t err = FindData(name, B_REF_TYPE, index, &data, &size);
  if (err != B_OK) return err;
  if (ref) ref->path = static_cast<const char*>(data);
  return B_OK;
}

status_t BMessage::AddMessage(const char* name, const BMessage* message) {
  if (message == nullptr) return B_BAD_VALUE;
  // The nested message is a snapshot: later changes to *message do not show in this one. The image
  // is complete before AddData touches the fields, so a message can even be added to itself.
  std::string image = message->Flatten();
  return AddData(name, B_MESSAGE_TYPE, image.data(), ssize_t(image.size()));
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const {
  const void* data = nullptr;
  ssize_t size = 0;
  status_t err = FindData(name, B_MESSAGE_TYPE, index, &data, &size);
  if (err != B_OK) return err;
  // With a null message the call only tests that the value exists and does not check its image.
  if (message == nullptr) return B_OK;
  // Replaces the whole content of *message; an image that fails validation leaves it empty.
  return message->Unflatten(static_cast<const char*>(data), size);
}

bool BMessage::GetBool(const char* name, bool defaultValue) const {
  bool v;
  // v is read only after a successful find. A missing name and a field of another type both give
  // the default, so the caller cannot tell them apart.
  return FindBool(name, &v) == B_OK ? v : defaultValue;
}

int32 BMessage::GetInt32(const char* name, int32 defaultValue) const {
  int32 v;
  return FindInt32(name, &v) == B_OK ? v : defaultValue;
}

int64 BMessage::GetInt64(const char* name, int64 defaultValue) const {
  int64 v;
  return FindInt64(name, &v) == B_OK ? v : defaultValue;
}

float BMessage::GetFloat(const char* name, float defaultValue) const {
  float v;
  return FindFloat(name, &v) == B_OK ? v : defaultValue;
}

std::string BMessage::GetString(const char* name, const std::string& defaultValue) const {
  const char* v = nullptr;
  // Returns a copy, which stays usable after the message changes or goes away.
  return FindString(name, &v) == B_OK ? std::string(v) : defaultValue;
}

std::string BMessage::Flatten() const {
  std::string out(kMagic, 4);
  PutU32(&out, what);
  PutU32(&out, uint32(fFields.size()));
  // Fields are written in the order they were added and Unflatten appends them in the same order,
  // so a round trip keeps it.
  for (const auto& f : fFields) {
    PutU32(&out, f->type);
    PutU32(&out, uint32(f->name.size()));
    out += f->name;
    PutU32(&out, uint32(f->values.size()));
    for (const auto& v : f->values) {
      PutU32(&out, uint32(v.size()));
      // Swaps a copy, because the stored value has to stay in host order for the Find methods.
      std::string le = v;
      ToLittleEndian(f->type, &le);
      out += le;
    }
  }
  return out;
}

ssize_t BMessage::FlattenedSize() const {
  // Has to mirror Flatten: 12 bytes for magic, what and field count, then 12 per field for type,
  // name length and value count, plus 4 per value for its size. One int32 named "x" gives 12 + 12
  // + 1 + 4 + 4 = 33.
  size_t size = 12;
  for (const auto& f : fFields) {
    size += 12 + f->name.size();
    for (const auto& v : f->values) size += 4 + v.size();
  }
  return ssize_t(size);
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const {
  // A larger buffer is accepted and the bytes after the image stay untouched. Unflatten needs the
  // exact length, so pass it FlattenedSize() and not the buffer's capacity.
  if (buffer == nullptr || size < FlattenedSize()) return B_BAD_VALUE;
  std::string image = Flatten();
  std::memcpy(buffer, image.data(), image.size());
  return B_OK;
}

status_t BMessage::Unflatten(const char* buffer, ssize_t size) {
  // Cleared before validation, so after B_BAD_DATA the message is empty with what 0 and its former
  // content is gone.
  what = 0;
  fFields.clear();
  // Validate first, build afterwards: a bad image leaves no half-built message,
  // and nothing is allocated for counts the image cannot back with bytes.
  if (buffer == nullptr || size < 0 || !ValidImage(buffer, size_t(size), 0)) return B_BAD_DATA;
  Reader in(buffer, size_t(size));
  const char* magic = nullptr;
  uint32 fieldCount = 0;
  // Results go unchecked in this pass because ValidImage has already made the same reads over the
  // same bytes. A change to the layout has to be made in both places and in Flatten.
  in.Bytes(4, &magic);
  in.U32(&what);
  in.U32(&fieldCount);
  for (uint32 i = 0; i < fieldCount; i++) {
    auto f = std::make_unique<Field>();
    uint32 nameLength = 0, count = 0;
    const char* name = nullptr;
    in.U32(&f->type);
    in.U32(&nameLength);
    in.Bytes(nameLength, &name);
    f->name.assign(name, nameLength);
    in.U32(&count);
    for (uint32 k = 0; k < count; k++) {
      uint32 n = 0;
      const char* p = nullptr;
      in.U32(&n);
      in.Bytes(n, &p);
      // Copies the bytes, so the caller may release the buffer afterwards.
      f->values.emplace_back(p, n);
      ToLittleEndian(f->type, &f->values.back());
    }
    fFields.push_back(std::move(f));
  }
  return B_OK;
}

namespace {

std::string CodeText(uint32 code) {
  // Most significant byte first, so 0x41424344 prints as 'ABCD'. A code with a byte outside 0x20
  // to 0x7e, such as 1, prints as 0x00000001.
  char c[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  bool printable = true;
  for (char ch : c)
    if (ch < 0x20 || ch > 0x7e) printable = false;
  char buf[16];
  if (printable)
    std::snprintf(buf, sizeof buf, "'%c%c%c%c'", c[0], c[1], c[2], c[3]);
  else
    std::snprintf(buf, sizeof buf, "0x%08" PRIx32, code);
  return buf;
}

}  // namespace

void BMessage::PrintToStream() const {
  std::printf("BMessage(%s) {\n", CodeText(what).c_str());
  for (const auto& f : fFields) {
    for (size_t i = 0; i < f->values.size(); i++) {
      const std::string& v = f->values[i];
      std::printf("  %s[%zu] %s: ", f->name.c_str(), i, CodeText(f->type).c_str());
      // The argument only supplies the type to read; its value is ignored. memcpy avoids a
      // misaligned read from the byte string.
      auto as = [&v](auto sample) {
        decltype(sample) x;
        std::memcpy(&x, v.data(), sizeof x);
        return x;
      };
      switch (f->type) {
        case B_BOOL_TYPE:
          std::printf("%s", v[0] ? "true" : "false");
          break;
        case B_INT8_TYPE:
          std::printf("%d", int(as(int8())));
          break;
        case B_INT16_TYPE:
          std::printf("%d", int(as(int16())));
          break;
        case B_INT32_TYPE:
          std::printf("%" PRId32, as(int32()));
          break;
        case B_INT64_TYPE:
          std::printf("%" PRId64, as(int64()));
          break;
        case B_FLOAT_TYPE:
          std::printf("%g", double(as(float())));
          break;
        case B_DOUBLE_TYPE:
          std::printf("%g", as(double()));
          break;
        case B_POINTER_TYPE:
          std::printf("0x%" PRIx64, as(uint64()));
          break;
        case B_STRING_TYPE:
        case B_REF_TYPE:
          std::printf("\"%s\"", v.c_str());
          break;
        case B_RECT_TYPE: {
          BRect r = as(BRect());
          std::printf("(%g, %g, %g, %g)", double(r.left), double(r.top), double(r.right),
                      double(r.bottom));
          break;
        }
        case B_POINT_TYPE: {
          BPoint p = as(BPoint());
          std::printf("(%g, %g)", double(p.x), double(p.y));
          break;
        }
        // Colours, nested messages and other types show only their size, so nested content is not
        // expanded.
        default:
          std::printf("%zu bytes", v.size());
          break;
      }
      std::printf("\n");
    }
  }
  std::printf("}\n");
}
