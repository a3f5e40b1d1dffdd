// Tasks posted to a window's thread.
#include <map>
#include <mutex>

#include "duilib/manager.h"
#include "test_channel_internal.h"

namespace DuiLib {
namespace tasks {
namespace {
struct Pending {
  HWND hwnd;
  std::function<void()> task;
};

struct Table {
  std::mutex lock;
  std::map<LPARAM, Pending> pending;
  LPARAM next = 1;
};

Table& TheTable() {
  static Table table;
  return table;
}
}  // namespace

// Takes the task out under the lock and runs it after the lock is released, so a task may post
// further tasks. An unknown id, whether dropped or already run, does nothing.
void Run(LPARAM id) {
  std::function<void()> task;
  {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.pending.find(id);
    if (it == t.pending.end()) return;
    task = std::move(it->second.task);
    t.pending.erase(it);
  }
  if (task) task();
}

void Drop(HWND hWnd) {
  std::map<LPARAM, Pending> dropped;
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  for (auto it = t.pending.begin(); it != t.pending.end();) {
    if (it->second.hwnd == hWnd) {
      // The extracted tasks go into dropped, which is declared before the guard. They are
      // therefore destroyed only after the lock has been released.
      dropped.insert(t.pending.extract(it++));
    } else {
      ++it;
    }
  }
}
}  // namespace tasks

bool CPaintManagerUI::PostTask(HWND hWnd, std::function<void()> task) {
  if (!task || !::IsWindow(hWnd)) return false;
  tasks::Table& t = tasks::TheTable();
  LPARAM id;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    // Ids start at 1 and only grow, so the id a message carries names at most one task.
    id = t.next++;
    t.pending.emplace(id, tasks::Pending{hWnd, std::move(task)});
  }
  // If posting fails, the entry is removed again, since no message will ever run it.
  if (::PostMessageW(hWnd, tasks::kTaskMessage, 0, id)) return true;
  std::lock_guard<std::mutex> guard(t.lock);
  t.pending.erase(id);
  return false;
}
}  // namespace DuiLib
