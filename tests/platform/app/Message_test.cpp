// BMessage fields, and flattened images: every field type survives the round
// trip, and images that are cut short or malformed are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "Message.h"

namespace {

// Builds a message holding many kinds of field, checks it value by value, and sends it through
// copying and flattening. Sample and ExpectSample form a pair: a field added to one needs its
// check, and the name count, updated in the other. Broken images are assembled by hand from U32,
// Head and FieldHead, or cut from a sound one, and Unflatten has to answer B_BAD_DATA to each. A
// separate test covers the result codes for adding, finding, replacing and removing values.
BMessage Sample() {
  BMessage nested(FourCC("NEST"));
  nested.AddString("inner", "deep");
  BMessage m(FourCC("TEST"));
  m.AddBool("bool", true);
  m.AddInt8("int8", -8);
  m.AddInt16("int16", -1600);
  m.AddInt32("int32", -320000);
  m.AddInt32("int32", 7);
  m.AddInt64("int64", -6400000000LL);
  m.AddFloat("float", 1.5f);
  m.AddDouble("double", -2.25);
  m.AddString("string", "héllo");
  m.AddString("string", "");
  m.AddRect("rect", BRect(1, 2, 3, 4));
  m.AddPoint("point", BPoint(5, 6));
  int anchor;
  m.AddPointer("pointer", &anchor);
  entry_ref ref("/tmp/a note");
  m.AddRef("refs", &ref);
  m.AddMessage("message", &nested);
  const char raw[] = {'a', '\0', 'b', '\xff'};
  m.AddData("raw", B_RAW_TYPE, raw, sizeof raw);
  return m;
}

void ExpectSample(const BMessage& m) {
  EXPECT_EQ(m.what, uint32(FourCC("TEST")));
  bool b = false;
  int8 i8 = 0;
  int16 i16 = 0;
  int32 i32 = 0;
  int64 i64 = 0;
  float f = 0;
  double d = 0;
  BRect r;
  BPoint p;
  void* ptr = nullptr;
  entry_ref ref;
  BMessage nested;
  EXPECT_EQ(m.FindBool("bool", &b), B_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(m.FindInt8("int8", &i8), B_OK);
  EXPECT_EQ(i8, -8);
  EXPECT_EQ(m.FindInt16("int16", &i16), B_OK);
  EXPECT_EQ(i16, -1600);
  // Index 1 is the second value added under this name; GetInt32 without an index, below, yields
  // the first.
  EXPECT_EQ(m.FindInt32("int32", 1, &i32), B_OK);
  EXPECT_EQ(i32, 7);
  EXPECT_EQ(m.GetInt32("int32"), -320000);
  EXPECT_EQ(m.FindInt64("int64", &i64), B_OK);
  EXPECT_EQ(i64, -6400000000LL);
  EXPECT_EQ(m.FindFloat("float", &f), B_OK);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(m.FindDouble("double", &d), B_OK);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(m.GetString("string"), "héllo");
  // Starts as "x" so that a lookup which left the output untouched would not pass for the stored
  // empty string.
  std::string empty = "x";
  EXPECT_EQ(m.FindString("string", 1, &empty), B_OK);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(m.FindRect("rect", &r), B_OK);
  EXPECT_EQ(r, BRect(1, 2, 3, 4));
  EXPECT_EQ(m.FindPoint("point", &p), B_OK);
  EXPECT_EQ(p, BPoint(5, 6));
  EXPECT_EQ(m.FindPointer("pointer", &ptr), B_OK);
  // Only compared with null: the variable whose address was stored ended with Sample, so the
  // pointer must not be followed.
  EXPECT_NE(ptr, nullptr);
  EXPECT_EQ(m.FindRef("refs", &ref), B_OK);
  EXPECT_EQ(ref.path, "/tmp/a note");
  EXPECT_EQ(m.FindMessage("message", &nested), B_OK);
  EXPECT_EQ(nested.what, uint32(FourCC("NEST")));
  EXPECT_EQ(nested.GetString("inner"), "deep");
  const void* raw = nullptr;
  ssize_t size = 0;
  EXPECT_EQ(m.FindData("raw", B_RAW_TYPE, &raw, &size), B_OK);
  // ASSERT rather than EXPECT, because the memcmp below reads four bytes. The data holds a NUL in
  // the middle, which a string comparison would stop at.
  ASSERT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(raw, "a\0b\xff", 4), 0);
  type_code type = 0;
  int32 count = 0;
  EXPECT_EQ(m.GetInfo("int32", &type, &count), B_OK);
  EXPECT_EQ(type, B_INT32_TYPE);
  EXPECT_EQ(count, 2);
  // Counts names, not values: Sample makes 16 additions, but "int32" and "string" each hold two
  // values, which leaves 14.
  EXPECT_EQ(m.CountNames(), 14);
  EXPECT_EQ(m.CountNames(B_STRING_TYPE), 1);
}

}  // namespace

TEST(Message, FieldsSurviveCopyAndFlatten) {
  BMessage original = Sample();
  ExpectSample(original);
  BMessage copy(original);
  ExpectSample(copy);

  std::string image = original.Flatten();
  EXPECT_EQ(ssize_t(image.size()), original.FlattenedSize());
  BMessage back;
  ASSERT_EQ(back.Unflatten(image.data(), ssize_t(image.size())), B_OK);
  ExpectSample(back);

  std::vector<char> buffer(size_t(original.FlattenedSize()));
  // One byte short is refused. The full size must then give the same bytes as the string version.
  EXPECT_EQ(original.Flatten(buffer.data(), ssize_t(buffer.size()) - 1), B_BAD_VALUE);
  EXPECT_EQ(original.Flatten(buffer.data(), ssize_t(buffer.size())), B_OK);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), image);
}

