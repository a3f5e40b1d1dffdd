// The skin and the text table: the resource list "res.xml" (ids of layouts, images, language files and
// data files mapped to paths in the skin) and the language texts that every control shows.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "duilib/define.h"

namespace DuiLib {
// A skin path or a resource number (as MAKEINTRESOURCE gives it).
class STRINGorID {
 public:
  STRINGorID(LPCTSTR lpString) : m_lpstr(lpString) {}
  STRINGorID(UINT nID) : m_lpstr(reinterpret_cast<LPCTSTR>(static_cast<uintptr_t>(static_cast<WORD>(nID)))) {}
  bool IsId() const { return (reinterpret_cast<uintptr_t>(m_lpstr) >> 16) == 0; }
  LPCTSTR m_lpstr;
};

// Where the skin comes from (CPaintManagerUI::SetResourceType).
enum UILIB_RESTYPE {
  UILIB_FILE = 1,         // a folder (CPaintManagerUI::SetResourcePath)
  UILIB_ZIP = 2,          // a zip file
  UILIB_RESOURCE = 3,     // module resources
  UILIB_ZIPRESOURCE = 4,  // a zip archive held in memory, from a module resource
};

// Reads skin entries: from the zip held in memory when there is one, else from the skin folder. One per
// process, guarded by its own lock (entries may be read from any thread).
namespace skin {
// The zip archive is copied; false when it is no zip archive.
bool SetZip(const void* data, size_t size, const char* password);
// A folder, as a Windows path, whose files are the skin.
void SetFolder(const std::wstring& folder);
void Clear();
bool HasSkin();
// Reads the entry at a skin path ("xml/install.xml"; "\" and "/" both separate; case-insensitive in a zip).
bool Read(const std::wstring& path, std::vector<BYTE>& data);
}  // namespace skin

// The resource list and the text table. Keys and texts are wide in memory and UTF-8 in the language files.
class CResourceManager {
 public:
  static CResourceManager* GetInstance();

  // Loads a resource list: a skin entry ("res.xml"), a module resource when given a number (of the given
  // type), or the XML text itself when it begins with "<". Every element with an id and a path is listed,
  // nested ones too; "Image" elements in the image map, every other one ("Xml", "FILE", "LANG") in the
  // layout map; the first definition of an id wins. 0 when the list cannot be read.
  BOOL LoadResource(STRINGorID xml, LPCTSTR type = nullptr);
  // Look-ups in the layout and image maps; null when unknown. The pointer stays valid until
  // ResetResourceMap.
  LPCTSTR GetXmlPath(LPCTSTR name);
  LPCTSTR GetImagePath(LPCTSTR name);
  // Reads the skin entry at the path into a new buffer (one zero byte past its end, so it may be taken as a
  // zero-terminated text); 0 when it cannot be read. A numeric id answers 1 and reads nothing.
  BOOL GetResource(STRINGorID path, LPCTSTR type, DWORD& size, std::unique_ptr<BYTE[]>& buffer);

  // Fills the text table from a language file (a flat JSON object, UTF-8): a member's text is its string
  // value, or the key itself when the value is empty or not a string; members with an empty name are
  // skipped; a later file replaces the texts of the keys it holds. Answers 1, also for text that is no JSON
  // or that the reader refuses for any other reason (such as nesting); such text leaves the table alone.
  BOOL LoadLanguage(const char* pstrLanguage);
  // The text of a key, or the key itself when the table has no text for it (a text that is no key stands
  // for itself); empty for a null key. Returned by value.
  CDuiString GetText(LPCTSTR lpstrId, LPCTSTR lpstrType = nullptr);
  void SetTextQueryInterface(IQueryControlText* pInterface);
  // Clears the image, layout and text maps.
  void ResetResourceMap();

  static CDuiString Utf8ToUnicode(const char* text);

  CResourceManager(const CResourceManager&) = delete;
  CResourceManager& operator=(const CResourceManager&) = delete;

 private:
  CResourceManager();
  ~CResourceManager();
  bool LoadResourceText(const std::string& xml);

  std::unordered_map<std::wstring, std::wstring> m_mTextResourceHashMap;
  std::unordered_map<std::wstring, std::wstring> m_mImageHashMap;
  std::unordered_map<std::wstring, std::wstring> m_mXmlHashMap;
  IQueryControlText* m_pQuerypInterface = nullptr;
  std::mutex m_lock;
};
}  // namespace DuiLib
