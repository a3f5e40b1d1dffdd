// The message boxes of one owner window. A box is a window of the owner's thread; a box asked for on another
// thread (a worker task that asks the user) is handed to the owner's thread, and the asking thread waits only
// for that box's answer. Every way out of the owner closes its boxes first: Shutdown answers -1 to every box
// that is shown or waiting to be shown, and every box asked for afterwards answers -1 at once, so nothing
// ever waits on a box that no one can answer.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMsgBox;

class CMsgBoxHost {
 public:
  // The message that tells the owner's window procedure to serve a handed-over request (HandleMessage).
  static constexpr UINT kServeMessage = 0x8000 + 0x0420;  // WM_APP range

  struct Request {
    std::wstring message;
    bool showCancel = true;
    bool showOk = true;
    std::wstring cancelCaption;
    std::wstring okCaption;
  };

  CMsgBoxHost();
  ~CMsgBoxHost();
  CMsgBoxHost(const CMsgBoxHost&) = delete;
  CMsgBoxHost& operator=(const CMsgBoxHost&) = delete;

  // The owner window, on its own thread once it exists; null detaches (requests then answer -1).
  void Attach(HWND owner);
  HWND GetOwner() const;

  // Shows a box over the owner and waits for its answer: 1 OK, 0 Cancel, -1 closed from outside. From any
  // thread. -1 at once after Shutdown, without an owner or when the request cannot reach the owner's thread.
  int Ask(const Request& request);
  // Shows a box over the owner without waiting (from another thread it is handed over). False after
  // Shutdown or without an owner.
  bool ShowNoWait(const Request& request);

  // Closes every box with -1 and refuses new ones from now on. Any thread; idempotent.
  void Shutdown();
  bool IsShutDown() const;

  // The owner's window procedure: kServeMessage shows the next handed-over box (true: handled); WM_DESTROY of
  // the owner shuts the host down (false: the message goes on).
  bool HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // Shutdown of every host of the process: the application runs it before it stops its worker pool.
  static void ShutdownAll();

 private:
  struct Pending;
  int AskHere(const Request& request, const std::shared_ptr<Pending>& pending);
  bool HandOver(const std::shared_ptr<Pending>& pending);
  void ServeOne();
  bool OnOwnerThread() const;

  mutable std::mutex m_lock;
  HWND m_hOwner = nullptr;
  bool m_shutdown = false;
  std::deque<std::shared_ptr<Pending>> m_queued;  // handed over, not shown yet
  std::vector<std::shared_ptr<Pending>> m_shown;  // handed over and shown now
  std::vector<HWND> m_boxes;                      // boxes over the owner that may still be open
};
