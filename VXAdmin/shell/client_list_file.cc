/*
 * Reads and writes the client list file in the system folder: a little-endian 16-bit marker
 * followed by fixed-size entries. ReadClientList checks the marker, deletes a file whose marker is
 * wrong, and decodes each complete entry. WriteClientList encodes the entries back in the same
 * layout.
 */
#include "VXAdmin/shell/client_list_file.h"

#include <cstring>

#include "platform/file.h"
#include "platform/system_info.h"

namespace vxadmin {
namespace {

// Each byte goes through uint8_t, so the sign extension of char cannot reach the higher bits of
// the little-endian value.
int32_t ReadInt32(const char* p) {
  uint32_t v = static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8 |
               static_cast<uint8_t>(p[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
  return static_cast<int32_t>(v);
}

void AppendInt32(std::string* out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::string ClientListPath() { return platform::GetSystemDirectory() + "\\Kestrum_ClientsDB.cdb"; }

ClientListRead ReadClientList(std::vector<ClientListEntry>* entries) {
  const std::string path = ClientListPath();
  std::string bytes;
  if (!platform::ReadFileToString(path, &bytes)) return ClientListRead::kMissing;
  if (bytes.size() < 2 || (static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8) != kClientListMarker) {
    platform::DeleteFile(path);
    return ClientListRead::kBadMarker;
  }
  std::vector<ClientListEntry> read;
  // A partial trailing entry is never read: with 2 + 364 + 100 bytes, only one entry is decoded.
  for (size_t at = 2; at + kClientListEntrySize <= bytes.size(); at += kClientListEntrySize) {
    const char* e = bytes.data() + at;
    ClientListEntry entry;
    entry.kind = ReadInt32(e);
    // The name ends at its first NUL or after 356 bytes; the visibility follows at offset 360,
    // after 4 kind bytes and 356 name bytes.
    entry.name.assign(e + 4, strnlen(e + 4, kClientListNameSize));
    entry.visibility = ReadInt32(e + 360);
    read.push_back(std::move(entry));
  }
  *entries = std::move(read);
  return ClientListRead::kRead;
}

bool WriteClientList(const std::vector<ClientListEntry>& entries) {
  std::string bytes;
  bytes.push_back(static_cast<char>(kClientListMarker));
  bytes.push_back('\0');
  for (const ClientListEntry& entry : entries) {
    AppendInt32(&bytes, entry.kind);
    // Keeping at most 355 characters leaves room for a NUL, and the padding brings the name to
    // exactly 356 bytes, so each entry stays 364 bytes.
    std::string name = entry.name.substr(0, kClientListNameSize - 1);
    name.resize(kClientListNameSize, '\0');
    bytes += name;
    AppendInt32(&bytes, entry.visibility);
  }
  return platform::WriteStringToFile(ClientListPath(), bytes);
}

}  // namespace vxadmin
