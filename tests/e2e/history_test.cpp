// The write history, restore, diff and write --dry-run against the simulator, both models.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "tests/e2e/records.h"
#include "tests/support/md5_oracle.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_files.h"

namespace e2e {
namespace {

using namespace testsupport;

using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitLocalFailure = 1;
constexpr int kExitDiffers = 5;

// Record files (not the change notes) in a history folder.
std::vector<std::string> EntryFiles(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".qvc" || ext == ".itc") out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class HistoryTest : public ::testing::TestWithParam<Model> {
 protected:
  Model model() const { return GetParam(); }
  std::string ext() const { return Extension(model()); }
  std::string historyFolder() const { return dir / "state/zentor/history"; }

  void StartSim(const Bytes& record) {
    WriteBytes(dir / "initial.bin", record);
    sim = std::make_unique<SimProcess>(
        dir, std::vector<std::string>{"--model", ModelName(model()), "--config", dir / "initial.bin"});
    ASSERT_TRUE(sim->started()) << ReadText(dir / "sim.err");
  }
  RunResult Ctl(const std::vector<std::string>& args, const EnvOverrides& env = {}) {
    return RunCtl(args, dir.path(), sim->link(), env);
  }

  TempDir dir;
  std::unique_ptr<SimProcess> sim;
};

INSTANTIATE_TEST_SUITE_P(BothModels, HistoryTest,
                         ::testing::Values(Model::QV740XR, Model::QV360XR),
                         [](const auto& info) { return std::string(ModelName(info.param)); });

TEST_P(HistoryTest, AWriteKeepsThePriorRecordAndRestoreBringsItBack) {
  const Bytes original = RecordBytes(model());
  StartSim(original);
  WriteText(dir / "change.json", R"({"frequencyKHz": 700000, "serviceName": "New"})");

  const RunResult write = Ctl({"write", dir / "change.json"});
  ASSERT_EQ(write.exitCode, kExitOk) << write.err;
  const auto entries = EntryFiles(historyFolder());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(ReadBytes(entries[0]), original);  // byte for byte
  // Named by the device (the QV740XR record's MAC; the QV360XR's reference), model, UTC time.
  const std::string name = fs::path(entries[0]).filename().string();
  EXPECT_TRUE(name.find(std::string("_") + ModelName(model()) + "_") != std::string::npos) << name;

  const RunResult list = Ctl({"history"});
  ASSERT_EQ(list.exitCode, kExitOk) << list.err;
  EXPECT_NE(list.out.find(" UTC  frequencyKHz, serviceName\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n1  "), std::string::npos) << list.out;

  const RunResult restore = Ctl({"restore", "1"});
  ASSERT_EQ(restore.exitCode, kExitOk) << restore.err;
  EXPECT_NE(restore.out.find("the device holds it"), std::string::npos) << restore.out;
  // The restore kept the changed record first, like any write.
  EXPECT_EQ(EntryFiles(historyFolder()).size(), 2u);
  ASSERT_TRUE(sim->Stop());
  EXPECT_EQ(sim->SavedRecord(), original);

  const RunResult all = RunCtl({"history", "--all"}, dir.path(), std::nullopt);
  ASSERT_EQ(all.exitCode, kExitOk) << all.err;
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 2) << all.out;
}

TEST_P(HistoryTest, AHistoryFolderThatCannotBeWrittenStopsTheWriteBeforeAnythingIsSent) {
  const Bytes original = RecordBytes(model());
  StartSim(original);
  WriteText(dir / "blocker", "a file where the state folder should be");
  WriteText(dir / "change.json", R"({"frequencyKHz": 700000})");
  const EnvOverrides blocked{{"XDG_STATE_HOME", dir / "blocker"}};

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"write", dir / "change.json"}, {"restore", "1"}}) {
    const RunResult r = Ctl(args, blocked);
    EXPECT_EQ(r.exitCode, kExitLocalFailure) << r.err;
    EXPECT_NE(r.err.find("history folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--no-history"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(sim->Received().empty());

  const RunResult without = Ctl({"write", dir / "change.json", "--no-history"}, blocked);
  EXPECT_EQ(without.exitCode, kExitOk) << without.err;
  ASSERT_TRUE(sim->Stop());
  RecordVars changed;
  changed.frequencyKHz = 700000;
  EXPECT_EQ(sim->SavedRecord(), RecordBytes(model(), changed));
}

TEST_P(HistoryTest, DiffListsExactlyTheChangedFieldsAndDryRunSendsNothing) {
  const Bytes original = RecordBytes(model());
  StartSim(original);
  RecordVars vars;
  vars.frequencyKHz = 700000;
  vars.serviceName = "Other";
  const std::string file = dir / ("other" + ext());
  WriteBytes(file, RecordBytes(model(), vars));

  const RunResult text = Ctl({"diff", file});
  ASSERT_EQ(text.exitCode, kExitOk) << text.err;
  EXPECT_EQ(text.out, "frequencyKHz: 700000 -> 650000\nserviceName: \"Other\" -> \"Svc\"\n");

  const RunResult asJson = Ctl({"diff", "device", file, "--json", "--exit-code"});
  EXPECT_EQ(asJson.exitCode, kExitDiffers) << asJson.err;
  EXPECT_EQ(json::parse(asJson.out),
            json::parse(R"({"frequencyKHz": {"old": 650000, "new": 700000},
                            "serviceName": {"old": "Svc", "new": "Other"}})"));

  const std::string same = dir / ("same" + ext());
  WriteBytes(same, original);
  const RunResult none = Ctl({"diff", same, "--exit-code"});
  EXPECT_EQ(none.exitCode, kExitOk) << none.err;
  EXPECT_EQ(none.out, "");

  WriteText(dir / "change.json", R"({"serviceId": 4660, "eitName": "Ev"})");
  const RunResult dry = Ctl({"write", dir / "change.json", "--dry-run"});
  ASSERT_EQ(dry.exitCode, kExitOk) << dry.err;
  EXPECT_EQ(dry.out, "serviceId: 772 -> 4660\n");
  EXPECT_TRUE(EntryFiles(historyFolder()).empty());
  ASSERT_TRUE(sim->Stop());
  for (const Frame& frame : sim->Received()) {
    EXPECT_TRUE(frame.cls == 0x10 || frame.cls == 0x70) << int{frame.cls};
  }
  EXPECT_EQ(sim->SavedRecord(), original);
}

TEST(Diff, RecordsOfTheTwoModelsAreComparedWhereTheirFieldsMatch) {
  TempDir dir;
  WriteBytes(dir / "a.qvc", RecordBytes(Model::QV740XR));
  WriteBytes(dir / "b.itc", RecordBytes(Model::QV360XR));
  const RunResult r = RunCtl({"diff", dir / "a.qvc", dir / "b.itc", "--json"}, dir.path(), "");
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  const json out = json::parse(r.out);
  // Every field the short record lacks is listed with null on its side...
  for (const char* lacking : {"outputMode", "macAddress", "dhcp", "opaque7", "hdmiPcmVolume"}) {
    ASSERT_TRUE(out.contains(lacking)) << lacking << "\n" << r.out;
    EXPECT_TRUE(out[lacking]["new"].is_null());
  }
  // ...and fields both carry appear only where they differ.
  for (const auto& [name, change] : out.items()) {
    if (!change["new"].is_null()) {
      EXPECT_NE(change["old"], change["new"]) << name;
    }
  }
}

}  // namespace
}  // namespace e2e
