/*
 * Runs a call on a fresh thread with a chosen stack size, on Windows or POSIX threads. The caller
 * blocks until that thread ends. The thread gets a pointer to the caller's std::function, which
 * stays valid because RunOnStack waits for the thread to finish.
 */
#include "deep_nesting.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace zvxtest {
namespace {
#ifdef _WIN32
#define ZVX_THREAD_ENTRY DWORD WINAPI
#else
#define ZVX_THREAD_ENTRY void*
#endif

// The thread's entry, in either system's form: runs the call it is given.
ZVX_THREAD_ENTRY Run(void* call) {
  (*static_cast<const std::function<void()>*>(call))();
  // A value-initialised return gives 0 for the Windows DWORD and a null pointer for the POSIX
  // void*.
  return {};
}
}  // namespace

bool RunOnStack(size_t bytes, const std::function<void()>& call) {
  // Both thread APIs take a non-const void*. Run only calls the function, and the join or wait
  // below keeps the caller's object alive while it does.
  void* argument = const_cast<std::function<void()>*>(&call);
#ifdef _WIN32
  // STACK_SIZE_PARAM_IS_A_RESERVATION makes bytes the stack's reserved size rather than its
  // initially committed size.
  const HANDLE thread =
      ::CreateThread(nullptr, bytes, Run, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
#else
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, bytes) == 0 &&
                       pthread_create(&thread, &attributes, Run, argument) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
#endif
  return true;
}
}  // namespace zvxtest
