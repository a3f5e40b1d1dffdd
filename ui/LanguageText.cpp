/*
 * Reads window texts from the toolkit's resource manager and fills "%s" placeholders by plain
 * search rather than as a printf format. Loads a language file into the text table, and keeps the
 * application's language-code source behind a mutex. The source is a function-local static, built
 * on its first use.
 */
#include "ui/LanguageText.h"

#include <memory>
#include <mutex>

#include "duilib/resource.h"

namespace {
struct LanguageSource {
  std::mutex lock;
  std::function<std::string()> source;
};

LanguageSource& Source() {
  static LanguageSource source;
  return source;
}
}  // namespace

std::wstring GetLangText(const std::wstring& key) {
  return DuiLib::CResourceManager::GetInstance()->GetText(key.c_str());
}

std::wstring FillLangText(const std::wstring& text, const std::vector<std::wstring>& values) {
  std::wstring out;
  out.reserve(text.size());
  size_t next = 0;
  size_t start = 0;
  // Example: "%s of %s" with {"3"} gives "3 of %s"; start moves past each filled placeholder, so
  // inserted values are never searched.
  for (size_t at; next < values.size() && (at = text.find(L"%s", start)) != std::wstring::npos;) {
    out.append(text, start, at - start);
    out += values[next++];
    start = at + 2;
  }
  out.append(text, start, std::wstring::npos);
  return out;
}

std::wstring FormatLangText(const std::wstring& key, const std::vector<std::wstring>& values) {
  return FillLangText(GetLangText(key), values);
}

bool LoadLanguageTexts(const std::wstring& code) {
  DuiLib::CResourceManager* resources = DuiLib::CResourceManager::GetInstance();
  LPCTSTR path = resources->GetXmlPath(code.c_str());
  if (path == nullptr) return false;
  DWORD size = 0;
  std::unique_ptr<BYTE[]> data;
  // Fails on a missing resource or a null buffer; the text table is then left unchanged.
  if (!resources->GetResource(path, nullptr, size, data) || !data) return false;
  // The buffer ends with a zero byte: the file's text up to its first zero.
  resources->LoadLanguage(reinterpret_cast<const char*>(data.get()));
  return true;
}

void SetUiLanguageSource(std::function<std::string()> source) {
  LanguageSource& s = Source();
  std::lock_guard<std::mutex> guard(s.lock);
  s.source = std::move(source);
}

std::string GetUiLanguage() {
  // The function is copied under the lock and called outside it, so a source that calls
  // SetUiLanguageSource itself cannot deadlock on the mutex.
  std::function<std::string()> source;
  {
    LanguageSource& s = Source();
    std::lock_guard<std::mutex> guard(s.lock);
    source = s.source;
  }
  return source ? source() : std::string();
}
