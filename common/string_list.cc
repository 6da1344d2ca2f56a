/*
 * Reads and writes a count followed by that many archive strings. Decode and Encode run the same
 * Read and Write over a memory source and a string sink.
 */
#include "common/string_list.h"

namespace common {

bool StringList::Read(ArchiveReader* reader, std::vector<std::string>* list) {
  uint32_t count = 0;
  if (!reader->ReadCount(&count)) return false;
  // Strings collect in a local vector, so a read that fails partway leaves the caller's list
  // untouched.
  std::vector<std::string> read;
  for (uint32_t i = 0; i < count; ++i) {
    std::string text;
    if (!reader->ReadString(&text)) return false;
    read.push_back(std::move(text));
  }
  *list = std::move(read);
  return true;
}

void StringList::Write(ArchiveWriter* writer, const std::vector<std::string>& list) {
  writer->WriteCount(static_cast<uint32_t>(list.size()));
  for (const std::string& text : list) writer->WriteString(text);
}

bool StringList::Decode(std::string_view data, std::vector<std::string>* list) {
  MemorySource source(data);
  ArchiveReader reader(&source);
  return Read(&reader, list);
}

std::string StringList::Encode(const std::vector<std::string>& list) {
  std::string bytes;
  StringSink sink(&bytes);
  {
    ArchiveWriter writer(&sink);
    Write(&writer, list);
    writer.Flush();
  }
  return bytes;
}

}  // namespace common
