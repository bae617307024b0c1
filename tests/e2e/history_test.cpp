// The write history, restore, diff and write --dry-run against the simulator, both models.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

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

// Exit codes used by this file; the device-refused code 4 appears as a bare number in one test.
constexpr int kExitOk = 0;
constexpr int kExitLocalFailure = 1;
constexpr int kExitDiffers = 5;

// Record files (not the change notes) in a history folder.
std::vector<std::string> EntryFiles(const std::string& folder) {
  // Only record files (.qvc or .itc) count as entries; other files in the folder are skipped. The
  // error_code overload leaves a missing folder as an empty list instead of throwing. Sorting
  // fixes the order across runs.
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
  // Where the tests expect the history to be kept below the test's folder.
  std::string historyFolder() const { return dir / "state/zentor/history"; }

  // Writes the record the simulator starts from, then starts it; on failure the simulator's stderr
  // is shown.
  void StartSim(const Bytes& record) {
    WriteBytes(dir / "initial.bin", record);
    sim = std::make_unique<SimProcess>(
        dir, std::vector<std::string>{"--model", ModelName(model()), "--config", dir / "initial.bin"});
    ASSERT_TRUE(sim->started()) << ReadText(dir / "sim.err");
  }
  // Each run goes to the simulator's link; env adds or replaces environment variables for that
  // run.
  RunResult Ctl(const std::vector<std::string>& args, const EnvOverrides& env = {}) {
    return RunCtl(args, dir.path(), sim->link(), env);
  }

  TempDir dir;
  std::unique_ptr<SimProcess> sim;
};

INSTANTIATE_TEST_SUITE_P(BothModels, HistoryTest,
                         ::testing::Values(Model::QV740XR, Model::QV360XR),
                         [](const auto& info) { return std::string(ModelName(info.param)); });

// A write keeps the record the device held before, byte for byte, as one entry whose name holds
// _MODEL_. history lists its UTC time and the changed fields under number 1. restore 1 writes it
// back and first keeps the changed record as a second entry, so the device ends with the original
// and --all prints two lines.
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

  // No link is given: history --all works from the folder alone.
  const RunResult all = RunCtl({"history", "--all"}, dir.path(), std::nullopt);
  ASSERT_EQ(all.exitCode, kExitOk) << all.err;
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 2) << all.out;
}

// XDG_STATE_HOME points at a file, so the history folder cannot be made. write and restore both
// stop with a local failure that points to --no-history, and nothing reaches the device.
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

  // With --no-history the same write goes through: the saved record is the builder's with only the
  // frequency changed.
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

  // diff with one file compares it to the device and prints the file's value before the device's:
  // frequencyKHz 700000 in the file, 650000 on the device.
  const RunResult text = Ctl({"diff", file});
  ASSERT_EQ(text.exitCode, kExitOk) << text.err;
  EXPECT_EQ(text.out, "frequencyKHz: 700000 -> 650000\nserviceName: \"Other\" -> \"Svc\"\n");

  // With "device" named first, device values are old and file values are new. --exit-code makes a
  // difference exit with 5, while equal records exit with 0 and print nothing.
  const RunResult asJson = Ctl({"diff", "device", file, "--json", "--exit-code"});
  EXPECT_EQ(asJson.exitCode, kExitDiffers) << asJson.err;
  EXPECT_EQ(json::parse(asJson.out)["differ"], true);
  EXPECT_EQ(json::parse(asJson.out)["changes"],
            json::parse(R"({"frequencyKHz": {"old": 650000, "new": 700000},
                            "serviceName": {"old": "Svc", "new": "Other"}})"));

  const std::string same = dir / ("same" + ext());
  WriteBytes(same, original);
  const RunResult none = Ctl({"diff", same, "--exit-code"});
  EXPECT_EQ(none.exitCode, kExitOk) << none.err;
  EXPECT_EQ(none.out, "");

  // --dry-run lists only the fields whose value would change. It keeps no history entry, sends
  // only frames of the two classes the loop allows, and leaves the saved record as it started.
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

