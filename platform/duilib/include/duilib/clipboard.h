// Text on the clipboard. With an X display the text is the display's selection (CLIPBOARD, or PRIMARY for
// the text last selected), owned by a window of this process that answers the requests of other clients;
// without one the process keeps a clipboard of its own. Calls on a window's thread.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace DuiLib {
namespace clipboard {
enum class Selection { Clipboard, Primary };

// Offers the text as the selection's content, owned by the window.
void SetText(HWND owner, Selection which, const std::wstring& text);
// Asks for the selection's text: receive runs later on the window's thread with the text; not at all when
// the selection holds no text, its owner does not answer or the window is gone.
void RequestText(HWND hWnd, Selection which, std::function<void(const std::wstring&)> receive);
// The text this process offers for the selection (the last one set), if any.
std::optional<std::wstring> OwnText(Selection which);
}  // namespace clipboard
}  // namespace DuiLib
