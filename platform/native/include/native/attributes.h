// Compiler attributes that have no standard [[...]] spelling, defined once here; each one is empty for a
// compiler that does not know it.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
// The function formats like printf: argument formatIndex is the format, the values start at firstValue
// (1-based; 0 for a va_list). The compiler checks the values against the format.
#define ZVX_PRINTF_FORMAT(formatIndex, firstValue) __attribute__((format(printf, formatIndex, firstValue)))
// The symbol is seen outside a shared library built with hidden visibility.
#define ZVX_VISIBLE __attribute__((visibility("default")))
#else
#define ZVX_PRINTF_FORMAT(formatIndex, firstValue)
#define ZVX_VISIBLE
#endif
