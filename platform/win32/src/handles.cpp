/*
 * Maps handle values to shared kernel objects through one process-wide table guarded by a mutex.
 * NewHandle registers an object under a fresh value. LookupHandle returns shared ownership, so an
 * object a caller has looked up survives a concurrent CloseHandle. CloseHandle removes the entry,
 * and the object goes when its last owner releases it.
 */
#include "win32/handles.h"

#include <mutex>
#include <unordered_map>

#include "win32/errors.h"

namespace win32 {
namespace {
struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Values start at 0x1004 and grow by 4 with each new handle, so a closed value is not handed out
  // again while the counter grows.
  uintptr_t next = 0x1000;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // never destroyed: handles may be closed during exit
  return *table;
}
}  // namespace

// The default for objects that can't be waited on; waitable kinds override it.
DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  const uintptr_t value = (t.next += 4);
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  const auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}
}  // namespace win32

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<win32::KernelObject> object;
  {
    auto& t = win32::Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.objects.find(reinterpret_cast<uintptr_t>(hObject));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The object is moved out under the lock and released only after the lock is gone, so its
    // destructor can use the table without deadlocking.
    object = std::move(it->second);
    t.objects.erase(it);
  }
  return TRUE;  // the object goes when its last user lets go of it
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  const auto object = win32::LookupHandle(hHandle);
  if (!object) return WAIT_FAILED;
  return object->Wait(dwMilliseconds);
}
