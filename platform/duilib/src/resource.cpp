/*
 * Holds the skin source and the lookup tables built from it. The skin namespace keeps one
 * process-wide Store, guarded by a mutex, that is either an in-memory zip archive opened with
 * libzip or a folder on disk. Read uses the zip whenever one is set and uses the folder only when
 * none is. CResourceManager is a singleton. LoadResource fills its image and XML maps from an XML
 * description. LoadLanguage fills its text map from a JSON table, and GetText adds answers from an
 * optional query interface.
 */
#include "duilib/resource.h"

#include <json/json.h>
#include <windows.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <pugixml.hpp>

#include "duilib/manager.h"
#include "native/native.h"

namespace DuiLib {
namespace skin {
namespace {
// zipData owns the bytes the archive reads from. It must outlive zip, which is why CloseZip
// discards the archive before freeing the buffer.
struct Store {
  std::mutex lock;
  std::vector<BYTE> zipData;
  zip_t* zip = nullptr;
  std::wstring folder;

  void CloseZip() {
    // zip_discard closes the archive without writing anything back, which suits an archive opened
    // read-only.
    if (zip) zip_discard(zip);
    zip = nullptr;
    zipData.clear();
    // shrink_to_fit gives the archive's memory back instead of only resetting the length.
    zipData.shrink_to_fit();
  }
  ~Store() { CloseZip(); }
};

Store& TheStore() {
  static Store store;
  return store;
}

// "\xml\a.xml" and "./xml/a.xml" -> "xml/a.xml".
std::string EntryName(const std::wstring& path) {
  // Zip entry names use forward slashes, so backslashes are turned into slashes before the leading
  // "./" and "/" prefixes are stripped.
  std::string name = native::WideToUtf8(path);
  for (char& c : name)
    if (c == '\\') c = '/';
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  while (!name.empty() && name[0] == '/') name.erase(0, 1);
  return name;
}
}  // namespace

// Any earlier archive is closed first, so a failed call leaves no zip set; the folder is kept. The
// bytes are copied, so the caller's buffer need not outlive the call.
bool SetZip(const void* data, size_t size, const char* password) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  s.CloseZip();
  if (!data || size == 0) return false;
  s.zipData.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  zip_error_t error;
  zip_error_init(&error);
  // The flag 0 means libzip will not free the buffer; zipData keeps ownership of it.
  zip_source_t* source = zip_source_buffer_create(s.zipData.data(), s.zipData.size(), 0, &error);
  if (source) {
    s.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    // When opening fails, the archive has not taken the source over, so it is freed here. On
    // success the archive owns it.
    if (!s.zip) zip_source_free(source);
  }
  zip_error_fini(&error);
  if (!s.zip) {
    s.CloseZip();
    return false;
  }
  // The password applies to every encrypted entry read later. A null or empty string sets none.
  if (password && *password) zip_set_default_password(s.zip, password);
  return true;
}

void SetFolder(const std::wstring& folder) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  s.folder = folder;
}

void Clear() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  s.CloseZip();
  s.folder.clear();
}

bool HasSkin() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.zip != nullptr || !s.folder.empty();
}

// Clears data first, so callers see an empty vector on every failure. While a zip is set it is the
// only source: a name missing from it does not fall back to the folder.
bool Read(const std::wstring& path, std::vector<BYTE>& data) {
  data.clear();
  const std::string name = EntryName(path);
  // A path made only of separators or "./" prefixes strips down to nothing and is refused.
  if (name.empty()) return false;
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.zip) {
    // The lookup ignores case, so "XML/A.xml" finds "xml/a.xml".
    zip_int64_t index = zip_name_locate(s.zip, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return false;
    zip_stat_t st;
    if (zip_stat_index(s.zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    zip_file_t* file = zip_fopen_index(s.zip, index, 0);
    if (!file) return false;
    // The buffer is sized from the entry's recorded size, and a read shorter than that counts as
    // failure.
    data.resize(static_cast<size_t>(st.size));
    // An empty entry skips zip_fread and succeeds with 0 bytes.
    zip_int64_t got = data.empty() ? 0 : zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(data.size())) {
      data.clear();
      return false;
    }
    return true;
  }
  if (s.folder.empty()) return false;
  std::wstring full = s.folder;
  // A separator is added only when the folder does not end in one. For example, L"C:\skin" and
  // "xml/a.xml" become L"C:\skin\xml/a.xml", which native::FilePath then maps to a host path.
  if (full.back() != L'\\' && full.back() != L'/') full += L'\\';
  full += native::Utf8ToWide(name);
  const std::filesystem::path host = native::FilePath(full);
  if (host.empty()) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end sets eof and fail but not bad, so only a real read error makes this false.
  return !in.bad();
}
}  // namespace skin

CResourceManager* CResourceManager::GetInstance() {
  static CResourceManager instance;
  return &instance;
}

// Presizes the text map's buckets; ResetResourceMap restores the same count after clearing.
CResourceManager::CResourceManager() { m_mTextResourceHashMap.rehash(83); }

CResourceManager::~CResourceManager() { ResetResourceMap(); }

CDuiString CResourceManager::Utf8ToUnicode(const char* text) {
  if (!text) return CDuiString();
  return CDuiString(native::Utf8ToWide(text));
}

// Registers every element anywhere in the tree that has a nonempty id and path. <Image> elements,
// matched in any case, go to the image map and all others to the XML map. Returns false only when
// the XML does not parse.
bool CResourceManager::LoadResourceText(const std::string& xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return false;
  struct Walker : pugi::xml_tree_walker {
    CResourceManager* self;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element) return true;
      pugi::xml_attribute id = node.attribute("id");
      pugi::xml_attribute path = node.attribute("path");
      if (!id || !path) return true;
      std::wstring key = native::Utf8ToWide(id.value());
      std::wstring value = native::Utf8ToWide(path.value());
      if (key.empty() || value.empty()) return true;
      auto& map = native::EqualsNoCase(native::Utf8ToWide(node.name()), L"Image") ? self->m_mImageHashMap
                                                                                  : self->m_mXmlHashMap;
      map.emplace(std::move(key), std::move(value));  // the first definition wins
      return true;
    }
  } walker;
  walker.self = this;
  doc.traverse(walker);
  return true;
}

