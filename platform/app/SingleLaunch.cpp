#include "SingleLaunch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Application.h"
#include "FindDirectory.h"
#include "LaunchArguments.h"

namespace {

constexpr char kMagic[4] = {'F', 'Q', 'L', '1'};
constexpr char kTaken = 'A';
constexpr const char* kFallbackFolder = ".flipquill-launch";

// How long a start waits for the running program (to listen, or to end), how
// long one hand-over may take, and how long the listener gives a sender.
constexpr bigtime_t kClaimDeadline = 5000000;
constexpr bigtime_t kHandOverTimeout = 3000000;
constexpr bigtime_t kReceiveTimeout = 2000000;

// A folder only this user can enter: ours, a real folder (not a link), and
// closed to group and others.
bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

std::string SocketFolder() {
  // XDG Base Directory: XDG_RUNTIME_DIR is the user's private runtime folder
  // (owned by the user, mode 0700). Anything else is not trusted with it.
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
  char settings[4096];
  if (find_directory(B_USER_SETTINGS_DIRECTORY, 0, true, settings, sizeof settings) != B_OK)
    return std::string();
  std::string folder = std::string(settings) + "/" + kFallbackFolder;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return std::string();
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return std::string();
  return folder;
}

std::string SocketName(const std::string& signature) {
  std::string name;
  for (char c : signature) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return (name.empty() ? std::string("application") : name) + ".launch";
}

// A socket address for `path`. Paths longer than sun_path go through the
// folder's descriptor (/proc/self/fd/N/name), which the caller closes after
// bind or connect.
bool MakeAddress(const std::string& path, sockaddr_un* address, socklen_t* length, int* folderFd) {
  *folderFd = -1;
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::string target = path;
  if (target.size() >= sizeof address->sun_path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    *folderFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*folderFd < 0) return false;
    target = "/proc/self/fd/" + std::to_string(*folderFd) + path.substr(slash);
    if (target.size() >= sizeof address->sun_path) {
      close(*folderFd);
      *folderFd = -1;
      return false;
    }
  }
  memcpy(address->sun_path, target.c_str(), target.size());
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + target.size() + 1);
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

int RemainingMs(bigtime_t deadline) {
  bigtime_t left = deadline - system_time();
  return left <= 0 ? 0 : int(left / 1000) + 1;
}

bool WaitFor(int fd, short events, bigtime_t deadline) {
  for (;;) {
    int timeout = RemainingMs(deadline);
    if (timeout == 0) return false;
    pollfd p{fd, events, 0};
    int ready = poll(&p, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;  // EINTR: poll again
    return ready > 0;
  }
}

bool SendAll(int fd, const std::string& data, bigtime_t deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads until the sender closes its side; false past the size limit or the
// deadline (a sender that never finishes does not hold the listener).
bool ReceiveAll(int fd, std::string* data, bigtime_t deadline) {
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (data->size() + size_t(n) > SingleLaunch::kMaxMessage) return false;
      data->append(buffer, size_t(n));
    } else if (n == 0) {
      return true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
}

void PutUint32(std::string* out, uint32 value) {
  for (int i = 0; i < 4; i++) out->push_back(char((value >> (8 * i)) & 0xff));
}

bool GetUint32(const std::string& in, size_t* at, uint32* value) {
  if (in.size() - *at < 4) return false;
  *value = 0;
  for (int i = 0; i < 4; i++) *value |= uint32(uint8(in[*at + size_t(i)])) << (8 * i);
  *at += 4;
  return true;
}

std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// The listener of the first process. Guarded by gMutex, except the
// descriptors the listener thread owns while it runs.
struct Listener {
  bool claimed = false;
  bool closed = false;
  int lockFd = -1;  // held until the process ends: "a program runs"
  int socketFd = -1;
  int wakeFd = -1;
  std::string path;
  std::thread thread;
  BApplication* target = nullptr;
  std::vector<std::vector<std::string>> pending;
};

std::mutex gMutex;
// Never destroyed: a program that ends without running its loop leaves the
// listener thread to the end of the process.
Listener& gListener = *new Listener;

// Takes a received command line; false once the program stopped listening.
bool Take(const std::vector<std::string>& words) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gListener.closed) return false;
  if (gListener.target != nullptr) {
    gListener.target->DeliverArguments(words);
  } else {
    gListener.pending.push_back(words);
  }
  return true;
}

void Serve(int client) {
  // Only the same user may hand a command line to this program.
  if (!PeerIsThisUser(client)) return;
  int flags = fcntl(client, F_GETFL);
  fcntl(client, F_SETFL, flags | O_NONBLOCK);
  std::string data;
  std::vector<std::string> words;
  if (!ReceiveAll(client, &data, system_time() + kReceiveTimeout)) return;
  if (!SingleLaunch::Decode(data, &words)) return;
  if (!Take(words)) return;
  [[maybe_unused]] ssize_t n = send(client, &kTaken, 1, MSG_NOSIGNAL);
}

void ListenLoop(int socketFd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int client = accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;  // the sender gave up already, or no descriptors left
    Serve(client);
    close(client);
  }
}

// Called with gMutex held and the lock taken.
void StartListening(const std::string& path) {
  // Holding the lock, we are the only one who may listen: a socket left here
  // is a crashed run's.
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  sockaddr_un address;
  socklen_t length;
  int folderFd;
  if (!MakeAddress(path, &address, &length, &folderFd)) {
    close(fd);
    return;
  }
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  if (folderFd >= 0) close(folderFd);
  if (!bound || listen(fd, 8) != 0) {
    close(fd);
    return;
  }
  chmod(path.c_str(), 0600);
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    close(fd);
    unlink(path.c_str());
    return;
  }
  gListener.socketFd = fd;
  gListener.wakeFd = wake;
  gListener.path = path;
  gListener.thread = std::thread(ListenLoop, fd, wake);
}

}  // namespace

