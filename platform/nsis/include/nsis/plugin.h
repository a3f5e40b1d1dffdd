// The NSIS plug-in interface: the string stack, the extra-parameters record a host passes to every call,
// and the signature of an exported plug-in function. All text on the stack is UTF-16.
#pragma once

#include <windows.h>

#include <cstddef>

#include "native/attributes.h"

// One entry of the string stack: the next node, then the text (string size UTF-16 units).
struct StackNode {
  StackNode* next;
  char16_t text[1];
};

// Bytes of one node holding `stringSize` units of text, as GlobalAlloc is asked for it.
constexpr std::size_t StackNodeBytes(int stringSize) {
  return offsetof(StackNode, text) +
         sizeof(char16_t) * static_cast<std::size_t>(stringSize > 0 ? stringSize : 1);
}

// The calling convention of the host's functions that a plug-in calls: a 32-bit Windows host cleans up its
// own arguments.
#if defined(_WIN32) && !defined(_WIN64)
#define NSISCALL __stdcall
#else
#define NSISCALL
#endif

// The host's execution flags: a block of ints that plug-ins read through the record below.
typedef int ExecFlags;

// Called by the host with a plug-in message; the answer is ignored by hosts other than for unload.
typedef UINT_PTR (*PluginCallback)(int message);
// The message a host sends to every registered callback when the installer ends.
constexpr int kPluginUnload = 1;

// The extra-parameters record, in the order hosts lay it out.
struct ExtraParameters {
  ExecFlags* exec_flags;
  // Runs the script function of that index (address minus one) synchronously; 0 on success.
  int(NSISCALL* ExecuteCodeSegment)(int index, HWND parent);
  // Cleans a file name of characters the file system refuses, in place.
  void(NSISCALL* validate_filename)(char16_t* text);
  // Keeps the module loaded until the installer ends; the callback gets the host's messages.
  int(NSISCALL* RegisterPluginCallback)(HMODULE module, PluginCallback callback);
};

// Signature of every exported plug-in function: parent window, string size, variables, stack head, extra
// parameters.
typedef void (*PluginFunction)(HWND hwndParent, int string_size, char16_t* variables, StackNode** stacktop,
                               ExtraParameters* extra);

// Exports a plug-in function under its plain C name (on Windows the module's .def file lists the exports).
#ifdef _WIN32
#define NSIS_PLUGIN_EXPORT extern "C"
#else
#define NSIS_PLUGIN_EXPORT extern "C" ZVX_VISIBLE
#endif

// Nodes are GlobalAlloc(GPTR) memory, freed with GlobalFree, whoever made them: the host or the plug-in.

// The call state of this module, stored on entry by the exports that store it. The stack operations use
// g_stringsize and g_stacktop.
extern HWND g_hwndParent;
extern int g_stringsize;
extern char16_t* g_variables;
extern StackNode** g_stacktop;
extern ExtraParameters* g_extraParameters;

// No stack head or an empty stack: 1, buffer untouched. Otherwise copies the top text (when a buffer is
// given), unlinks and frees the node, 0. The buffer holds g_stringsize units.
int popstring(char16_t* str);
// As popstring, copying at most maxlen units including the terminator; maxlen 0 means g_stringsize.
int popstringn(char16_t* str, int maxlen);
// No stack head: nothing. Otherwise a new top node holding the text cut to g_stringsize units (terminator
// included).
void pushstring(const char16_t* str);
// "0x"/"0X" hexadecimal, a leading "0" then 0-7 octal, otherwise an optional "-" and decimal digits; stops at
// the first other character; no digits gives 0; wraps on overflow.
int myatoi(const char16_t* s);
// Pops through a 128-unit buffer; an empty stack gives 0, otherwise myatoi of the text.
int popint();
// Pushes the value formatted with "%d".
void pushint(int value);
