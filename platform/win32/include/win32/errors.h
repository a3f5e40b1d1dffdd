// The calling thread's last-error code.
#pragma once

#include "win32/types.h"

#define ERROR_CALL_NOT_IMPLEMENTED \
  120L  // the function is not there (as a driver answers for a class it lacks)

DWORD GetLastError();                // the calling thread's last-error code
void SetLastError(DWORD dwErrCode);  // sets the calling thread's last-error code