TEST(Message, AddFindReplaceRemoveResults) {
  BMessage m;
  int32 v = 0;
  EXPECT_EQ(m.FindInt32("n", &v), B_NAME_NOT_FOUND);
  EXPECT_EQ(m.GetInfo("n", nullptr), B_NAME_NOT_FOUND);
  ASSERT_EQ(m.AddInt32("n", 1), B_OK);
  EXPECT_EQ(m.AddString("n", "one"), B_BAD_TYPE);  // one type per name
  std::string s;
  EXPECT_EQ(m.FindString("n", &s), B_BAD_TYPE);
  EXPECT_EQ(m.FindInt32("n", 1, &v), B_BAD_INDEX);
  // Replacing does not append: index 1 is refused while only index 0 exists.
  EXPECT_EQ(m.ReplaceInt32("n", 1, 5), B_BAD_INDEX);
  EXPECT_EQ(m.ReplaceInt32("n", 0, 5), B_OK);
  EXPECT_EQ(m.GetInt32("n"), 5);
  EXPECT_EQ(m.ReplaceString("n", "x"), B_BAD_TYPE);
  EXPECT_TRUE(m.HasData("n", B_INT32_TYPE));
  EXPECT_FALSE(m.HasData("n", B_INT32_TYPE, 1));
  EXPECT_EQ(m.GetFloat("missing", 2.5f), 2.5f);

  m.AddInt32("n", 6);
  // The values are 5 and 6 here; removing index 0 moves 6 down into its place.
  EXPECT_EQ(m.RemoveData("n", 0), B_OK);
  EXPECT_EQ(m.GetInt32("n"), 6);
  EXPECT_EQ(m.RemoveData("n", 0), B_OK);  // the last value takes the name with it
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.RemoveName("n"), B_NAME_NOT_FOUND);
  EXPECT_EQ(m.AddData("bad", B_INT32_TYPE, "ab", 2), B_BAD_VALUE);  // wrong size for the type
}

// Little-endian builders for hand-made images.
static std::string U32(uint32 v) {
  // Lowest byte first, so U32(0x7fffffff) gives ff ff ff 7f.
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
// A 12-byte start: the magic, the message's what and the number of fields.
static std::string Head(uint32 fields) { return "FQM1" + U32(FourCC("TEST")) + U32(fields); }
static std::string FieldHead(type_code type, const std::string& name, uint32 count) {
  // The name is preceded by its length and has no NUL after it. Each value then follows as a U32
  // size and its bytes.
  return U32(type) + U32(uint32(name.size())) + name + U32(count);
}

TEST(Message, MalformedImagesAreRefused) {
  BMessage deep(FourCC("DEEP"));
  // Wraps from the inside out: 40 rounds around the first message make 41 levels. Flattening them
  // is allowed; it is reading them back that must fail.
  for (int i = 0; i < 40; i++) {
    BMessage outer(FourCC("DEEP"));
    outer.AddMessage("m", &deep);
    deep = outer;
  }
  // Each image is meant to fail for the one reason in its label. "wrong size for int32" really
  // carries the two bytes it announces, so only the size is at odds with the type, and both fields
  // of "duplicate name" would be sound alone.
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"empty", ""},
      {"bad magic", "XXXX" + U32(0) + U32(0)},
      {"more fields than bytes", Head(1000000)},
      {"huge value count", Head(1) + FieldHead(B_INT32_TYPE, "n", 0xffffffff) + U32(4) + U32(1)},
      {"value longer than image", Head(1) + FieldHead(B_RAW_TYPE, "r", 1) + U32(0x7fffffff) + "ab"},
      {"wrong size for int32", Head(1) + FieldHead(B_INT32_TYPE, "n", 1) + U32(2) + "ab"},
      {"string without NUL", Head(1) + FieldHead(B_STRING_TYPE, "s", 1) + U32(2) + "ab"},
      {"empty name", Head(1) + FieldHead(B_BOOL_TYPE, "", 1) + U32(1) + std::string(1, '\1')},
      {"field without values", Head(1) + FieldHead(B_BOOL_TYPE, "b", 0)},
      {"duplicate name", Head(2) + FieldHead(B_BOOL_TYPE, "b", 1) + U32(1) + std::string(1, '\1') +
                             FieldHead(B_BOOL_TYPE, "b", 1) + U32(1) + std::string(1, '\1')},
      {"bad nested message", Head(1) + FieldHead(B_MESSAGE_TYPE, "m", 1) + U32(4) + "FQM1"},
      {"trailing bytes", Head(0) + "junk"},
      {"nesting too deep", deep.Flatten()},
  };
  for (const Case& c : cases) {
    BMessage m(FourCC("KEEP"));
    // An old field is put in first so that the IsEmpty check shows a refused image also clears
    // what the message held before.
    m.AddInt32("old", 1);
    EXPECT_EQ(m.Unflatten(c.image.data(), ssize_t(c.image.size())), B_BAD_DATA) << c.what;
    EXPECT_TRUE(m.IsEmpty()) << c.what;
  }

  // Every cut of a sound image is refused.
  std::string image = Sample().Flatten();
  // Stops one short of the full size, since the whole image is valid. The ASSERT ends the test at
  // the first cut that is accepted.
  for (size_t n = 0; n < image.size(); n++) {
    BMessage m;
    ASSERT_EQ(m.Unflatten(image.data(), ssize_t(n)), B_BAD_DATA) << "cut at " << n;
  }
}
