// Shared inside the window layer: thread message queues, the window table, the window directory and the
// process socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/window.h"

namespace win32::detail {
using Clock = std::chrono::steady_clock;

DWORD CurrentThreadId();                              // the kernel's id of the calling thread
DWORD TickCount();                                    // milliseconds of the steady clock, for MSG::time
BOOL Fail(DWORD error);                               // sets the last error; FALSE
Clock::time_point DeadlineAfter(DWORD milliseconds);  // INFINITE: never
int PollTimeout(Clock::time_point deadline);          // poll()'s time-out until the deadline (-1: none)

// Which messages GetMessageW / PeekMessageW take.
struct Filter {
  HWND hwnd = nullptr;  // null: any; (HWND)-1: messages without a window; else that window
  UINT min = 0;
  UINT max = 0;
  bool Matches(HWND target, UINT message) const;
};

struct MessageQueue;

// A message handed to another thread's window procedure, and its answer.
struct SentMessage {
  ~SentMessage();  // a remote sender that got no answer is told the window is gone
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool copied =
      false;  // WM_COPYDATA whose structure is rebuilt from the fields below on the receiving thread
  bool hasCopyStruct = false;
  ULONG_PTR dwData = 0;
  std::vector<unsigned char> payload;
  DWORD senderPid = 0;                   // the sending process (a remote one's from its socket's credentials)
  std::shared_ptr<MessageQueue> sender;  // woken when the answer is there (null for a remote sender)
  int replyFd = -1;                      // a remote sender's connection: the answer is written there

  std::mutex lock;  // guards the fields below
  bool started = false;
  bool done = false;
  bool withdrawn = false;  // the sender gave up before the message was started: it is never run
  LRESULT result = 0;
  DWORD error = 0;
};

// Writes the answer of a remote send to its connection and closes it.
void WriteReply(int fd, DWORD error, LRESULT result);

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  DWORD period;
  TIMERPROC proc;
  Clock::time_point due;
};

// One thread's message queue.
struct MessageQueue {
  explicit MessageQueue(DWORD threadId);
  ~MessageQueue();
  void Wake();    // makes a wait for input return
  void Drain();   // consumes pending wake-ups
  bool IsHung();  // has not looked at its queue for 5 s while not waiting for input

  const DWORD tid;
  int wakeFd = -1;  // eventfd, readable after Wake

  std::mutex lock;  // guards the fields below
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  int waiting = 0;
  Clock::time_point lastLook;
};

constexpr size_t kQueueQuota = 10000;  // posted messages a queue holds, as on Windows

std::shared_ptr<MessageQueue> CurrentQueue();                // the calling thread's queue, made on first use
std::shared_ptr<MessageQueue> FindQueue(DWORD threadId);     // a live queue of this process, or null
DWORD PostToQueue(MessageQueue& queue, const MSG& message);  // ERROR_SUCCESS or the reason it was refused
void RemoveTimers(MessageQueue& queue, HWND hwnd);           // all timers of a window
// Runs the sent messages waiting for the calling thread.
void ServeSentMessages(MessageQueue& queue);
// Waits until the queue has input, fd (when >= 0) is readable or the time-out passes.
enum class WaitResult { kInput, kFd, kTimeout };
WaitResult WaitForInput(MessageQueue& queue, const Filter& filter, DWORD milliseconds, int fd);
// Sends to a window of another thread of this process and waits for the answer.
DWORD SendToThread(const std::shared_ptr<MessageQueue>& target, HWND hwnd, UINT message, WPARAM wParam,
                   LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result);
// Messages whose parameters carry pointers that mean nothing in another process.
bool IsPointerMessage(UINT message);

// ---- Window table (this process)
struct WindowInfo {
  std::shared_ptr<MessageQueue> queue;
  DWORD tid = 0;
  WNDPROC proc = nullptr;
};
// A live window of this process.
bool FindLocalWindow(HWND hwnd, WindowInfo* info);
// Calls the window's procedure on the calling thread; 0 for a window that is gone.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A window of the thread that needs painting and matches the filter.
bool NextPaint(DWORD threadId, const Filter& filter, HWND* hwnd);
// Forgets the windows of a thread that ends (no message is sent).
void ForgetThreadWindows(DWORD threadId);

// ---- Window directory (all processes of the root)
struct DirectoryEntry {
  DWORD value = 0;
  pid_t pid = 0;
  unsigned long long start = 0;  // the process's start time, so that a reused pid is not taken for it
  DWORD tid = 0;
  bool topLevel = false;
  std::wstring className;
  std::wstring title;
};
DWORD AllocateHandle(
    const std::string& runDir);  // a new window handle value, unique in the root; 0 on failure
void WriteEntry(const std::string& runDir, const DirectoryEntry& entry);
void RemoveEntry(const std::string& runDir, DWORD value);
// The entry of a live window of another process.
bool ReadLiveEntry(const std::string& runDir, DWORD value, DirectoryEntry* entry);
// Every live entry; entries of dead processes are removed on the way.
std::vector<DirectoryEntry> ListLiveEntries(const std::string& runDir);
unsigned long long ProcessStartTime(pid_t pid);  // 0 for no such (or a zombie) process
// The machine's foreground window (foreground.cpp): taken by the foreground rules (false when refused),
// let go when the window goes, read across the processes of the root.
bool TakeForeground(HWND hwnd);
void DropForeground(HWND hwnd);
HWND ForegroundWindow();
unsigned long long SelfStartTime();
std::string SocketPath(const std::string& runDir, pid_t pid, unsigned long long start);

// ---- Process socket
// ---- Wire format of the process socket: one frame, then one reply, per connection.
constexpr uint32_t kFrameMagic = 0x5A564D31;
constexpr uint32_t kReplyMagic = 0x5A565231;
constexpr uint32_t kPost = 1;
constexpr uint32_t kSend = 2;
constexpr uint32_t kHasCopyStruct = 1;       // frameFlags: WM_COPYDATA with a structure (lParam not null)
constexpr uint32_t kMaxPayload = 16u << 20;  // the largest WM_COPYDATA payload carried

struct FrameHeader {
  uint32_t magic;
  uint32_t length;  // header and payload
  uint32_t kind;
  uint32_t hwnd;
  uint32_t message;
  uint32_t frameFlags;
  uint32_t sendFlags;  // SMTO_* of a send
  uint32_t cbData;     // payload bytes that follow the header
  uint64_t wParam;
  uint64_t lParam;
  uint64_t dwData;
};

struct ReplyFrame {
  uint32_t magic;
  uint32_t error;  // ERROR_SUCCESS or why the message was not delivered
  int64_t result;
};

void EnsureListener(const std::string& runDir);  // opens this process's socket under runDir once
DWORD RemotePost(const std::string& runDir, const DirectoryEntry& target, UINT message, WPARAM wParam,
                 LPARAM lParam);
DWORD RemoteSend(const std::string& runDir, const DirectoryEntry& target, UINT message, WPARAM wParam,
                 LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result);
}  // namespace win32::detail
