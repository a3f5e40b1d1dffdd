// The Win32 subset the system calls, on POSIX: include this one header.
#pragma once

#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/memory.h"
#include "win32/root.h"
#include "win32/types.h"
#if __has_include("win32/files.h")
#include "win32/files.h"
#endif
#if __has_include("win32/system.h")
#include "win32/system.h"
#endif
#if __has_include("win32/resources.h")
#include "win32/resources.h"
#endif
#if __has_include("win32/display.h")
#include "win32/display.h"
#endif
#if __has_include("win32/network.h")
#include "win32/network.h"
#endif
#if __has_include("win32/registry.h")
#include "win32/registry.h"
#endif
#if __has_include("win32/sync.h")
#include "win32/sync.h"
#endif
#if __has_include("win32/process.h")
#include "win32/process.h"
#endif
#if __has_include("win32/shell.h")
#include "win32/shell.h"
#endif
#if __has_include("win32/window.h")
#include "win32/window.h"
#endif
