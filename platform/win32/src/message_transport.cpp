// Window messages between processes: each process with windows listens on one Unix socket under the run
// folder. A connection carries one framed message and its answer. Both ends check that the peer is the
// same user; frames are checked before anything in them is used.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "win32/errors.h"
#include "window_internal.h"

namespace win32::detail {
namespace {
constexpr DWORD kPostTimeout = 5000;
constexpr int kReadTimeoutSeconds = 2;  // how long the listener waits for a frame's bytes

bool ValidFrame(const FrameHeader& h) {
  if (h.magic != kFrameMagic || (h.kind != kPost && h.kind != kSend)) return false;
  if (h.cbData > kMaxPayload || h.length != sizeof(FrameHeader) + h.cbData) return false;
  if ((h.frameFlags & ~kHasCopyStruct) != 0) return false;
  // Only WM_COPYDATA carries a payload, and it is never posted.
  if ((h.cbData > 0 || h.frameFlags != 0) && (h.message != WM_COPYDATA || h.kind != kSend)) return false;
  if (h.kind == kPost && h.message == WM_COPYDATA) return false;
  return !IsPointerMessage(h.message);
}

// A socket address for a path; a path longer than sun_path is reached through a descriptor of its folder.
class SocketAddress {
 public:
  explicit SocketAddress(const std::string& path) {
    std::memset(&addr_, 0, sizeof addr_);
    addr_.sun_family = AF_UNIX;
    std::string usable = path;
    if (path.size() >= sizeof addr_.sun_path) {
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return;
      dirFd_ = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dirFd_ < 0) return;
      usable = "/proc/self/fd/" + std::to_string(dirFd_) + path.substr(slash);
      if (usable.size() >= sizeof addr_.sun_path) return;
    }
    std::memcpy(addr_.sun_path, usable.c_str(), usable.size() + 1);
    ok_ = true;
  }
  ~SocketAddress() {
    if (dirFd_ >= 0) ::close(dirFd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  bool ok() const { return ok_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof addr_; }

 private:
  sockaddr_un addr_;
  int dirFd_ = -1;
  bool ok_ = false;
};

bool PeerIsSameUser(int fd, pid_t* pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  if (pid) *pid = cred.pid;
  return cred.uid == ::getuid();
}

bool ReadExact(int fd, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes everything to a non-blocking socket before the deadline.
DWORD WriteAll(int fd, const void* buffer, size_t size, Clock::time_point deadline) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return ERROR_INVALID_WINDOW_HANDLE;  // the receiver went away
    if (Clock::now() >= deadline) return ERROR_TIMEOUT;
    pollfd pfd{fd, POLLOUT, 0};
    ::poll(&pfd, 1, PollTimeout(deadline));
  }
  return ERROR_SUCCESS;
}

// Waits for the answer; without SMTO_BLOCK the calling thread serves messages sent to it meanwhile.
DWORD AwaitReply(int fd, Clock::time_point deadline, MessageQueue* serve, LRESULT* result) {
  ReplyFrame reply{};
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
      if (got < sizeof reply) continue;
      if (reply.magic != kReplyMagic) return ERROR_INVALID_WINDOW_HANDLE;
      *result = static_cast<LRESULT>(reply.result);
      return reply.error;
    }
    if (n == 0) return ERROR_INVALID_WINDOW_HANDLE;  // closed without an answer: the window's process ended
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return ERROR_INVALID_WINDOW_HANDLE;
    if (serve) ServeSentMessages(*serve);
    if (Clock::now() >= deadline) return ERROR_TIMEOUT;
    pollfd fds[2] = {{fd, POLLIN, 0}, {serve ? serve->wakeFd : -1, POLLIN, 0}};
    if (::poll(fds, serve ? 2 : 1, PollTimeout(deadline)) > 0 && serve && (fds[1].revents & POLLIN))
      serve->Drain();
  }
}

DWORD Exchange(const std::string& runDir, const DirectoryEntry& target, const FrameHeader& header,
               const void* payload, Clock::time_point deadline, MessageQueue* serve, LRESULT* result) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD err = ERROR_SUCCESS;
  {
    SocketAddress address(SocketPath(runDir, target.pid, target.start));
    if (!address.ok()) {
      err = ERROR_INVALID_WINDOW_HANDLE;
    } else if (::connect(fd, address.get(), address.size()) != 0) {
      err =
          errno == EAGAIN ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE;  // a full backlog is busy, not gone
    }
  }
  pid_t peer = 0;
  if (err == ERROR_SUCCESS && (!PeerIsSameUser(fd, &peer) || peer != target.pid))
    err = ERROR_INVALID_WINDOW_HANDLE;
  if (err == ERROR_SUCCESS) err = WriteAll(fd, &header, sizeof header, deadline);
  if (err == ERROR_SUCCESS && header.cbData > 0) err = WriteAll(fd, payload, header.cbData, deadline);
  if (err == ERROR_SUCCESS) err = AwaitReply(fd, deadline, serve, result);
  ::close(fd);
  return err;
}

FrameHeader MakeHeader(uint32_t kind, const DirectoryEntry& target, UINT message, WPARAM wParam,
                       LPARAM lParam) {
  FrameHeader h{};
  h.magic = kFrameMagic;
  h.length = sizeof h;
  h.kind = kind;
  h.hwnd = target.value;
  h.message = message;
  h.wParam = static_cast<uint64_t>(wParam);
  h.lParam = static_cast<uint64_t>(lParam);
  return h;
}

// ---- Receiving side
struct ListenerState {
  std::mutex lock;
  std::string runDir;
  pid_t pid = 0;
  int fd = -1;
};

