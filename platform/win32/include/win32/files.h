// Files and folders, and the C run-time's wide file functions. Paths are Windows paths; the layer turns
// them into host paths (win32/root.h).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "win32/handles.h"
#include "win32/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_READ_DATA 0x00000001u
#define FILE_LIST_DIRECTORY 0x00000001u
#define FILE_WRITE_DATA 0x00000002u
#define FILE_READ_ATTRIBUTES 0x00000080u
#define FILE_WRITE_ATTRIBUTES 0x00000100u
#define DELETE 0x00010000u
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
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
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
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
// ERROR_ALREADY_EXISTS, CREATE_NEW fails on it with ERROR_FILE_EXISTS); a missing file: ERROR_FILE_NOT_FOUND,
// a missing folder: ERROR_PATH_NOT_FOUND; a folder: ERROR_ACCESS_DENIED. Returns INVALID_HANDLE_VALUE on
// failure. A read-only file (FILE_ATTRIBUTE_READONLY) opens to read, to delete or for its attributes, but
// not to write nor to be cut (CREATE_ALWAYS, TRUNCATE_EXISTING): ERROR_ACCESS_DENIED. The share mode holds
// between open handles of files and folders, across processes too: an access an open handle denies (reading:
// GENERIC_READ or FILE_READ_DATA / FILE_LIST_DIRECTORY; writing: GENERIC_WRITE or FILE_WRITE_DATA; deleting:
// DELETE), or a share mode denying an open handle's access, gives ERROR_SHARING_VIOLATION and nothing is cut;
// an open asking none of these is not checked (FILE_READ_ATTRIBUTES and FILE_WRITE_ATTRIBUTES never meet
// sharing). The handle keeps whether it may change attributes (FILE_WRITE_ATTRIBUTES or GENERIC_WRITE, a link
// opened as itself too) for SetFileInformationByHandle. Other flags and attributes are taken but not
// enforced; the handle is not inherited. A folder opens only with
// FILE_FLAG_BACKUP_SEMANTICS and OPEN_EXISTING or OPEN_ALWAYS (the handle neither reads nor writes; it serves
// GetFinalPathNameByHandleW, GetFileInformationByHandle and SetFileInformationByHandle). Links on the way are
// followed, as Windows follows them; the last one too, unless FILE_FLAG_OPEN_REPARSE_POINT opens it as itself
// (OPEN_EXISTING or OPEN_ALWAYS; a link to a folder needs FILE_FLAG_BACKUP_SEMANTICS as a folder does): such
// a handle neither reads nor writes and records no sharing (the host cannot lock a link).
// Named streams: a last name "<name>:<stream>" (or "<name>:<stream>:$DATA") opens the stream of that file or
// folder, as NTFS does ("C:\dl\f.dat:Zone.Identifier"); the dispositions apply to the stream, and one that
// creates makes a missing file too (empty). The stand-in keeps a stream as an extended attribute of the host
// entry: no listing shows it, it goes when the file is deleted and moves with the file (by a copy too); what
// it holds is bounded by the host file system (ERROR_DISK_FULL past a few KiB on ext4), and share modes are
// not played between a stream's handles. An empty stream name or a type other than $DATA: ERROR_INVALID_NAME.
// Only CreateFileW takes the form; every other call refuses a ':' in a name.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
#define FILE_NAME_NORMALIZED 0x0u
#define FILE_NAME_OPENED 0x8u
#define VOLUME_NAME_DOS 0x0u
#define VOLUME_NAME_GUID 0x1u
#define VOLUME_NAME_NT 0x2u
#define VOLUME_NAME_NONE 0x4u
// The path of what the handle has open, every link resolved: "\\?\C:\..." (VOLUME_NAME_DOS); the volume's
// device and the path on it, "\Device\HarddiskVolume<n>\..." (VOLUME_NAME_NT; a volume's root:
// "\Device\HarddiskVolume<n>\"), drive X: being volume X - 'A' + 1 (C: 3, Z: 26); or the path on the volume
// alone, "\..." (VOLUME_NAME_NONE). VOLUME_NAME_GUID: ERROR_NOT_SUPPORTED. What lies in a folder of the
// machine record's "volumes_without_letter" (win32/system.h) is on a volume of its own that has no drive
// letter, the folder being its root: VOLUME_NAME_DOS fails with ERROR_PATH_NOT_FOUND, VOLUME_NAME_NT names
// volume 27 + the folder's index in the list and VOLUME_NAME_NONE the path below the folder. The stand-in
// knows no short names, so both FILE_NAME_ forms agree. Returns the length without the terminator; when
// cchFilePath is too small, the size needed with it (and nothing is written); 0 on failure.
DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);
typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;
// What the handle has open, as it is now: its attributes (FILE_ATTRIBUTE_READONLY as GetFileAttributesW
// gives it; a link opened as itself: FILE_ATTRIBUTE_REPARSE_POINT, with FILE_ATTRIBUTE_DIRECTORY when it
// points to a folder), times, size and number of names; the volume serial number and the file index together
// tell one object from another. A file deleted while the handle is open is still described (no names left).
BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
typedef enum _FILE_INFO_BY_HANDLE_CLASS {
  FileBasicInfo = 0,
  FileStandardInfo = 1,
  FileNameInfo = 2,
  FileRenameInfo = 3,
  FileDispositionInfo = 4,
  FileIdBothDirectoryInfo = 10,
  FileIdBothDirectoryRestartInfo = 11,
  FileDispositionInfoEx = 21,
} FILE_INFO_BY_HANDLE_CLASS;
typedef struct _FILE_BASIC_INFO {
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  DWORD FileAttributes;
} FILE_BASIC_INFO, *PFILE_BASIC_INFO;
typedef char CCHAR;
typedef struct _FILE_ID_BOTH_DIR_INFO {
  DWORD NextEntryOffset;  // from this entry to the next; 0 for the last one in the buffer
  DWORD FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  DWORD FileAttributes;
  DWORD FileNameLength;  // in bytes, without a terminator
  DWORD EaSize;
  CCHAR ShortNameLength;
  WCHAR ShortName[12];
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
} FILE_ID_BOTH_DIR_INFO, *PFILE_ID_BOTH_DIR_INFO;
// FileBasicInfo: the times and attributes of what the handle has open, as GetFileInformationByHandle gives
// them (ChangeTime is the last write). FileIdBothDirectoryInfo / FileIdBothDirectoryRestartInfo:
// the entries of the folder the handle has open (it needs FILE_LIST_DIRECTORY access: ERROR_ACCESS_DENIED;
// no folder: ERROR_INVALID_PARAMETER), as many as fit in the buffer, each FILE_ID_BOTH_DIR_INFO aligned to 8
// bytes: FileIdBothDirectoryRestartInfo starts from the first, FileIdBothDirectoryInfo goes on where the
// last call stopped (the first call starts too). "." and ".." come first (not at a drive's root), then the
// names in the order of the folder taken at the start, each with its attributes as FindFirstFileW gives
// them (a link: FILE_ATTRIBUTE_REPARSE_POINT); an entry gone meanwhile is left out. Past the last entry:
// ERROR_NO_MORE_FILES; a buffer too small for the next entry: ERROR_MORE_DATA. The machine record's
// "directory_listing" (win32/system.h) plays a file system driver that gives fewer entries per answer, or
// refuses the listing or breaks it off partway with an error. The stand-in has no short
// names, no file ids (0) and no allocation sizes (the size). Other classes, or a buffer too small for
// FILE_BASIC_INFO: ERROR_INVALID_PARAMETER.
BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize);
typedef struct _FILE_DISPOSITION_INFO {
  BOOLEAN DeleteFile;
} FILE_DISPOSITION_INFO;
#define FILE_DISPOSITION_FLAG_DO_NOT_DELETE 0x00000000u
#define FILE_DISPOSITION_FLAG_DELETE 0x00000001u
#define FILE_DISPOSITION_FLAG_POSIX_SEMANTICS 0x00000002u
#define FILE_DISPOSITION_FLAG_FORCE_IMAGE_SECTION_CHECK 0x00000004u
#define FILE_DISPOSITION_FLAG_ON_CLOSE 0x00000008u
#define FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE 0x00000010u
typedef struct _FILE_DISPOSITION_INFO_EX {
  DWORD Flags;
} FILE_DISPOSITION_INFO_EX;
// FileDispositionInfo: DeleteFile TRUE deletes exactly the file, folder or link the handle has open, under
// the name it has now (never what that name leads to, nor what took the name meanwhile:
// ERROR_ACCESS_DENIED), once Windows' rules allow: the handle needs DELETE access (ERROR_ACCESS_DENIED), a
// read-only file or folder is refused (ERROR_ACCESS_DENIED, nothing changes), a folder must be empty
// (ERROR_DIR_NOT_EMPTY), a drive's root is refused (ERROR_ACCESS_DENIED). Unlike Windows, the entry goes at
// once rather than when the last handle closes: the stand-in has no delete-pending state. FALSE does
// nothing. Something already deleted: TRUE.
// FileDispositionInfoEx (FILE_DISPOSITION_INFO_EX), as the Windows the machine record's "disposition_ex"
// plays (win32/system.h): the same rules with FILE_DISPOSITION_FLAG_DELETE (without it: nothing, TRUE);
// FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE deletes a read-only file or folder too (its other names
// stay read-only). FILE_DISPOSITION_FLAG_POSIX_SEMANTICS changes nothing here, since the entry goes at once
// either way; FILE_DISPOSITION_FLAG_FORCE_IMAGE_SECTION_CHECK is taken. FILE_DISPOSITION_FLAG_ON_CLOSE and
// unknown flags: ERROR_INVALID_PARAMETER. A Windows before 10 1709 ("none") refuses the class, one before
// 10 1809 ("posix") the ignore flag, both with ERROR_INVALID_PARAMETER. A file system driver that does not
// know the class refuses it whatever the flags and the handle: ERROR_INVALID_FUNCTION ("invalid_function") or
// ERROR_CALL_NOT_IMPLEMENTED ("not_implemented"). FileDispositionInfo works under every one of them.
// FileBasicInfo (FILE_BASIC_INFO): needs FILE_WRITE_ATTRIBUTES or GENERIC_WRITE on the handle
// (ERROR_ACCESS_DENIED). FileAttributes 0 keeps the attributes, any other value sets or clears
// FILE_ATTRIBUTE_READONLY (the other bits are taken and ignored; a link opened as itself never is read-only
// and keeps nothing: TRUE); LastAccessTime and LastWriteTime set those times unless 0 or -1, CreationTime and
// ChangeTime are taken and ignored; a drive's root: ERROR_ACCESS_DENIED. It acts on the object, so it works
// after the handle's name was deleted (what the object's other names show). Other classes:
// ERROR_INVALID_PARAMETER.
BOOL SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                LPVOID lpFileInformation, DWORD dwBufferSize);
// Reads up to nNumberOfBytesToRead at the file pointer; 0 bytes read at the end is success.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
// Writes at the file pointer and advances it.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);  // the file's size in bytes
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);  // moves the file pointer; a negative result: ERROR_NEGATIVE_SEEK
BOOL SetEndOfFile(HANDLE hFile);            // cuts or extends (with zeros) the file to the file pointer
BOOL FlushFileBuffers(HANDLE hFile);        // hands written data to the disk
// Moves a file or a folder; an existing target: ERROR_ALREADY_EXISTS, unless MOVEFILE_REPLACE_EXISTING lets a
// file replace a file (never a folder). MOVEFILE_COPY_ALLOWED: across file systems a file is copied, then
// deleted. MOVEFILE_WRITE_THROUGH: returns once the move is on the disk.
// A file or folder that an open handle keeps without FILE_SHARE_DELETE does not move
// (ERROR_SHARING_VIOLATION) nor is it replaced (ERROR_ACCESS_DENIED); a read-only target is not replaced
// either (ERROR_ACCESS_DENIED), while a read-only file or folder moves and stays read-only.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
// Deletes a file (a folder: ERROR_ACCESS_DENIED; open without FILE_SHARE_DELETE: ERROR_SHARING_VIOLATION;
// read-only: ERROR_ACCESS_DENIED).
BOOL DeleteFileW(LPCWSTR lpFileName);

