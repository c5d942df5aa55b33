#include "SingleLaunch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "FindDirectory.h"
#include "LaunchArguments.h"

namespace {

constexpr char kMagic[4] = {'F', 'Q', 'L', '1'};
constexpr char kMagicWithId[4] = {'F', 'Q', 'L', 'I'};
constexpr char kTaken = 'A';
constexpr const char* kFallbackFolder = ".flipquill-launch";

// How long a start waits for the running program (to listen, or to end), how
// long one hand-over may take, and how long the listener gives a sender.
constexpr bigtime_t kClaimDeadline = 5000000;
constexpr bigtime_t kHandOverTimeout = 3000000;
constexpr bigtime_t kReceiveTimeout = 2000000;
// How many senders the listener serves at once (more wait in the socket's
// queue of kBacklog), and how many hand-over ids it remembers.
constexpr size_t kMaxClients = 16;
constexpr int kBacklog = 64;
constexpr size_t kRememberedIds = 1024;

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
  const void* owner = nullptr;  // who attached; nobody yet
  SingleLaunch::Receiver receive;
  std::vector<std::vector<std::string>> pending;
  // The ids of the last hand-overs taken, oldest first: a start that tries
  // again (its answer came late) sends the same id, and is not taken twice.
  std::vector<std::string> delivered;
};

std::mutex gMutex;
// Never destroyed: a program that ends without running its loop leaves the
// listener thread to the end of the process.
Listener& gListener = *new Listener;

// Takes a received command line; false once the program stopped listening.
// A hand-over whose id was taken already is answered as taken and not
// delivered again.
bool Take(const std::vector<std::string>& words, const std::string& id) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gListener.closed) return false;
  std::vector<std::string>& seen = gListener.delivered;
  if (!id.empty()) {
    for (const std::string& known : seen)
      if (known == id) return true;
    if (seen.size() >= kRememberedIds) seen.erase(seen.begin());
    seen.push_back(id);
  }
  if (gListener.receive) {
    gListener.receive(words);  // posts only: Lock order: settings/SettingsLock.h.
  } else {
    gListener.pending.push_back(words);
  }
  return true;
}

// One sender being read: at most kMaxMessage bytes, until kReceiveTimeout
// after it was accepted.
struct Client {
  int fd;
  bigtime_t deadline;
  std::string data;
};

// Reads what `client` has sent so far; true once it is finished with (taken
// and answered, refused, or gone), and may be closed.
bool ServeReadable(Client& client) {
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (client.data.size() + size_t(n) > SingleLaunch::kMaxMessage) return true;
      client.data.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;  // more to come
    if (n < 0) return true;
    // The sender closed its side: the whole hand-over is here.
    std::vector<std::string> words;
    std::string id;
    if (!SingleLaunch::Decode(client.data, &words, &id)) return true;
    if (!Take(words, id)) return true;
    // The answer comes only once the words are taken.
    [[maybe_unused]] ssize_t sent = send(client.fd, &kTaken, 1, MSG_NOSIGNAL);
    return true;
  }
}

// Serves every sender at once: one that is slow or idle holds up no other.
// At most kMaxClients are read at a time; while that many are, the others
// wait in the socket's queue.
void ListenLoop(int socketFd, int wakeFd) {
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  for (;;) {
    bigtime_t now = system_time();
    for (size_t i = 0; i < clients.size();) {
      if (clients[i].deadline <= now) {  // a sender that never finishes
        close(clients[i].fd);
        clients.erase(clients.begin() + long(i));
      } else {
        ++i;
      }
    }
    fds.clear();
    fds.push_back({wakeFd, POLLIN, 0});
    fds.push_back({socketFd, short(clients.size() < kMaxClients ? POLLIN : 0), 0});
    int timeout = -1;
    for (const Client& client : clients) {
      fds.push_back({client.fd, POLLIN, 0});
      int left = RemainingMs(client.deadline);
      if (timeout < 0 || left < timeout) timeout = left;
    }
    int ready = poll(fds.data(), nfds_t(fds.size()), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) break;
    // Clients first (their slots are in fds from index 2, in order).
    size_t served = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
      const pollfd& p = fds[2 + i + served];
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (ServeReadable(clients[i])) {
        close(clients[i].fd);
        clients.erase(clients.begin() + long(i));
        --i;
        ++served;
      }
    }
    if ((fds[1].revents & POLLIN) == 0) continue;
    while (clients.size() < kMaxClients) {
      int client = accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) break;  // none waiting, the sender gave up, or no descriptors left
      // Only the same user may hand a command line to this program.
      if (!PeerIsThisUser(client)) {
        close(client);
        continue;
      }
      clients.push_back({client, system_time() + kReceiveTimeout, std::string()});
    }
  }
  for (const Client& client : clients) close(client.fd);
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
  if (!bound || listen(fd, kBacklog) != 0) {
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

std::string SingleLaunch::Encode(const std::vector<std::string>& words, const std::string& id) {
  std::string out = id.empty() ? std::string(kMagic, sizeof kMagic)
                               : std::string(kMagicWithId, sizeof kMagicWithId) + id;
  PutUint32(&out, uint32(words.size()));
  for (const std::string& word : words) {
    PutUint32(&out, uint32(word.size()));
    out += word;
  }
  return out;
}

bool SingleLaunch::Decode(const std::string& bytes, std::vector<std::string>* words,
                          std::string* id) {
  if (bytes.size() > kMaxMessage || bytes.size() < sizeof kMagic) return false;
  size_t at = sizeof kMagic;
  std::string sent;
  if (memcmp(bytes.data(), kMagicWithId, sizeof kMagicWithId) == 0) {
    if (bytes.size() - at < kIdLength) return false;
    sent = bytes.substr(at, kIdLength);
    at += kIdLength;
  } else if (memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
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
  if (id != nullptr) *id = std::move(sent);
  return true;
}

std::string SingleLaunch::NewId() {
  std::string id(kIdLength, '\0');
  size_t got = 0;
  while (got < id.size()) {
    ssize_t n = getrandom(id.data() + got, id.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < id.size()) {
    // No random source: the process and the time tell launches apart too.
    uint64_t mix = uint64_t(getpid()) << 40 ^ uint64_t(system_time());
    for (size_t i = 0; i < id.size(); i++) id[i] = char(mix >> (8 * (i % 8)) ^ i);
  }
  return id;
}

status_t SingleLaunch::HandOver(const std::string& socketPath,
                                const std::vector<std::string>& words, bigtime_t timeout,
                                const std::string& id) {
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
  if (SendAll(fd, Encode(words, id.empty() ? NewId() : id), deadline) &&
      shutdown(fd, SHUT_WR) == 0) {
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

  // One id for every attempt of this start: an attempt given up while its
  // answer was on the way is then not taken twice.
  const std::string id = NewId();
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
    if (HandOver(path, words, std::min(left, kHandOverTimeout), id) == B_OK) {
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

void SingleLaunch::Attach(const void* owner, Receiver receive) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gListener.claimed || gListener.closed) return;
  gListener.owner = owner;
  gListener.receive = std::move(receive);
  for (const auto& words : gListener.pending) gListener.receive(words);
  gListener.pending.clear();
}

void SingleLaunch::Detach(const void* owner) {
  std::thread thread;
  int socketFd, wakeFd;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gListener.claimed || gListener.owner != owner || gListener.closed) return;
    gListener.owner = nullptr;
    gListener.receive = nullptr;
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
