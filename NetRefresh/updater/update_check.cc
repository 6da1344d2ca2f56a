/*
 * Checks the update host for newer database and product versions and installs them, reporting each
 * step to an UpdateView. Run first tests the connection and downloads the version file into the
 * temporary folder. It then handles the database section and after it the product section: each is
 * compared with the installed version, downloaded if newer and handed to Install. Install re-reads
 * the version file, checks the patch's size and optional SHA-256, asks for confirmation on a
 * product patch and starts the patch silently. The flags patch_not_started_ and
 * quit_after_product_patch_ carry Install's outcome back to Run, which picks status texts and
 * decides whether to close the window.
 */
#include "NetRefresh/updater/update_check.h"

#include <openssl/evp.h>

#include <chrono>
#include <thread>

#include "NetRefresh/download/downloader.h"
#include "platform/file.h"
#include "platform/folder_list.h"
#include "platform/host.h"
#include "platform/named_object.h"
#include "platform/shell.h"
#include "platform/strings.h"
#include "platform/system_info.h"

namespace netrefresh {

// Shown in the product patch's OK/Cancel question; the window test checks that the question asked
// carries exactly this text.
const char kProductPatchConfirmation[] =
    "NetRefresh has successfully downloaded the new updates!\n"
    "Veltrix application will be closed to update your copy!\n"
    "click on 'OK' when you are ready to update your files.";

namespace {

constexpr char kDownloadError[] =
    "Error occured while downloading updates! Please contact the site admin in this regards!";
constexpr char kUpdateError[] = "Error occured while updating Veltrix!";
// Shown when the desktop folder can't be found, and also when the operator cancels the product
// patch's confirmation.
constexpr char kDesktopError[] = "Error Occured while copying the Patch.exe to your desktop!";
// Passed to ShellExecute as the patch's show mode.
constexpr int kShowNormal = 1;

// The download component's texts go to the window's status list.
class ViewReporter : public DownloadReporter {
 public:
  // The view is not owned; the reporter lives on Run's stack and only as long as the Downloader
  // that uses it.
  explicit ViewReporter(UpdateView* view) : view_(view) {}
  void Report(const std::string& text) override { view_->AddStatus(text); }
  void Debug(const std::string& text) override { view_->Debug(text); }