// Folders and their entries.
typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;  // the reparse tag of a link
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// Creates one folder: an existing entry gives ERROR_ALREADY_EXISTS, a missing parent ERROR_PATH_NOT_FOUND.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Removes an empty folder (ERROR_DIR_NOT_EMPTY otherwise; open without FILE_SHARE_DELETE:
// ERROR_SHARING_VIOLATION; read-only: ERROR_ACCESS_DENIED); a link to a folder is removed, not its target.
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
// The attributes of the entry itself (a link is not followed: FILE_ATTRIBUTE_REPARSE_POINT), or
// INVALID_FILE_ATTRIBUTES. A file or folder whose host entry lacks the owner's write permission is
// FILE_ATTRIBUTE_READONLY (a link never is), in every call that reports attributes.
DWORD GetFileAttributesW(LPCWSTR lpFileName);
// Sets or clears FILE_ATTRIBUTE_READONLY of the file or folder the path names, links followed (the host
// entry's owner write permission; its other permissions stay); other attribute bits are taken and ignored.
// A missing entry: ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND for a missing folder on the way; a drive's
// root: ERROR_ACCESS_DENIED.
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
// As GetFileAttributesW, with times and size (GetFileExInfoStandard into a WIN32_FILE_ATTRIBUTE_DATA).
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);
BOOL PathFileExistsW(LPCWSTR pszPath);  // whether a file or folder is there
// Starts a search of one folder: '*' and '?' in the last component only, case-insensitive, with the DOS rules
// ("*.*" matches every name, "*." names without a dot); "." and ".." are reported except at a drive's root.
// No match: ERROR_FILE_NOT_FOUND; a missing folder: ERROR_PATH_NOT_FOUND.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
// The next match of a search; after the last one ERROR_NO_MORE_FILES.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);  // ends a search

