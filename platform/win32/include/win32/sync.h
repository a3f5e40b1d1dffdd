// Mutexes and events (below). A named mutex is shared by the processes of one root through a lock file under
// win32::RunDir(): the holder keeps an flock on it, so the mutex is freed when its holder dies, however it
// dies. A name is in the session namespace, also with the "Local\" prefix; "Global\" names are a namespace
// of their own. Across processes a name exists while some process holds the mutex; within a process, while
// a handle to it is open. Ownership belongs to a thread and is recursive; CloseHandle and
// WaitForSingleObject apply.
#pragma once

#include "win32/files.h"  // SECURITY_ATTRIBUTES
#include "win32/handles.h"
#include "win32/types.h"

// Creates a mutex, owned by the calling thread when bInitialOwner is set; when the name already exists it
// returns a handle to that mutex without ownership and sets ERROR_ALREADY_EXISTS (else the last error is 0).
// A backslash after the prefix: ERROR_PATH_NOT_FOUND; a name over MAX_PATH: ERROR_FILENAME_EXCED_RANGE.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
// Gives up one level of the calling thread's ownership; a thread that does not own it: ERROR_NOT_OWNER.
BOOL ReleaseMutex(HANDLE hMutex);

// Events of this process: unnamed only (a name: ERROR_NOT_SUPPORTED). A manual-reset event stays signalled
// until ResetEvent and releases every waiter; an auto-reset one releases one waiter and is reset by that
// wait. CloseHandle and WaitForSingleObject apply, as does MsgWaitForMultipleObjects.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCWSTR lpName);
// Signals the event; a handle that is no event: ERROR_INVALID_HANDLE.
BOOL SetEvent(HANDLE hEvent);
// Clears the event's signal; a handle that is no event: ERROR_INVALID_HANDLE.
BOOL ResetEvent(HANDLE hEvent);
