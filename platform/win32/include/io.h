// A Win32 header name: the stand-in declares its whole subset in one place.
#pragma once

#include <windows.h>
