// A library someone plants beside a program under the name of a system library (shcore.dll): it exports the
// same DPI calls, answering with values no system gives.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT WINAPI GetProcessDpiAwareness(HANDLE, int* value) {
  if (value != nullptr) *value = 0x7A7A;
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI GetDpiForMonitor(HMONITOR, int, UINT* x, UINT* y) {
  if (x != nullptr) *x = 0x7A7A;
  if (y != nullptr) *y = 0x7A7A;
  return S_OK;
}
