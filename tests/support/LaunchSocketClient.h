// A client of the running program's launch socket (SingleLaunch) for the
// tests that talk to its listener themselves: a connection, and raw bytes
// sent with the listener's answer. Only system calls, so that they may run
// in a forked child of a process with threads.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>

namespace fqtest {

// A connection to the listener at `path`, or -1.
inline int ConnectLaunchSocket(const char* path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  for (size_t i = 0; path[i] != '\0' && i + 1 < sizeof address.sun_path; i++)
    address.sun_path[i] = path[i];
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Connects to `path`, sends `size` bytes (closing its side when `finish`),
// and returns what the listener did: 'A' taken, 'R' refused (closed without
// an answer), 'C' no connection.
inline char SendToLaunchSocket(const char* path, const char* bytes, size_t size, bool finish) {
  int fd = ConnectLaunchSocket(path);
  if (fd < 0) return 'C';
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the listener stopped reading an oversized message
    sent += size_t(n);
  }
  if (finish) shutdown(fd, SHUT_WR);
  char answer = 0;
  ssize_t n = recv(fd, &answer, 1, 0);
  close(fd);
  return n == 1 ? answer : 'R';
}

}  // namespace fqtest
