/*
 * Reads wParam as a window; only a live window other than the receiver names the sender, else 0.
 */
#include "msgsource/msgsource.h"

namespace msgsource {
DWORD SenderProcessId(HWND receiver, WPARAM wParam) {
  const HWND window = reinterpret_cast<HWND>(wParam);
  if (window == nullptr || window == receiver || !IsWindow(window)) return 0;
  DWORD processId = 0;
  return GetWindowThreadProcessId(window, &processId) != 0 ? processId : 0;
}
}  // namespace msgsource
