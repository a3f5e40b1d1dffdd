#include "win32/shell.h"

#include <gtest/gtest.h>

#include "temp_root.h"

namespace {
using ShellTest = zvxtest::RootTest;

TEST_F(ShellTest, ItemsOfExistingPathsAndRegisteredClasses) {
  zvxtest::WriteHostFile(root_.driveC() + "/Games/readme.txt", "x");
  IShellItem* item = nullptr;
  ASSERT_EQ(
      SHCreateItemFromParsingName(L"C:\\Games", nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)),
      S_OK);
  PWSTR path = nullptr;
  ASSERT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &path), S_OK);
  EXPECT_STREQ(path, L"C:\\Games");
  CoTaskMemFree(path);
  item->Release();
  EXPECT_EQ(
      SHCreateItemFromParsingName(L"C:\\Missing", nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)),
      HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(item, nullptr);

  // A class made known by a layer above is created by CoCreateInstance; unknown ones are refused.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // Registrations last as long as the process: every run of this case makes a class of its own.
  static uint32_t runs = 0;
  const CLSID other = {0x12345678 + runs++, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  win32::RegisterComClass(other, [](REFIID riid, void** ppv) -> HRESULT {
    IShellItem* made = win32::NewShellItem(L"C:\\Made");
    HRESULT hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
  });
  ASSERT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IShellItem, &object), S_OK);
  static_cast<IShellItem*>(object)->Release();
  CoUninitialize();
}
}  // namespace
