// Kernel object handles: files, processes and mutexes share CloseHandle and WaitForSingleObject.
#pragma once

#include <memory>

#include "win32/types.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

BOOL CloseHandle(HANDLE hObject);  // closes any kernel handle; a bad one: ERROR_INVALID_HANDLE
DWORD WaitForSingleObject(HANDLE hHandle,
                          DWORD dwMilliseconds);  // WAIT_OBJECT_0 / WAIT_TIMEOUT / WAIT_FAILED

namespace win32 {
// The object behind a HANDLE. Each kind (file, process, mutex) derives from it.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waits until the object is signalled; the default object cannot be waited on.
  virtual DWORD Wait(DWORD milliseconds);
};

// Registers an object and returns its handle; the handle stays valid until CloseHandle.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The live object of a handle, or null (and ERROR_INVALID_HANDLE) for an unknown or closed one.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
}  // namespace win32
