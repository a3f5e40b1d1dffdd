// Folder searches with the Windows wildcard rules.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "file_paths.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/root.h"

namespace {
// FindFirstFileW and FindNextFileW write this into dwReserved0 for an entry whose no-follow stat
// reports a symbolic link; every other entry gets 0.
constexpr DWORD kReparseTagSymlink = 0xA000000Cu;

// A search pattern as the file system matches it: '?' stands for one character, or for none before a dot or
// at the end; '*' before a dot stops at the name's last dot; a dot before a wildcard or at the end also
// matches the end of the name.
class Pattern {
 public:
  // Each character becomes one token, chosen from the character and the one after it; for example
  // "*." gives kStarToLastDot then kDotOrEnd, and "a.*" gives a literal, kDotOrEnd, then kStar.
  // Case is folded here once, and Matches folds the name, so both sides compare as folded text.
  explicit Pattern(std::wstring_view text) {
    const std::wstring folded = win32::FoldCase(text);
    for (size_t i = 0; i < folded.size(); ++i) {
      const wchar_t c = folded[i];
      const wchar_t next = i + 1 < folded.size() ? folded[i + 1] : L'\0';
      if (c == L'?')
        tokens_.push_back({Kind::kQuestion, c});
      else if (c == L'*')
        tokens_.push_back({next == L'.' ? Kind::kStarToLastDot : Kind::kStar, c});
      else if (c == L'.' && (next == L'\0' || next == L'?' || next == L'*'))
        tokens_.push_back({Kind::kDotOrEnd, c});
      else
        tokens_.push_back({Kind::kLiteral, c});
    }
  }

  // Each call overwrites the mutable name, last-dot and memo state. Calls on the same Pattern
  // therefore must not overlap, for example from two threads.
  bool Matches(std::wstring_view name) const {
    name_ = win32::FoldCase(name);
    lastDot_ = name_.rfind(L'.');
    // There is one cell per pair of token index and name position, end positions included, and -1
    // means not yet computed. For example, "*.txt" (5 tokens) against "a.txt" uses 6*6 = 36 cells.
    memo_.assign((tokens_.size() + 1) * (name_.size() + 1), -1);
    return Match(0, 0);
  }

 private:
  enum class Kind { kLiteral, kQuestion, kStar, kStarToLastDot, kDotOrEnd };
  struct Token {
    Kind kind;
    wchar_t c;
  };

  bool Match(size_t t, size_t n) const {
    // The reference stays valid through the recursion because memo_ is not resized until the next
    // Matches call.
    signed char& seen = memo_[t * (name_.size() + 1) + n];
    if (seen >= 0) return seen != 0;
    seen = MatchUncached(t, n) ? 1 : 0;
    return seen != 0;
  }

  bool MatchUncached(size_t t, size_t n) const {
    // The match succeeds only when the tokens and the name run out together.
    if (t == tokens_.size()) return n == name_.size();
    const Token& token = tokens_[t];
    const bool atEnd = n == name_.size();
    switch (token.kind) {
      case Kind::kLiteral:
        return !atEnd && name_[n] == token.c && Match(t + 1, n + 1);
      case Kind::kQuestion:
        // At a dot or at the end, '?' consumes nothing; anywhere else it consumes exactly one
        // character. For example, "a?.txt" matches "a.txt".
        if (atEnd || name_[n] == L'.') return Match(t + 1, n);
        return Match(t + 1, n + 1);
      case Kind::kDotOrEnd:
        // At the end of the name the dot is met without a character, so "readme.*" matches
        // "readme".
        if (atEnd) return Match(t + 1, n);
        return name_[n] == L'.' && Match(t + 1, n + 1);
      case Kind::kStar:
        // Tries every length from zero to the rest of the name, shortest first.
        for (size_t end = n; end <= name_.size(); ++end)
          if (Match(t + 1, end)) return true;
        return false;
      case Kind::kStarToLastDot: {
        // The star is capped at the last dot only when that dot is at or after the current
        // position; otherwise it may run to the end. For example, "*.txt" on "a.b.txt" has
        // lastDot_ 3, so the star covers at most "a.b" and the literal dot then meets position 3.
        const size_t limit = lastDot_ != std::wstring::npos && lastDot_ >= n ? lastDot_ : name_.size();
        for (size_t end = n; end <= limit; ++end)
          if (Match(t + 1, end)) return true;
        return false;
      }
    }
    // Reached only for a kind value outside the enum.
    return false;
  }

