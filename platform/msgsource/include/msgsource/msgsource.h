// Who sent a window message: what the platform can tell about the process behind a message sent with
// SendMessage or SendMessageTimeout.
#pragma once

#include <windows.h>

namespace msgsource {
// The id of the process that sent the message the calling thread is handling for the receiver, when the
// platform can tell; 0 when it cannot. On Windows a sent message does not name its sender: it is known only
// when wParam holds a window other than the receiver (WM_COPYDATA carries the sending window there), and it
// is that window's process. On the POSIX platform layer the transport tells the sender of every sent message.
DWORD SenderProcessId(HWND receiver, WPARAM wParam);
}  // namespace msgsource
