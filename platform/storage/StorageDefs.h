// Constants shared by the storage kit: open modes of BFile, node kinds of
// BDirectory::Contains, and path limits. The numeric values are the toolkit's
// own; BFile maps them onto the system's open flags.
#pragma once

#include "SupportDefs.h"

// Open modes (BFile::SetTo). One access mode, optionally or-ed with the
// creation flags.
enum : uint32 {
  B_READ_ONLY = 0x0000,
  B_WRITE_ONLY = 0x0001,
  B_READ_WRITE = 0x0002,
  B_ACCESS_MODE_MASK = 0x0003,
  B_CREATE_FILE = 0x0200,
  B_ERASE_FILE = 0x0400,
  B_FAIL_IF_EXISTS = 0x0800,
  B_OPEN_AT_END = 0x1000,
};

// Node kinds, as a mask (BDirectory::Contains).
enum node_flavor : int32 {
  B_FILE_NODE = 0x01,
  B_SYMLINK_NODE = 0x02,
  B_DIRECTORY_NODE = 0x04,
  B_ANY_NODE = 0x07,
};

// Seek modes (BFile::Seek).
enum : uint32 {
  SEEK_FROM_START = 0,
  SEEK_FROM_CURRENT = 1,
  SEEK_FROM_END = 2,
};

// The longest path the toolkit builds, terminator included.
constexpr int32 B_PATH_NAME_LENGTH = 4096;
// The longest single name, terminator included.
constexpr int32 B_FILE_NAME_LENGTH = 256;
