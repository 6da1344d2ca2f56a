/*
 * Keeps the stamped status lines under one mutex and hands lines and messages to the observers set
 * on it. Lines are stamped and shown while the lock is held. Messages are shown after the lock is
 * released, falling back to standard error.
 */
#include "VXAdmin/shell/status_list.h"

#include <cstdio>

#include "platform/file.h"

namespace vxadmin {

void StatusList::SetLineObserver(LineObserver observer) {
  std::lock_guard<std::mutex> lock(mu_);
  line_observer_ = std::move(observer);
}

void StatusList::SetMessageObserver(MessageObserver observer) {
  std::lock_guard<std::mutex> lock(mu_);
  message_observer_ = std::move(observer);
}

void StatusList::AddStatusLine(const std::string& text) {
  // The lock is held while the observer shows the line: lines reach the
  // view whole and in the order they were stamped.
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(TimeStampedLine(text));
  if (line_observer_) line_observer_(lines_.back());
}

void StatusList::ShowMessage(const std::string& text) {
  // The observer is copied under the lock and called outside it, so other threads can keep adding
  // lines while a message is being shown.
  MessageObserver observer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    observer = message_observer_;
  }
  if (observer)
    observer(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::vector<std::string> StatusList::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

size_t StatusList::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_.size();
}

bool StatusList::Save(const std::string& path) const {
  std::string text = "\n\t\t\t\t Log From UI\r\n\r\n\n" + std::string(75, '=') + "\r\n\n\n";
  // Lines() returns a copy taken under the lock, so lines added while the file is being written
  // are not in it.
  for (const std::string& line : Lines()) text += line + "\n";
  return platform::WriteStringToFile(path, text);
}

std::string HostAuditHostOf(const std::string& line) {
  if (line.find("Double click") == std::string::npos) return {};
  size_t open = line.rfind('[');
  if (open == std::string::npos) return {};
  size_t close = line.find(']', open + 1);
  if (close == std::string::npos) return {};
  // For "Double click [PC1] here", the last "[" is at 13 and "]" is at 17, so substr(14, 3) gives
  // "PC1".
  return line.substr(open + 1, close - open - 1);
}

std::string HostAuditParameter(const std::string& host) { return "-" + host + "#VX"; }

}  // namespace vxadmin