// A write the device refused or never answered keeps its entry (the device may hold either
// record) and the entry says what became of the write, not that a field changed.
TEST_P(HistoryTest, AWriteThatDidNotGoThroughSaysSoInItsEntry) {
  struct Case {
    const char* fault;
    const char* said;
  };
  // Each fault strikes the write frame, so the write exits with 4. The history entry, read with
  // the same device, says in parentheses what became of the write and names the fields it was
  // meant to change.
  for (const Case& c : {Case{"refuse:class=0x50", "(the device refused the write"},
                        Case{"drop:class=0x50", "(the device did not answer the write"}}) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    WriteBytes(dir / "initial.bin", RecordBytes(model()));
    SimProcess failing(dir, {"--model", ModelName(model()), "--config", dir / "initial.bin",
                             "--fault", c.fault});
    ASSERT_TRUE(failing.started());
    WriteText(dir / "change.json", R"({"frequencyKHz": 700000})");
    const RunResult write = RunCtl({"write", dir / "change.json"}, dir.path(), failing.link());
    EXPECT_EQ(write.exitCode, 4) << write.err;
    const RunResult list = RunCtl({"history"}, dir.path(), failing.link());
    ASSERT_EQ(list.exitCode, kExitOk) << list.err;
    EXPECT_NE(list.out.find(c.said), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("meant to change frequencyKHz\n"), std::string::npos) << list.out;
  }
}

// Entry names and notes are files anyone with access to the folder may have written: what
// history prints of them is escaped.
TEST(History, NamesAndNotesFromTheFolderAreEscaped) {
  TempDir dir;
  const std::string folder = dir / "state/zentor/history";
  fs::create_directories(folder);
  // The name begins with a terminal colour sequence. The changes note holds a title-setting
  // sequence ended by BEL and a "#" line with a screen-clearing sequence.
  const std::string stem = folder + "/\x1b[31mX_QV740XR_000001_20270115T080140000Z";
  WriteBytes(stem + ".qvc", RecordBytes(Model::QV740XR));
  WriteText(stem + ".changes", "serviceName\x1b]0;owned\x07\n# \x1b[2Jwiped\n");
  const RunResult r = RunCtl({"history", "--all"}, dir.path(), std::nullopt);
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  // No raw ESC or BEL may reach stdout; each is shown as \x1B or \x07.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  // The name's parts split at '_' into columns, and the number 000001 is shown as 1. The "#" line
  // of the note is shown in parentheses before what the write meant to change.
  EXPECT_NE(r.out.find("\\x1B[31mX  QV740XR  1  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(\\x1B[2Jwiped) meant to change serviceName\\x1B]0;owned\\x07"),
            std::string::npos)
      << r.out;
}

