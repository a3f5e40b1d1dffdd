/*
 * The transport names the sender of every sent message, so both arguments go unused.
 */
#include "msgsource/msgsource.h"

namespace msgsource {
DWORD SenderProcessId(HWND, WPARAM) { return win32::SentMessageSenderProcessId(); }
}  // namespace msgsource
