// Reads the entries of the skin archive that the build made.
#pragma once

#include <zip.h>

#include <map>
#include <string>

namespace skintest {
// Every entry of the archive by name; empty when the archive cannot be opened.
inline std::map<std::string, std::string> ReadArchive(const char* path) {
  std::map<std::string, std::string> entries;
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_RDONLY, &error);
  if (archive == nullptr) return entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, i, 0, &stat) != 0) continue;
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    if (file == nullptr) continue;
    std::string data(stat.size, '\0');
    const zip_int64_t read = zip_fread(file, data.data(), stat.size);
    zip_fclose(file);
    if (read == static_cast<zip_int64_t>(stat.size)) entries[stat.name] = data;
  }
  zip_close(archive);
  return entries;
}

// The archive, read once per test process.
inline const std::map<std::string, std::string>& Skin() {
  static const std::map<std::string, std::string> entries = ReadArchive(ZVX_SKIN_ZIP);
  return entries;
}

// The language codes of the skin, in the order of its resource list.
inline const char* const kLanguages[] = {"en", "ar", "de", "es", "fr", "id", "it", "pl", "pt_BR", "ru",
                                         "th", "tr", "vi", "ko", "ja", "tl", "ms", "hi", "zh_CN", "zh_TW"};

inline const char* const kLayouts[] = {"xml/install.xml", "xml/install_win7.xml", "xml/uninstall.xml",
                                       "xml/uninstall_win7.xml", "xml/msgbox.xml"};
}  // namespace skintest
