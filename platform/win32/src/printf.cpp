#include "win32/printf.h"

#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {
// Runs the host's printf with UTF-8 as the multibyte encoding, for this thread only.
class Utf8Scope {
 public:
  Utf8Scope() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8);
  }
  ~Utf8Scope() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  Utf8Scope(const Utf8Scope&) = delete;
  Utf8Scope& operator=(const Utf8Scope&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

template <typename Char>
bool IsOneOf(Char c, const char* set) {
  return c > 0 && c < 0x80 && std::strchr(set, static_cast<char>(c)) != nullptr;
}

// Rewrites a format with the Windows run-time's conversions into the host's. In a wide format a bare %s
// or %c is wide and %S or %C narrow; in a narrow one the other way round; h makes a string narrow and
// l or w wide in both.
template <typename Char>
std::basic_string<Char> HostFormat(const Char* format, bool wide) {
  std::basic_string<Char> out;
  const Char* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    out += *p++;
    if (*p == '%') {
      out += *p++;
      continue;
    }
    while (IsOneOf(*p, "-+ #0'123456789*.$")) out += *p++;
    enum { kNone, kNarrow, kWide } size = kNone;
    std::basic_string<Char> length;
    while (IsOneOf(*p, "hlLqjztIw")) {
      if (*p == 'I') {
        ++p;
        if (p[0] == '6' && p[1] == '4') {
          length += static_cast<Char>('l');
          length += static_cast<Char>('l');
          p += 2;
        } else if (p[0] == '3' && p[1] == '2') {
          p += 2;
        } else {
          length += static_cast<Char>('z');
        }
      } else if (*p == 'w') {
        size = kWide;
        length += static_cast<Char>('l');
        ++p;
      } else {
        if (*p == 'h') size = kNarrow;
        if (*p == 'l') size = kWide;
        length += *p++;
      }
    }
    if (!IsOneOf(*p, "sScC")) {
      out += length;
      continue;  // the conversion character itself is copied by the main loop
    }
    const bool upper = *p == 'S' || *p == 'C';
    const Char conversion = static_cast<Char>(upper ? *p - 'A' + 'a' : *p);
    ++p;
    bool wideArgument = size == kWide;
    if (size == kNone) wideArgument = wide != upper;
    if (wideArgument) out += static_cast<Char>('l');
    out += conversion;
  }
  return out;
}

int Format(char* buffer, size_t size, const char* format, va_list args) {
  return std::vsnprintf(buffer, size, format, args);
}

int Format(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
  return std::vswprintf(buffer, size, format, args);
}

template <typename Char>
int BoundedFormat(Char* buffer, size_t sizeOfBuffer, size_t count, const Char* format, va_list args,
                  bool wide) {
  if (buffer == nullptr || sizeOfBuffer == 0) return -1;
  buffer[0] = 0;
  if (format == nullptr) return -1;
  if (count != _TRUNCATE && count >= sizeOfBuffer) return -1;
  const size_t limit = count == _TRUNCATE ? sizeOfBuffer - 1 : count;
  const std::basic_string<Char> hostFormat = HostFormat(format, wide);
  Utf8Scope utf8;
  errno = 0;
  const int written = Format(buffer, limit + 1, hostFormat.c_str(), args);
  if (written >= 0 && static_cast<size_t>(written) <= limit) return written;
  // The narrow function reports the length it needed; the wide one reports -1 and leaves errno alone
  // when it ran out of room, and sets errno for a text it cannot format.
  if (written < 0 && errno != 0) {
    buffer[0] = 0;
    return -1;
  }
  buffer[limit] = 0;
  return -1;
}
}  // namespace

int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, va_list args) {
  return BoundedFormat(buffer, sizeOfBuffer, count, format, args, false);
}

int _vsnwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, va_list args) {
  return BoundedFormat(buffer, sizeOfBuffer, count, format, args, true);
}

int _snprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = _vsnprintf_s(buffer, sizeOfBuffer, count, format, args);
  va_end(args);
  return written;
}

int _snwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = _vsnwprintf_s(buffer, sizeOfBuffer, count, format, args);
  va_end(args);
  return written;
}
