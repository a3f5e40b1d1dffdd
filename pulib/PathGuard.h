// The checks that keep names and folders taken from data (data files, registry values, URLs, typed text)
// inside what the launcher owns. Paths are Windows paths; "/" counts as "\".
#pragma once

#include <functional>
#include <string>

struct TreeEntry;  // pulib/FileUtils.h

// Whether the text is one name Windows takes for a file or folder: not empty, not "." or "..", no control
// character and none of <>:"/\|?*, not ending in a dot or a space, and no reserved device name (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9, also with an extension as "nul.txt"), letter case ignored.
bool IsPlainFileName(const std::wstring& name);
bool IsPlainFileName(const std::string& utf8Name);

// Why the path is no normalised absolute path; "" when it is one: a drive root ("C:\") or a share root
// ("\\server\share\", both names plain file names) followed by parts that are each a plain file name. One
// trailing separator is taken; empty parts, "." and "..", and a bare root are refused.
std::string CheckAbsolutePath(const std::wstring& path);

// Why the folder may not be removed with all it holds; "" when it may. Refused: any path that is not on a
// drive (a share, an administrative one such as "\\localhost\C$" too, and every namespace form: "\\?\",
// "\\.\", "\??\", "\\?\UNC\", "\\?\GLOBALROOT"), a path CheckAbsolutePath refuses, a part that may be a
// short-name alias ("PROGRA~1"), the Windows folder and anything in it, and any of these folders or one above
// it: both Program Files folders, ProgramData, the Users folder, the Public profile (with its desktop and
// documents), any user's profile folder (a folder right below the Users folder), the current user's Desktop,
// Documents, Downloads, Pictures, Music, Videos and AppData (Roaming, Local, LocalLow). The folders are
// looked up through the shell's known folders, the registry's Program Files value and the environment, and
// compared case-insensitively, first as spelled, then by identity: a folder that exists is opened and its
// final path (every junction, link, substituted or mapped drive and short name resolved) is compared with the
// final paths of those folders, so that none is reached through another name; a final path on a network
// share, or an existing folder that cannot be opened, is refused too. A folder below them stays removable.
std::string CheckRemovableFolder(const std::wstring& folder);
// CheckRemovableFolder as a yes or no; a refusal is logged with its reason.
bool IsRemovableFolder(const std::wstring& folder);
// The one way a folder named by data is removed with all it holds: the folder is opened and held as the tree
// delete holds it (OpenHeldEntry, pulib/FileUtils.h), judged as CheckRemovableFolder judges it but by the
// final path of that very handle, and deleted through it (DeleteHeldFolderTree: links are removed, never
// followed; any depth), so that what is deleted is what was judged. Whether it is a link or a folder is read
// once, and the judgement and the delete both go by that read: a folder that is a link itself is judged by
// what it reaches, and only the link goes; one that the handle shows otherwise by the time of the delete is
// neither walked nor deleted. A refusal is logged as IsRemovableFolder logs it, and so is a
// folder that cannot be held. False when refused or when the folder itself stayed.
bool RemoveOwnedFolder(const std::wstring& folder);
// The same guard and hold for a delete of part of a folder: the folder (through a link at its top, as its
// listing goes) is held and judged, then DeleteHeldFolderContents deletes what it holds except what spare
// keeps. False when refused, when nothing is there, or when something to go stayed.
bool RemoveOwnedFolderContents(const std::wstring& folder, const std::function<bool(const TreeEntry&)>& spare,
                               const std::function<void(const TreeEntry&)>& stayed);