std::string SingleLaunch::SocketPath(const std::string& signature) {
  std::string folder = SocketFolder();
  if (folder.empty()) return folder;
  return folder + "/" + SocketName(signature);
}

std::string SingleLaunch::Encode(const std::vector<std::string>& words) {
  std::string out(kMagic, sizeof kMagic);
  PutUint32(&out, uint32(words.size()));
  for (const std::string& word : words) {
    PutUint32(&out, uint32(word.size()));
    out += word;
  }
  return out;
}

bool SingleLaunch::Decode(const std::string& bytes, std::vector<std::string>* words) {
  if (bytes.size() > kMaxMessage || bytes.size() < sizeof kMagic ||
      memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return false;
  size_t at = sizeof kMagic;
  uint32 count;
  if (!GetUint32(bytes, &at, &count) || count == 0 || count > kMaxWords) return false;
  std::vector<std::string> out;
  out.reserve(count);
  for (uint32 i = 0; i < count; i++) {
    uint32 length;
    if (!GetUint32(bytes, &at, &length) || length > bytes.size() - at) return false;
    std::string word = bytes.substr(at, length);
    if (word.find('\0') != std::string::npos) return false;  // no command-line word holds one
    out.push_back(std::move(word));
    at += length;
  }
  if (at != bytes.size()) return false;
  *words = std::move(out);
  return true;
}

status_t SingleLaunch::HandOver(const std::string& socketPath,
                                const std::vector<std::string>& words, bigtime_t timeout) {
  bigtime_t deadline = system_time() + timeout;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return B_ERROR;
  sockaddr_un address;
  socklen_t length;
  int folderFd;
  if (!MakeAddress(socketPath, &address, &length, &folderFd)) {
    close(fd);
    return B_BAD_VALUE;
  }
  int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
  int error = errno;
  if (folderFd >= 0) close(folderFd);
  if (connected != 0) {
    close(fd);
    // ENOENT / ECONNREFUSED: nobody listens (yet, or any more); EAGAIN: its
    // queue is full. Either way the caller may try again.
    return (error == EAGAIN || error == ENOENT || error == ECONNREFUSED) ? B_ENTRY_NOT_FOUND
                                                                         : B_ERROR;
  }
  // The program we talk to must be this user's too.
  if (!PeerIsThisUser(fd)) {
    close(fd);
    return B_PERMISSION_DENIED;
  }
  status_t result = B_TIMED_OUT;
  if (SendAll(fd, Encode(words), deadline) && shutdown(fd, SHUT_WR) == 0) {
    while (WaitFor(fd, POLLIN, deadline)) {
      char answer = 0;
      ssize_t n = recv(fd, &answer, 1, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      result = (n == 1 && answer == kTaken) ? B_OK : B_ERROR;
      break;
    }
  }
  close(fd);
  return result;
}

SingleLaunch::Role SingleLaunch::Claim(const char* signature, int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; i++) words.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return Claim(signature, std::move(words));
}

SingleLaunch::Role SingleLaunch::Claim(const char* signature, std::vector<std::string> words) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gListener.claimed) return kFirst;
  gListener.claimed = true;
  std::string path = SocketPath(signature != nullptr ? signature : "");
  if (path.empty()) return kFirst;  // no private folder: run alone
  int lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return kFirst;

  if (words.empty()) words.emplace_back("");
  // The running program's working folder is not ours: documents go over as
  // absolute paths.
  words = NormalizeLaunchArguments(words, CurrentFolder());

  bigtime_t deadline = system_time() + kClaimDeadline;
  for (;;) {
    // The lock is the running program: whoever holds it listens.
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
      gListener.lockFd = lockFd;
      StartListening(path);
      return kFirst;
    }
    bigtime_t left = deadline - system_time();
    if (left <= 0) break;
    if (HandOver(path, words, std::min(left, kHandOverTimeout)) == B_OK) {
      close(lockFd);
      return kHandedOver;
    }
    // The running program is starting (not listening yet) or ending (not
    // listening any more): try again shortly.
    pollfd none{-1, 0, 0};
    poll(&none, 0, 20);
  }
  close(lockFd);
  return kBusy;
}

bool SingleLaunch::ClaimQuietly(const char* signature) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gListener.claimed) return gListener.lockFd >= 0;
  std::string path = SocketPath(signature != nullptr ? signature : "");
  if (path.empty()) return true;  // no private folder: no program can listen either
  int lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return true;
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    close(lockFd);
    return false;
  }
  gListener.claimed = true;
  gListener.closed = true;  // never listens
  gListener.lockFd = lockFd;
  return true;
}

void SingleLaunch::Attach(BApplication* app) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gListener.claimed || gListener.closed) return;
  gListener.target = app;
  for (const auto& words : gListener.pending) app->DeliverArguments(words);
  gListener.pending.clear();
}

void SingleLaunch::Detach(BApplication* app) {
  std::thread thread;
  int socketFd, wakeFd;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gListener.claimed || gListener.target != app || gListener.closed) return;
    gListener.target = nullptr;
    gListener.closed = true;
    thread = std::move(gListener.thread);
    socketFd = gListener.socketFd;
    wakeFd = gListener.wakeFd;
    path = gListener.path;
    gListener.socketFd = gListener.wakeFd = -1;
  }
  if (!thread.joinable()) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  thread.join();
  unlink(path.c_str());
  close(socketFd);
  close(wakeFd);
  // The lock stays held until the process ends, so a new start cannot take
  // over the settings while this one is still writing them.
}