 private:
  UpdateView* view_;
};

// Accepts only a 64-character hex string, the length of a SHA-256 digest as two hex digits per
// byte (32 × 2). Either letter case passes, because CheckSha256 lowercases the expected value
// before comparing.
bool IsHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

// Only the text after the first '#' counts, and the match is case-sensitive. For example, "#
// AUTOMATIC " trims to "AUTOMATIC" and matches, "#automatic" does not, and a line with no '#' is
// false.
bool IsAutomaticCommandLine(const std::string& command_line) {
  size_t hash = command_line.find('#');
  if (hash == std::string::npos) return false;
  return platform::TrimBlanks(command_line.substr(hash + 1)) == "AUTOMATIC";
}

// Reads the file in 64 KiB blocks until Read reports zero bytes. A failed open, read or digest
// step returns false and leaves *hex unchanged.
bool FileSha256(const std::string& path, std::string* hex) {
  platform::File file;
  if (!file.Open(path, platform::kGenericRead, platform::kShareRead, platform::kOpenExisting)) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  char buffer[65536];
  while (ok) {
    uint32_t n = 0;
    if (!file.Read(buffer, sizeof buffer, &n)) ok = false;
    else if (n == 0) break;
    else ok = EVP_DigestUpdate(ctx, buffer, n) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (ok) ok = EVP_DigestFinal_ex(ctx, digest, &length) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return false;
  // Each digest byte becomes two lowercase digits, high nibble first: 0xA7 gives "a7". A SHA-256
  // digest of 32 bytes therefore yields 64 characters.
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  *hex = text;
  return true;
}

// Only opens the event; if no waiting console has created it, the open fails and nothing is
// signalled.
void SignalUpdaterFinished() {
  platform::Event event;
  if (event.Open("VXCE Global")) event.Set();
}

// The temporary path is read once; TempFile appends names to it directly, with no separator added.
UpdateCheck::UpdateCheck(UpdateView* view, Options options)
    : view_(view), options_(std::move(options)), temp_(platform::GetTempPath()) {}

std::string UpdateCheck::TempFile(const std::string& name) const { return temp_ + name; }

bool UpdateCheck::IsUpToDate(const std::string& section, const std::string& version_file) const {
  double host = VersionNumber(ReadServerSection(version_file, section).version);
  double installed = VersionNumber(InstalledVersion(section));
  return host <= installed;
}

// The file is opened with write access, so a file that is missing or that can't be opened that way
// both fail. When a size is expected and the size is unknown or wrong, the file is deleted so that
// the next run downloads it afresh.
bool UpdateCheck::CheckFileSize(const std::string& path, int32_t expected) const {
  platform::File file;
  if (!file.Open(path, platform::kGenericWrite, platform::kShareRead, platform::kOpenExisting)) {
    view_->Debug("File does not exist: " + path);
    return false;
  }
  view_->Debug("File exist check file size: " + path);
  if (expected == 0) {
    view_->Debug("File size check was not asked!");
    return true;
  }
  uint64_t size = 0;
  if (!file.GetSize(&size)) {
    file.Close();
    platform::DeleteFile(path);
    view_->Debug("Could not retrieve the file size, starting download again!");
    return false;
  }
  // Both sides are widened to 64 bits before comparing, so a negative expected size never matches.
  if (static_cast<int64_t>(size) == static_cast<int64_t>(expected)) {
    view_->Debug("File size matched!");
    return true;
  }
  file.Close();
  platform::DeleteFile(path);
  view_->Debug("File size does not match, starting download again!");
  return false;
}

// An expected value that is not 64 hex digits, or a file that can't be hashed, is treated as a
// mismatch, and the file is deleted as well.
bool UpdateCheck::CheckSha256(const std::string& path, const std::string& expected) const {
  std::string actual;
  bool ok = IsHexDigest(expected) && FileSha256(path, &actual) &&
            actual == platform::ToLowerAscii(expected);
  if (ok) {
    view_->Debug("File checksum matched!");
    return true;
  }
  platform::DeleteFile(path);
  view_->Debug("File checksum does not match, the file was deleted: " + path);
  view_->AddStatus("The downloaded update does not match its Sha256 checksum and was deleted!");
  return false;
}

void UpdateCheck::Install(const std::string& section) {
  // Each install reports for itself: a database patch started earlier in
  // the run says nothing about the product patch.
  patch_not_started_ = true;
  std::string version_file = TempFile(kVersionFileName);
  // Expected size 0 reduces the test to "the version file exists".
  if (!CheckFileSize(version_file, 0)) return;
  if (IsUpToDate(section, version_file)) {
    // This text is logged on the up-to-date path, where nothing is installed.
    view_->Debug("Different Version Number!");
    return;
  }
  ServerSection entry = ReadServerSection(version_file, section);
  std::string patch = TempFile(entry.filename);
  if (!CheckFileSize(patch, entry.update_size)) return;
  // The hash is checked only when the host's section names one; the size check above always runs.
  if (!entry.sha256.empty() && !CheckSha256(patch, entry.sha256)) return;
  std::string desktop;
  // Failing to find the desktop folder stops the install before anything is started.
  if (!platform::GetFolderPath(platform::kFolderDesktopDirectory, "", &desktop)) {
    view_->AddStatus(kDesktopError);
    return;
  }
  view_->AddStatus("NetRefresh has successfully downloaded the updates!");
  // Only the product patch asks first. OK sets the flag that makes Run close the window, since the
  // patch needs the program's files free.
  if (section == kProductSection) {
    if (!view_->ConfirmProductPatch(kProductPatchConfirmation)) {
      view_->AddStatus(kDesktopError);
      return;
    }
    quit_after_product_patch_ = true;
  }
  // As with Win32 ShellExecute, a return value above 32 means the program was started; smaller
  // values are error codes, logged below.
  uint32_t started = platform::ShellExecute("OPEN", patch, "/VERYSILENT", "", kShowNormal);
  if (started > 32) {
    patch_not_started_ = false;
  } else {
    view_->Debug("Could not start the patch " + patch + ": " + std::to_string(started));
  }
  // A running patch is locked, so this normally leaves the file in place.
  platform::DeleteFile(patch);
}

// Removes the section's downloaded patch, optionally the version file, and then every plain file
// in the clean-up folder. Subfolders are left in place, and the folder is created first if it is
// missing.
void UpdateCheck::CleanUp(const std::string& section, bool version_file_too) const {
  std::string version_file = TempFile(kVersionFileName);
  // The patch's name comes from the version file, so it must be read before that file may be
  // deleted below.
  ServerSection entry = ReadServerSection(version_file, section);
  if (!entry.filename.empty()) platform::DeleteFile(TempFile(entry.filename));
  if (version_file_too) platform::DeleteFile(version_file);
  std::string folder = TempFile(kCleanUpFolder);
  if (!platform::PathIsDirectory(folder)) platform::CreateDirectory(folder);
  std::vector<platform::FolderEntry> entries;
  if (platform::ListFolder(folder, &entries)) {
    for (const auto& e : entries)
      if (!e.directory) platform::DeleteFile(folder + "\\" + e.name);
  }
}

// Status lines appear in a fixed order: checking, then the database result, then the product
// result. The animation stops on every path, and the close rule runs afterwards.
void UpdateCheck::Run() {
  ViewReporter reporter(view_);
  Downloader downloader(DownloadVariant::kUpdater, "NetRefresh", &reporter);
  std::string version_file = TempFile(kVersionFileName);
  view_->ClearStatus();
  view_->AddStatus("Checking for updates! Please wait...");

  bool checked = false;
  // On a failed connection or a missing version file, checked stays false and both sections are
  // skipped.
  if (!downloader.TestConnection(options_.source.test_url)) {
    const char* text = "Error occured while downloading updates! Please check your internet connection and try again!";
    view_->AddStatus(text);
    view_->Debug(text);
  } else if (!downloader.DownloadFile(options_.source.BaseUrl() + kVersionFileName, version_file)) {
    view_->AddStatus("No updates available! Your copy of Veltrix is up to date!");
    view_->Debug("No updates available!");
  } else {
    checked = true;
  }

  if (checked) {
    bool database_good = false;
    // An up-to-date database, like a database patch that was downloaded and handed to Install,
    // lets the product step go ahead.
    if (IsUpToDate(kDatabaseSection, version_file)) {
      view_->AddStatus("Your database copy of Veltrix is up to date!");
      view_->Debug("Veltrix database is up to date!");
      database_good = true;
    } else {
      view_->AddStatus("New database updates are available! Downloading please wait...");
      ServerSection db = ReadServerSection(version_file, kDatabaseSection);
      if (!db.filename.empty() &&
          downloader.DownloadFile(options_.source.BaseUrl() + db.filename, TempFile(db.filename))) {
        Install(kDatabaseSection);
        // Install resets patch_not_started_ at its start, so this reflects only the database
        // patch.
        view_->AddStatus(patch_not_started_ ? kUpdateError
                                            : "Veltrix Database defination updated successfully!");
        database_good = true;
      } else {
        // The version file stays until the product step has read it: gone,
        // it would make the product read as up to date.
        CleanUp(kDatabaseSection, false);
        view_->AddStatus(kDownloadError);
      }
    }

    // The version file is deleted here on the up-to-date path, and by CleanUp when the product
    // download fails.
    if (IsUpToDate(kProductSection, version_file)) {
      platform::DeleteFile(version_file);
      view_->AddStatus("Your copy of Veltrix is up to date!");
      view_->Debug("Veltrix is up to date!");
    } else {
      view_->AddStatus("New product updates are available! Downloading please wait...");
      ServerSection product = ReadServerSection(version_file, kProductSection);
      // No product patch is fetched after a failed database step.
      if (!product.filename.empty() && database_good &&
          downloader.DownloadFile(options_.source.BaseUrl() + product.filename, TempFile(product.filename))) {
        Install(kProductSection);
        if (patch_not_started_) view_->AddStatus(kUpdateError);
      } else {
        CleanUp(kProductSection, true);
        view_->AddStatus(kDownloadError);
      }
    }
  }
  view_->StopAnimation();

  // Sleeps on the check thread, keeping the result visible; tests set the delay to 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(options_.close_delay_ms));
  // The product patch needs the program's files free.
  if (options_.automatic || quit_after_product_patch_) view_->Close();
}

}  // namespace netrefresh