// Accepts three kinds of input: a resource ID loaded from the module's resources, a string
// starting with '<' parsed as inline XML, or otherwise a skin path read through skin::Read.
BOOL CResourceManager::LoadResource(STRINGorID xml, LPCTSTR type) {
  if (xml.IsId()) {
    const HMODULE module = CPaintManagerUI::GetInstance();
    HRSRC res = ::FindResourceW(module, xml.m_lpstr, type);
    if (!res) return FALSE;
    HGLOBAL global = ::LoadResource(module, res);
    DWORD size = ::SizeofResource(module, res);
    const char* bytes = global ? static_cast<const char*>(::LockResource(global)) : nullptr;
    if (!bytes) return FALSE;
    // Resource data carries no terminator, so SizeofResource bounds the copy.
    bool ok = LoadResourceText(std::string(bytes, size));
    ::FreeResource(global);
    return ok ? TRUE : FALSE;
  }
  if (!xml.m_lpstr || !*xml.m_lpstr) return FALSE;
  // Inline XML is converted to UTF-8 because pugixml is given the bytes to parse.
  if (xml.m_lpstr[0] == L'<') return LoadResourceText(native::WideToUtf8(xml.m_lpstr)) ? TRUE : FALSE;
  std::vector<BYTE> data;
  if (!skin::Read(xml.m_lpstr, data)) return FALSE;
  return LoadResourceText(std::string(data.begin(), data.end())) ? TRUE : FALSE;
}

LPCTSTR CResourceManager::GetXmlPath(LPCTSTR name) {
  if (!name) return nullptr;
  auto it = m_mXmlHashMap.find(name);
  return it == m_mXmlHashMap.end() ? nullptr : it->second.c_str();
}

LPCTSTR CResourceManager::GetImagePath(LPCTSTR name) {
  if (!name) return nullptr;
  auto it = m_mImageHashMap.find(name);
  return it == m_mImageHashMap.end() ? nullptr : it->second.c_str();
}

// An ID path succeeds with an empty buffer and size 0. On a read, the buffer gets one zero byte
// past size, so text content can also be read as a C string.
BOOL CResourceManager::GetResource(STRINGorID path, LPCTSTR, DWORD& size, std::unique_ptr<BYTE[]>& buffer) {
  size = 0;
  buffer.reset();
  if (path.IsId()) return TRUE;
  if (!path.m_lpstr) return FALSE;
  std::vector<BYTE> data;
  if (!skin::Read(path.m_lpstr, data)) return FALSE;
  buffer.reset(new BYTE[data.size() + 1]);
  std::copy(data.begin(), data.end(), buffer.get());
  buffer[data.size()] = 0;
  size = static_cast<DWORD>(data.size());
  return TRUE;
}

// Returns TRUE even for null or unparsable input; only a top-level JSON object changes anything.
// Its entries are added to the text map, overwriting existing keys.
BOOL CResourceManager::LoadLanguage(const char* pstrLanguage) {
  if (!pstrLanguage) return TRUE;
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The input must be null-terminated, since its length is found by scanning for the terminator.
  const char* end = pstrLanguage + std::char_traits<char>::length(pstrLanguage);
  bool parsed = false;
  try {
    parsed = reader->parse(pstrLanguage, end, &root, nullptr);
  } catch (...) {
    // The reader throws on some texts (nested beyond its stack limit): refused like any other.
  }
  if (!parsed || !root.isObject()) return TRUE;
  std::lock_guard<std::mutex> guard(m_lock);
  for (const std::string& name : root.getMemberNames()) {
    if (name.empty()) continue;
    const Json::Value& value = root[name];
    std::wstring key = native::Utf8ToWide(name);
    std::wstring text = value.isString() ? native::Utf8ToWide(value.asString()) : std::wstring();
    if (key.empty()) continue;
    // A value that is not a string, or is empty, maps the key to itself. For example, {"ok": 1}
    // stores ok -> ok.
    m_mTextResourceHashMap[key] = text.empty() ? key : text;
  }
  return TRUE;
}

// Looks in the map first, then asks the query interface, and finally returns the id itself. An
// answer from the interface is cached in the map, so the interface is asked at most once per id
// until the map is reset. Null and empty answers are not cached.
CDuiString CResourceManager::GetText(LPCTSTR lpstrId, LPCTSTR lpstrType) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!lpstrId) return CDuiString();
  auto it = m_mTextResourceHashMap.find(lpstrId);
  if (it != m_mTextResourceHashMap.end())
    return CDuiString(it->second.empty() ? std::wstring(lpstrId) : it->second);
  if (m_pQuerypInterface) {
    LPCTSTR answer = m_pQuerypInterface->QueryControlText(lpstrId, lpstrType);
    if (answer && *answer) {
      m_mTextResourceHashMap[lpstrId] = answer;
      return CDuiString(answer);
    }
  }
  return CDuiString(lpstrId);
}

void CResourceManager::SetTextQueryInterface(IQueryControlText* pInterface) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pQuerypInterface = pInterface;
}

void CResourceManager::ResetResourceMap() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mImageHashMap.clear();
  m_mXmlHashMap.clear();
  m_mTextResourceHashMap.clear();
  m_mTextResourceHashMap.rehash(83);
}
}  // namespace DuiLib