// Free space of the volume that holds the folder (taken from the nearest existing folder on the way up to
// the drive's root; a missing drive: ERROR_PATH_NOT_FOUND). Null outputs are skipped.
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);

// The shell's file operation; only FO_DELETE is there.
#define FO_DELETE 0x0003
#define FOF_SILENT 0x0004
#define FOF_NOCONFIRMATION 0x0010
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400
typedef WORD FILEOP_FLAGS;

typedef struct _SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  LPCWSTR pFrom;  // paths, each ending in a NUL, the list ending in a second NUL
  LPCWSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;

// FO_DELETE: deletes every path of pFrom, folders with all they hold, read-only ones too, without asking and
// for good (there is no recycle bin); a link is deleted, never what it points to. 0 on success, else the
// error of the first path that failed (a file or folder open without FILE_SHARE_DELETE:
// ERROR_SHARING_VIOLATION, and the delete stops there). A drive's root is refused (ERROR_ACCESS_DENIED).
int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);

#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_GEN_FAILURE 31L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_CANT_RESOLVE_FILENAME 1921L

// C run-time wide file functions (errno_t results as in the run-time library).
typedef int errno_t;
// fopen with a Windows path; "b", "t" and "+" as on Windows (text is binary here); a folder: EACCES, and so
// is a read-only file for any mode that writes. The stream shares reading when it only reads and nothing when
// it writes (an open that conflicts with an open handle: EACCES, last error ERROR_SHARING_VIOLATION; "w" then
// cuts nothing).
errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode);
// 0 exists, 2 write (a read-only file: EACCES; a folder always may be written), 4 read, 6 both.
int _waccess(const wchar_t* path, int mode);
int _wremove(const wchar_t* path);                        // removes a file; 0 on success
int _fseeki64(FILE* stream, int64_t offset, int origin);  // fseek with 64-bit offsets
int64_t _ftelli64(FILE* stream);                          // ftell with 64-bit offsets
int _fileno(FILE* stream);                                // the stream's file descriptor; -1 for none
int _dup(int fd);     // a second descriptor of the same open file (no new open); -1 on failure
int _close(int fd);   // closes a descriptor; 0 on success
int _commit(int fd);  // writes the file's data to the disk; 0 on success

