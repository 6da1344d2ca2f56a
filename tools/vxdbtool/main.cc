// vxdbtool: authoring of spy definition databases.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "VXAgent/engine/spy_database.h"
#include "common/rc4.h"
#include "tools/vxdbtool/sample_database.h"
#include "tools/vxdbtool/spy_source.h"
#include "tools/vxdbtool/threat_pages.h"

namespace {

// Printed to standard error by Usage whenever the command is unknown, its positional count is
// wrong or a flag is malformed; --plain means the database is written or read without sealing.
constexpr char kUsage[] =
    "usage: vxdbtool compile SOURCE OUT [--plain]   source -> database (sealed unless --plain)\n"
    "       vxdbtool decompile DB OUT [--plain]     database (sealed unless --plain) -> source\n"
    "       vxdbtool seal IN OUT                    encipher a database file\n"
    "       vxdbtool unseal IN OUT                  decipher a database file\n"
    "       vxdbtool sample --spies N --out FILE [--seed S] [--plain] [--source]\n"
    "                                               a database of made-up spyware\n"
    "       vxdbtool exclude OUT [NAME...]          an exclusion list of spy names\n"
    "       vxdbtool threatinfo DB OUTDIR --static DIR [--plain]\n"
    "                                               the threat information help project\n";

// Reads the whole file as raw bytes into *out and returns false only when the file cannot be
// opened or the stream reports a hard error; an empty file gives an empty string and true.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *out = buffer.str();
  return !in.bad();
}

// Creates or truncates the file, and judges success only after close, so a failed open, write or
// final flush all give false.
bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  out.close();
  return static_cast<bool>(out);
}

// Status 1 marks a failure after the arguments were accepted, and status 2 from Usage marks
// arguments that were not; the tests rely on both codes.
int Fail(const std::string& message) {
  std::cerr << "vxdbtool: " << message << "\n";
  return 1;
}

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Positional arguments and the flags of one command.
struct Args {
  std::vector<std::string> positional;
  bool plain = false, source = false;
  // spies stays -1 unless --spies is given, which is how the sample command tells that the flag is
  // missing; seed defaults to 1, so sample without --seed matches GenerateSampleDatabase({N, 1}).
  long spies = -1, seed = 1;
  std::string out, static_dir;
  // Cleared by ParseArgs on an unknown --flag, on a flag that has no value after it, or on a bad
  // number; main then prints the usage and returns 2.
  bool ok = true;
};

// Scans argv from index first. Flags may come anywhere among the positionals, anything not
// starting with -- is positional, and a flag given twice keeps its last value.
Args ParseArgs(int argc, char** argv, int first) {
  Args a;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument as the flag's value by advancing i. At the end of argv it marks
    // the arguments bad and yields an empty string.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        a.ok = false;
        return {};
      }
      return argv[++i];
    };
    // Accepts only a whole non-negative decimal: for --spies -3, strtol gives -3 and ok turns
    // false, and for 12x, *end points at x and the value also fails.
    auto number = [&]() -> long {
      std::string v = value();
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 0) a.ok = false;
      return n;
    };
    if (arg == "--plain") a.plain = true;
    else if (arg == "--source") a.source = true;
    else if (arg == "--spies") a.spies = number();
    else if (arg == "--seed") a.seed = number();
    else if (arg == "--out") a.out = value();
    else if (arg == "--static") a.static_dir = value();
    else if (arg.rfind("--", 0) == 0) a.ok = false;
    else a.positional.push_back(arg);
  }
  return a;
}

// Encodes the map into archive bytes, then seals them in place with Rc4Crypt unless plain. A false
// result from Rc4Crypt is reported as too large, and nothing is written in that case.
int WriteDatabase(const engine::SpyMap& map, const std::string& path, bool plain) {
  std::string bytes = engine::EncodeSpyArchive(map);
  if (!plain && !common::Rc4Crypt(&bytes)) return Fail("database too large to seal");
  if (!WriteFile(path, bytes)) return Fail(path + ": cannot be written");
  return 0;
}

}  // namespace

