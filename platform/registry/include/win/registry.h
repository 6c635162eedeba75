// The registry: keys and values persisted under the state root and shared by every
// process of the root. Functions return a Windows error code (ERROR_SUCCESS on
// success) and leave the thread's last error alone.
#pragma once

#include "win/errors.h"
#include "win/types.h"

// The value is zero-extended, so with 64-bit handles this is 0x0000000080000000. Code that
// compares against a sign-extended form of the same constant would not match.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
// This root and HKEY_USERS are the two that db.cpp stores as rows, with ids 1 and 2.
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

// Value types.
#define REG_NONE 0u
// Type numbers are written to the store with each value, so changing one would alter the meaning
// of data already saved.
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
// Same number as REG_DWORD, so a switch cannot have a case for both.
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

// Key access rights.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
// Combines the standard read right 0x20000 with query 0x1, enumerate 0x8 and notify 0x10.
#define KEY_READ 0x20019u
// Combines 0x20000 with set value 0x2 and create subkey 0x4; it grants no right to query.
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE 0x20019u
// Covers the six specific rights 0x01 to 0x20 plus the standard rights in 0xF0000. The two WOW64
// flags lie outside it.
#define KEY_ALL_ACCESS 0xF003Fu

// Options and dispositions of RegCreateKeyEx.
#define REG_OPTION_RESERVED 0x0000u
// Zero, so it cannot be tested with a bit mask; look for REG_OPTION_VOLATILE instead.
#define REG_OPTION_NON_VOLATILE 0x0000u
#define REG_OPTION_VOLATILE 0x0001u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Type filters of RegGetValue.
#define RRF_RT_REG_NONE 0x0001u
// Up to REG_DWORD a filter bit equals 1 shifted by the type number, but REG_MULTI_SZ (7) uses 0x20
// and REG_QWORD (11) uses 0x40. Filters therefore need a mapping, not a shift.
#define RRF_RT_REG_SZ 0x0002u
#define RRF_RT_REG_EXPAND_SZ 0x0004u
#define RRF_RT_REG_BINARY 0x0008u
#define RRF_RT_REG_DWORD 0x0010u
#define RRF_RT_REG_MULTI_SZ 0x0020u
#define RRF_RT_REG_QWORD 0x0040u
// Also admits REG_BINARY: 0x08 plus 0x10. RRF_RT_QWORD does the same with 0x08 plus 0x40.
#define RRF_RT_DWORD 0x0018u
#define RRF_RT_QWORD 0x0048u
#define RRF_RT_ANY 0xFFFFu
// This flag and the next lie above the 16 type bits, so they combine even with RRF_RT_ANY without
// changing the filter.
#define RRF_NOEXPAND 0x10000000u
#define RRF_ZEROONFAILURE 0x20000000u

#ifndef ERROR_UNSUPPORTED_TYPE
#define ERROR_UNSUPPORTED_TYPE 1630L
#endif

// On success the caller owns the key stored in phkResult and gives it back with RegCloseKey.
ZRT_API LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
ZRT_API LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
ZRT_API LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
ZRT_API LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                             REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                             LPDWORD lpdwDisposition);
ZRT_API LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                             REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                             LPDWORD lpdwDisposition);
ZRT_API LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
ZRT_API LONG RegCloseKey(HKEY hKey);
ZRT_API LONG RegFlushKey(HKEY hKey);

// lpcbData counts bytes, not characters: it brings in the buffer's capacity and takes out the
// data's size.
ZRT_API LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                              LPDWORD lpcbData);
ZRT_API LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                              LPDWORD lpcbData);
ZRT_API LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                          LPDWORD pcbData);
// cbData is in bytes and for strings should include the terminator: u"USB1" is 10 bytes.
ZRT_API LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                            DWORD cbData);
ZRT_API LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                            DWORD cbData);
ZRT_API LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData);
ZRT_API LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// lpcchName counts characters, unlike the byte counts used for value data.
ZRT_API LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                           LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
ZRT_API LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                           LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
ZRT_API LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                              LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                              LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                              PFILETIME lpftLastWriteTime);

ZRT_API LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
ZRT_API LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
