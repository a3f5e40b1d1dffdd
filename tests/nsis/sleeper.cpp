// Sleeps five minutes, so that a test can end it from outside.
#include <windows.h>

int wmain() {
  Sleep(5 * 60 * 1000);
  return 0;
}
