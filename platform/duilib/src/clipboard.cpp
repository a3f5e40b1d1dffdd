/*
 * Holds this process's clipboard and primary-selection texts in a mutex-guarded map keyed by
 * selection. SetText stores the text and then claims the selection through the display.
 * RequestText asks the display first, and only when the display does not take the request is the
 * process's own stored text delivered.
 */
#include "duilib/clipboard.h"

#include <map>
#include <mutex>

#include "duilib/display.h"
#include "duilib/manager.h"

namespace DuiLib {
namespace clipboard {
namespace {
struct Store {
  std::mutex lock;
  std::map<Selection, std::wstring> texts;
};

Store& TheStore() {
  static Store store;
  return store;
}

void Deliver(HWND hWnd, Selection which, std::function<void(const std::wstring&)> receive) {
  std::optional<std::wstring> text = OwnText(which);
  if (!text) return;
  // The receiver runs later, from a task posted to the window, with a copy of the text; when
  // nothing is stored for that selection it is never called.
  CPaintManagerUI::PostTask(hWnd, [text = *text, receive = std::move(receive)] { receive(text); });
}
}  // namespace

void SetText(HWND owner, Selection which, const std::wstring& text) {
  {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // The text is stored before the selection is claimed, so a request answered from the store
    // right after the claim finds it.
    s.texts[which] = text;
  }
  display::OwnSelection(owner, which == Selection::Primary);
}

void RequestText(HWND hWnd, Selection which, std::function<void(const std::wstring&)> receive) {
  // Another client's text arrives through the display; this process's own is answered here.
  if (display::RequestSelection(hWnd, which == Selection::Primary, receive)) return;
  Deliver(hWnd, which, std::move(receive));
}

std::optional<std::wstring> OwnText(Selection which) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.texts.find(which);
  if (it == s.texts.end()) return std::nullopt;
  return it->second;
}
}  // namespace clipboard
}  // namespace DuiLib
