// The storage kit's translation of system error numbers into status codes.
// Internal to platform/storage.
#pragma once

#include <cerrno>

#include "SupportDefs.h"

// Turns an errno value into a status code, folding several system errors into one where they call
// for the same answer: a full disk and an exceeded quota both give B_DEVICE_FULL. Numbers not
// listed become B_IO_ERROR, so a nonzero error never reads as B_OK.
inline status_t StatusFromErrno(int error) {
  switch (error) {
    case 0:
      return B_OK;
    case ENOENT:
      return B_ENTRY_NOT_FOUND;
    case EEXIST:
      return B_FILE_EXISTS;
    case ENOTDIR:
      return B_NOT_A_DIRECTORY;
    case EISDIR:
      return B_IS_A_DIRECTORY;
    case ENOSPC:
    case EDQUOT:
      return B_DEVICE_FULL;
    case EROFS:
      return B_READ_ONLY_DEVICE;
    case EACCES:
    case EPERM:
      return B_PERMISSION_DENIED;
    case ENOMEM:
      return B_NO_MEMORY;
    case EINVAL:
    case ENAMETOOLONG:
      return B_BAD_VALUE;
    case EINTR:
      return B_INTERRUPTED;
    case EAGAIN:
      return B_WOULD_BLOCK;
    case EBUSY:
    case ETXTBSY:
      return B_BUSY;
    default:
      return B_IO_ERROR;
  }
}
