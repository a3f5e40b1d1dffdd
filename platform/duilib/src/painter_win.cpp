// Windows has no painter yet: nothing is drawn and text is measured with GDI's default font.
#include <windows.h>

#include <vector>

#include "duilib/manager.h"
#include "duilib/painter.h"

namespace DuiLib {
void CPainter::OnPaint(CPaintManagerUI*) {}
void CPainter::ClearImageCache() {}

SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI*, LPCTSTR pstrText, int, UINT, int) {
  SIZE size{0, 0};
  if (pstrText == nullptr || *pstrText == L'\0') return size;
  const HDC screen = GetDC(nullptr);
  GetTextExtentPoint32W(screen, pstrText, lstrlenW(pstrText), &size);
  ReleaseDC(nullptr, screen);
  return size;
}

// Without a painter: one line measured in the screen's font, every caret place and the ink on the line.
std::vector<int> CRenderEngine::GetCaretPositions(CPaintManagerUI*, LPCTSTR pstrText, int) {
  std::vector<int> places{0};
  const int length = pstrText == nullptr ? 0 : lstrlenW(pstrText);
  if (length == 0) return places;
  std::vector<INT> extents(static_cast<size_t>(length));
  SIZE size{0, 0};
  const HDC screen = GetDC(nullptr);
  GetTextExtentExPointW(screen, pstrText, length, 0, nullptr, extents.data(), &size);
  ReleaseDC(nullptr, screen);
  places.insert(places.end(), extents.begin(), extents.end());
  return places;
}

RECT CRenderEngine::GetTextInkRect(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle,
                                   int iWrapWidth) {
  const SIZE size = GetTextSize(nullptr, pManager, pstrText, iFont, uStyle, iWrapWidth);
  return RECT{0, 0, size.cx, size.cy};
}

const char* CRenderEngine::FontFamily() { return "Noto Sans CJK SC"; }

}  // namespace DuiLib
