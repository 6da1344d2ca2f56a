// A patch as the update tests serve it (and a stand-in for other programs
// that only need to record how they were started). Its file name says what
// it updates: "<anything>-db-<version>.exe" or "<anything>-product-<version>.exe".
// Started, it appends "<file name> <arguments>" to C:\patches.log of its host
// and writes what a real patch maintains under HKLM\SOFTWARE\VXCorporate:
// the new DatabaseVersionNo or ProductVersionNo and LastNetRefresh (today,
// M/d/yyyy).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/path.h"
#include "platform/registry.h"

int main(int argc, char** argv) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  std::string name = self;
  name = name.substr(name.rfind('/') + 1);
  std::string line = name;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += "\n";
  std::string log;
  if (!platform::ResolvePath("C:\\patches.log", &log)) return 1;
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return 1;
  ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) return 1;

  std::string stem = name.substr(0, name.rfind('.'));
  size_t dash = stem.rfind('-');
  if (dash == std::string::npos) return 0;  // a program that only records its start
  std::string version = stem.substr(dash + 1);
  std::string kind = stem.substr(0, dash);
  kind = kind.substr(kind.rfind('-') + 1);
  if (kind != "db" && kind != "product") return 0;
  platform::RegKey key;
  if (key.Create(platform::RootKey::kLocalMachine, "SOFTWARE\\VXCorporate", platform::kKeyAllAccess) != 0) return 1;
  key.WriteString(kind == "db" ? "DatabaseVersionNo" : "ProductVersionNo", version);
  platform::LocalTime now = platform::GetLocalTime();
  char date[32];
  std::snprintf(date, sizeof date, "%d/%d/%d", now.month, now.day, now.year);
  key.WriteString("LastNetRefresh", date);
  return 0;
}
