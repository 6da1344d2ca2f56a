/*
 * Starts the console's helper programs and asks its startup questions. The replace, updater and
 * picker helpers build a program path inside the installation folder and do nothing when the
 * folder is empty. Replace and updater launch through the given Starter, while the picker is
 * launched directly and waited for on a detached thread. InstanceWatcher runs a polling thread
 * from construction to destruction. DialogCredentialsPrompt returns a callable that shows its
 * dialog through the UiGate and copies the answer out only when the operator accepts.
 */
#include "VXAdmin/ui/console_startup.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "VXAdmin/shell/single_instance.h"
#include "VXAdmin/ui/ui_gate.h"
#include "VXAdmin/ui/widget_kit.h"
#include "platform/process.h"

namespace vxadmin::ui {

bool AskReplaceRunningConsole() {
  QMessageBox box(QMessageBox::Question, "Veltrix", kAlreadyRunningText, QMessageBox::Yes | QMessageBox::No);
  box.setWindowIcon(ConsoleIcon());
  // With No as the default, pressing Enter keeps the running console.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool ReplaceRunningConsole(const std::string& installed_path, const Starter& starter) {
  if (installed_path.empty()) return false;
  // The starter's result is passed back unchanged.
  return starter(installed_path + "\\Shutter.exe", "#VXEE");
}

bool StartAutomaticUpdater(const AppSettings& settings, const std::string& installed_path, const Starter& starter) {
  if (!settings.auto_update || installed_path.empty()) return false;
  // The starter's result is ignored, so true only means the updater was asked for.
  starter(installed_path + "\\NetRefreshVX.exe", "#AUTOMATIC");
  return true;
}

bool StartClientPicker(const std::string& installed_path, std::function<void()> changed) {
  if (installed_path.empty()) return false;
  const std::string program = installed_path + "\\ClientPicker.exe";
  platform::Process process;
  // Program and folder are each quoted so that paths with spaces arrive as single arguments.
  if (!platform::CreateProcess(program, "\"" + program + "\" \"" + installed_path + "\"", {}, &process))
    return false;
  // The picker answers with its exit code: 0 when it wrote a new list.
  std::thread([process = std::move(process), changed = std::move(changed)]() mutable {
    // The lambda owns the moved process, so the detached thread keeps it after this function
    // returns.
    process.WaitForExit(-1);
    // Starting at 1 makes a failed exit-code read count as no new list.
    uint32_t code = 1;
    if (process.GetExitCode(&code) && code == 0 && changed) changed();
  }).detach();
  return true;
}

InstanceWatcher::InstanceWatcher(SingleInstance* instance, std::function<void()> raise)
    : thread_([this, instance, raise = std::move(raise)] {
        // Each wait is bounded by 100, so the loop rechecks stop_ between waits; the second check
        // keeps raise from running once destruction has begun.
        while (!stop_) {
          if (instance->WaitForLaterInstance(100) && !stop_) raise();
        }
      }) {}

InstanceWatcher::~InstanceWatcher() {
  // stop_ must be set before join, or the loop never ends and join blocks.
  stop_ = true;
  thread_.join();
}

platform::CredentialsPrompt DialogCredentialsPrompt(UiGate* gate, QWidget* parent) {
  return [gate, parent](const std::string& host, platform::remote::Credentials* creds) {
    bool ok = false;
    // The dialog edits a copy, so a cancelled prompt leaves creds as it was.
    platform::remote::Credentials answer = *creds;
    // The lambda captures ok and answer by reference, and both are read right after Call returns.
    gate->Call([&] {
      QDialog dialog(parent);
      dialog.setWindowTitle("Connect to " + QString::fromStdString(host));
      // The host name is escaped because the label shows rich text.
      auto* text = new QLabel("Enter an administrator account of <b>" + QString::fromStdString(host).toHtmlEscaped() +
                                  "</b> to connect to its administrative share.",
                              &dialog);
      text->setWordWrap(true);
      auto* user = new QLineEdit(QString::fromStdString(answer.user), &dialog);
      user->setAccessibleName("User name");
      auto* password = new QLineEdit(&dialog);
      password->setEchoMode(QLineEdit::Password);
      password->setAccessibleName("Password");
      auto* form = new QFormLayout;
      form->addRow("&User name:", user);
      form->addRow("&Password:", password);
      auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
      QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
      QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
      auto* layout = new QVBoxLayout(&dialog);
      layout->addWidget(text);
      layout->addLayout(form);
      layout->addWidget(buttons);
      // When a user name is already known, typing starts in the password field.
      if (!answer.user.empty()) password->setFocus();
      if (dialog.exec() != QDialog::Accepted) return;
      answer.user = user->text().toStdString();
      answer.password = password->text().toStdString();
      ok = true;
    });
    if (ok) *creds = answer;
    return ok;
  };
}

}  // namespace vxadmin::ui
