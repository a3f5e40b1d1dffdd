/*
 * Holds the module's call state and the NSIS string stack operations: exports store the host's
 * stack head and string size in these globals, and every push and pop works through them, so the
 * globals must be set before any of these run.
 */
#include <cstdio>

#include "nsis/plugin.h"

HWND g_hwndParent = nullptr;
int g_stringsize = 0;
char16_t* g_variables = nullptr;
StackNode** g_stacktop = nullptr;
ExtraParameters* g_extraParameters = nullptr;

int popstring(char16_t* str) { return popstringn(str, 0); }

int popstringn(char16_t* str, int maxlen) {
  if (g_stacktop == nullptr || *g_stacktop == nullptr) return 1;
  StackNode* top = *g_stacktop;
  if (str != nullptr) {
    // With maxlen 128 and g_stringsize 1024, limit is 128: at most 127 units plus a terminator;
    // with both 0 the buffer is left untouched but the node is still popped.
    int limit = maxlen > 0 ? maxlen : g_stringsize;
    // A node holds g_stringsize units: never read past them, whatever the caller's buffer.
    if (g_stringsize > 0 && limit > g_stringsize) limit = g_stringsize;
    if (limit > 0) {
      int i = 0;
      for (; i < limit - 1 && top->text[i] != u'\0'; ++i) str[i] = top->text[i];
      str[i] = u'\0';
    }
  }
  *g_stacktop = top->next;
  GlobalFree(top);
  return 0;
}

void pushstring(const char16_t* str) {
  if (g_stacktop == nullptr) return;
  // GPTR zero-fills the node, so its text stays terminated after copying at most g_stringsize - 1
  // units.
  auto* node = static_cast<StackNode*>(GlobalAlloc(GPTR, StackNodeBytes(g_stringsize)));
  if (node == nullptr) return;
  if (str != nullptr) {
    for (int i = 0; i < g_stringsize - 1 && str[i] != u'\0'; ++i) node->text[i] = str[i];
  }
  node->next = *g_stacktop;
  *g_stacktop = node;
}

int myatoi(const char16_t* s) {
  if (s == nullptr) return 0;
  unsigned int v = 0;  // wrapping arithmetic, as the interface promises no overflow check
  if (s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    for (s += 2;; ++s) {
      const char16_t c = *s;
      if (c >= u'0' && c <= u'9')
        v = v * 16 + (c - u'0');
      else if (c >= u'a' && c <= u'f')
        v = v * 16 + (c - u'a' + 10);
      else if (c >= u'A' && c <= u'F')
        v = v * 16 + (c - u'A' + 10);
      else
        break;
    }
    return static_cast<int>(v);
  }
  // The octal branch needs a digit after the leading 0, so "017" gives 15, while "08" falls
  // through to decimal and gives 8.
  if (s[0] == u'0' && s[1] >= u'0' && s[1] <= u'7') {
    for (++s; *s >= u'0' && *s <= u'7'; ++s) v = v * 8 + (*s - u'0');
    return static_cast<int>(v);
  }
  bool negative = false;
  if (*s == u'-') {
    negative = true;
    ++s;
  }
  for (; *s >= u'0' && *s <= u'9'; ++s) v = v * 10 + (*s - u'0');
  // Negating in unsigned arithmetic keeps a value like "-2147483648" clear of signed overflow.
  return static_cast<int>(negative ? 0u - v : v);
}

int popint() {
  char16_t buf[128] = {};
  if (popstringn(buf, 128) != 0) return 0;
  return myatoi(buf);
}

void pushint(int value) {
  char narrow[30];
  std::snprintf(narrow, sizeof narrow, "%d", value);
  char16_t buf[30] = {};
  for (int i = 0; i < 29 && narrow[i] != '\0'; ++i) buf[i] = static_cast<char16_t>(narrow[i]);
  pushstring(buf);
}
