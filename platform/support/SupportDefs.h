// Basic integer types, status codes and type codes shared by every layer of the
// toolkit and by the program. Status results are 0 (B_OK) on success and a
// negative code otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using status_t = int32;
using bigtime_t = int64;  // microseconds
using type_code = uint32;
using off_t_ = int64;

// Status codes.
enum : status_t {
  B_OK = 0,
  B_ERROR = -1,
  B_GENERAL_ERROR_BASE = -0x7fffffff - 1,
  B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0,
  B_IO_ERROR = B_GENERAL_ERROR_BASE + 1,
  B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2,
  B_BAD_INDEX = B_GENERAL_ERROR_BASE + 3,
  B_BAD_TYPE = B_GENERAL_ERROR_BASE + 4,
  B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5,
  B_MISMATCHED_VALUES = B_GENERAL_ERROR_BASE + 6,
  B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 7,
  B_NAME_IN_USE = B_GENERAL_ERROR_BASE + 8,
  B_TIMED_OUT = B_GENERAL_ERROR_BASE + 9,
  B_INTERRUPTED = B_GENERAL_ERROR_BASE + 10,
  B_WOULD_BLOCK = B_GENERAL_ERROR_BASE + 11,
  B_CANCELED = B_GENERAL_ERROR_BASE + 12,
  B_NO_INIT = B_GENERAL_ERROR_BASE + 13,
  B_BUSY = B_GENERAL_ERROR_BASE + 14,
  B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15,
  B_BAD_DATA = B_GENERAL_ERROR_BASE + 16,
  B_DONT_DO_THAT = B_GENERAL_ERROR_BASE + 17,
  B_ENTRY_NOT_FOUND = B_GENERAL_ERROR_BASE + 0x6000 + 3,
  B_FILE_EXISTS = B_GENERAL_ERROR_BASE + 0x6000 + 2,
  B_NOT_A_DIRECTORY = B_GENERAL_ERROR_BASE + 0x6000 + 5,
  B_IS_A_DIRECTORY = B_GENERAL_ERROR_BASE + 0x6000 + 9,
  B_DEVICE_FULL = B_GENERAL_ERROR_BASE + 0x6000 + 10,
  B_READ_ONLY_DEVICE = B_GENERAL_ERROR_BASE + 0x6000 + 11,
  B_BAD_HANDLER = B_GENERAL_ERROR_BASE + 0x1000 + 1,
  B_MESSAGE_NOT_UNDERSTOOD = B_GENERAL_ERROR_BASE + 0x1000 + 2,
  B_NOT_SUPPORTED = B_GENERAL_ERROR_BASE + 0x7000 + 1,
};

// Four-character codes, most significant character first ('RREF' = 0x52524546).
constexpr uint32 FourCC(const char (&s)[5]) {
  return (uint32(uint8(s[0])) << 24) | (uint32(uint8(s[1])) << 16) | (uint32(uint8(s[2])) << 8) |
         uint32(uint8(s[3]));
}

// Type codes of message fields.
enum : type_code {
  B_ANY_TYPE = FourCC("ANYT"),
  B_BOOL_TYPE = FourCC("BOOL"),
  B_INT8_TYPE = FourCC("BYTE"),
  B_INT16_TYPE = FourCC("SHRT"),
  B_INT32_TYPE = FourCC("LONG"),
  B_INT64_TYPE = FourCC("LLNG"),
  B_FLOAT_TYPE = FourCC("FLOT"),
  B_DOUBLE_TYPE = FourCC("DBLE"),
  B_STRING_TYPE = FourCC("CSTR"),
  B_POINTER_TYPE = FourCC("PNTR"),
  B_REF_TYPE = FourCC("RREF"),
  B_RECT_TYPE = FourCC("RECT"),
  B_POINT_TYPE = FourCC("BPNT"),
  B_MESSAGE_TYPE = FourCC("MSGG"),
  B_RAW_TYPE = FourCC("RAWT"),
  B_RGB_COLOR_TYPE = FourCC("RGBC"),
};

// The monotonic clock in microseconds.
bigtime_t system_time();
