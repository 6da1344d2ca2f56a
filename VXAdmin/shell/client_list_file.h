// The client list file: the machines the console manages, written by the
// client picker and read by every page's client tree.
//
// <system folder>\Kestrum_ClientsDB.cdb: the 16-bit marker 2, then 364-byte
// entries (kind, NUL-terminated name, visibility) until the end of the file;
// an incomplete last entry is ignored. docs/formats/client-list.md gives the
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxadmin {

inline constexpr int32_t kClientListGroup = 1;     // kind of a group heading
inline constexpr int32_t kClientListHidden = -1;   // visibility of a machine not shown
inline constexpr size_t kClientListEntrySize = 364;
inline constexpr size_t kClientListNameSize = 356;  // with its NUL
inline constexpr uint16_t kClientListMarker = 2;

struct ClientListEntry {
  int32_t kind = 0;  // kClientListGroup, or any other value for a machine
  std::string name;
  int32_t visibility = 0;
};

// The file's path on the current host.
std::string ClientListPath();

enum class ClientListRead {
  kRead,       // entries filled
  kMissing,    // the file cannot be opened
  kBadMarker,  // the marker is not 2: the file has been deleted
};

// Reads every complete entry of the file. `entries` is only written on kRead.
ClientListRead ReadClientList(std::vector<ClientListEntry>* entries);

// Writes the file as the picker does (names longer than 355 bytes are cut).
// False with the last error set when it cannot be written.
bool WriteClientList(const std::vector<ClientListEntry>& entries);

}  // namespace vxadmin
