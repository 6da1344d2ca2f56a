// The client picker's model without a window: the current list read back
// with the known machines added, choosing, adding, what is written and when,
// and where the known machines come from.
#include "components/client_picker/picker_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "VXAdmin/shell/client_tree.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/testing/temp_host.h"

namespace picker {
namespace {

namespace fs = std::filesystem;
using vxadmin::ClientListEntry;

// The groups as "Group: a b- c" (a trailing "-": not chosen).
std::string Describe(const PickerModel& model) {
  std::string out;
  for (const auto& g : model.groups()) {
    out += (out.empty() ? "" : " | ") + g.name + ":";
    for (const auto& m : g.machines) out += " " + m.name + (m.chosen ? "" : "-");
  }
  return out;
}

std::string Describe(const std::vector<ClientListEntry>& entries) {
  std::string out;
  for (const auto& e : entries)
    out += (out.empty() ? "" : " ") + std::string(e.kind == vxadmin::kClientListGroup ? "#" : "") + e.name +
           (e.visibility == vxadmin::kClientListHidden ? "-" : "");
  return out;
}

const std::vector<KnownMachine> kKnown = {
    {"PC3", kNetworkGroup, "host map"},
    {"pc2", kNetworkGroup, "host map"},  // in the file already, hidden
    {"PC4", kLabGroup, "lab"},           // joins the file's Lab group
    {"PC5", kLabGroup, "lab"},
};

TEST(PickerModelTest, ReadsTheCurrentChoiceAndAddsWhatTheConsoleKnows) {
  PickerModel model;
  model.Load({{0, "Office", 0},  // the first entry is a group whatever its kind
              {0, "PC1", 0},
              {7, "PC2", vxadmin::kClientListHidden},
              {vxadmin::kClientListGroup, "Lab", 0}},
             true, kKnown);
  EXPECT_EQ(Describe(model), "Office: PC1 PC2- | Lab: PC4- PC5- | Network: PC3-");
  EXPECT_EQ(model.groups()[0].machines[1].source, "client list");
  EXPECT_EQ(model.groups()[1].machines[0].source, "lab");
  EXPECT_EQ(model.ChosenCount(), 1u);
  EXPECT_EQ(model.MachineCount(), 5u);
  // Untouched, the console would show the same: no change, and the file's
  // empty-looking Lab group is kept.
  EXPECT_FALSE(model.Changed());
  EXPECT_EQ(Describe(model.Entries()), "#Office PC1 PC2- #Lab PC4- PC5-");

  EXPECT_EQ(model.State(0), GroupState::kSome);
  EXPECT_EQ(model.State(1), GroupState::kNone);
  ASSERT_TRUE(model.SetGroupChosen(1, true));
  EXPECT_EQ(model.State(1), GroupState::kAll);
  ASSERT_TRUE(model.SetChosen(2, 0, true));
  ASSERT_TRUE(model.SetChosen(0, 0, false));
  EXPECT_FALSE(model.SetChosen(0, 9, true));
  EXPECT_FALSE(model.SetGroupChosen(9, true));
  EXPECT_EQ(Describe(model.Entries()), "#Office PC1- PC2- #Lab PC4 PC5 #Network PC3");
  EXPECT_TRUE(model.Changed());

  // A machine listed twice counts once, where it was first: writing drops
  // the second, which the console showed.
  PickerModel twice;
  twice.Load({{vxadmin::kClientListGroup, "Office", 0}, {0, "PC1", 0}, {vxadmin::kClientListGroup, "Lab", 0},
              {0, "pc1", 0}, {vxadmin::kClientListGroup, "office", 0}, {0, "PC6", 0}},
             true, {});
  EXPECT_EQ(Describe(twice), "Office: PC1 PC6 | Lab:");
  EXPECT_TRUE(twice.Changed());
  EXPECT_EQ(Describe(twice.Entries()), "#Office PC1 PC6 #Lab");

  // The console's tree of the written entries shows exactly the choice.
  vxadmin::ClientTree tree;
  tree.Fill(model.Entries());
  EXPECT_EQ(tree.MachineNames(), (std::vector<std::string>{"PC4", "PC5", "PC3"}));
  EXPECT_EQ(tree.TopLevel().size(), 3u);
}

TEST(PickerModelTest, HiddenChangesAloneAreNoChange) {
  PickerModel model;
  model.Load({{vxadmin::kClientListGroup, "Office", 0}, {0, "PC1", 0}}, true, kKnown);
  // Choosing and unchoosing a machine of a found group: nothing to write.
  size_t g, m;
  ASSERT_TRUE(model.FindMachine("pc3", &g, &m));
  model.SetChosen(g, m, true);
  model.SetChosen(g, m, false);
  EXPECT_FALSE(model.Changed());
  model.SetAllChosen(false);
  EXPECT_TRUE(model.Changed());
  EXPECT_EQ(Describe(model.Entries()), "#Office PC1-");
}

TEST(PickerModelTest, AddingGroupsAndMachines) {
  PickerModel model;
  model.Load({}, false, {});
  EXPECT_TRUE(model.Changed()) << "a missing file is a change";
  EXPECT_TRUE(model.Entries().empty());

  struct Case {
    std::string group;
    std::string machine;
    bool added;
  } cases[] = {
      {"Office", "PC1", true},
      {"office", "PC2", true},   // the same group
      {"Office", "pc1", false},  // listed already
      {"Office", "PC 3", false},
      {"Office", "\\\\PC3", false},
      {"Office", "C:PC3", false},
      {"Office", "", false},
      {"  ", "PC3", false},
      {"Bad\tgroup", "PC3", false},
      {"Branch", "PC3", true},
      {"Office", std::string(356, 'A'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group + "/" + c.machine);
    EXPECT_EQ(model.AddMachine(c.group, c.machine), c.added);
  }
  EXPECT_TRUE(model.AddMachine("Office", std::string(355, 'A')));
  EXPECT_EQ(model.groups().size(), 2u);
  EXPECT_EQ(model.ChosenCount(), 4u);
  EXPECT_TRUE(model.AddGroup("Empty"));
  EXPECT_FALSE(model.AddGroup("empty"));
  EXPECT_FALSE(model.AddGroup(""));
  EXPECT_EQ(model.State(2), GroupState::kEmpty);
  // An unchosen machine that is added again is chosen where it is.
  model.SetGroupChosen(1, false);
  EXPECT_FALSE(model.AddMachine("Office", "pc3"));
  EXPECT_EQ(model.State(1), GroupState::kAll);
  // A new group without machines is not written.
  EXPECT_EQ(model.Entries().size(), 1u + 3u + 1u + 1u);
}

TEST(PickerModelTest, SaveWritesOnlyChangesAndReportsFailures) {
  platform::testing::TempHost host;
  PickerModel model;
  model.Load({{"PC1", kNetworkGroup, "host map"}, {"PC2", kNetworkGroup, "host map"}});
  ASSERT_EQ(model.Save(), PickerModel::SaveResult::kWritten) << "a missing file is written even without a choice";
  std::vector<ClientListEntry> read;
  ASSERT_EQ(vxadmin::ReadClientList(&read), vxadmin::ClientListRead::kRead);
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(model.Save(), PickerModel::SaveResult::kUnchanged);

  model.SetChosen(0, 1, true);
  ASSERT_EQ(model.Save(), PickerModel::SaveResult::kWritten);
  ASSERT_EQ(vxadmin::ReadClientList(&read), vxadmin::ClientListRead::kRead);
  EXPECT_EQ(Describe(read), "#Network PC1- PC2");
  EXPECT_EQ(model.Save(), PickerModel::SaveResult::kUnchanged);

  // Read back by a new picker: the same choice, nothing to write.
  PickerModel again;
  again.Load({{"PC1", kNetworkGroup, "host map"}, {"PC2", kNetworkGroup, "host map"}});
  EXPECT_EQ(Describe(again), "Network: PC1- PC2");
  EXPECT_FALSE(again.Changed());

  // A file that cannot be written (a folder in its place).
  std::string real;
  ASSERT_TRUE(platform::ResolvePath(vxadmin::ClientListPath(), &real));
  fs::remove(real);
  fs::create_directory(real);
  again.SetChosen(0, 0, true);
  EXPECT_EQ(again.Save(), PickerModel::SaveResult::kFailed);
  EXPECT_TRUE(again.Changed());
}

TEST(KnownMachinesTest, LabHostMapAndTheConsolesRecords) {
  platform::testing::TempDir dir;
  platform::HostOptions options;
  options.name = "CONSOLE";
  std::string error;
  ASSERT_TRUE(platform::Host::Create(dir.path() + "/console", options, &error)) << error;
  std::ofstream(dir.path() + "/lab.ini") << "[lab]\npassword = x\n\n[hosts]\nCONSOLE = console, 0\nPC1 = pc1, 4001\n"
                                             "PC2 = pc2, 4002\n";
  std::ofstream(dir.path() + "/console/host.ini", std::ios::app) << "PC1 = 127.0.0.1:4001\nPC9 = 10.0.0.9:445\n";
  auto console = platform::Host::Load(dir.path() + "/console", &error);
  ASSERT_TRUE(console) << error;
  platform::ScopedHost scope(console.get());
  const std::string installed = "C:\\Program Files\\Veltrix";
  std::string history;
  ASSERT_TRUE(platform::ResolvePath(installed + "\\ScanHistory", &history));
  fs::create_directories(history);
  for (const char* file : {"pc7.ini", "PC9.ini", "notes.txt", ".ini"}) std::ofstream(history + "/" + file) << "x";
  fs::create_directory(history + "/folder.ini");

  std::vector<KnownMachine> known = KnownMachines(installed);
  std::string seen;
  for (const auto& k : known) seen += k.name + "(" + k.group + "," + k.source + ") ";
  EXPECT_EQ(seen, "PC1(Lab,lab) PC2(Lab,lab) PC9(Network,host map) pc7(Network,records) ");

  // Outside a lab, without records: the host map only.
  platform::testing::TempHost alone;
  EXPECT_TRUE(KnownMachines("").empty());
}

}  // namespace
}  // namespace picker
