/*
 * Supplies the parsers that markup attributes go through: comma lists of numbers for rectangles
 * and sizes, hex colors, booleans and integers. It also holds the base message map of CNotifyPump.
 * NotifyPump walks the maps from the one GetMessageMap returns through each pBaseMap. It runs the
 * first entry whose message type and, when given, control name match.
 */
#include "duilib/define.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

#include "duilib/control.h"
#include "native/native.h"

namespace DuiLib {
namespace {
// Reads the next integer of a comma list; p moves past it and its comma.
long NextNumber(LPCTSTR& p) {
  // Leading spaces and commas are skipped. Text that is not a number yields 0 and is skipped up to
  // the next comma, so 1,x,3 reads 1, 0, 3. Past the end, every call returns 0.
  if (!p) return 0;
  while (*p && (std::iswspace(*p) || *p == L',')) ++p;
  wchar_t* end = nullptr;
  long value = std::wcstol(p, &end, 10);
  if (end == p) {
    while (*p && *p != L',') ++p;
  } else {
    p = end;
  }
  while (*p && std::iswspace(*p)) ++p;
  if (*p == L',') ++p;
  return value;
}
}  // namespace

RECT ParseRect(LPCTSTR value) {
  RECT rc{0, 0, 0, 0};
  LPCTSTR p = value;
  if (!p) return rc;
  // Missing fields stay 0: 5,6 gives 5,6,0,0.
  rc.left = NextNumber(p);
  rc.top = NextNumber(p);
  rc.right = NextNumber(p);
  rc.bottom = NextNumber(p);
  return rc;
}

SIZE ParseSize(LPCTSTR value) {
  SIZE sz{0, 0};
  LPCTSTR p = value;
  if (!p) return sz;
  sz.cx = NextNumber(p);
  sz.cy = NextNumber(p);
  return sz;
}

DWORD ParseColor(LPCTSTR value) {
  if (!value) return 0;
  while (*value && (std::iswspace(*value) || *value == L'#')) ++value;
  size_t digits = 0;
  while (std::iswxdigit(value[digits])) ++digits;
  DWORD color = static_cast<DWORD>(std::wcstoul(value, nullptr, 16));
  // Six or fewer hex digits get full alpha, so #FF0000 becomes 0xFFFF0000, while eight digits keep
  // their own alpha. Text with no digits gives 0xFF000000.
  if (digits <= 6) color |= 0xFF000000u;
  return color;
}

bool ParseBool(LPCTSTR value) {
  if (!value) return false;
  // true in any case, or a nonzero leading integer, counts as true; yes counts as false.
  if (native::EqualsNoCase(value, L"true")) return true;
  return std::wcstol(value, nullptr, 10) != 0;
}

int ParseInt(LPCTSTR value, int fallback) {
  if (!value) return fallback;
  wchar_t* end = nullptr;
  long v = std::wcstol(value, &end, 10);
  // The fallback is used only when no digits were read, so 12px gives 12.
  return end == value ? fallback : static_cast<int>(v);
}

const DUI_MSGMAP CNotifyPump::messageMap = {nullptr, &CNotifyPump::_messageEntries[0]};
// The base map has no base and only its terminating entry, so the base pump matches nothing.
const DUI_MSGMAP_ENTRY CNotifyPump::_messageEntries[] = {{nullptr, nullptr, nullptr}};

const DUI_MSGMAP* CNotifyPump::GetMessageMap() const { return &CNotifyPump::messageMap; }

bool CNotifyPump::NotifyPump(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  for (const DUI_MSGMAP* map = GetMessageMap(); map; map = map->pBaseMap) {
    for (const DUI_MSGMAP_ENTRY* e = map->lpEntries; e && e->sMsgType; ++e) {
      if (msg.sType != e->sMsgType) continue;
      // An empty or null control name matches any sender. The first match runs and ends the
      // search; false means no entry matched.
      if (e->sCtrlName && *e->sCtrlName && name != e->sCtrlName) continue;
      e->pfn(this, msg);
      return true;
    }
  }
  return false;
}
}  // namespace DuiLib