// Where there can be no history folder, or something else is in its place, write and
// history both refuse with exit code 1 and say what is wrong, before asking the device
// anything, and nothing is made below the folder the command was started in.
TEST(History, AFolderThatCannotBeUsedIsRefusedByWriteAndHistoryAlike) {
  struct Case {
    const char* name;
    std::vector<std::string> unset;            // variables removed
    std::map<std::string, std::string> set;    // "@" stands for the test's folder
    const char* file;                          // made at @/<file>: a file, or "->x" a link to x
    const char* said;
  };
  // The cases are a file at the history path, a file at st where a folder must go, a dangling link
  // at the history path, HOME unset, a relative HOME, and a relative XDG_STATE_HOME with no HOME.
  // A relative XDG_STATE_HOME is ignored, so the last case has no usable variable.
  const Case cases[] = {
      {"a file in place of the folder", {}, {{"XDG_STATE_HOME", "@/st"}}, "st/zentor/history",
       "st/zentor/history is a file, not a folder"},
      {"a file on its way", {}, {{"XDG_STATE_HOME", "@/st"}}, "st",
       "st is a file, not a folder"},
      {"a dangling link in place of the folder", {}, {{"XDG_STATE_HOME", "@/st"}},
       "st/zentor/history->@/gone", "st/zentor/history is a link to "},
      {"no HOME", {"HOME", "XDG_STATE_HOME"}, {}, nullptr, "HOME is not set"},
      {"a relative HOME", {"XDG_STATE_HOME"}, {{"HOME", "."}}, nullptr,
       "HOME (.) is not an absolute path"},
      {"a relative XDG_STATE_HOME and no HOME", {"HOME"}, {{"XDG_STATE_HOME", "state"}}, nullptr,
       "XDG_STATE_HOME (state) is not an absolute path"},
  };
  TempDir simDir;
  WriteBytes(simDir / "initial.bin", RecordBytes(Model::QV360XR));
  SimProcess sim(simDir, {"--model", "QV360XR", "--config", simDir / "initial.bin"});
  ASSERT_TRUE(sim.started());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Puts the test's folder in place of a leading "@"; other text is kept as it is.
    auto expand = [&dir](std::string text) {
      if (text.starts_with("@")) text = dir.path() + text.substr(1);
      return text;
    };
    if (c.file) {
      const std::string spec = c.file;
      const auto arrow = spec.find("->");
      // The part before "->", or the whole spec when there is no arrow, is the path made below the
      // test's folder.
      const std::string path = dir / spec.substr(0, arrow);
      fs::create_directories(fs::path(path).parent_path());
      if (arrow == std::string::npos) {
        WriteText(path, "x");
      } else {
        fs::create_symlink(expand(spec.substr(arrow + 2)), path);
      }
    }
    WriteText(dir / "change.json", R"({"frequencyKHz": 700000})");
    EnvOverrides env;
    for (const auto& [name, value] : c.set) env[name] = expand(value);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"write", dir / "change.json"}, {"history"}}) {
      SCOPED_TRACE(args[0]);
      // Runs through env -u so the variables in unset are removed, not just left empty.
      std::vector<std::string> argv{"/usr/bin/env"};
      for (const std::string& name : c.unset) argv.insert(argv.end(), {"-u", name});
      argv.push_back(BinPath("zentorctl"));
      argv.insert(argv.end(), args.begin(), args.end());
      const RunResult r = testsupport::Run(argv, dir.path(), sim.link(), env);
      EXPECT_EQ(r.exitCode, kExitLocalFailure) << r.out << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      // The message must be the program's own words, not a raw "File exists" from a failed folder
      // creation.
      EXPECT_EQ(r.err.find("File exists"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(Exists(dir / ".local")) << "a history below the working folder";
    EXPECT_FALSE(Exists(dir / "state")) << "a history below the working folder";
  }
  ASSERT_TRUE(sim.Stop());
  // Only identify frames, if any, reached the simulator across all the cases.
  EXPECT_TRUE(WithoutIdentify(sim.Received()).empty());
}

// A relative XDG_STATE_HOME is ignored, as the XDG rules say: the history goes below HOME.
TEST(History, ARelativeStateHomeIsIgnored) {
  TempDir dir;
  WriteBytes(dir / "initial.bin", RecordBytes(Model::QV360XR));
  SimProcess sim(dir, {"--model", "QV360XR", "--config", dir / "initial.bin"});
  ASSERT_TRUE(sim.started());
  WriteText(dir / "change.json", R"({"frequencyKHz": 700000})");
  // With XDG_STATE_HOME relative, the entry goes to HOME/.local/state/zentor/history, and no
  // "state" folder appears in the working folder.
  const RunResult r = RunCtl({"write", dir / "change.json"}, dir.path(), sim.link(),
                             {{"XDG_STATE_HOME", "state"}, {"HOME", dir / "home"}});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(EntryFiles(dir / "home/.local/state/zentor/history").size(), 1u);
  EXPECT_FALSE(Exists(dir / "state"));
}

// Two programs writing to two devices that share a history name (QV360XR units with one
// reference) keep every entry: 50 writes each, 100 entries.
TEST(History, TwoWritersForDevicesSharingANameLoseNoEntry) {
  TempDir state;
  TempDir homes[2];
  std::unique_ptr<SimProcess> sims[2];
  // Both simulators start from the same QV360XR record, so both devices share one history name.
  // Each writer has its own folder and simulator but the same XDG_STATE_HOME.
  for (int w = 0; w < 2; ++w) {
    WriteBytes(homes[w] / "initial.bin", RecordBytes(Model::QV360XR));
    sims[w] = std::make_unique<SimProcess>(
        homes[w], std::vector<std::string>{"--model", "QV360XR", "--config", homes[w] / "initial.bin"});
    ASSERT_TRUE(sims[w]->started());
  }
  constexpr int kWrites = 50;
  int failed[2] = {0, 0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    // Each thread writes 600000 + i, so every write changes the frequency from the last one and
    // keeps an entry. Each thread counts its failures only in failed[w], so the threads share no
    // counter.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        WriteText(homes[w] / "change.json",
                  "{\"frequencyKHz\": " + std::to_string(600000 + i) + "}");
        const RunResult r = RunCtl({"write", homes[w] / "change.json"}, homes[w].path(),
                                   sims[w]->link(), {{"XDG_STATE_HOME", state.path()}});
        if (r.exitCode != kExitOk) ++failed[w];
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failed[0] + failed[1], 0);
  // 100 record files means no entry of one writer took the name of, or replaced, an entry of the
  // other.
  EXPECT_EQ(EntryFiles(state / "zentor/history").size(), 2u * kWrites);
}

