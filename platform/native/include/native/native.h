// The few helpers of our own that every platform layer gives in its native form: text conversion between
// UTF-8 and wide text, the file-system path of a Windows path for libraries that open files themselves, and
// work that must run before ExitProcess ends the process.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace native {
// UTF-8 to wide text and back (wide text is UTF-16 on Windows, UTF-32 elsewhere). Conversion stops at the
// first zero character; bad input becomes U+FFFD; nothing throws.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Case-insensitive comparison and the folded form for keys, as the system compares names.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
std::wstring FoldCase(std::wstring_view text);

// The path under which the C/C++ runtime and third-party libraries reach the file of a Windows path; empty
// when the path has none.
std::filesystem::path FilePath(std::wstring_view windowsPath);

// Runs the hook when the process ends through ExitProcess, while this module's threads still run (the last
// registered runs first). Windows gives a library no such moment: there the hook is dropped and the
// module's unload work is all that runs.
void AtExitProcess(std::function<void()> hook);

// A function of a system library that not every Windows version has (the per-monitor DPI calls: shcore.dll
// from 8.1, user32.dll's GetDpiForWindow from 10), looked up at run time so that the library still loads
// where it is missing; null then. Also ntdll.dll's RtlGetVersion, which the SDK headers do not declare.
// The library comes from the system folder only, never from the program's folder, the current folder or
// PATH. Every library the system loads by name at run time goes through here.
void* SystemFunction(const wchar_t* module, const char* name);

// Whether the system is wine, known by its own system library (ntdll.dll exports "wine_get_version"): a fact
// of the system that no file a user can write changes, never what an entry looks like. Wine opens what a
// link points to even when asked for the link itself, and names no final path past MAX_PATH; only code that
// must meet that asks here. False on Windows and in the Linux stand-in.
bool RunsOnWine();

// True while the process is ending and its other threads are already gone (Windows ends them before the
// modules' unload work runs): work that would wait for another thread must not run then.
bool ProcessEnding();

// Lets go of a thread object while ProcessEnding(): the thread is gone, and neither a lock nor the thread
// library may be waited on, since an ended thread may have held either (the library's detach takes its own
// locks). The object is kept for good and `thread` is left without a thread.
inline void AbandonThread(std::thread& thread) {
  if (thread.joinable()) new std::thread(std::move(thread));  // never destroyed: the process is ending
}

// The monotonic clock that time-outs are measured on: the stand-in's on Linux (tests move it forward), the
// steady clock on Windows.
std::chrono::steady_clock::time_point SteadyNow();
// Calls the listener after every move of that clock (tests only; never on Windows); the id removes it.
int AddClockListener(std::function<void()> listener);
void RemoveClockListener(int id);
}  // namespace native
