// Module resources: blobs linked into a module and found by type and name. The build turns a file into a
// registered blob with zvx_embed_resource(target TYPE NAME FILE) (platform/win32/EmbedResource.cmake).
// Names and types are texts (matched case-insensitively) or numbers (MAKEINTRESOURCEW, or the text "#n").
#pragma once

#include <cstddef>

#include "win32/types.h"

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEW(10)

// Finds the resource in the module (null: in any module of the process). ERROR_RESOURCE_TYPE_NOT_FOUND when
// the module has no resource of the type, ERROR_RESOURCE_NAME_NOT_FOUND when none of that name.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// The resource's data handle; null and ERROR_INVALID_HANDLE for an unknown resource.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
// The first byte of the loaded resource (the bytes stay valid while the module is loaded).
LPVOID LockResource(HGLOBAL hResData);
// The resource's size in bytes; 0 and ERROR_INVALID_HANDLE for an unknown resource.
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Nothing to free: FALSE, as on Windows.
BOOL FreeResource(HGLOBAL hResData);

namespace win32 {
// Registers size bytes at data (static storage) as the resource (type, name) of the module that holds data.
// A later registration of the same module, type and name replaces the earlier one.
void RegisterResource(const wchar_t* type, const wchar_t* name, const void* data, size_t size);
// Withdraws the registration of exactly these bytes (when their module goes away).
void UnregisterResource(const void* data);

// A static object that registers a blob for the life of its module; generated code uses it.
class ResourceRegistrar {
 public:
  ResourceRegistrar(const wchar_t* type, const wchar_t* name, const void* data, size_t size) : data_(data) {
    RegisterResource(type, name, data, size);
  }
  ~ResourceRegistrar() { UnregisterResource(data_); }
  ResourceRegistrar(const ResourceRegistrar&) = delete;
  ResourceRegistrar& operator=(const ResourceRegistrar&) = delete;

 private:
  const void* data_;
};
}  // namespace win32
