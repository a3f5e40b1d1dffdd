// The Win32 headers' names lead here: the stand-in declares its whole subset in one place.
#pragma once

#include "win32/windows.h"
// The C runtime's secure printf family, which Windows' own headers bring with <stdio.h>.
#include "win32/printf.h"
