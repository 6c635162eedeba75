// Files, folders, the process's current folder and environment.
//
// Paths are Windows paths mapped onto the host by zrt::paths::to_host: drive
// paths land under the root's drive folders and match without regard to case.
// Share modes are enforced between the handles of this process.
#pragma once

#include "win/types.h"

#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif

// Creation dispositions.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

// Specific file rights (GENERIC_READ/GENERIC_WRITE are in win/types.h).
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define FILE_GENERIC_READ 0x00120089u
#define FILE_GENERIC_WRITE 0x00120116u
#define FILE_ALL_ACCESS 0x001F01FFu

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// An I/O position and its completion. On this platform Internal holds the
// Windows error code of the call (ERROR_IO_PENDING while it is pending, 0 when
// it succeeded) and InternalHigh the bytes moved; hEvent, when given, is set at
// completion. File calls complete before they return.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
static_assert(sizeof(OVERLAPPED) == 32);

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36);

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);

// Handles and I/O. ReadFile and WriteFile work on any stream object (files,
// and pipes from the pipes library).
ZRT_API HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                           DWORD flags, HANDLE template_file);
ZRT_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                           DWORD flags, HANDLE template_file);
ZRT_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped);
ZRT_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped);
ZRT_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method);
ZRT_API BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER new_position, DWORD method);
ZRT_API BOOL SetEndOfFile(HANDLE file);
ZRT_API DWORD GetFileSize(HANDLE file, LPDWORD size_high);
ZRT_API BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
ZRT_API BOOL FlushFileBuffers(HANDLE file);
ZRT_API BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access, LPFILETIME last_write);
// The creation time cannot be set on this platform and is ignored.
ZRT_API BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access, const FILETIME* last_write);

// Names in folders.
ZRT_API BOOL DeleteFileW(LPCWSTR name);
ZRT_API BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// MOVEFILE_DELAY_UNTIL_REBOOT records the move (a null target: a deletion) for
// zrt::files::run_pending_moves.
ZRT_API BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
ZRT_API BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists);
ZRT_API BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
ZRT_API BOOL RemoveDirectoryW(LPCWSTR name);
// Files are FILE_ATTRIBUTE_ARCHIVE, folders FILE_ATTRIBUTE_DIRECTORY, and either
// FILE_ATTRIBUTE_READONLY without write permission; only READONLY can be set.
ZRT_API DWORD GetFileAttributesW(LPCWSTR name);
ZRT_API BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
ZRT_API BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
// Wildcards * and ? in the last component, matched without regard to case;
// "*.*" matches every name. "." and ".." are listed as Windows lists them.
ZRT_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
ZRT_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
ZRT_API BOOL FindClose(HANDLE find);

// Folders. Results that do not fit return the size needed with its terminator.
ZRT_API DWORD GetTempPathW(DWORD size, LPWSTR buffer);  // "C:\Windows\Temp\" under the root
ZRT_API UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR buffer);
ZRT_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);        // "C:\Windows"
ZRT_API UINT GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size);  // "C:\Windows"
ZRT_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);         // "C:\Windows\System32"
ZRT_API UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
ZRT_API UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
ZRT_API DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part);
ZRT_API DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
ZRT_API BOOL SetCurrentDirectoryW(LPCWSTR name);

// The environment; names match without regard to case. "windir" and
// "SystemRoot" answer C:\Windows, "TEMP" and "TMP" the temporary folder, unless
// this process set them.
ZRT_API DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
ZRT_API BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
ZRT_API DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR buffer, DWORD size);
