/*
 * Tests the client list file and the tree filled from it. It checks the file's size and name, the
 * handling of a bad marker and of a trailing fragment, and which entries become groups and visible
 * machines. It also checks how clicks on each part of an item spread checks, and how counting
 * checked machines reports what is missing. Lines stands in for the status sink so the exact texts
 * can be asserted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VXAdmin/shell/client_list_file.h"
#include "VXAdmin/shell/client_tree.h"
#include "VXAdmin/shell/status.h"
#include "platform/file.h"
#include "platform/testing/temp_host.h"

namespace vxadmin {
namespace {

// Records every status line and message sent to it, so assertions can name the exact texts the
// tree reports.
class Lines : public StatusSink {
 public:
  void AddStatusLine(const std::string& text) override { lines.push_back(text); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> lines, messages;
};

// Two groups: Office (PC1, hidden PC9, PC2) and Lab with LAB1; then the empty
// group Spare. The first entry is a group whatever its kind.
std::vector<ClientListEntry> Sample() {
  // PC9 has kind 5 to show that the kind survives a round trip, and it is hidden so that it never
  // becomes a tree item; Spare has no members.
  return {{0, "Office", 0},      {0, "PC1", 0}, {5, "PC9", kClientListHidden}, {0, "PC2", 0},
          {kClientListGroup, "Lab", 0}, {0, "LAB1", 0}, {kClientListGroup, "Spare", 0}};
}

std::vector<std::string> Texts(const ClientTree& tree, const std::vector<TreeItemId>& items) {
  std::vector<std::string> out;
  for (TreeItemId i : items) out.push_back(tree.Text(i));
  return out;
}

TEST(ClientListFileTest, RoundTripsAndIgnoresAnIncompleteLastEntry) {
  platform::testing::TempHost host;
  std::vector<ClientListEntry> read;
  EXPECT_EQ(ReadClientList(&read), ClientListRead::kMissing);
  ASSERT_TRUE(WriteClientList(Sample()));
  std::string bytes;
  ASSERT_TRUE(platform::ReadFileToString(ClientListPath(), &bytes));
  // The file is 2 leading bytes followed by the seven fixed-size entries, so its size follows from
  // the entry count alone.
  EXPECT_EQ(bytes.size(), 2 + 7 * kClientListEntrySize);
  EXPECT_EQ(ClientListPath().substr(ClientListPath().rfind('\\')), "\\Kestrum_ClientsDB.cdb");
  // The appended bytes make no complete entry, so the read must still yield exactly seven entries.
  ASSERT_TRUE(platform::WriteStringToFile(ClientListPath(), bytes + std::string(100, 'x')));
  ASSERT_EQ(ReadClientList(&read), ClientListRead::kRead);
  ASSERT_EQ(read.size(), 7u);
  EXPECT_EQ(read[2].name, "PC9");
  EXPECT_EQ(read[2].kind, 5);
  EXPECT_EQ(read[2].visibility, kClientListHidden);
}

TEST(ClientListFileTest, AWrongMarkerDeletesTheFile) {
  platform::testing::TempHost host;
  // The file holds only a two-byte marker with the wrong value.
  ASSERT_TRUE(platform::WriteStringToFile(ClientListPath(), std::string("\x03\x00", 2)));
  std::vector<ClientListEntry> read{{0, "kept", 0}};
  EXPECT_EQ(ReadClientList(&read), ClientListRead::kBadMarker);
  EXPECT_FALSE(platform::PathFileExists(ClientListPath()));
  EXPECT_EQ(read.size(), 1u);  // untouched on failure
}

TEST(ClientTreeTest, FillsGroupsAndVisibleMachines) {
  platform::testing::TempHost host;
  ASSERT_TRUE(WriteClientList(Sample()));
  ClientTree tree;
  ASSERT_EQ(tree.Load(), ClientListRead::kRead);
  std::vector<TreeItemId> top = tree.TopLevel();
  EXPECT_EQ(Texts(tree, top), (std::vector<std::string>{"Office", "Lab", "Spare"}));
  for (TreeItemId g : top) EXPECT_EQ(tree.Image(g), kImageGroup);
  EXPECT_EQ(Texts(tree, tree.Children(top[0])), (std::vector<std::string>{"PC1", "PC2"}));
  EXPECT_EQ(tree.MachineNames(), (std::vector<std::string>{"PC1", "PC2", "LAB1"}));
  // Machine lookup ignores letter case, so "pc2" finds PC2, which starts with the idle image.
  EXPECT_EQ(tree.Image(tree.FindMachine("pc2")), kImageIdle);
  // Hidden entries never become items, so PC9 cannot be found.
  EXPECT_EQ(tree.FindMachine("PC9"), kNoItem);
  EXPECT_EQ(tree.FindMachine("Office"), kNoItem);  // groups are no machines

  // A missing file leaves the tree empty.
  platform::DeleteFile(ClientListPath());
  EXPECT_EQ(tree.Load(), ClientListRead::kMissing);
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_TRUE(tree.MachineNames().empty());
}

TEST(ClientTreeTest, ClicksPropagateTheNewMarkToEveryDescendant) {
  ClientTree tree;
  tree.Fill(Sample());
  std::vector<TreeItemId> top = tree.TopLevel();
  TreeItemId pc1 = tree.FindMachine("PC1"), pc2 = tree.FindMachine("PC2");

  struct Case {
    TreeItemId item;
    TreeClickPart part;
    bool office, pc1, pc2;
  };
  // The cases run in order on one tree, each starting from the state the previous one left, and
  // every click also selects its item.
  const Case cases[] = {
      {top[0], TreeClickPart::kLabel, true, true, true},      // checking a group checks its members
      {pc1, TreeClickPart::kCheckBox, true, false, true},     // a member alone
      {top[0], TreeClickPart::kCheckBox, false, false, false},  // unchecking unchecks them all
      {pc2, TreeClickPart::kIcon, false, false, true},
      {pc2, TreeClickPart::kElsewhere, false, false, true},   // selects only
  };
  for (const Case& c : cases) {
    tree.Click(c.item, c.part);
    EXPECT_EQ(tree.selected(), c.item);
    EXPECT_EQ(tree.Checked(top[0]), c.office);
    EXPECT_EQ(tree.Checked(pc1), c.pc1);
    EXPECT_EQ(tree.Checked(pc2), c.pc2);
  }
  // An empty group is not handled: neither selected nor checked.
  EXPECT_TRUE(tree.Click(top[2], TreeClickPart::kLabel).empty());
  EXPECT_FALSE(tree.Checked(top[2]));
  EXPECT_EQ(tree.selected(), pc2);
}

TEST(ClientTreeTest, CountingTakesCheckedMachinesOnlyAndSaysWhatIsMissing) {
  Lines sink;
  ClientTree tree;
  // An empty tree counts zero and reports exactly one hint line.
  EXPECT_EQ(tree.CountCheckedMachines(&sink), 0);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0],
            "No machines available in the tree! Please use the 'Select Clients' button in the 'Options' tab to "
            "select client machines!");
  tree.Fill(Sample());
  // Checking Lab alone does not check LAB1 here, since SetChecked does not spread the mark the way
  // a click does.
  tree.SetChecked(tree.TopLevel()[1], true);  // a checked group alone counts nothing
  EXPECT_EQ(tree.CountCheckedMachines(&sink), 0);
  EXPECT_EQ(sink.lines.back(), "Please select the machine(s) , using the check box in the tree!");
  tree.SetChecked(tree.FindMachine("LAB1"), true);
  tree.SetChecked(tree.FindMachine("PC2"), true);
  size_t before = sink.lines.size();
  // Two checked machines are counted without adding any line to the sink.
  EXPECT_EQ(tree.CountCheckedMachines(&sink), 2);
  EXPECT_EQ(sink.lines.size(), before);
  // Checked machines come in tree order, so Office's PC2 comes before Lab's LAB1.
  EXPECT_EQ(Texts(tree, tree.CheckedMachines()), (std::vector<std::string>{"PC2", "LAB1"}));
}

}  // namespace
}  // namespace vxadmin