// Dispatches on argv[1]. A command matches only with its exact positional count and required
// flags; anything else falls through to usage with status 2.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // Flags are parsed before the command is known, so a flag that a command ignores, such as --seed
  // given to compile, is accepted without complaint.
  Args args = ParseArgs(argc, argv, 2);
  if (!args.ok) return Usage();
  const auto& pos = args.positional;

  if (command == "compile" && pos.size() == 2) {
    std::string text, error;
    if (!ReadFile(pos[0], &text)) return Fail(pos[0] + ": cannot be read");
    engine::SpyMap map;
    // The source is parsed completely before anything is written, so a source with errors leaves
    // no output file.
    if (!vxdbtool::ParseSpySource(text, &map, &error)) return Fail(pos[0] + ": " + error);
    return WriteDatabase(map, pos[1], args.plain);
  }
  if (command == "decompile" && pos.size() == 2) {
    std::string bytes;
    if (!ReadFile(pos[0], &bytes)) return Fail(pos[0] + ": cannot be read");
    // Here --plain means the input database is not sealed, so the Rc4Crypt pass that unseals it is
    // skipped.
    if (!args.plain && !common::Rc4Crypt(&bytes)) return Fail(pos[0] + ": too large");
    engine::SpyMap map;
    engine::SpyArchiveStatus status = engine::DecodeSpyArchive(bytes, &map);
    // The message also gives how many spies the map holds after the failed decode.
    if (status != engine::SpyArchiveStatus::kOk)
      return Fail(pos[0] + ": " + engine::SpyArchiveStatusText(status) + " (after " +
                  std::to_string(map.size()) + " spies)");
    if (!WriteFile(pos[1], vxdbtool::FormatSpySource(map))) return Fail(pos[1] + ": cannot be written");
    return 0;
  }
  // Seal and unseal run the same Rc4Crypt pass; the tests show that applying it twice gives back
  // the original bytes.
  if ((command == "seal" || command == "unseal") && pos.size() == 2) {
    std::string bytes;
    if (!ReadFile(pos[0], &bytes)) return Fail(pos[0] + ": cannot be read");
    if (!common::Rc4Crypt(&bytes)) return Fail(pos[0] + ": too large");
    if (!WriteFile(pos[1], bytes)) return Fail(pos[1] + ": cannot be written");
    return 0;
  }
  // sample takes no positionals and needs both --spies and --out; --seed defaults to 1.
  if (command == "sample" && pos.empty() && args.spies >= 0 && !args.out.empty()) {
    vxdbtool::SampleOptions options;
    options.spies = static_cast<uint32_t>(args.spies);
    options.seed = static_cast<uint32_t>(args.seed);
    engine::SpyMap map = vxdbtool::GenerateSampleDatabase(options);
    // --source writes the text form of the generated map and ignores --plain.
    if (args.source) {
      if (!WriteFile(args.out, vxdbtool::FormatSpySource(map)))
        return Fail(args.out + ": cannot be written");
      return 0;
    }
    return WriteDatabase(map, args.out, args.plain);
  }
  // Without --static the command falls through to usage, even when the database can be read.
  if (command == "threatinfo" && pos.size() == 2 && !args.static_dir.empty()) {
    std::string bytes, error;
    if (!ReadFile(pos[0], &bytes)) return Fail(pos[0] + ": cannot be read");
    if (!args.plain && !common::Rc4Crypt(&bytes)) return Fail(pos[0] + ": too large");
    engine::SpyMap map;
    engine::SpyArchiveStatus status = engine::DecodeSpyArchive(bytes, &map);
    if (status != engine::SpyArchiveStatus::kOk)
      return Fail(pos[0] + ": " + engine::SpyArchiveStatusText(status));
    std::vector<std::string> skipped;
    // Spies with an empty page name, or with a page name matching an earlier one regardless of
    // case, are only reported on standard error and do not fail the command.
    if (!vxdbtool::WriteThreatInfoProject(map, args.static_dir, pos[1], &skipped, &error)) return Fail(error);
    for (const std::string& name : skipped) std::cerr << "vxdbtool: no page for the spy \"" << name << "\"\n";
    return 0;
  }
  // The first positional is the output file and the rest are spy names; with only the output, the
  // list is empty.
  if (command == "exclude" && !pos.empty()) {
    std::vector<std::string> names(pos.begin() + 1, pos.end());
    if (!WriteFile(pos[0], engine::ExcludeList::Encode(names))) return Fail(pos[0] + ": cannot be written");
    return 0;
  }
  return Usage();
}
