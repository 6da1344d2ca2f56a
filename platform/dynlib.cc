/*
 * Loads and frees shared libraries under Windows-style names and answers symbol and path queries
 * for them. LoadLibrary adds ".dll" where needed and lets FindLibraryFile pick a real file or
 * defer to the dynamic loader. It then opens the library with dlopen and counts references per
 * handle in a process-wide map guarded by g_mu. GetProcAddress, FreeLibrary and GetModuleRealPath
 * accept only handles present in that map, and FreeLibrary drops an entry when its count reaches
 * zero.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/process.h"

namespace platform {
namespace {

// Per-handle count of successful loads, and the path recorded by the first of them.
struct Loaded {
  int references = 0;
  std::string real;
};

std::mutex g_mu;
std::map<void*, Loaded>& Modules() {
  // Allocated once and never deleted, so the map is not destroyed at program exit while other code
  // may still use it.
  static auto* modules = new std::map<void*, Loaded>;
  return *modules;
}

bool IsRegularFile(const std::string& real) {
  struct stat st;
  return ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsElf(const std::string& real) {
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  // Reads only the four ELF magic bytes, enough to tell a wrong file format from a failed load.
  return n == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// Windows appends ".dll" to a name without an extension; a trailing dot
// says "no extension" and is dropped.
std::string WithExtension(std::string_view name) {
  std::string out(name);
  size_t sep = out.find_last_of("\\/");
  size_t dot = out.rfind('.');
  // "lib." becomes "lib" and "lib" becomes "lib.dll". A dot that only appears in a folder, as in
  // "dir.x\lib", still gets ".dll".
  if (!out.empty() && out.back() == '.') {
    out.pop_back();
  } else if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) {
    out += ".dll";
  }
  return out;
}

// The real file for `name`, or empty to leave the search to the loader.
bool FindLibraryFile(const std::string& name, std::string* real, bool* loader_search) {
  Host* host = Host::Current();
  // A separator or drive colon marks a path. With a host it is resolved as a Windows path; without
  // one it is used as written.
  if (name.find_first_of("\\/:") != std::string::npos) {
    std::string r;
    if (host) {
      if (!ResolvePath(name, &r)) return Fail(kErrorModNotFound);
    } else {
      r = name;
    }
    if (!IsRegularFile(r)) return Fail(kErrorModNotFound);
    *real = r;
    return true;
  }
  std::string r;
  if (FindInRealFolder(CurrentProgramFolder(), name, &r) && IsRegularFile(r)) {
    *real = r;
    return true;
  }
  if (host) {
    for (const std::string& folder : {host->system_dir(), host->windows_dir()}) {
      if (ResolvePath(folder + "\\" + name, &r) && IsRegularFile(r)) {
        *real = r;
        return true;
      }
    }
  }
  *loader_search = true;
  return true;
}

}  // namespace

bool LibraryPathExists(std::string_view path) {
  std::string real(path);
  // Without a host the path is stat'ed as written.
  if (Host::Current() && !ResolvePath(path, &real)) return false;
  struct stat st;
  return ::stat(real.c_str(), &st) == 0;
}

ModuleHandle LoadLibrary(std::string_view name_in) {
  if (name_in.empty()) {
    SetLastError(kErrorModNotFound);
    return nullptr;
  }
  std::string name = WithExtension(name_in);
  std::string real;
  bool loader_search = false;
  if (!FindLibraryFile(name, &real, &loader_search)) return nullptr;
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not at a later
  // call.
  void* handle = ::dlopen(loader_search ? name.c_str() : real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // 193 only when a real file was found and lacks the ELF magic. Loader searches, and ELF files
    // that still fail, get 126.
    SetLastError(!loader_search && !IsElf(real) ? kErrorBadExeFormat : kErrorModNotFound);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  Loaded& entry = Modules()[handle];
  ++entry.references;
  // dlopen gives the same handle for a library already open, so later loads only raise the count
  // and keep the first path.
  if (entry.real.empty()) entry.real = loader_search ? name : real;
  return handle;
}

void* GetProcAddress(ModuleHandle module, const char* name) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // The lock covers only the map lookup; dlsym runs after it is released.
    if (!module || !Modules().count(module)) {
      SetLastError(kErrorInvalidHandle);
      return nullptr;
    }
  }
  if (!name || !*name) {
    SetLastError(kErrorProcNotFound);
    return nullptr;
  }
  void* fn = ::dlsym(module, name);
  if (!fn) SetLastError(kErrorProcNotFound);
  return fn;
}

bool FreeLibrary(ModuleHandle module) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = Modules().find(module);
  if (!module || it == Modules().end()) return Fail(kErrorInvalidHandle);
  // dlclose runs on every successful FreeLibrary, pairing each dlopen with its own close.
  if (--it->second.references == 0) Modules().erase(it);
  ::dlclose(module);
  return true;
}

bool GetModuleRealPath(ModuleHandle module, std::string* real) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = Modules().find(module);
  if (!module || it == Modules().end()) return Fail(kErrorInvalidHandle);
  *real = it->second.real;
  return true;
}

}  // namespace platform
