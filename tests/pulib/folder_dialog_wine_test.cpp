// The shell's folder picker as the install window shows it (IFileOpenDialog picking folders), run under wine
// on an X server of the test's own: a timer on the dialog's own modal loop presses its buttons.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>

#include "native/native.h"
#include "pulib/FileUtils.h"

namespace {
const wchar_t* const kTitle = L"Pick a folder for the test";
UINT g_button = 0;
std::wstring g_folder;

struct Wanted {
  int id;
  const wchar_t* cls;
  HWND found;
};

// A control of the dialog (its controls sit in a pane of the dialog).
BOOL CALLBACK FindControl(HWND child, LPARAM data) {
  auto* wanted = reinterpret_cast<Wanted*>(data);
  WCHAR cls[32] = {};
  ::GetClassNameW(child, cls, 32);
  if (::GetDlgCtrlID(child) != wanted->id || std::wstring(cls) != wanted->cls) return TRUE;
  wanted->found = child;
  return FALSE;
}

HWND Control(HWND dialog, int id, const wchar_t* cls) {
  Wanted wanted{id, cls, nullptr};
  ::EnumChildWindows(dialog, FindControl, reinterpret_cast<LPARAM>(&wanted));
  return wanted.found;
}

// Types the folder into the dialog's name box (1152) and presses the button.
void CALLBACK Press(HWND, UINT, UINT_PTR, DWORD) {
  const HWND dialog = ::FindWindowW(nullptr, kTitle);
  if (!dialog) return;
  if (HWND name = Control(dialog, 1152, L"Edit")) ::SetWindowTextW(name, g_folder.c_str());
  if (HWND button = Control(dialog, static_cast<int>(g_button), L"Button"))
    ::SendMessageW(button, BM_CLICK, 0, 0);
}

TEST(FolderDialog, ThePickerAnswersTheFolderItShowsAndNothingWhenCancelled) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  WCHAR windows[MAX_PATH] = {};
  ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  struct Case {
    UINT button;
    std::wstring expected;
  } cases[] = {{IDOK, windows}, {IDCANCEL, L""}};
  g_folder = windows;
  for (const Case& k : cases) {
    g_button = k.button;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 300, Press);
    const std::wstring chosen = SelectFolderDialog(nullptr, kTitle, windows);
    ::KillTimer(nullptr, timer);
    EXPECT_EQ(native::FoldCase(chosen), native::FoldCase(k.expected)) << k.button;
  }
  // A start folder the shell cannot name shows nothing.
  g_button = IDOK;
  EXPECT_EQ(SelectFolderDialog(nullptr, kTitle, L"Q:\\no\\such\\folder"), L"");
  ::CoUninitialize();
}
}  // namespace
