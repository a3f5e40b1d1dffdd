// Sleeps, so that a test can end it from outside:
//   zvx_sleeper [sleep MS [STARTED]]   MS milliseconds (five minutes without arguments); with STARTED, makes
//                                      that file first, so the test ends a program that has started.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  DWORD ms = 5 * 60 * 1000;
  if (argc > 2 && std::wcscmp(argv[1], L"sleep") == 0)
    ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  if (argc > 3) {
    HANDLE started =
        CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (started == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(started);
  }
  Sleep(ms);
  return 0;
}
