// BMessage: a 32-bit code `what` plus named, typed fields, each name holding
// one or more values of one type. Messages are values: copying one copies its
// fields. A message can be flattened to bytes and rebuilt from them (the print
// settings are kept that way). Not thread-safe; a posted message is a copy that
// belongs to the receiving looper.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EntryRef.h"
#include "Rect.h"
#include "SupportDefs.h"

class BMessage {
 public:
  uint32 what = 0;

  BMessage();
  explicit BMessage(uint32 what);
  BMessage(const BMessage& other);
  BMessage& operator=(const BMessage& other);
  virtual ~BMessage();

  // Field information. GetInfo fails with B_NAME_NOT_FOUND when the name is absent.
  status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
  int32 CountNames(type_code type = B_ANY_TYPE) const;
  bool HasData(const char* name, type_code type = B_ANY_TYPE, int32 index = 0) const;
  bool IsEmpty() const;
  void MakeEmpty();
  status_t RemoveName(const char* name);
  status_t RemoveData(const char* name, int32 index = 0);

  // Raw access: every typed call below goes through these.
  status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes);
  status_t FindData(const char* name, type_code type, int32 index, const void** data,
                    ssize_t* numBytes) const;
  status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const {
    return FindData(name, type, 0, data, numBytes);
  }
  status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
                       ssize_t numBytes);

#define FQ_MESSAGE_TYPED(Name, Type)                                                              \
  status_t Add##Name(const char* name, Type value);                                               \
  status_t Find##Name(const char* name, int32 index, Type* value) const;                          \
  status_t Find##Name(const char* name, Type* value) const { return Find##Name(name, 0, value); } \
  status_t Replace##Name(const char* name, int32 index, Type value);                              \
  status_t Replace##Name(const char* name, Type value) { return Replace##Name(name, 0, value); }
  FQ_MESSAGE_TYPED(Bool, bool)
  FQ_MESSAGE_TYPED(Int8, int8)
  FQ_MESSAGE_TYPED(Int16, int16)
  FQ_MESSAGE_TYPED(Int32, int32)
  FQ_MESSAGE_TYPED(Int64, int64)
  FQ_MESSAGE_TYPED(Float, float)
  FQ_MESSAGE_TYPED(Double, double)
  FQ_MESSAGE_TYPED(Rect, BRect)
  FQ_MESSAGE_TYPED(Point, BPoint)
#undef FQ_MESSAGE_TYPED

  status_t AddString(const char* name, const char* value);
  status_t AddString(const char* name, const std::string& value);
  status_t FindString(const char* name, int32 index, const char** value) const;
  status_t FindString(const char* name, const char** value) const {
    return FindString(name, 0, value);
  }
  status_t FindString(const char* name, int32 index, std::string* value) const;
  status_t FindString(const char* name, std::string* value) const {
    return FindString(name, 0, value);
  }
  status_t ReplaceString(const char* name, int32 index, const char* value);
  status_t ReplaceString(const char* name, const char* value) {
    return ReplaceString(name, 0, value);
  }

  // Pointers are stored as values; they are meaningful only inside this process.
  status_t AddPointer(const char* name, const void* pointer);
  status_t FindPointer(const char* name, int32 index, void** pointer) const;
  status_t FindPointer(const char* name, void** pointer) const {
    return FindPointer(name, 0, pointer);
  }
  status_t ReplacePointer(const char* name, int32 index, const void* pointer);
  status_t ReplacePointer(const char* name, const void* pointer) {
    return ReplacePointer(name, 0, pointer);
  }

  status_t AddRef(const char* name, const entry_ref* ref);
  status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
  status_t FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }

  status_t AddMessage(const char* name, const BMessage* message);
  status_t FindMessage(const char* name, int32 index, BMessage* message) const;
  status_t FindMessage(const char* name, BMessage* message) const {
    return FindMessage(name, 0, message);
  }

  // Convenience readers returning a default when the field is missing.
  bool GetBool(const char* name, bool defaultValue = false) const;
  int32 GetInt32(const char* name, int32 defaultValue = 0) const;
  int64 GetInt64(const char* name, int64 defaultValue = 0) const;
  float GetFloat(const char* name, float defaultValue = 0) const;
  std::string GetString(const char* name, const std::string& defaultValue = "") const;

  // Flattening: a self-describing byte image (magic, what, fields). Unflatten
  // rejects images that are truncated or malformed with B_BAD_DATA and leaves
  // the message empty then. Pointer fields flatten to their value.
  ssize_t FlattenedSize() const;
  status_t Flatten(char* buffer, ssize_t size) const;
  status_t Unflatten(const char* buffer, ssize_t size);
  std::string Flatten() const;

  void PrintToStream() const;

 private:
  struct Field;
  Field* FindField(const char* name, type_code type, status_t* error) const;
  std::vector<std::unique_ptr<Field>> fFields;
};