  std::vector<Token> tokens_;
  mutable std::wstring name_;
  mutable size_t lastDot_ = std::wstring::npos;
  mutable std::vector<signed char> memo_;
};

// One result: the name as shown to the caller, details taken from a stat that does not follow
// links, and whether the entry itself is a link.
struct FoundEntry {
  std::wstring name;
  win32::files::EntryInfo info;
  bool link = false;
};

// A search in progress: the matches, taken when the search started.
class FindSearch : public win32::KernelObject {
 public:
  // The results are fixed when the search starts, so later changes to the folder are not seen.
  explicit FindSearch(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  // Hands out each entry once, in order, and then returns nullptr on every later call. The pointer
  // stays valid while the search lives because entries_ never changes.
  const FoundEntry* Next() { return next_ < entries_.size() ? &entries_[next_++] : nullptr; }

 private:
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Blocks control characters and <>:"| in the pattern. '?' and '*' pass as wildcards, and a
// separator can't appear because the pattern is what follows the last one.
bool IsReservedInName(wchar_t c) {
  return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|';
}

void Fill(const FoundEntry& entry, LPWIN32_FIND_DATAW data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = entry.info.attributes;
  data->ftCreationTime = entry.info.creation;
  data->ftLastAccessTime = entry.info.lastAccess;
  data->ftLastWriteTime = entry.info.lastWrite;
  // Splits the 64-bit size; for example, 0x140000000 bytes gives high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(entry.info.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(entry.info.size & 0xFFFFFFFFu);
  data->dwReserved0 = entry.link ? kReparseTagSymlink : 0;
  // Keeps at most MAX_PATH-1 characters, so the last slot keeps the zero from the clearing.
  const size_t n = std::min<size_t>(entry.name.size(), MAX_PATH - 1);
  std::copy_n(entry.name.begin(), n, data->cFileName);
}

bool AddEntry(int dirfd, const char* name, std::wstring shownName, std::vector<FoundEntry>& out) {
  struct stat st;
  // An entry that can't be stat'ed, for example one removed since readdir, is left out; Search
  // ignores the false result.
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  FoundEntry entry;
  entry.name = std::move(shownName);
  entry.link = S_ISLNK(st.st_mode);
  entry.info = win32::files::InfoFromStat(st, win32::files::IsFolderEntry(dirfd, name, st));
  out.push_back(std::move(entry));
  return true;
}

// The matches of pattern in a host folder, "." and ".." first, then by name ignoring case.
DWORD Search(const std::string& folder, const Pattern& pattern, std::vector<FoundEntry>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    const int err = errno;
    struct stat st;
    // ENOTDIR on a path that stat finds means it names something other than a folder. ENOENT, or
    // ENOTDIR without such a path, becomes ERROR_PATH_NOT_FOUND.
    if (err == ENOTDIR && ::stat(folder.c_str(), &st) == 0) return ERROR_DIRECTORY;
    return err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32::files::ErrorFromErrno(err);
  }
  const int dirfd = ::dirfd(dir);
  // A drive root lists no "." or "..". Elsewhere each is added only if the pattern matches it: "*"
  // adds both, and "*.txt" adds neither.
  if (!win32::files::IsDriveRoot(folder)) {
    if (pattern.Matches(L".")) AddEntry(dirfd, ".", L".", out);
    if (pattern.Matches(L"..")) AddEntry(dirfd, "..", L"..", out);
  }
  // Sorting starts after the dot entries, so they stay in front.
  const size_t dots = out.size();
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // readdir's own dot entries are skipped because they were handled above, or are left out at a
    // drive root.
    if (name == "." || name == "..") continue;
    std::wstring wide = win32::Utf8ToWide(name);
    if (pattern.Matches(wide)) AddEntry(dirfd, name.c_str(), std::move(wide), out);
  }
  ::closedir(dir);
  // Sorts by folded name, and breaks ties between names that differ only in case by raw character
  // order, so the order doesn't depend on std::sort's instability.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(dots), out.end(),
            [](const FoundEntry& a, const FoundEntry& b) {
              const std::wstring fa = win32::FoldCase(a.name);
              const std::wstring fb = win32::FoldCase(b.name);
              return fa != fb ? fa < fb : a.name < b.name;
            });
  // No match at all, dot entries included, is ERROR_FILE_NOT_FOUND.
  return out.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}
}  // namespace

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring_view path(lpFileName);
  if (win32::ExceedsMaxPath(path)) {  // the whole search path counts, pattern and all
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  // The folder keeps its last separator, so that "C:\*" searches the root; a bare "C:" prefix is the drive.
  size_t split = path.size();
  while (split > 0 && !IsSeparator(path[split - 1])) --split;
  // For example, "dir\*.c" splits at 4, giving folder "dir\" and pattern "*.c"; "C:*.txt" has no
  // separator and splits at 2, giving folder "C:".
  if (split == 0 && path.size() >= 2 && path[1] == L':') split = 2;
  const std::wstring_view name = path.substr(split);
  // A path that ends in a separator has no pattern. An empty path reports path-not-found; any
  // other such path reports file-not-found.
  if (name.empty()) {
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (std::any_of(name.begin(), name.end(), IsReservedInName)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  win32::files::Target folder;
  // With no folder part, the current folder "." is searched.
  const std::wstring folderPath = split == 0 ? std::wstring(L".") : std::wstring(path.substr(0, split));
  if (const DWORD err = win32::files::Resolve(folderPath.c_str(), folder); err != ERROR_SUCCESS) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<FoundEntry> entries;
  if (const DWORD err = Search(folder.host, Pattern(name), entries); err != ERROR_SUCCESS) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  // entries is non-empty here because Search succeeds only with a result. The first result goes
  // straight to the caller, and the Next call below skips it so FindNextFileW starts at the
  // second.
  Fill(entries.front(), lpFindFileData);
  auto search = std::make_shared<FindSearch>(std::move(entries));
  search->Next();
  return win32::NewHandle(std::move(search));
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  // A handle that doesn't refer to a search is rejected, as is a closed one.
  const auto search = win32::LookupHandleAs<FindSearch>(hFindFile);
  if (!search) return win32::files::Fail(ERROR_INVALID_HANDLE);
  if (lpFindFileData == nullptr) return win32::files::Fail(ERROR_INVALID_PARAMETER);
  const FoundEntry* entry = search->Next();
  if (entry == nullptr) return win32::files::Fail(ERROR_NO_MORE_FILES);
  Fill(*entry, lpFindFileData);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // Only search handles are closed here; any other kind of handle is refused.
  if (!win32::LookupHandleAs<FindSearch>(hFindFile)) return win32::files::Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(hFindFile);
}
