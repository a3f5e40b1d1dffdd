// Helpers of the painter's tests, in both builds: a window of a layout given as XML text, the layout's
// frame, where a picture has ink, colours compared with a tolerance, and the shipped skin loaded.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "duilib/duilib.h"
#include "duilib/painter.h"
#include "native/native.h"

namespace painttest {
// A window of a layout given as XML text, never shown.
class LayoutWnd : public DuiLib::WindowImplBase {
 public:
  LayoutWnd(std::string xml, int dpi) : xml_(std::move(xml)), dpi_(dpi) {}
  DuiLib::CPaintManagerUI& pm() { return m_pm; }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ZvxPaintTest"; }
  DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(native::Utf8ToWide(xml_)); }
  void InitWindow() override { m_pm.SetDPI(dpi_); }

 private:
  std::string xml_;
  int dpi_;
};

// A window layout of the given size around the body, with fonts 1 (12 pixels, the default) and 2 (20).
inline std::string Window(const std::string& size, const std::string& body, const std::string& attrs = "") {
  return "<Window size=\"" + size + "\" " + attrs +
         "><Font id=\"1\" name=\"Microsoft YaHei\" size=\"12\" default=\"true\"/>"
         "<Font id=\"2\" name=\"Microsoft YaHei\" size=\"20\"/>" +
         body + "</Window>";
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  int cx() const { return (left + right) / 2; }
  int cy() const { return (top + bottom) / 2; }
};

// Where something was drawn in the rectangle: the pixels that are not transparent.
inline Box Ink(const DuiLib::CPaintSurface& s, RECT within = RECT{0, 0, 1 << 20, 1 << 20}) {
  Box b;
  for (int y = std::max<int>(0, within.top); y < std::min<int>(s.GetHeight(), within.bottom); ++y)
    for (int x = std::max<int>(0, within.left); x < std::min<int>(s.GetWidth(), within.right); ++x)
      if ((s.GetPixel(x, y) >> 24) != 0) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}

inline bool Near(DWORD a, DWORD b, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// The skin the plug-in ships, from the module resource the build links in, with its English texts.
inline void UseShippedSkin() {
  using namespace DuiLib;
  CPaintManagerUI::SetInstance(nullptr);
  CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
  HRSRC res = ::FindResourceW(nullptr, L"IDR_ZIPRES", L"ZIPRES");
  ASSERT_NE(res, nullptr);
  HGLOBAL global = ::LoadResource(nullptr, res);
  CPaintManagerUI::SetResourceZip(::LockResource(global), ::SizeofResource(nullptr, res));
  ::FreeResource(global);
  ASSERT_EQ(CResourceManager::GetInstance()->LoadResource(L"res.xml"), TRUE);
  DWORD size = 0;
  std::unique_ptr<BYTE[]> text;
  ASSERT_EQ(CResourceManager::GetInstance()->GetResource(CResourceManager::GetInstance()->GetXmlPath(L"en"),
                                                         nullptr, size, text),
            TRUE);
  CResourceManager::GetInstance()->LoadLanguage(reinterpret_cast<const char*>(text.get()));
}
}  // namespace painttest
