// The ADMIN$ file operations of a remote session: every path is turned
// into a path of the host's Windows folder (share_path.h) and the op is
// performed with the host's own file functions, so results and error codes
// are those of local files.
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hostd/remote/session.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace hostd::remote {
namespace pr = platform::remote;

// Writes one find reply: the handle (or 0 once the search is exhausted), the entry count, then the
// entries. An entry that would overflow the budget is parked in f.pending, so the next call sends
// it first. kOpFind and kOpFindNext keep the Find only while has_pending is still set afterwards.
void Server::Session::AppendFind(pr::WireWriter& w, Find& f, uint32_t handle) {
  // As many entries as fit comfortably in one frame; the rest follow on
  // kOpFindNext.
  pr::WireWriter entries;
  uint32_t count = 0;
  bool more = false;
  // The entries of one reply are kept under half of max_frame.
  size_t budget = server.options_.max_frame / 2;
  while (true) {
    platform::FindData d;
    if (f.has_pending) {
      d = f.pending;
      f.has_pending = false;
    } else if (!f.find.Next(&d)) {
      break;
    }
    // The 64 bytes allow for the entry's fixed-size fields. The count > 0 test lets the first
    // entry through even when its names alone exceed the budget, so every reply carries at least
    // one entry and a listing always advances.
    if (entries.data().size() + d.name.size() + d.short_name.size() + 64 > budget && count > 0) {
      f.pending = d;
      f.has_pending = true;
      more = true;
      break;
    }
    entries.Str(d.name).Str(d.short_name).U32(d.attributes).U64(d.size);
    entries.U64(d.times.creation).U64(d.times.last_access).U64(d.times.last_write);
    ++count;
  }
  // A zero handle tells the peer that no kOpFindNext is needed.
  w.U32(more ? handle : 0).U32(count).Raw(entries.data());
}

namespace {

// Any of these bits makes an open a write. That decides whether it goes through a replacement, and
// it is checked against the share mode of another writer's pending replacement.
constexpr uint32_t kWriteRights = platform::kGenericWrite | platform::kGenericAll | platform::kFileWriteData |
                                  platform::kFileAppendData;

// A name in the folder of `win` for a file under construction.
std::string TemporarySibling(const std::string& win) {
  // Builds "~vx", then 12 lower-case hex digits from 6 random bytes (a byte 0xa3 adds "a3"), then
  // ".tmp". It sits in the folder of `win`, so the final move stays within one folder. With no
  // backslash, rfind gives npos, npos + 1 wraps to 0 and the bare name is returned.
  static const char kHex[] = "0123456789abcdef";
  unsigned char raw[6];
  RAND_bytes(raw, sizeof raw);
  std::string name = "~vx";
  for (unsigned char c : raw) {
    name.push_back(kHex[c >> 4]);
    name.push_back(kHex[c & 15]);
  }
  return win.substr(0, win.rfind('\\') + 1) + name + ".tmp";
}

// The share's root as a real folder, for the confinement of one op.
bool ShareRoot(const platform::Host& host, std::string* root) {
  // False when the host's Windows folder cannot be resolved; callers then give up on the op.
  return platform::ResolvePath(host, platform::ParseWindowsPath(host.windows_dir()), root);
}

}  // namespace

// Replacements still listed here were never closed by their writer. Their targets stay untouched
// and their pending_writes_ entries are removed, so other sessions can open those names freely
// again.
Server::Session::~Session() {
  if (replacements.empty()) return;
  // Files whose writer never closed them are dropped whole.
  std::string root;
  // Without the share's root the temporary files are left where they are.
  if (!ShareRoot(server.host_, &root)) return;
  platform::ScopedFileConfinement confine(root);
  for (auto& [h, rep] : replacements) {
    {
      std::lock_guard<std::mutex> lock(server.writes_mu_);
      server.pending_writes_.erase(platform::ToLowerAscii(rep.target));
    }
    files.erase(h);
    // Clears attributes such as read-only, which the writer may have asked for, so that they
    // cannot block the delete.
    platform::SetFileAttributes(rep.temporary, platform::kAttrNormal);
    platform::DeleteFile(rep.temporary);
  }
}

// Opens `win` for a writer that creates or replaces it: the content goes to
// a temporary file in the same folder, which takes the name only when the
// writer closes it complete (CloseReplacement). The target is first opened
// as the writer asked, without changing it, so that its refusals (read-only,
// shared, in use) come at once as they would.
std::string Server::Session::OpenReplacement(const std::string& win, uint32_t access, uint32_t share,
                                             uint32_t disposition, uint32_t attributes, bool exists) {
  if (exists) {
    platform::File probe;
    // The probe is closed again at the end of this block; only its refusal matters.
    if (!probe.Open(win, access, share, platform::kOpenExisting, attributes)) return LastError();
    uint32_t current = platform::GetFileAttributes(win);
    uint32_t kept = platform::kAttrHidden | platform::kAttrSystem;
    // An existing hidden or system file can be replaced with kCreateAlways only if the new
    // attributes keep those bits, as with a local CreateFile. For example, current = hidden and
    // attributes = 0 gives hidden & ~0 != 0, so access is denied.
    if (disposition == platform::kCreateAlways && (current & kept & ~attributes) != 0)
      return Error(platform::kErrorAccessDenied);
  }
  std::string temporary = TemporarySibling(win);
  platform::File f;
  // kCreateNew makes a clash with an existing name fail instead of overwriting that file.
  if (!f.Open(temporary, access, share, platform::kCreateNew, attributes)) return LastError();
  uint32_t h = next_handle++;
  files.emplace(h, std::move(f));
  // create_new is remembered so that CloseReplacement will not overwrite a file that appeared
  // under the name meanwhile.
  replacements[h] = {temporary, win, disposition == platform::kCreateNew};
  std::lock_guard<std::mutex> lock(server.writes_mu_);
  // The writer's share mode is recorded under the lower-case target name. kOpOpen in every session
  // checks it, since the target itself is not held open while the content lives under the
  // temporary name.
  server.pending_writes_[platform::ToLowerAscii(win)] = share;
  pr::WireWriter w;
  w.U32(h);
  return Reply(0, w.data());
}

std::string Server::Session::CloseReplacement(uint32_t h) {
  // Copied before the erase, because the record is still needed for the move.
  Replacement rep = replacements[h];
  replacements.erase(h);
  {
    std::lock_guard<std::mutex> lock(server.writes_mu_);
    server.pending_writes_.erase(platform::ToLowerAscii(rep.target));
  }
  // The temporary's handle is closed before the move, so the content is complete on disk when it
  // takes the name.
  files.erase(h);
  bool ok = rep.create_new ? platform::MoveFile(rep.temporary, rep.target)
                           : platform::MoveFileEx(rep.temporary, rep.target, true);
  if (!ok) {
    uint32_t code = platform::GetLastError();
    platform::SetFileAttributes(rep.temporary, platform::kAttrNormal);
    platform::DeleteFile(rep.temporary);
    // kErrorAlreadyExists becomes kErrorFileExists, the code a local create-new open reports for
    // an existing file.
    return Error(code == platform::kErrorAlreadyExists ? platform::kErrorFileExists : code);
  }
  return Reply(0);
}

// Dispatches one op. Each case reads its arguments and requires the reader to be at its end, or
// fails with kErrorInvalidParameter. It then replies with a payload or with the error of the
// failing host function.
std::string Server::Session::FileOp(uint8_t op, pr::WireReader& r) {
  // The share's paths were checked lexically; the confinement makes the
  // file functions walk them from a handle of the share's root without
  // following links, so that nothing renamed meanwhile moves an op outside.
  std::string root;
  if (!ShareRoot(server.host_, &root)) return LastError();
  platform::ScopedFileConfinement confine(root);
  auto bad = [&] { return Error(platform::kErrorInvalidParameter); };
  // Unknown handles give nullptr, which each case turns into kErrorInvalidHandle.
  auto file = [&](uint32_t h) -> platform::File* {
    auto it = files.find(h);
    return it == files.end() ? nullptr : &it->second;
  };
  switch (op) {
    case pr::kOpOpen: {
      std::string path, win;
      uint32_t access, share, disposition, attributes;
      if (!r.Str(&path, 4096) || !r.U32(&access) || !r.U32(&share) || !r.U32(&disposition) ||
          !r.U32(&attributes) || !r.AtEnd())
        return bad();
      // The cap counts every open handle of this session, including replacements under
      // construction.
      if (files.size() >= server.options_.max_open_files) return Error(platform::kErrorTooManyOpenFiles);
      if (!LocalPath(path, false, &win)) return LastError();
      {
        std::lock_guard<std::mutex> lock(server.writes_mu_);
        auto pending = server.pending_writes_.find(platform::ToLowerAscii(win));
        // The open is refused as a sharing violation if another writer is building this name and
        // its share mode does not allow the reads or writes asked for here. The name is compared
        // without regard to ASCII case.
        if (pending != server.pending_writes_.end()) {
          bool reads = (access & (platform::kGenericRead | platform::kGenericAll | platform::kFileReadData)) != 0;
          bool writes = (access & kWriteRights) != 0;
          if ((reads && !(pending->second & platform::kShareRead)) ||
              (writes && !(pending->second & platform::kShareWrite)))
            return Error(platform::kErrorSharingViolation);
        }
      }
      // A file that is created or replaced takes its name only once its
      // writer closes it, so a daemon killed mid-copy leaves the old file
      // or none, never a cut-off program under the final name.
      bool exists = platform::GetFileAttributes(win) != platform::kInvalidFileAttributes;
      // A target that cannot be queried for lack of access is reported as such, not treated as
      // missing.
      if (!exists && platform::GetLastError() == platform::kErrorAccessDenied) return LastError();
      // An existing file is replaced for kCreateAlways or kTruncateExisting. A missing one is
      // created through a replacement for any creating disposition. Every other combination, such
      // as kCreateNew on an existing file or kTruncateExisting on a missing one, goes to the plain
      // open below, which reports the error.
      bool replaces = (access & kWriteRights) != 0 && disposition >= platform::kCreateNew &&
                      disposition <= platform::kTruncateExisting &&
                      (exists ? (disposition == platform::kCreateAlways || disposition == platform::kTruncateExisting)
                              : disposition != platform::kOpenExisting && disposition != platform::kTruncateExisting);
      // Directories are never replaced; they fall through to the plain open.
      if (replaces && !(exists && (platform::GetFileAttributes(win) & platform::kAttrDirectory)))
        return OpenReplacement(win, access, share, disposition, attributes, exists);
      platform::File f;
      if (!f.Open(win, access, share, disposition, attributes)) return LastError();
      uint32_t h = next_handle++;
      files.emplace(h, std::move(f));
      pr::WireWriter w;
      w.U32(h);
      return Reply(0, w.data());
    }
    case pr::kOpRead: {
      uint32_t h, size;
      if (!r.U32(&h) || !r.U32(&size) || !r.AtEnd()) return bad();
      platform::File* f = file(h);
      if (!f) return Error(platform::kErrorInvalidHandle);
      // The read is clamped to kMaxTransfer. The reply holds only the bytes actually read, none at
      // the end of the file.
      size = std::min(size, pr::kMaxTransfer);
      std::string data(size, '\0');
      uint32_t got = 0;
      if (!f->Read(data.data(), size, &got)) return LastError();
      data.resize(got);
      pr::WireWriter w;
      w.Str(data);
      return Reply(0, w.data());
    }
    case pr::kOpWrite: {
      uint32_t h;
      std::string data;
      // A write of more than kMaxTransfer bytes is rejected as a bad parameter.
      if (!r.U32(&h) || !r.Str(&data, pr::kMaxTransfer) || !r.AtEnd()) return bad();
      platform::File* f = file(h);
      if (!f) return Error(platform::kErrorInvalidHandle);
      uint32_t written = 0;
      if (!f->Write(data.data(), static_cast<uint32_t>(data.size()), &written)) return LastError();
      pr::WireWriter w;
      w.U32(written);
      return Reply(0, w.data());
    }
    case pr::kOpSeek: {
      uint32_t h, origin;
      int64_t offset;
      // Only origins 0 to 2 are accepted before the cast to SeekOrigin.
      if (!r.U32(&h) || !r.I64(&offset) || !r.U32(&origin) || !r.AtEnd() || origin > 2) return bad();
      platform::File* f = file(h);
      if (!f) return Error(platform::kErrorInvalidHandle);
      uint64_t pos = 0;
      if (!f->Seek(offset, static_cast<platform::SeekOrigin>(origin), &pos)) return LastError();
      pr::WireWriter w;
      w.U64(pos);
      return Reply(0, w.data());
    }
    case pr::kOpGetSize:
    case pr::kOpSetEnd:
    case pr::kOpFlush:
    case pr::kOpGetTimes:
    // These ops all take just a handle. They share its parsing and lookup and differ only in the
    // branch below.
    case pr::kOpClose: {
      uint32_t h;
      if (!r.U32(&h) || !r.AtEnd()) return bad();
      platform::File* f = file(h);
      if (!f) return Error(platform::kErrorInvalidHandle);
      pr::WireWriter w;
      if (op == pr::kOpGetSize) {
        uint64_t size = 0;
        if (!f->GetSize(&size)) return LastError();
        w.U64(size);
      } else if (op == pr::kOpSetEnd) {
        if (!f->SetEndOfFile()) return LastError();
      } else if (op == pr::kOpFlush) {
        if (!f->Flush()) return LastError();
      } else if (op == pr::kOpGetTimes) {
        platform::FileTimes t;
        if (!f->GetTimes(&t)) return LastError();
        w.U64(t.creation).U64(t.last_access).U64(t.last_write);
      } else if (replacements.count(h)) {
        return CloseReplacement(h);
      } else {
        files.erase(h);
      }
      return Reply(0, w.data());
    }
    case pr::kOpSetTimes: {
      uint32_t h;
      platform::FileTimes t;
      if (!r.U32(&h) || !r.U64(&t.creation) || !r.U64(&t.last_access) || !r.U64(&t.last_write) ||
          !r.AtEnd())
        return bad();
      platform::File* f = file(h);
      if (!f) return Error(platform::kErrorInvalidHandle);
      if (!f->SetTimes(t)) return LastError();
      return Reply(0);
    }
    case pr::kOpDelete:
    case pr::kOpMkdir:
    case pr::kOpRmdir:
    case pr::kOpGetAttr: {
      std::string path, win;
      if (!r.Str(&path, 4096) || !r.AtEnd()) return bad();
      if (!LocalPath(path, false, &win)) return LastError();
      pr::WireWriter w;
      bool ok = true;
      if (op == pr::kOpDelete) ok = platform::DeleteFile(win);
      if (op == pr::kOpMkdir) ok = platform::CreateDirectory(win);
      if (op == pr::kOpRmdir) ok = platform::RemoveDirectory(win);
      if (op == pr::kOpGetAttr) {
        uint32_t a = platform::GetFileAttributes(win);
        ok = a != platform::kInvalidFileAttributes;
        w.U32(a);
      }
      if (!ok) return LastError();
      return Reply(0, w.data());
    }
    case pr::kOpSetAttr: {
      std::string path, win;
      uint32_t attributes;
      if (!r.Str(&path, 4096) || !r.U32(&attributes) || !r.AtEnd()) return bad();
      if (!LocalPath(path, false, &win)) return LastError();
      if (!platform::SetFileAttributes(win, attributes)) return LastError();
      return Reply(0);
    }
    case pr::kOpSetExecutable: {
      std::string path, win, real;
      uint8_t on;
      if (!r.Str(&path, 4096) || !r.U8(&on) || !r.AtEnd()) return bad();
      if (!LocalPath(path, false, &win)) return LastError();
      if (!confine.RealPath(win, &real)) return LastError();
      // O_NOFOLLOW turns a final symlink into ELOOP, reported as access denied. O_NONBLOCK keeps a
      // FIFO from blocking the open.
      int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return Error(errno == ELOOP ? platform::kErrorAccessDenied : platform::ErrorFromErrno(errno));
      struct stat st;
      // Only a regular file with a single link is changed, so the mode change cannot reach the
      // file through another name.
      bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
      // Execute rights follow the read rights, as a copy on one disk keeps them.
      mode_t x = (st.st_mode & 0444) >> 2;
      mode_t mode = on ? (st.st_mode | x) : (st.st_mode & ~static_cast<mode_t>(0111));
      // errno is captured before close can change it.
      int err = ok ? (::fchmod(fd, mode & 07777) == 0 ? 0 : errno) : 0;
      ::close(fd);
      if (!ok) return Error(platform::kErrorAccessDenied);
      if (err) return Error(platform::ErrorFromErrno(err));
      return Reply(0);
    }
    case pr::kOpMove:
    case pr::kOpCopy: {
      std::string from, to, wfrom, wto;
      uint8_t flag;
      // The flag means opposite things: for a move it allows replacing the target, for a copy it
      // forbids it.
      if (!r.Str(&from, 4096) || !r.Str(&to, 4096) || !r.U8(&flag) || !r.AtEnd()) return bad();
      if (!LocalPath(from, false, &wfrom) || !LocalPath(to, false, &wto)) return LastError();
      if (op == pr::kOpMove) {
        if (!platform::MoveFileEx(wfrom, wto, flag != 0)) return LastError();
        return Reply(0);
      }
      // A copy, too, takes its name only once complete.
      if (flag != 0 && platform::GetFileAttributes(wto) != platform::kInvalidFileAttributes)
        return Error(platform::kErrorFileExists);
      std::string temporary = TemporarySibling(wto);
      if (!platform::CopyFile(wfrom, temporary, true)) return LastError();
      // On failure the temporary copy is removed, leaving the target as it was.
      if (!(flag != 0 ? platform::MoveFile(temporary, wto) : platform::MoveFileEx(temporary, wto, true))) {
        uint32_t code = platform::GetLastError();
        platform::SetFileAttributes(temporary, platform::kAttrNormal);
        platform::DeleteFile(temporary);
        return Error(code == platform::kErrorAlreadyExists ? platform::kErrorFileExists : code);
      }
      return Reply(0);
    }
    case pr::kOpFind: {
      std::string pattern, win;
      if (!r.Str(&pattern, 4096) || !r.AtEnd()) return bad();
      if (finds.size() >= server.options_.max_open_files) return Error(platform::kErrorTooManyOpenFiles);
      if (!LocalPath(pattern, true, &win)) return LastError();
      auto f = std::make_unique<Find>();
      // First puts the first entry into pending; AppendFind sends it before asking for more.
      if (!f->find.First(win, &f->pending)) return LastError();
      f->has_pending = true;
      uint32_t h = next_handle++;
      pr::WireWriter w;
      AppendFind(w, *f, h);
      // When everything fit in the first reply, the Find is discarded, the reply carries handle 0
      // and the handle number is simply not reused.
      if (f->has_pending) finds.emplace(h, std::move(f));
      return Reply(0, w.data());
    }
    case pr::kOpFindNext: {
      uint32_t h;
      if (!r.U32(&h) || !r.AtEnd()) return bad();
      auto it = finds.find(h);
      if (it == finds.end()) return Error(platform::kErrorInvalidHandle);
      pr::WireWriter w;
      AppendFind(w, *it->second, h);
      // The Find is freed as soon as its last entries have gone out.
      if (!it->second->has_pending) finds.erase(it);
      return Reply(0, w.data());
    }
    default:
      return Error(platform::kErrorInvalidFunction);
  }
}

}  // namespace hostd::remote
