// The client picker's dialog on Qt's offscreen platform, over a console
// host whose host map names three clients: two machines chosen and one
// added in a new group, OK, and the client list holds them in their groups
// as the console reads it; the choice read back, Cancel and an unchanged
// OK write nothing; a group's box chooses its machines. A screenshot is
// kept. The program refuses to start without an installation folder.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VXAdmin/shell/client_tree.h"
#include "components/client_picker/window/client_picker_dialog.h"
#include "components/testing/window_test.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/testing/temp_host.h"

namespace picker {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstalled = "C:\\Program Files\\Veltrix";

class ClientPickerDialogTest : public components::testing::WindowTest {
 protected:
  void SetUp() override {
    std::ofstream(temp_.root() + "/host.ini", std::ios::app)
        << "PC1 = 127.0.0.1:4001\nPC2 = 127.0.0.1:4002\nPC3 = 127.0.0.1:4003\n";
    std::string error;
    console_ = platform::Host::Load(temp_.root(), &error);
    ASSERT_TRUE(console_) << error;
    scope_ = std::make_unique<platform::ScopedHost>(console_.get());
  }
  // The client list as "#Group PC1 PC2-" (a trailing "-": hidden).
  static std::string ListFile() {
    std::vector<vxadmin::ClientListEntry> entries;
    if (vxadmin::ReadClientList(&entries) != vxadmin::ClientListRead::kRead) return "(none)";
    std::string out;
    for (const auto& e : entries)
      out += (out.empty() ? "" : " ") + std::string(e.kind == vxadmin::kClientListGroup ? "#" : "") + e.name +
             (e.visibility == vxadmin::kClientListHidden ? "-" : "");
    return out;
  }
  static void Check(ClientPickerDialog& dialog, const char* machine, bool on) {
    QTreeWidgetItem* item = dialog.MachineItem(machine);
    ASSERT_NE(item, nullptr) << machine;
    item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }

  platform::testing::TempHost temp_;
  std::unique_ptr<platform::Host> console_;
  std::unique_ptr<platform::ScopedHost> scope_;
};

TEST_F(ClientPickerDialogTest, ChosenMachinesAreWrittenInTheirGroups) {
  PickerModel model;
  model.Load(KnownMachines(kInstalled));
  ClientPickerDialog dialog(&model);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Veltrix - Select Clients");
  ASSERT_NE(dialog.GroupItem("Network"), nullptr);
  EXPECT_EQ(dialog.GroupItem("Network")->childCount(), 3);
  EXPECT_EQ(dialog.MachineItem("PC2")->text(1), "host map");
  EXPECT_EQ(dialog.count_label()->text(), "0 of 3 machines chosen");

  Check(dialog, "PC1", true);
  Check(dialog, "PC3", true);
  EXPECT_EQ(dialog.GroupItem("Network")->checkState(0), Qt::PartiallyChecked);
  dialog.machine_edit()->setText("PC8");
  dialog.group_combo()->setEditText("Branch office");
  dialog.add_button()->click();
  ASSERT_NE(dialog.GroupItem("Branch office"), nullptr);
  EXPECT_EQ(dialog.MachineItem("PC8")->checkState(0), Qt::Checked);
  EXPECT_EQ(dialog.MachineItem("PC8")->text(1), "added");
  EXPECT_EQ(dialog.count_label()->text(), "3 of 4 machines chosen");
  Screenshot(&dialog, "client-picker.png");

  // A name that is no computer name is refused in the dialog.
  dialog.machine_edit()->setText("PC 9");
  dialog.add_button()->click();
  EXPECT_TRUE(dialog.error_label()->isVisible());
  EXPECT_EQ(dialog.MachineItem("PC 9"), nullptr);
  dialog.machine_edit()->clear();

  EXPECT_EQ(ListFile(), "(none)");
  dialog.ok_button()->click();
  EXPECT_EQ(dialog.outcome(), ClientPickerDialog::Outcome::kWritten);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ListFile(), "#Network PC1 PC2- PC3 #Branch office PC8");
  vxadmin::ClientTree tree;
  ASSERT_EQ(tree.Load(), vxadmin::ClientListRead::kRead);
  EXPECT_EQ(tree.MachineNames(), (std::vector<std::string>{"PC1", "PC3", "PC8"}));

  // Read back: the same choice. Cancel and an unchanged OK write nothing.
  PickerModel again;
  again.Load(KnownMachines(kInstalled));
  ClientPickerDialog second(&again);
  second.show();
  EXPECT_EQ(second.MachineItem("PC1")->checkState(0), Qt::Checked);
  EXPECT_EQ(second.MachineItem("PC2")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(second.MachineItem("PC2")->text(1), "client list");
  Check(second, "PC2", true);
  second.cancel_button()->click();
  EXPECT_EQ(second.outcome(), ClientPickerDialog::Outcome::kCancelled);
  EXPECT_EQ(ListFile(), "#Network PC1 PC2- PC3 #Branch office PC8");

  PickerModel third;
  third.Load(KnownMachines(kInstalled));
  ClientPickerDialog unchanged(&third);
  unchanged.show();
  unchanged.ok_button()->click();
  EXPECT_EQ(unchanged.outcome(), ClientPickerDialog::Outcome::kUnchanged);

  // A group's box chooses all its machines; Clear unchooses everything.
  PickerModel fourth;
  fourth.Load(KnownMachines(kInstalled));
  ClientPickerDialog groups(&fourth);
  groups.show();
  groups.GroupItem("Network")->setCheckState(0, Qt::Checked);
  EXPECT_EQ(fourth.State(0), GroupState::kAll);
  groups.clear_button()->click();
  EXPECT_EQ(fourth.ChosenCount(), 0u);
  EXPECT_EQ(groups.MachineItem("PC1")->checkState(0), Qt::Unchecked);
  groups.select_all_button()->click();
  EXPECT_EQ(fourth.ChosenCount(), 4u);
}

TEST_F(ClientPickerDialogTest, AListThatCannotBeWrittenKeepsTheDialogOpen) {
  std::string real;
  ASSERT_TRUE(platform::ResolvePath(vxadmin::ClientListPath(), &real));
  fs::create_directories(real);  // a folder where the file belongs
  PickerModel model;
  model.Load(KnownMachines(kInstalled));
  ClientPickerDialog dialog(&model);
  dialog.show();
  Check(dialog, "PC2", true);
  dialog.ok_button()->click();
  EXPECT_EQ(dialog.outcome(), ClientPickerDialog::Outcome::kOpen);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.error_label()->text().toStdString().find("could not be written"), std::string::npos);
  dialog.cancel_button()->click();
  EXPECT_EQ(dialog.outcome(), ClientPickerDialog::Outcome::kCancelled);
}

TEST_F(ClientPickerDialogTest, ProgramNeedsTheInstallationFolder) {
  const std::string program = "C:\\Program Files\\Veltrix\\ClientPicker.exe";
  std::string real = temp_.Real(program);
  fs::create_directories(fs::path(real).parent_path());
  fs::copy_file(BinDir() + "/ClientPicker.exe", real);
  platform::Process process;
  ASSERT_TRUE(platform::CreateProcess(program, "\"" + program + "\"", {}, &process));
  ASSERT_TRUE(process.WaitForExit(20000));
  uint32_t code = 0;
  ASSERT_TRUE(process.GetExitCode(&code));
  EXPECT_EQ(code, 2u);
}

}  // namespace
}  // namespace picker
