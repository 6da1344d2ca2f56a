// The updater's check and install flow, without a window: compare the
// versions ServerVersion.txt announces with the installed ones, download
// the database and product patches, check their size (and their SHA-256
// when the host names one), and start them with "/VERYSILENT".
//
// The window runs Run() on its check thread and shows what the view is
// told; tests drive the same model with a recording view.
#pragma once

#include <cstdint>
#include <string>

#include "NetRefresh/download/update_source.h"

namespace netrefresh {

// What the updater window does for the flow. Called on the check thread;
// each call returns once the window has done it.
class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual void ClearStatus() = 0;
  virtual void AddStatus(const std::string& text) = 0;
  // The product patch's confirmation (OK / Cancel): true for OK.
  virtual bool ConfirmProductPatch(const std::string& text) = 0;
  virtual void StopAnimation() = 0;
  // Closes the window and so ends the program.
  virtual void Close() = 0;
  // Diagnostics for the debugger output.
  virtual void Debug(const std::string& text) = 0;
};

// "NetRefresh has successfully downloaded the new updates!\n..." : the
// confirmation text of a product patch.
extern const char kProductPatchConfirmation[];
// The folder emptied after a failed download, in the temporary folder.
inline constexpr const char* kCleanUpFolder = "ormand-VXStandAlone";

// True when the command line's text after its first "#", trimmed, is
// "AUTOMATIC".
bool IsAutomaticCommandLine(const std::string& command_line);

class UpdateCheck {
 public:
  struct Options {
    bool automatic = false;
    UpdateSource source;
    // How long the result stays visible before the window closes.
    uint32_t close_delay_ms = 2000;
  };

  UpdateCheck(UpdateView* view, Options options);

  // The check thread: one whole check, then the close rule.
  void Run();

  bool automatic() const { return options_.automatic; }
  bool quit_after_product_patch() const { return quit_after_product_patch_; }
  bool patch_not_started() const { return patch_not_started_; }

  // The version test: true when the host's VersionNo of `section` is not
  // greater than the installed version.
  bool IsUpToDate(const std::string& section, const std::string& version_file) const;
  // The size test; a file of the wrong size is deleted. `expected` 0
  // skips the test.
  bool CheckFileSize(const std::string& path, int32_t expected) const;

 private:
  void Install(const std::string& section);
  bool CheckSha256(const std::string& path, const std::string& expected) const;
  void CleanUp(const std::string& section, bool version_file_too) const;
  std::string TempFile(const std::string& name) const;

  UpdateView* view_;
  Options options_;
  std::string temp_;
  bool quit_after_product_patch_ = false;
  bool patch_not_started_ = true;
};

// Lower-case hex SHA-256 of a file (Windows path); false when unreadable.
bool FileSha256(const std::string& path, std::string* hex);

// Signals the console's event "VXCE Global" (when the console waits on it)
// so that its options page reads the new versions and date.
void SignalUpdaterFinished();

}  // namespace netrefresh
