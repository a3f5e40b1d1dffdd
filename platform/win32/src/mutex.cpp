#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"
#include "win32/sync.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxEscaped = 200;  // longer escaped names are cut and hashed to stay a valid file name

bool IsPlain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

// "mutex.<namespace>.<name>": the name's UTF-8 bytes with everything but letters, digits, '-' and '_' as
// %XX, so no '/', '\' or '.' is left; a long name keeps a prefix of that and "~" with a hash of the whole.
std::string LockFileName(const char* ns, std::wstring_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = win32::WideToUtf8(name);
  std::string escaped;
  for (const unsigned char c : utf8) {
    if (IsPlain(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    }
  }
  if (escaped.size() > kMaxEscaped) {
    size_t cut = kMaxEscaped - 24;
    while (cut > 0 && (escaped[cut - 1] == '%' || (cut > 1 && escaped[cut - 2] == '%'))) --cut;
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(utf8)));
    escaped = escaped.substr(0, cut) + hash;
  }
  return std::string("mutex.") + ns + "." + escaped;
}

// A mutex of this process. A named one holds its lock file open; the owning thread holds the file's flock
// and marks the file while it owns it, so that the next owner can tell that a holder died with it.
class Mutex : public win32::KernelObject {
 public:
  explicit Mutex(int fd) : fd_(fd) {}
  ~Mutex() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Ownership for the calling thread when no thread of any process holds the mutex; false otherwise.
  bool TryTake() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ != 0 || contending_ || !TryLockFile()) return false;
    SetOwner();
    return true;
  }

  DWORD Wait(DWORD milliseconds) override {
    const bool forever = milliseconds == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    std::unique_lock<std::mutex> guard(lock_);
    if (count_ != 0 && owner_ == std::this_thread::get_id()) {
      ++count_;
      return WAIT_OBJECT_0;
    }
    // First the other threads of this process, then the other processes.
    const auto free = [this] { return count_ == 0 && !contending_; };
    if (forever) {
      freed_.wait(guard, free);
    } else if (!freed_.wait_until(guard, deadline, free)) {
      return WAIT_TIMEOUT;
    }
    if (fd_ < 0) {
      SetOwner();
      return WAIT_OBJECT_0;
    }
    contending_ = true;
    guard.unlock();
    auto pause = std::chrono::milliseconds(1);
    bool locked = false;
    int error = 0;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        break;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error = errno;
        break;
      }
      if (!forever && Clock::now() >= deadline) break;
      std::this_thread::sleep_for(forever ? pause
                                          : std::min<Clock::duration>(pause, deadline - Clock::now()));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    guard.lock();
    contending_ = false;
    if (!locked) {
      freed_.notify_all();
      if (error != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      return WAIT_TIMEOUT;
    }
    char mark = 0;
    const bool abandoned = ::pread(fd_, &mark, 1, 0) == 1 && mark != 0;
    SetOwner();
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  bool Release() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) {
      owner_ = std::thread::id();
      if (fd_ >= 0) {
        Mark(0);
        ::flock(fd_, LOCK_UN);
      }
      freed_.notify_all();
    }
    return true;
  }

  // Whether some process holds the lock file at this moment. When none does, the mutex starts afresh: a
  // holder that died long ago does not make it abandoned.
  bool HeldElsewhere() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ != 0 || contending_) return false;
    if (!TryLockFile()) return true;
    Mark(0);
    ::flock(fd_, LOCK_UN);
    return false;
  }

 private:
  bool TryLockFile() {
    if (fd_ < 0) return true;
    int rc;
    do rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
  }

  // Under lock_, with the file locked.
  void SetOwner() {
    owner_ = std::this_thread::get_id();
    count_ = 1;
    if (fd_ >= 0) Mark(1);
  }

  // The first byte of the lock file is 1 while a thread owns the mutex.
  void Mark(char owned) { (void)!::pwrite(fd_, &owned, 1, 0); }

  const int fd_;
  std::mutex lock_;
  std::condition_variable freed_;
  std::thread::id owner_;
  unsigned count_ = 0;
  bool contending_ = false;  // a thread of this process is waiting for the lock file
};

// The named mutexes this process has open, by lock file path.
struct Names {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<Mutex>> open;
};

Names& OpenNames() {
  static Names* names = new Names;  // never destroyed: handles may be closed during exit
  return *names;
}

DWORD OpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    default:
      return ERROR_PATH_NOT_FOUND;
  }
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}
}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  if (lpName == nullptr || *lpName == L'\0') {
    const auto mutex = std::make_shared<Mutex>(-1);
    if (bInitialOwner) mutex->TryTake();
    const HANDLE handle = win32::NewHandle(mutex);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  std::wstring_view name(lpName);
  if (win32::WideToUtf16(name).size() > MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  const char* ns = "local";
  if (name.substr(0, 7) == L"Global\\") {
    ns = "global";
    name.remove_prefix(7);
  } else if (name.substr(0, 6) == L"Local\\") {
    name.remove_prefix(6);
  }
  if (name.find(L'\\') != std::wstring_view::npos) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string path = win32::RunDir() + "/" + LockFileName(ns, name);

  auto& names = OpenNames();
  std::lock_guard<std::mutex> guard(names.lock);
  if (const auto existing = names.open[path].lock()) {
    const HANDLE handle = win32::NewHandle(existing);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(OpenError(errno));
  const auto mutex = std::make_shared<Mutex>(fd);
  const bool exists = bInitialOwner ? !mutex->TryTake() : mutex->HeldElsewhere();
  for (auto it = names.open.begin(); it != names.open.end();)
    it = it->second.expired() ? names.open.erase(it) : ++it;
  names.open[path] = mutex;
  const HANDLE handle = win32::NewHandle(mutex);
  SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE hMutex) {
  const auto mutex = win32::LookupHandleAs<Mutex>(hMutex);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!mutex->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
