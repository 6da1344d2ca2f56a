/*
 * Reads a lab folder's lab.ini into host records, and finds the lab that holds a given host
 * folder. LoadLab reads the whole file, parses it as INI, and turns each [hosts] entry into a
 * LabHost rooted under the lab folder; FindLabOf goes the other way, from a host folder to its
 * parent.
 */
#include "tools/lab/lab_ini.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ini_file.h"
#include "platform/strings.h"

namespace lab {
namespace {
namespace fs = std::filesystem;

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

}  // namespace

bool LoadLab(const std::string& dir, std::vector<LabHost>* hosts, std::string* password) {
  std::string text, error;
  platform::IniFile ini;
  if (!ReadText(dir + "/lab.ini", &text) || !ini.Parse(text, &error) || !ini.Find("hosts")) return false;
  std::vector<LabHost> found;
  for (const auto& [name, value] : ini.Find("hosts")->entries) {
    auto parts = platform::Split(value, ',');
    LabHost h;
    h.name = name;
    h.root = dir + "/" + platform::TrimBlanks(parts[0]);
    // "PC1 = pc1, 40123" gives root DIR/pc1 and port 40123; with no second part, or one atoi
    // cannot read, the port is 0.
    h.port = parts.size() > 1 ? static_cast<uint16_t>(std::atoi(parts[1].c_str())) : 0;
    found.push_back(h);
  }
  *hosts = std::move(found);
  *password = ini.Value("lab", "password");
  return true;
}

bool FindLabOf(const std::string& root, std::string* lab_dir) {
  std::error_code ec;
  fs::path folder = fs::absolute(root, ec).lexically_normal();
  if (ec) return false;
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing slash
  // For "/a/lab/pc1/", the folder becomes "/a/lab/pc1", so the lab is "/a/lab" when that holds a
  // lab.ini.
  fs::path parent = folder.parent_path();
  if (!fs::is_regular_file(parent / "lab.ini", ec)) return false;
  *lab_dir = parent.string();
  return true;
}

}  // namespace lab
