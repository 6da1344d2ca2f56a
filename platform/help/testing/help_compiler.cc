/*
 * Builds a real .chm for tests by writing each object and a generated .hhp project into a TempDir,
 * running chmcmd there, and copying the resulting out.chm to `out`. chmcmd's combined output is
 * collected so that any failure can report it.
 */
#include "platform/help/testing/help_compiler.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/temp_host.h"

namespace platform::testing {

bool CompileHelpFile(const std::map<std::string, std::string>& objects, const std::string& out,
                     std::string* error) {
  namespace fs = std::filesystem;
  TempDir dir;
  std::ostringstream project;
  project << "[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=out.chm\n"
          << "Display compile progress=No\nLanguage=0x409 English (United States)\n\n[FILES]\n";
  for (const auto& [path, bytes] : objects) {
    // Object paths are made relative to the scratch folder by dropping their leading slashes; the
    // project lists them with backslashes.
    std::string relative = path.substr(path.find_first_not_of('/'));
    fs::path file = fs::path(dir.path()) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    for (char& c : relative)
      if (c == '/') c = '\\';
    project << relative << "\n";
  }
  std::ofstream(fs::path(dir.path()) / "out.hhp") << project.str();
  // stderr is merged into the pipe so that error messages are captured in output as well.
  std::string command = "cd '" + dir.path() + "' && chmcmd --no-html-scan out.hhp 2>&1";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    int status = pclose(p);
    std::error_code ec;
    // Success needs both a zero exit status and the output file. A failed copy adds its message to
    // the output and falls through to the failure report.
    if (status == 0 && fs::exists(fs::path(dir.path()) / "out.chm")) {
      fs::create_directories(fs::path(out).parent_path(), ec);
      fs::copy_file(fs::path(dir.path()) / "out.chm", out, fs::copy_options::overwrite_existing, ec);
      if (!ec) return true;
      output += ec.message();
    }
  }
  if (error) *error = "chmcmd failed: " + output;
  return false;
}

}  // namespace platform::testing
