// The "Options" tab: the client tree with the "Select Clients" button (the
// client picker), the operations on the checked clients (active protection
// on and off, protection check, uninstall, log collection, version
// information; the Install/Update operation exists but its button stays
// hidden), the run's progress and counts, and the console's own settings:
// automatic or manual update with the update button and the last update's
// date and database version, and whether connecting asks for a password.
#pragma once

#include <functional>
#include <string>

#include "VXAdmin/pages/options_page.h"
#include "VXAdmin/ui/page_widget.h"

class QButtonGroup;
class QLabel;
class QPushButton;

namespace vxadmin::ui {

class OptionsPageWidget : public PageWidget {
  Q_OBJECT
 public:
  // How the client picker is started: StartClientPicker by default; tests
  // put in their own. `changed` may run on any thread.
  using PickerStarter =
      std::function<bool(const std::string& installed_path, std::function<void()> changed)>;

  OptionsPageWidget(UiGate* gate, pages::OptionsPage* page, QWidget* parent = nullptr);

  void SetPickerStarter(PickerStarter starter) { picker_ = std::move(starter); }
  // The "Select Clients" button: starts the picker; false (with a status
  // line) when it could not be started.
  bool SelectClients();

  // The button of operation `code` (0..6), null for another code.
  QPushButton* operation_button(int code) const;
  QPushButton* select_clients_button() const { return select_clients_; }
  QPushButton* update_button() const { return update_; }
  // 0 automatic, 1 manual.
  QButtonGroup* update_mode() const { return update_mode_; }
  // 0 ask, 1 don't ask.
  QButtonGroup* password_mode() const { return password_mode_; }
  QLabel* last_update_label() const { return last_update_; }
  QLabel* database_version_label() const { return database_version_; }

 signals:
  // The picker wrote a new client list; emitted on the user-interface
  // thread. The window reloads every page's tree.
  void clientListChanged();

 protected:
  void ApplyPage(const pages::PageChange& change) override;

 private:
  // The radio buttons show the console's settings.
  void ShowSettings();

  pages::OptionsPage* const page_;
  PickerStarter picker_;
  QPushButton* operations_[7] = {};
  QPushButton* select_clients_ = nullptr;
  QPushButton* update_ = nullptr;
  QButtonGroup* update_mode_ = nullptr;
  QButtonGroup* password_mode_ = nullptr;
  QLabel* last_update_ = nullptr;
  QLabel* database_version_ = nullptr;
};

}  // namespace vxadmin::ui
