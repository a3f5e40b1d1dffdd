/*
 * Implements unnamed Win32 events as kernel objects. CreateEventW wraps an Event in a handle,
 * SetEvent and ResetEvent find it again through LookupHandleAs to change its state, and waits on
 * the handle call Wait. The state lives under one mutex, and a condition variable wakes the
 * waiters when the event becomes signalled.
 */
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "win32/errors.h"
#include "win32/sync.h"

namespace {
using Clock = std::chrono::steady_clock;

class Event : public win32::KernelObject {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> guard(lock_);
    const auto set = [this] { return signalled_; };
    if (milliseconds == INFINITE) {
      // The predicate absorbs spurious wakeups, and wait_for answers the predicate at timeout, so
      // a timeout of 0 simply polls.
      changed_.wait(guard, set);
    } else if (!changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), set)) {
      return WAIT_TIMEOUT;
    }
    // For an auto-reset event, the first waiter to retake the lock consumes the signal; the other
    // woken waiters see it cleared and wait on, so one Set releases only one of them.
    if (!manualReset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }

  void Set(bool signalled) {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = signalled;
    // Resetting wakes nobody, since no waiter waits for the unsignalled state.
    if (signalled) changed_.notify_all();
  }

 private:
  const bool manualReset_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_;
};

BOOL SetState(HANDLE hEvent, bool signalled) {
  const auto event = win32::LookupHandleAs<Event>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Set(signalled);
  return TRUE;
}
}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  if (lpName != nullptr && *lpName != L'\0') {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return win32::NewHandle(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) { return SetState(hEvent, true); }

BOOL ResetEvent(HANDLE hEvent) { return SetState(hEvent, false); }
