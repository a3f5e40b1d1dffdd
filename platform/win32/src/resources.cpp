#include "win32/resources.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <string>

#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/process.h"

namespace win32 {
namespace {
struct Entry {
  HMODULE module;  // the module that holds the bytes
  std::wstring type;
  std::wstring name;
  const void* data;
  size_t size;
};

struct Registry {
  std::mutex lock;
  std::list<Entry> entries;  // stable addresses: an HRSRC points at its entry
};

Registry& Resources() {
  static Registry* registry = new Registry;  // never destroyed: modules withdraw their blobs at unload
  return *registry;
}

// The key of a type or name: "#n" for a number (MAKEINTRESOURCE or the text "#n"), else the folded text.
std::wstring KeyOf(LPCWSTR id) {
  if (IS_INTRESOURCE(id)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(id));
  const std::wstring_view text(id);
  if (text.size() > 1 && text[0] == L'#' &&
      std::all_of(text.begin() + 1, text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
    unsigned long value = 0;
    for (wchar_t c : text.substr(1))
      value = std::min(value * 10 + static_cast<unsigned long>(c - L'0'), 0x10000ul);
    if (value <= 0xFFFF) return L"#" + std::to_wstring(value);
  }
  return FoldCase(text);
}

// The entry behind an HRSRC, or null. Caller holds the registry's lock.
Entry* Lookup(Registry& r, HRSRC handle) {
  for (Entry& e : r.entries)
    if (reinterpret_cast<HRSRC>(&e) == handle) return &e;
  return nullptr;
}
}  // namespace

void RegisterResource(const wchar_t* type, const wchar_t* name, const void* data, size_t size) {
  Entry entry{ModuleOf(data), KeyOf(type), KeyOf(name), data, size};
  Registry& r = Resources();
  std::lock_guard<std::mutex> guard(r.lock);
  r.entries.remove_if([&](const Entry& e) {
    return e.module == entry.module && e.type == entry.type && e.name == entry.name;
  });
  r.entries.push_back(std::move(entry));
}

void UnregisterResource(const void* data) {
  Registry& r = Resources();
  std::lock_guard<std::mutex> guard(r.lock);
  r.entries.remove_if([&](const Entry& e) { return e.data == data; });
}
}  // namespace win32

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (lpName == nullptr || lpType == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::wstring type = win32::KeyOf(lpType);
  const std::wstring name = win32::KeyOf(lpName);
  win32::Registry& r = win32::Resources();
  std::lock_guard<std::mutex> guard(r.lock);
  // A module that holds none of the registered blobs is searched like no module: all of them.
  const bool known = std::any_of(r.entries.begin(), r.entries.end(),
                                 [&](const win32::Entry& e) { return e.module == hModule; });
  bool typeFound = false;
  for (win32::Entry& e : r.entries) {
    if ((known && e.module != hModule) || e.type != type) continue;
    typeFound = true;
    if (e.name == name) return reinterpret_cast<HRSRC>(&e);
  }
  SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
  win32::Registry& r = win32::Resources();
  std::lock_guard<std::mutex> guard(r.lock);
  const win32::Entry* e = win32::Lookup(r, hResInfo);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(e->data);
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  win32::Registry& r = win32::Resources();
  std::lock_guard<std::mutex> guard(r.lock);
  const win32::Entry* e = win32::Lookup(r, hResInfo);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(std::min<size_t>(e->size, 0xFFFFFFFFu));
}

BOOL FreeResource(HGLOBAL) { return FALSE; }