ListenerState& Listener() {
  static ListenerState* state = new ListenerState;  // never destroyed: the listener thread runs until exit
  return *state;
}

void HandleConnection(int fd) {
  pid_t peer = 0;
  if (!PeerIsSameUser(fd, &peer)) {  // another user's process: dropped unread
    ::close(fd);
    return;
  }
  timeval tv{kReadTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  FrameHeader h;
  if (!ReadExact(fd, &h, sizeof h) || !ValidFrame(h)) {
    ::close(fd);
    return;
  }
  std::vector<unsigned char> payload(h.cbData);
  if (h.cbData > 0 && !ReadExact(fd, payload.data(), payload.size())) {
    ::close(fd);
    return;
  }
  const HWND hwnd = win32::HwndFromValue(h.hwnd);
  WindowInfo info;
  if (!FindLocalWindow(hwnd, &info)) {
    WriteReply(fd, ERROR_INVALID_WINDOW_HANDLE, 0);
    return;
  }
  if (h.kind == kPost) {
    // Answered before it is queued: the window's thread may end the process as soon as it sees the message.
    DWORD status = ERROR_SUCCESS;
    {
      std::lock_guard<std::mutex> guard(info.queue->lock);
      if (!info.queue->alive)
        status = ERROR_INVALID_WINDOW_HANDLE;
      else if (info.queue->posted.size() >= kQueueQuota)
        status = ERROR_NOT_ENOUGH_QUOTA;
    }
    WriteReply(fd, status, 0);
    if (status == ERROR_SUCCESS)
      PostToQueue(*info.queue, MSG{hwnd,
                                   h.message,
                                   static_cast<WPARAM>(h.wParam),
                                   static_cast<LPARAM>(h.lParam),
                                   TickCount(),
                                   {0, 0}});
    return;
  }
  if ((h.sendFlags & SMTO_ABORTIFHUNG) && info.queue->IsHung()) {
    WriteReply(fd, ERROR_TIMEOUT, 0);
    return;
  }
  auto s = std::make_shared<SentMessage>();
  s->hwnd = hwnd;
  s->message = h.message;
  s->wParam = static_cast<WPARAM>(h.wParam);
  s->lParam = static_cast<LPARAM>(h.lParam);
  s->senderPid = static_cast<DWORD>(peer);
  if (h.message == WM_COPYDATA) {
    s->copied = true;
    s->hasCopyStruct = (h.frameFlags & kHasCopyStruct) != 0;
    s->dwData = static_cast<ULONG_PTR>(h.dwData);
    s->payload = std::move(payload);
  }
  s->replyFd = fd;  // answered by the window's thread; a queue that ends answers "gone"
  {
    std::lock_guard<std::mutex> guard(info.queue->lock);
    if (!info.queue->alive) return;
    info.queue->sent.push_back(std::move(s));
  }
  info.queue->Wake();
}

void ListenLoop(int listenFd) {
  for (;;) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      HandleConnection(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    break;  // shut down: this process now listens under another root
  }
  ::close(listenFd);
}
}  // namespace

void WriteReply(int fd, DWORD error, LRESULT result) {
  const ReplyFrame reply{kReplyMagic, error, static_cast<int64_t>(result)};
  (void)!::send(fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);  // a sender that gave up is gone
  ::close(fd);
}

void EnsureListener(const std::string& runDir) {
  auto& s = Listener();
  std::lock_guard<std::mutex> guard(s.lock);
  const pid_t pid = ::getpid();
  if (s.fd >= 0 && s.pid == pid && s.runDir == runDir) return;
  if (s.fd >= 0) {
    if (s.pid == pid)
      ::shutdown(s.fd, SHUT_RDWR);  // wakes the old listener, which closes it
    else
      ::close(s.fd);  // inherited through fork: the parent's listener
    s.fd = -1;
  }
  const std::string path = SocketPath(runDir, pid, SelfStartTime());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(path.c_str());
  SocketAddress address(path);
  if (!address.ok() || ::bind(fd, address.get(), address.size()) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return;
  }
  ::chmod(path.c_str(), 0600);
  std::thread(ListenLoop, fd).detach();
  s.fd = fd;
  s.pid = pid;
  s.runDir = runDir;
}

DWORD RemotePost(const std::string& runDir, const DirectoryEntry& target, UINT message, WPARAM wParam,
                 LPARAM lParam) {
  LRESULT ignored = 0;
  const FrameHeader h = MakeHeader(kPost, target, message, wParam, lParam);
  return Exchange(runDir, target, h, nullptr, DeadlineAfter(kPostTimeout), nullptr, &ignored);
}

DWORD RemoteSend(const std::string& runDir, const DirectoryEntry& target, UINT message, WPARAM wParam,
                 LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result) {
  FrameHeader h = MakeHeader(kSend, target, message, wParam, lParam);
  h.sendFlags = flags;
  const void* payload = nullptr;
  if (message == WM_COPYDATA) {
    h.lParam = 0;  // the receiver builds its own structure around the copied bytes
    if (const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam)) {
      if (cds->cbData > kMaxPayload || (cds->cbData > 0 && cds->lpData == nullptr))
        return ERROR_INVALID_PARAMETER;
      h.frameFlags = kHasCopyStruct;
      h.dwData = static_cast<uint64_t>(cds->dwData);
      h.cbData = cds->cbData;
      h.length = static_cast<uint32_t>(sizeof h + cds->cbData);
      payload = cds->lpData;
    }
  }
  const auto deadline = DeadlineAfter(timeout);
  std::shared_ptr<MessageQueue> serve;
  if (!(flags & SMTO_BLOCK)) serve = CurrentQueue();
  return Exchange(runDir, target, h, payload, deadline, serve.get(), result);
}
}  // namespace win32::detail
