/*
 * Builds a ZIP archive inside a libzip memory source, then writes its bytes with the platform's
 * file functions. WriteZipArchive first reads every entry's content and last write time, adds each
 * content as a buffer source, and closes the archive into the memory source. ReadSource then
 * copies the finished bytes out. Any failed read, add, close or read-back returns false before the
 * target file is written.
 */
#include "VXAdmin/pages/zip_archive.h"

#include <zip.h>

#include <memory>

#include "platform/file.h"

namespace vxadmin::pages {
namespace {

// Deleter that lets unique_ptr drop its reference to the memory source.
struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// The archive's bytes, read back from the memory source it was closed into.
bool ReadSource(zip_source_t* source, std::string* out) {
  zip_stat_t st;
  zip_stat_init(&st);
  // Without a known size the output string cannot be sized, so the read-back fails.
  if (zip_source_stat(source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  if (zip_source_open(source) != 0) return false;
  std::string bytes(st.size, '\0');
  // An empty archive skips the read; a failed or short read returns false.
  zip_int64_t got = st.size == 0 ? 0 : zip_source_read(source, bytes.data(), st.size);
  zip_source_close(source);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return false;
  *out = std::move(bytes);
  return true;
}

}  // namespace

bool WriteZipArchive(const std::string& archive_path, const std::vector<ZipEntry>& entries) {
  // Contents must live until the archive is closed.
  std::vector<std::string> contents(entries.size());
  // Zero means no time was found; such an entry keeps whatever time libzip gives it.
  std::vector<platform::FileTime> times(entries.size(), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!platform::ReadFileToString(entries[i].path, &contents[i])) return false;
    platform::FindFile find;
    platform::FindData data;
    if (find.First(entries[i].path, &data)) times[i] = data.times.last_write;
  }

  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceFree> memory(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!memory) return false;
  // The extra reference keeps the memory source alive after zip_close, because the archive's bytes
  // are read from it afterwards. The unique_ptr releases it at the end.
  zip_source_keep(memory.get());  // stays ours after the archive is closed
  zip_t* archive = zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (!archive) {
    // Drops the reference added by zip_source_keep; the unique_ptr drops the other one.
    zip_source_free(memory.get());  // the reference zip_open did not take
    return false;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // The buffer is not copied, which is why contents is sized up front and outlives zip_close.
    zip_source_t* file = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
    zip_int64_t index = file ? zip_file_add(archive, entries[i].name.c_str(), file, ZIP_FL_ENC_GUESS) : -1;
    if (index < 0) {
      // A source that zip_file_add refused is still ours to free.
      if (file) zip_source_free(file);
      zip_discard(archive);
      return false;
    }
    if (times[i] != 0)
      zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index),
                         static_cast<time_t>(platform::UnixFromFileTime(times[i])), 0);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  std::string bytes;
  if (!ReadSource(memory.get(), &bytes)) return false;
  return platform::WriteStringToFile(archive_path, bytes);
}

}  // namespace vxadmin::pages
