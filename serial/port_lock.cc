#include "serial/port_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace mvex {

ErrorNumber lockPort(int fd) {
  int rc = 0;
  int error = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
    error = errno;
  } while (rc != 0 && error == EINTR);
  if (rc == 0) return ErrorNumber::kSuccess;
  // Only a lock held elsewhere refuses the line; a device without lock support still works.
  return error == EWOULDBLOCK ? ErrorNumber::kCannotOpen : ErrorNumber::kSuccess;
}

}  // namespace mvex
