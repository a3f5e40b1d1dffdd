// The registry: hives HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE kept in one SQLite database,
// <root>/registry.db, shared by every process of the root. Key and value names are case-insensitive and keep
// the spelling they were created with; values are typed. Both registry views are served by the same store.
//
// Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) cross the W functions as WCHAR arrays, sizes in bytes of
// WCHAR as the caller's buffer holds them; they are kept as UTF-16LE, as on Windows, and the A function hands
// them out as UTF-8. Other types are raw bytes both ways.
#pragma once

#include "win32/files.h"  // SECURITY_ATTRIBUTES
#include "win32/types.h"

typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;

// Predefined keys, sign-extended as on 64-bit Windows.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001u))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002u))))

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE 0x20019u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

#define REG_OPTION_NON_VOLATILE 0x0000u
#define REG_OPTION_VOLATILE 0x0001u
#define REG_CREATED_NEW_KEY 0x0001u
#define REG_OPENED_EXISTING_KEY 0x0002u

#define RRF_RT_REG_NONE 0x00000001u
#define RRF_RT_REG_SZ 0x00000002u
#define RRF_RT_REG_EXPAND_SZ 0x00000004u
#define RRF_RT_REG_BINARY 0x00000008u
#define RRF_RT_REG_DWORD 0x00000010u
#define RRF_RT_REG_MULTI_SZ 0x00000020u
#define RRF_RT_REG_QWORD 0x00000040u
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000FFFFu
#define RRF_SUBKEY_WOW6464KEY 0x00010000u
#define RRF_SUBKEY_WOW6432KEY 0x00020000u
#define RRF_NOEXPAND 0x10000000u
#define RRF_ZEROONFAILURE 0x20000000u

// Creates the subkey and every missing key above it, or opens it when it exists; *lpdwDisposition tells
// which. An empty component (a leading or doubled backslash): ERROR_BAD_PATHNAME; a component over 255
// characters: ERROR_INVALID_PARAMETER; nothing is created then.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
// Opens an existing subkey (null or empty: the key itself again); a missing one: ERROR_FILE_NOT_FOUND.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Closes a key handle; predefined keys may be closed and stay usable.
LSTATUS RegCloseKey(HKEY hKey);
// Type and data of a value (null or empty name: the default value). Null lpData: only the size; a buffer
// too small: ERROR_MORE_DATA with the size needed; a missing value: ERROR_FILE_NOT_FOUND.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
// Creates or replaces a value, keeping the spelling of an existing name. A name over 16,383 characters or
// data over 1 MiB: ERROR_INVALID_PARAMETER, nothing written.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
// Deletes a value; a missing one: ERROR_FILE_NOT_FOUND.
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes a subkey with its values; one that still has subkeys: ERROR_ACCESS_DENIED.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Reads a value of an optional subkey, restricted to the RRF_RT_* types in dwFlags (another type:
// ERROR_UNSUPPORTED_TYPE); strings come back zero-terminated. REG_EXPAND_SZ is not expanded here: ask for it
// with RRF_NOEXPAND.
LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     LPVOID pvData, LPDWORD pcbData);
// As RegGetValueW with narrow names; text values come back as UTF-8, sizes in bytes of UTF-8.
LSTATUS RegGetValueA(HKEY hkey, LPCSTR lpSubKey, LPCSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     LPVOID pvData, LPDWORD pcbData);
