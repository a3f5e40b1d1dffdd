/*
 * CRegistry reads and writes values under the root key m_root, which SetRootKey sets, opening the
 * subkey afresh on each call and closing it through KeyCloser on every return path. Strings come
 * back as wide text with the terminating zero dropped, and DWORDs are assembled from little-endian
 * bytes. ReadRegistryText wraps ReadString in the 64-bit view and turns any failure into an empty
 * string.
 */
#include <cstring>
#include <vector>

#include "pulib/SysUtils.h"

namespace PULIB {
namespace {
// Closes the subkey on every way out.
class KeyCloser {
 public:
  explicit KeyCloser(HKEY key) : m_key(key) {}
  ~KeyCloser() { RegCloseKey(m_key); }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  HKEY m_key;
};

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }
}  // namespace

LSTATUS CRegistry::ReadString(const std::wstring& subKey, const std::wstring& name, std::wstring& text,
                              DWORD& type, REGSAM access) const {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(m_root, subKey.c_str(), 0, access, &key);
  if (status != ERROR_SUCCESS) return status;
  KeyCloser closer(key);
  // type stays 0 and text is left untouched when the value exists but is not text, so a caller can
  // tell that case from success.
  type = 0;

  DWORD valueType = 0;
  std::vector<BYTE> data(260);
  DWORD size = static_cast<DWORD>(data.size());
  status = RegQueryValueExW(key, name.c_str(), nullptr, &valueType, data.data(), &size);
  // The first read tries 260 bytes; on ERROR_MORE_DATA, size holds the bytes needed and a second
  // read fills a buffer of that size.
  if (status == ERROR_MORE_DATA) {
    data.assign(size, 0);
    status = RegQueryValueExW(key, name.c_str(), nullptr, &valueType, data.data(), &size);
  }
  if (status != ERROR_SUCCESS) return status;
  if (!IsTextType(valueType)) return ERROR_SUCCESS;

  // A terminating zero is not part of the text; data stored without one keeps its last character.
  size_t units = size / sizeof(WCHAR);
  std::wstring value(units, L'\0');
  if (units > 0) std::memcpy(&value[0], data.data(), units * sizeof(WCHAR));
  // Only one zero is dropped: a REG_MULTI_SZ "a\0b\0\0" keeps its inner zeros and ends as
  // "a\0b\0".
  if (!value.empty() && value.back() == L'\0') value.pop_back();
  text = value;
  type = valueType;
  return ERROR_SUCCESS;
}

LSTATUS CRegistry::ReadDword(const std::wstring& subKey, const std::wstring& name, DWORD& value,
                             REGSAM viewFlags) const {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(m_root, subKey.c_str(), 0, viewFlags | KEY_READ, &key);
  if (status != ERROR_SUCCESS) return status;
  KeyCloser closer(key);

  DWORD valueType = 0;
  std::vector<BYTE> data(1040);
  DWORD size = static_cast<DWORD>(data.size());
  status = RegQueryValueExW(key, name.c_str(), nullptr, &valueType, data.data(), &size);
  if (status != ERROR_SUCCESS) return status;
  // A value of any other type, or shorter than four bytes, leaves value unchanged while still
  // returning success.
  if (valueType == REG_DWORD && size >= sizeof(DWORD)) {
    value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
            static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
  }
  return ERROR_SUCCESS;
}

LSTATUS CRegistry::WriteString(const std::wstring& subKey, const std::wstring& name, const std::wstring& text,
                               DWORD type, REGSAM viewFlags) const {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(m_root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   viewFlags | KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  KeyCloser closer(key);
  // The byte count includes the terminating zero, as the registry expects for string types.
  return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LSTATUS CRegistry::Delete(const std::wstring& subKey, const std::wstring& name, bool deleteKey,
                          REGSAM viewFlags) const {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(m_root, subKey.c_str(), 0, viewFlags | KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return status;
  KeyCloser closer(key);
  // With deleteKey, name is a subkey of subKey, and RegDeleteKeyW fails when that subkey still has
  // subkeys.
  return deleteKey ? RegDeleteKeyW(key, name.c_str()) : RegDeleteValueW(key, name.c_str());
}

std::wstring ReadRegistryText(HKEY root, const std::wstring& subKey, const std::wstring& name) {
  CRegistry registry;
  registry.SetRootKey(root);
  std::wstring text;
  DWORD type = 0;
  // KEY_WOW64_64KEY makes a 32-bit process read the 64-bit view.
  if (registry.ReadString(subKey, name, text, type, KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS)
    text.clear();
  return text;
}
}  // namespace PULIB
