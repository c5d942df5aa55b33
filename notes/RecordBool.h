// RecordBool: a yes/no byte inside a record that is stored raw (the note
// record, the settings record). Files from another run or another user can
// hold any byte there; a C++ bool holding 2 is undefined behaviour, so the
// byte is kept as it is and read as "any non-zero byte is true". Assigning
// writes 0 or 1. One byte, trivially copyable, copied with its record.
#pragma once

#include "SupportDefs.h"

class RecordBool {
 public:
  constexpr RecordBool() = default;
  constexpr RecordBool(bool value) : fByte(value ? 1 : 0) {}
  constexpr RecordBool& operator=(bool value) {
    fByte = value ? 1 : 0;
    return *this;
  }
  constexpr operator bool() const { return fByte != 0; }
  // The byte as stored.
  constexpr uint8 Raw() const { return fByte; }

 private:
  uint8 fByte = 0;
};
static_assert(sizeof(RecordBool) == 1);
