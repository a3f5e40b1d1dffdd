/*
 * Builds a zip archive in memory: a libzip buffer source is opened as a new archive, each entry is
 * added in key order under a UTF-8 name, zip_close writes the archive into the buffer, and the
 * buffer is then read back whole. Any failure yields an empty string.
 */
#include "zip_maker.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace zvxtest {
std::string MakeZip(const std::map<std::string, std::string>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (buffer == nullptr) return std::string();
  // The extra reference keeps the buffer alive past zip_close, so its bytes can still be read
  // afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  if (archive == nullptr) {
    zip_source_free(buffer);
    return std::string();
  }
  bool ok = true;
  for (const auto& entry : entries) {
    // The source copies nothing: the map outlives zip_close.
    zip_source_t* data = zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
    // zip_file_add takes the source only when it succeeds; after a failed add the source is freed
    // here.
    if (data == nullptr || zip_file_add(archive, entry.first.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
      if (data != nullptr) zip_source_free(data);
      ok = false;
      break;
    }
  }
  if (ok && zip_close(archive) != 0) ok = false;
  if (!ok) {
    zip_discard(archive);
    zip_source_free(buffer);
    return std::string();
  }
  std::string bytes;
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      bytes.resize(static_cast<size_t>(size));
      if (zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size)) != size) bytes.clear();
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return bytes;
}
}  // namespace zvxtest
