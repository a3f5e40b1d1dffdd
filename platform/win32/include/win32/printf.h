// The C run-time's bounded printf functions with the Windows run-time's conversions: in the wide functions
// %s and %c take wide arguments (%hs, %S narrow), in both %ls / %ws are wide, %I64 is 64 bits and %I a
// pointer-sized integer. Narrow text is UTF-8, whatever the host locale is.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "native/attributes.h"

#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif

// Writes at most count characters (with _TRUNCATE: as many as fit) and always terminates the buffer.
// Returns the number of characters written, or -1 when the text was cut or could not be formatted (an
// unformattable text leaves the buffer empty). A count that does not fit the buffer: -1 and an empty buffer.
int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, va_list args);
int _vsnwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, va_list args);
int _snprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, ...)
    ZVX_PRINTF_FORMAT(4, 5);
int _snwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, ...);
