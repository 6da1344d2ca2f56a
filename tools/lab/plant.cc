/*
 * Plants on the current host the traces that chosen spy definitions describe (folders, files,
 * cookie files, registry keys, values and data, and running processes) and records each in
 * PlantResult, either as a trace or as a skipped entry with its reason. PlantSpies picks the
 * spies, then drives one Planter through Prepare, one PlantSpy call per spy, and a final Finish.
 * Finish removes the data traces whose values a later spy overwrote. The Planter's maps and sets
 * are shared across all spies of one run, tracking which registry values carry which data traces
 * and which program images are already running. StopPlantedProcesses ends the processes a run
 * recorded, and LoadDefinitionDatabase reads the spy map from disk, trying a deciphered form
 * before the raw bytes.
 */
#include "tools/lab/plant.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "VXAgent/engine/cookie_items.h"
#include "VXAgent/engine/path_expander.h"
#include "VXAgent/engine/registry_items.h"
#include "VXAgent/engine/spy_item.h"
#include "VXAgent/engine/trace_syntax.h"
#include "common/rc4.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace lab {
namespace {

using platform::EqualsIgnoreCase;

// Written into plain files, cookie files and registry values that only need to exist or to hold
// some text.
constexpr char kPlantedText[] = "planted";
// A key containing this is rewritten to the local user's SID; Prepare also uses it to pick a
// fallback user.
constexpr char kUserSidMark[] = "S-1-5-21";

// A '*' or '?' makes a definition a pattern rather than one path, so the plant methods skip it.
bool HasWildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

// For "C:\a\b" gives "b"; with no backslash the whole path.
std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For "C:\a\b" gives "C:\a"; with no backslash an empty string, which WriteFileAt takes as no
// folder to create.
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Creates `path` and every missing folder above it.
bool EnsureFolder(const std::string& path) {
  if (platform::PathIsDirectory(path)) return true;
  // For "C:\a\b" the prefixes tried are "C:\a" and then "C:\a\b"; the bare drive is never created,
  // and a path without a backslash skips the loop.
  size_t pos = path.find('\\');  // after the drive ("C:")
  while (pos != std::string::npos) {
    size_t next = path.find('\\', pos + 1);
    std::string prefix = path.substr(0, next);
    // A prefix ending in a backslash comes from doubled separators and is passed over.
    if (!prefix.empty() && prefix.back() != '\\' && !platform::PathIsDirectory(prefix))
      platform::CreateDirectory(prefix);
    pos = next;
  }
  // CreateDirectory results are ignored along the way; only this final check decides success.
  return platform::PathIsDirectory(path);
}

bool WriteFileAt(const std::string& path, const std::string& content) {
  std::string parent = ParentOf(path);
  if (!parent.empty() && !EnsureFolder(parent)) return false;
  // A folder already standing at the path cannot be replaced by a file, so that is a failure.
  if (platform::PathIsDirectory(path)) return false;
  return platform::WriteStringToFile(path, content);
}

std::string ReadRealFile(const std::string& real_path, bool* ok) {
  std::ifstream in(real_path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *ok = static_cast<bool>(in) || in.eof();
  if (!in.is_open()) *ok = false;
  return buffer.str();
}

// One registry value as planted: which data traces rely on its content.
struct PlantedValue {
  std::vector<size_t> data_traces;  // indices into PlantResult::traces
};

// Holds the state of one planting run; Prepare must succeed before any PlantSpy, since later
// methods use host_ without checking it.
class Planter {
 public:
  Planter(const PlantOptions& options, PlantResult* result, std::string* error)
      : options_(options), result_(result), error_(error) {}

  bool Prepare() {
    host_ = platform::Host::Current();
    if (!host_) return Fail("no current host");
    // Without a standin path, program files get plain text and processes are skipped.
    if (!options_.standin.empty()) {
      bool ok = false;
      standin_ = ReadRealFile(options_.standin, &ok);
      // An empty file is refused because an empty standin_ means "no program" everywhere else.
      if (!ok || standin_.empty()) return Fail(options_.standin + ": cannot read the stand-in program");
    }
    // If the engine finds no SID, the first host user whose SID contains kUserSidMark is used; if
    // none does, local_sid_ stays empty and keys with user SIDs are skipped.
    local_sid_ = engine::FindLocalUserSid();
    if (local_sid_.empty())
      for (const auto& user : host_->users())
        if (user.sid.find(kUserSidMark) != std::string::npos) {
          local_sid_ = user.sid;
          break;
        }
    return true;
  }

  // The first hard failure stops the spy and returns false; Skip entries never do.
  bool PlantSpy(const std::string& name, const engine::CSpy& spy) {
    for (const auto& definition : spy.folders)
      for (const auto& path : Targets(definition))
        if (!PlantFolder(name, definition, path)) return false;
    for (const auto& definition : spy.files)
      for (const auto& path : Targets(definition))
        if (!PlantFile(name, definition, path)) return false;
    for (const auto& site : spy.cookies)
      if (!PlantCookie(name, site)) return false;
    for (const auto& definition : spy.regKeys)
      if (!PlantKey(name, definition)) return false;
    for (const auto& definition : spy.regValues)
      if (!PlantValue(name, definition)) return false;
    for (const auto& definition : spy.regData)
      if (!PlantData(name, definition)) return false;
    // Processes last, once their folders and files are there. The scan
    // seeks the spy's program files as processes too.
    std::vector<std::string> images;
    // Process and file definitions are only expanded here, not split per user; an image listed
    // twice is started once, because PlantProcess checks started_.
    for (const auto& definition : spy.processes) images.push_back(Expanded(definition));
    for (const auto& definition : spy.files) {
      std::string path = Expanded(definition);
      if (engine::IsProgramPath(path)) images.push_back(path);
    }
    for (const auto& image : images)
      if (!PlantProcess(name, image)) return false;
    return true;
  }

  // Drops the data traces whose values another spy overwrote.
  void Finish() {
    // dropped_ holds indices into traces as they stand now, so this must run once, after the last
    // PlantSpy.
    std::vector<PlantedTrace> kept;
    for (size_t i = 0; i < result_->traces.size(); ++i)
      if (!dropped_.count(i)) kept.push_back(std::move(result_->traces[i]));
    result_->traces = std::move(kept);
  }

 private:
  // Always returns false so callers can return it directly; the message is kept only when the
  // caller passed a string.
  bool Fail(const std::string& message) {
    if (error_) *error_ = message;
    return false;
  }
  // Notes a definition that is not planted; planting goes on.
  bool Skip(const char* type, const std::string& spy, const std::string& definition,
            const std::string& reason) {
    // Returns true so the caller's loop goes on.
    result_->skipped.push_back({type, spy, definition, reason});
    return true;
  }
  void Planted(const char* type, const std::string& spy, const std::string& trace) {
    result_->traces.push_back({type, spy, trace});
  }

  std::string Expanded(const std::string& definition) const {
    std::string path = definition;
    expander_.Expand(path);
    return path;
  }

  // The paths of a file or folder definition: one per user of the host
  // for "%PROFILE%", else the expanded definition.
  std::vector<std::string> Targets(const std::string& definition) const {
    // "%PROFILE%\x.dat" on a host with two users gives two paths, each profile substituted before
    // the rest is expanded.
    if (definition.find("%PROFILE%") == std::string::npos) return {Expanded(definition)};
    std::vector<std::string> paths;
    for (const auto& user : host_->users())
      paths.push_back(Expanded(platform::ReplaceAll(definition, "%PROFILE%", user.profile)));
    return paths;
  }

  bool PlantFolder(const std::string& spy, const std::string& definition, const std::string& path) {
    // Without a colon there is no drive, so the path is not absolute.
    if (HasWildcard(path) || path.find(':') == std::string::npos)
      return Skip(engine::kFolderType, spy, definition, "not a folder path");
    if (!EnsureFolder(path)) return Fail(path + ": cannot create the folder");
    Planted(engine::kFolderType, spy, path);
    return true;
  }

  bool PlantFile(const std::string& spy, const std::string& definition, const std::string& path) {
    if (HasWildcard(path) || path.find(':') == std::string::npos)
      return Skip(engine::kFileType, spy, definition, "not a file path");
    // Program files get the standin_ bytes so the process started later from this path runs them;
    // other files get e.g. "planted spyname\r\n".
    bool program = engine::IsProgramPath(path) && !standin_.empty();
    std::string content = program ? standin_ : std::string(kPlantedText) + " " + spy + "\r\n";
    if (!WriteFileAt(path, content)) return Fail(path + ": cannot write the file");
    Planted(engine::kFileType, spy, path);
    return true;
  }

  bool PlantCookie(const std::string& spy, const std::string& site) {
    std::string key = engine::CookieSiteKey(site);
    // The key becomes part of a file name, so characters barred in names, and the '@' and '[' that
    // the name format itself uses, make the site unplantable.
    if (key.empty() || key.find_first_of("\\/:*?\"<>|@[") != std::string::npos)
      return Skip(engine::kCookieType, spy, site, "no cookie file name for this site");
    const std::string profiles = engine::CookieProfilesFolder();
    std::set<std::string> planted;  // profile folder names, upper case
    for (const auto& user : host_->users()) {
      // Only users whose profile folder sits directly in the cookie profiles folder get a cookie.
      if (!EqualsIgnoreCase(ParentOf(user.profile), profiles)) continue;
      std::string profile = LastComponent(user.profile);
      // User "Ann" and key "Site" give ...\Cookies\ann@site[1].txt inside that user's profile
      // folder.
      std::string file = profiles + "\\" + profile + "\\Cookies\\" + platform::ToLowerAscii(user.name) +
                         "@" + platform::ToLowerAscii(key) + "[1].txt";
      if (!WriteFileAt(file, site + "\n" + kPlantedText + "\n" + site + "/\n")) {
        return Fail(file + ": cannot write the cookie");
      }
      planted.insert(platform::ToUpperAscii(profile));
    }
    if (planted.empty()) return Skip(engine::kCookieType, spy, site, "no user profile");
    // The scan lists the profiles in the order their folder lists them.
    std::string trace = site + "$";
    platform::FindFile find;
    platform::FindData data;
    if (find.First(profiles + "\\*", &data)) {
      do {
        if (planted.count(platform::ToUpperAscii(data.name))) trace += data.name + ",";
      } while (find.Next(&data));
    }
    Planted(engine::kCookieType, spy, trace);
    return true;
  }

  bool PlantKey(const std::string& spy, const std::string& definition) {
    std::string key = Expanded(definition);
    if (key.find(kUserSidMark) != std::string::npos) {
      if (local_sid_.empty()) return Skip(engine::kRegKeyType, spy, definition, "no user SID");
      key = engine::RewriteUserSid(key, local_sid_);
    }
    engine::RegPath path = engine::ParseRegPath(key);
    // A bare hive with no subkey is not planted.
    if (!path.hive || path.subkey.empty())
      return Skip(engine::kRegKeyType, spy, definition, "no known hive");
    platform::RegKey created;
    // Create returns zero on success, else the error code put into the message.
    if (uint32_t rc = created.Create(*path.hive, path.subkey, platform::kKeyAllAccess))
      return Fail(key + ": cannot create the key (error " + std::to_string(rc) + ")");
    Planted(engine::kRegKeyType, spy, key);
    return true;
  }

  bool PlantValue(const std::string& spy, const std::string& definition) {
    engine::RegPath path = engine::ParseRegPath(definition);
    if (!path.hive) return Skip(engine::kRegValueType, spy, definition, "no known hive");
    // Splits the subkey part into the key path and the value name.
    engine::RegValueName name = engine::ParseRegValueName(path.subkey);
    platform::RegKey key;
    if (uint32_t rc = key.Create(*path.hive, name.key_path, platform::kKeyAllAccess))
      return Fail(definition + ": cannot create the key (error " + std::to_string(rc) + ")");
    // Presence is all a value trace needs: a value that is there already
    // (another spy's data) is kept as it is.
    uint32_t type = 0;
    // Writes only when the query fails, i.e. the value is absent; only a failed write is fatal.
    if (key.QueryValue(name.value_name, &type, nullptr, nullptr) != 0 &&
        key.WriteString(name.value_name, kPlantedText) != 0)
      return Fail(definition + ": cannot write the value");
    Planted(engine::kRegValueType, spy, definition);
    return true;
  }

  // Gives the same ID to one registry value however its key is named, so PlantData can find every
  // data trace on it.
  static std::string ValueId(const engine::RegPath& path, const std::string& key,
                             const std::string& value) {
    platform::RegKey open;
    // Keys of one value compare by their stored path, so that HKCR and
    // HKLM\SOFTWARE\Classes name the same value.
    std::string key_path = open.Open(*path.hive, key, platform::kKeyQueryValue) == 0
                               ? open.Path()
                               : std::to_string(static_cast<uint32_t>(*path.hive)) + "\\" + key;
    // The two backslashes separate the key path from the value name; upper-casing makes names that
    // differ only in case match.
    return platform::ToUpperAscii(key_path + "\\\\" + value);
  }

  bool PlantData(const std::string& spy, const std::string& definition) {
    std::string expanded = Expanded(definition);
    engine::RegPath path = engine::ParseRegPath(expanded);
    // A quote marks where the expected data starts, so a definition without one has no data to
    // plant.
    if (!path.hive || expanded.find('"') == std::string::npos)
      return Skip(engine::kRegDataType, spy, definition, "no known hive or no quoted data");
    engine::RegDataParts parts = engine::ParseRegData(path.subkey, true);
    // "(Default)" means the key's unnamed value, written with an empty name.
    std::string value_name = parts.value_name == "(Default)" ? std::string() : parts.value_name;
    platform::RegKey key;
    if (uint32_t rc = key.Create(*path.hive, parts.key_path, platform::kKeyAllAccess))
      return Fail(definition + ": cannot create the key (error " + std::to_string(rc) + ")");
    const std::string id = ValueId(path, parts.key_path, value_name);
    std::string existing;
    // Counts as text only when the read succeeds and returns something non-empty.
    bool has_text = key.ReadString(value_name, &existing) == 0 && !existing.empty();
    // Empty expected data matches any non-empty text: keep what is there.
    std::string write = parts.data.empty() ? (has_text ? std::string() : std::string(kPlantedText))
                                           : parts.data;
    if (!write.empty()) {
      if (key.WriteString(value_name, write) != 0) return Fail(definition + ": cannot write the data");
      PlantedValue& value = values_[id];
      // Earlier spies that wanted other data here no longer match.
      for (size_t index : value.data_traces) {
        const std::string& wanted = wanted_data_[index];
        if (!wanted.empty() && !EqualsIgnoreCase(wanted, write) && dropped_.insert(index).second) {
          Skip(engine::kRegDataType, result_->traces[index].spy, result_->traces[index].trace,
               "overwritten by " + spy);
        }
      }
    }
    // Taken before Planted appends, so it is this trace's position; recorded even when nothing was
    // written, so a later writer can still drop it.
    size_t index = result_->traces.size();
    values_[id].data_traces.push_back(index);
    wanted_data_[index] = parts.data;
    // The trace is the expanded definition in the engine's colon form, not the raw text.
    Planted(engine::kRegDataType, spy, engine::DataTraceColonForm(expanded, parts.data));
    return true;
  }

  bool PlantProcess(const std::string& spy, const std::string& image) {
    if (HasWildcard(image) || image.find(':') == std::string::npos)
      return Skip(engine::kProcessType, spy, image, "not a program path");
    if (standin_.empty()) return Skip(engine::kProcessType, spy, image, "no stand-in program");
    // One running process per program: the scan matches each process once.
    if (!started_.insert(platform::ToUpperAscii(image)).second) return true;
    std::string current;
    // The file is rewritten unless it already holds exactly the standin_ bytes.
    if (!platform::ReadFileToString(image, &current) || current != standin_) {
      if (!WriteFileAt(image, standin_)) return Fail(image + ": cannot write the program");
    }
    platform::LaunchOptions launch;
    launch.account = options_.process_account;
    // Without a configured account, the first user the host lists runs the process.
    if (launch.account.empty() && !host_->users().empty()) launch.account = host_->users().front().name;
    launch.detach = true;
    platform::Process process;
    // The command line is only the quoted image path, with no arguments.
    if (!platform::CreateProcess(image, platform::QuoteArgument(image), launch, &process))
      return Fail(image + ": cannot start (error " + std::to_string(platform::GetLastError()) + ")");
    // The pid and image are kept so StopPlantedProcesses can check them later.
    result_->processes.push_back({spy, image, process.pid()});
    Planted(engine::kProcessType, spy, image);
    return true;
  }

  // A reference: the options must outlive the Planter. result_ and error_ belong to the caller,
  // and error_ may be null.
  const PlantOptions& options_;
  PlantResult* result_;
  std::string* error_;
  platform::Host* host_ = nullptr;
  engine::CPathExpander expander_;
  std::string standin_;
  std::string local_sid_;
  // Keyed by ValueId; lists every data trace planted on that value.
  std::map<std::string, PlantedValue> values_;
  // Trace index to the data that spy expected, which may be empty.
  std::map<size_t, std::string> wanted_data_;
  // Trace indices Finish removes.
  std::set<size_t> dropped_;
  // Upper-cased images already launched in this run.
  std::set<std::string> started_;
};

}  // namespace

// An empty spy list means every spy in map order; an unknown name fails before anything is
// planted.
bool PlantSpies(const engine::SpyMap& map, const PlantOptions& options, PlantResult* result,
                std::string* error) {
  std::vector<std::pair<std::string, const engine::CSpy*>> chosen;
  if (options.spies.empty()) {
    for (const auto& [name, spy] : map) chosen.push_back({name, spy.get()});
  } else {
    for (const auto& name : options.spies) {
      auto it = map.find(name);
      if (it == map.end()) {
        if (error) *error = "no spy named \"" + name + "\" in the database";
        return false;
      }
      chosen.push_back({name, it->second.get()});
    }
  }
  Planter planter(options, result, error);
  if (!planter.Prepare()) return false;
  bool ok = true;
  for (const auto& [name, spy] : chosen) {
    // A map entry with a null definition is passed over silently.
    if (!spy) continue;  // a name without a definition has nothing to plant
    if (!planter.PlantSpy(name, *spy)) {
      ok = false;
      break;
    }
  }
  // Runs after a failure too, so result keeps what was planted up to that point, minus overwritten
  // data traces.
  planter.Finish();
  return ok;
}

// Ends only a process whose pid still opens and whose image path matches the recorded one ignoring
// case, so a reused pid running another program is left alone. Waits up to 2000 ms for each to
// exit and returns how many were terminated.
int StopPlantedProcesses(const std::vector<PlantedProcess>& processes) {
  int stopped = 0;
  for (const auto& planted : processes) {
    platform::Process process = platform::Process::Open(planted.pid);
    std::string image;
    if (!process.IsValid() || !process.GetImagePath(&image) || !EqualsIgnoreCase(image, planted.image))
      continue;
    if (process.Terminate(0)) {
      process.WaitForExit(2000);
      ++stopped;
    }
  }
  return stopped;
}

bool LoadDefinitionDatabase(const std::string& real_path, engine::SpyMap* map, std::string* error) {
  bool ok = false;
  std::string bytes = ReadRealFile(real_path, &ok);
  if (!ok) {
    if (error) *error = real_path + ": cannot read the database";
    return false;
  }
  // A copy is deciphered so the raw bytes stay for the plain attempt.
  std::string deciphered = bytes;
  engine::SpyMap sealed;
  engine::SpyArchiveStatus status = engine::SpyArchiveStatus::kTruncated;
  // If deciphering fails, status stays kTruncated, and that is the status the error message
  // reports.
  if (common::Rc4Crypt(&deciphered)) status = engine::DecodeSpyArchive(deciphered, &sealed);
  if (status == engine::SpyArchiveStatus::kOk) {
    *map = std::move(sealed);
    return true;
  }
  engine::SpyMap plain;
  // The plain attempt's own status is not reported; the message shows the deciphered attempt's.
  if (engine::DecodeSpyArchive(bytes, &plain) == engine::SpyArchiveStatus::kOk) {
    *map = std::move(plain);
    return true;
  }
  if (error)
    *error = real_path + ": not a definition database, sealed or plain (" +
             engine::SpyArchiveStatusText(status) + ")";
  return false;
}

}  // namespace lab
