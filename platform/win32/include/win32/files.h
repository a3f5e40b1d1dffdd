// Files and folders, and the C run-time's wide file functions. Paths are Windows paths; the layer turns
// them into host paths (win32/root.h).
#pragma once

#include <cstdio>

#include "win32/handles.h"
#include "win32/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;  // overlapped I/O is not supported: pass null

// Opens or creates a file. Dispositions as on Windows (OPEN_ALWAYS / CREATE_ALWAYS on an existing file set
// ERROR_ALREADY_EXISTS); a missing file: ERROR_FILE_NOT_FOUND, a missing folder: ERROR_PATH_NOT_FOUND; a
// folder: ERROR_ACCESS_DENIED. Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);
// Reads up to nNumberOfBytesToRead at the file pointer; 0 bytes read at the end is success.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
// Writes at the file pointer and advances it.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);  // the file's size in bytes
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);  // moves the file pointer; a negative result: ERROR_NEGATIVE_SEEK
BOOL SetEndOfFile(HANDLE hFile);             // cuts or extends (with zeros) the file to the file pointer
BOOL FlushFileBuffers(HANDLE hFile);         // hands written data to the disk
// Moves a file; MOVEFILE_REPLACE_EXISTING replaces a file at the target (never a folder).
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
BOOL DeleteFileW(LPCWSTR lpFileName);  // deletes a file (a folder: ERROR_ACCESS_DENIED)

#define ERROR_NEGATIVE_SEEK 131L

// C run-time wide file functions (errno_t results as in the run-time library).
typedef int errno_t;
errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode);  // fopen with a Windows path
int _waccess(const wchar_t* path, int mode);                                    // 0 exists, 2 write, 4 read, 6 both
int _wremove(const wchar_t* path);                                              // removes a file; 0 on success
int _fseeki64(FILE* stream, int64_t offset, int origin);
int64_t _ftelli64(FILE* stream);
