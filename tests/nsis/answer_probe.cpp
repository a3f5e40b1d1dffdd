// Asks a window whether it answers, as another program's broadcast does: WM_NULL by SendMessageTimeoutW with
// SMTO_ABORTIFHUNG and a time-out of 1 s, every 200 ms for the seconds given. The window is the top-level
// window with the title given, looked for until it exists (at most 30 s). Prints one line per ask
// ("answered MS" or "unanswered ERROR MS", MS the time the ask took) and ends with the count of asks that got
// no answer (2 when no window came).
//   zvx_answer_probe TITLE SECONDS
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zvx_answer_probe TITLE SECONDS\n");
    return 2;
  }
  HWND window = nullptr;
  for (int i = 0; i < 300 && (window = FindWindowW(nullptr, argv[1])) == nullptr; ++i) Sleep(100);
  if (window == nullptr) {
    std::printf("no window\n");
    return 2;
  }
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(_wtoi(argv[2])) * 1000;
  int unanswered = 0;
  while (GetTickCount64() < end) {
    const ULONGLONG start = GetTickCount64();
    DWORD_PTR result = 0;
    SetLastError(0);
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0) {
      std::printf("answered %llu\n", GetTickCount64() - start);
    } else {
      ++unanswered;
      std::printf("unanswered %lu %llu\n", GetLastError(), GetTickCount64() - start);
    }
    std::fflush(stdout);
    Sleep(200);
  }
  return unanswered;
}
