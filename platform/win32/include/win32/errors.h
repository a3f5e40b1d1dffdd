// The calling thread's last-error code.
#pragma once

#include "win32/types.h"

DWORD GetLastError();                // the calling thread's last-error code
void SetLastError(DWORD dwErrCode);  // sets the calling thread's last-error code
