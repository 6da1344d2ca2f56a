// The client picker's dialog over a PickerModel: the groups with their
// machines, each with a check box (a group's box chooses all of its
// machines), where each machine is known from, a row to add a machine to a
// group (new or existing), "Select all" and "Clear", and OK / Cancel. OK
// saves through the model: the dialog closes when the list was written or
// nothing changed, and stays with the reason shown when it could not be
// written.
#pragma once

#include <QDialog>

#include "components/client_picker/picker_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace picker {

class ClientPickerDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Outcome { kOpen, kWritten, kUnchanged, kCancelled };

  // `model` must outlive the dialog.
  explicit ClientPickerDialog(PickerModel* model, QWidget* parent = nullptr);
  Outcome outcome() const { return outcome_; }

  // The machine's item, or null.
  QTreeWidgetItem* MachineItem(const QString& name) const;
  QTreeWidgetItem* GroupItem(const QString& name) const;

  QTreeWidget* tree() const { return tree_; }
  QLineEdit* machine_edit() const { return machine_; }
  QComboBox* group_combo() const { return group_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* select_all_button() const { return all_; }
  QPushButton* clear_button() const { return none_; }
  QLabel* count_label() const { return count_; }
  QLabel* error_label() const { return error_; }

 public slots:
  void reject() override;

 private:
  void Rebuild();
  void ShowCount();
  void OnItemChanged(QTreeWidgetItem* item, int column);
  void Add();
  void Ok();

  PickerModel* model_;
  QTreeWidget* tree_ = nullptr;
  QLineEdit* machine_ = nullptr;
  QComboBox* group_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* all_ = nullptr;
  QPushButton* none_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* error_ = nullptr;
  bool rebuilding_ = false;
  Outcome outcome_ = Outcome::kOpen;
};

}  // namespace picker
