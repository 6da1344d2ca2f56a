// StatusList: the console's status list without its widget. Each line is
// the local time "[%H:%M:%S]", a blank and the text; lines are only ever
// appended. Workers add lines from any thread; the observer (the window's
// list box, vxctl's printer) is called synchronously for each line, in the
// order the lines were added, so a worker continues once its line is shown.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/shell/status.h"

namespace vxadmin {

class StatusList : public StatusSink {
 public:
  // Called with each new time-stamped line; may be null.
  using LineObserver = std::function<void(const std::string& line)>;
  // Called for each message box; null: the message goes to standard error.
  using MessageObserver = std::function<void(const std::string& text)>;

  StatusList() = default;
  void SetLineObserver(LineObserver observer);
  void SetMessageObserver(MessageObserver observer);

  void AddStatusLine(const std::string& text) override;
  void ShowMessage(const std::string& text) override;

  std::vector<std::string> Lines() const;
  size_t size() const;

  // SaveStatusList: writes the list to `path` (a Windows path of the
  // console's host) with its heading, replacing the file. False when the
  // file cannot be created; nothing is written then.
  bool Save(const std::string& path) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  LineObserver line_observer_;
  MessageObserver message_observer_;
};

// The host named by a line that offers the host audit: the text between the
// last "[" of the line and the next "]" when the line contains "Double
// click", "[" and "]"; "" for any other line.
std::string HostAuditHostOf(const std::string& line);
// The parameter of HostAudit.exe for `host`: "-" + host + "#VX".
std::string HostAuditParameter(const std::string& host);

}  // namespace vxadmin