namespace win32 {
// For tests: a function called at every lookup of a path by the file and folder calls of this header
// (CreateFileW, DeleteFileW, MoveFileExW, CreateDirectoryW, RemoveDirectoryW, GetFileAttributesW and
// GetFileAttributesExW, PathFileExistsW, SetFileAttributesW, FindFirstFileW with the folder it searches,
// SHFileOperationW, GetDiskFreeSpaceExW, _wfopen_s, _waccess, _wremove), once per path argument, with the
// host path the Windows path was turned into (which reads the folders on the way for the spelling of names),
// before the call asks the host anything about that path: what the hook changes on the host is what the call
// then meets. It runs on the calling thread outside any lock of the layer; the calls it makes itself do not
// call it again. It may be set or removed (an empty function) while other threads' calls run; a call already
// under way may still call the one it found.
void SetPathLookupHook(std::function<void(const std::string& hostPath)> hook);
// For tests: a function called at every answer GetFileInformationByHandle and GetFileInformationByHandleEx
// with FileBasicInfo give about what a handle has open, with the host path the handle has open now and the
// attributes the call is about to answer, which it may change (what a read shows while the entry changes
// meanwhile, as a folder made a mount point and back between two reads). It runs as the hook of
// SetPathLookupHook runs, and is set and removed the same way.
void SetHandleInformationHook(std::function<void(const std::string& hostPath, DWORD& attributes)> hook);
}  // namespace win32