// Fields the device's model does not have: write names them on stderr and sends the rest;
// diff counts them as a difference. The same fields as such a device shows them (a record
// read from it) are no difference.
TEST(LackedFields, WriteNamesThemAndDiffCountsThem) {
  TempDir dir;
  WriteBytes(dir / "initial.bin", RecordBytes(Model::QV360XR));
  WriteBytes(dir / "b.itc", RecordBytes(Model::QV360XR));
  SimProcess sim(dir, {"--model", "QV360XR", "--config", dir / "initial.bin"});
  ASSERT_TRUE(sim.started());
  WriteText(dir / "om.json", R"({"outputMode": 2, "macAddress": [1, 2, 3, 4, 5, 6]})");

  // The QV360XR lacks outputMode and macAddress. write names them on stderr and still exits with
  // 0.
  const RunResult write = RunCtl({"write", dir / "om.json"}, dir.path(), sim.link());
  EXPECT_EQ(write.exitCode, kExitOk) << write.err;
  EXPECT_NE(write.err.find("a QV360XR has no fields outputMode, macAddress: not written"),
            std::string::npos)
      << write.err;

  // No link: both sides are files. Each lacked field shows its value against "(no such field)",
  // and --exit-code turns that into 5.
  const RunResult diff = RunCtl({"diff", dir / "om.json", dir / "b.itc", "--exit-code"},
                                dir.path(), std::nullopt);
  EXPECT_EQ(diff.exitCode, kExitDiffers) << diff.err;
  EXPECT_EQ(diff.out,
            "outputMode: 2 -> (no such field)\nmacAddress: [1,2,3,4,5,6] -> (no such field)\n");
  // Reversed and with --json, the lacked side is null under old. Without --exit-code the exit code
  // stays 0 despite the differences.
  const RunResult reversed = RunCtl({"diff", dir / "b.itc", dir / "om.json", "--json"},
                                    dir.path(), std::nullopt);
  ASSERT_EQ(reversed.exitCode, kExitOk) << reversed.err;
  EXPECT_EQ(json::parse(reversed.out)["changes"], json::parse(R"({"outputMode": {"old": null, "new": 2},
      "macAddress": {"old": null, "new": [1, 2, 3, 4, 5, 6]}})"));

  // What the device shows, written back or compared, lacks nothing.
  const RunResult read = RunCtl({"read", "--json"}, dir.path(), sim.link());
  ASSERT_EQ(read.exitCode, kExitOk) << read.err;
  WriteText(dir / "read.json", read.out);
  const RunResult again = RunCtl({"write", dir / "read.json"}, dir.path(), sim.link());
  EXPECT_EQ(again.exitCode, kExitOk) << again.err;
  EXPECT_EQ(again.err.find("has no field"), std::string::npos) << again.err;
  const RunResult same = RunCtl({"diff", dir / "read.json", "--exit-code"}, dir.path(), sim.link());
  EXPECT_EQ(same.exitCode, kExitOk) << same.out << same.err;
}

TEST(Diff, RecordsOfTheTwoModelsAreComparedWhereTheirFieldsMatch) {
  TempDir dir;
  WriteBytes(dir / "a.qvc", RecordBytes(Model::QV740XR));
  WriteBytes(dir / "b.itc", RecordBytes(Model::QV360XR));
  // An empty link is given, and both sides are files. The QV740XR record is old and the QV360XR
  // record is new.
  const RunResult r = RunCtl({"diff", dir / "a.qvc", dir / "b.itc", "--json"}, dir.path(), "");
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  const json out = json::parse(r.out)["changes"];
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
