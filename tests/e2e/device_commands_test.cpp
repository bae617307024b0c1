// identify, read and write against the real simulator, for both models.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ctl_fixture.h"
#include "tests/e2e/records.h"

namespace e2e {
namespace {

using namespace testsupport;
using nlohmann::json;

std::vector<std::string> SimArgs(Model model, const std::vector<std::string>& extra = {}) {
  // The model options come first, followed by any extra options.
  std::vector<std::string> args{"--model", ModelName(model)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A simulator of the parameter's model, optionally holding a given record.
class DeviceTest : public CtlTest<::testing::TestWithParam<Model>> {
 protected:
  Model model() const { return GetParam(); }
  std::string ext() const { return Extension(model()); }

  SimProcess& StartSim(const std::optional<Bytes>& record,
                       const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = SimArgs(model(), extra);
    // A given record is written to initial.bin and loaded with --config. Without one the simulator
    // starts from its factory record.
    if (record) {
      WriteBytes(dir / "initial.bin", *record);
      args.insert(args.end(), {"--config", dir / "initial.bin"});
    }
    return StartSimWith(args);
  }
};

INSTANTIATE_TEST_SUITE_P(BothModels, DeviceTest,
                         ::testing::Values(Model::QV740XR, Model::QV360XR),
                         [](const auto& info) { return std::string(ModelName(info.param)); });

TEST(Identify, ReportsVersionsAndModel) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    bool viaPortOption;  // --port instead of ZENTOR_SERIAL_PORTS
    const char* expected;  // after the "port:" line
  };
  // QV740XR reports model code 0 and QV360XR reports 1. The third case overrides the code to 2,
  // still expects "model: QV360XR", and reaches the port through --port alone.
  const Case cases[] = {
      {"QV740XR", {"--model", "QV740XR", "--firmware", "23"}, false,
       "firmware version: 23\nmodel code: 0\nhardware version: 0\nmodel: QV740XR\n"},
      {"QV360XR", {"--model", "QV360XR", "--firmware", "12", "--hw-version", "3"}, false,
       "firmware version: 12\nmodel code: 1\nhardware version: 3\nmodel: QV360XR\n"},
      {"model code 2 over --port",
       {"--model", "QV360XR", "--model-code", "2", "--firmware", "40", "--hw-version", "7"}, true,
       "firmware version: 40\nmodel code: 2\nhardware version: 7\nmodel: QV360XR\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SimProcess sim(dir, c.simArgs);
    ASSERT_TRUE(sim.started());
    // With std::nullopt in place of the link, the port comes only from the --port option.
    const RunResult r = c.viaPortOption
                            ? RunCtl({"identify", "--port", sim.link()}, dir.path(), std::nullopt)
                            : RunCtl({"identify"}, dir.path(), sim.link());
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    // The output must start with the port line, then exactly the four lines of the case.
    EXPECT_EQ(r.out, "port: " + sim.link() + "\n" + c.expected);
  }
}

TEST_P(DeviceTest, ReadShowsTheStoredRecordAndSavesItsBytes) {
  const Bytes stored = RecordBytes(model());
  StartSim(stored);
  const std::string saved = dir / ("read" + ext());

  // The JSON read must show the stored record, and -o must save its bytes unchanged.
  const RunResult r = Ctl({"read", "--json", "-o", saved});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(OnlyDevice(r.out)["record"], RecordJson(model())) << r.out;
  EXPECT_EQ(ReadBytes(saved), stored);

  // The text form pads field names into a column; this line checks that the service name appears
  // quoted.
  const RunResult text = Ctl({"read", "--port", sim->link()});
  ASSERT_EQ(text.exitCode, kExitOk) << text.err;
  EXPECT_NE(text.out.find("serviceName         \"Svc\"\n"), std::string::npos) << text.out;
}

TEST_P(DeviceTest, WriteSendsARecordFileAndShowsWhatTheDeviceHolds) {
  StartSim(std::nullopt);  // the simulator's factory record
  const Bytes record = RecordBytes(model());
  const std::string file = dir / ("in" + ext());
  WriteBytes(file, record);

  // The factory record on the device is replaced by the file's record. Afterwards exactly one
  // frame of class 0x50 (the write) must have arrived.
  const RunResult r = Ctl({"write", file, "--json"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(OnlyDevice(r.out)["record"], RecordJson(model())) << r.out;
  ASSERT_TRUE(sim->Stop());
  EXPECT_EQ(sim->SavedRecord(), record);
  EXPECT_EQ(sim->ReceivedFrames("50"), 1);
}

TEST_P(DeviceTest, WriteLaysPartialJsonOverTheDeviceRecord) {
  StartSim(RecordBytes(model()));
  WriteText(dir / "change.json",
            R"({"serviceId": 4660, "eitName": "New", "serviceName": "Cha\u00eene"})");

  const RunResult r = Ctl({"write", dir / "change.json", "--json"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(OnlyDevice(r.out)["record"]["serviceName"], "Cha\u00eene") << r.out;
  ASSERT_TRUE(sim->Stop());
  RecordVars changed;
  changed.serviceId = 4660;
  changed.eitName = "New";
  changed.serviceName = "Cha\xEEne";
  EXPECT_EQ(sim->SavedRecord(), RecordBytes(model(), changed));
}

TEST_P(DeviceTest, OutOfRangeValuesAreWarnedAndWrittenAsTheWindowWritesThem) {
  struct Case {
    const char* json;
    const char* warning;  // empty: none expected
    RecordVars expected;
  };
  // Builds a default RecordVars with one change applied, so each case states only the field it
  // expects to differ.
  auto vars = [](auto change) {
    RecordVars v;
    change(v);
    return v;
  };
  const bool smallLevel = model() == Model::QV360XR;  // model code 1: level control ends at 15
  // A frequency outside 47000 to 862000 is warned about and written as 474000. An out-of-range
  // network version or a 33-character service name is warned about but written as given. A level
  // of 40 brings no warning and is written as 29, or as 15 on QV360XR.
  const Case cases[] = {
      {R"({"frequencyKHz": 46999})", "Please enter an integer between 47000 and 862000.",
       vars([](RecordVars& v) { v.frequencyKHz = 474000; })},
      {R"({"frequencyKHz": 862001})", "Please enter an integer between 47000 and 862000.",
       vars([](RecordVars& v) { v.frequencyKHz = 474000; })},
      {R"({"frequencyKHz": 4294967295})", "Please enter an integer between 47000 and 862000.",
       vars([](RecordVars& v) { v.frequencyKHz = 474000; })},
      {R"({"networkVersion": 40})", "Please enter an integer between 0 and 31.",
       vars([](RecordVars& v) { v.networkVersion = 40; })},
      {R"({"serviceName": "123456789012345678901234567890123"})",
       "Please enter no more than 32 characters.",
       vars([](RecordVars& v) { v.serviceName = "123456789012345678901234567890123"; })},
      {R"({"levelAttenuation": 40})", "",
       vars([&](RecordVars& v) { v.levelAttenuation = smallLevel ? 15 : 29; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    StartSim(RecordBytes(model()));
    WriteText(dir / "change.json", c.json);
    const RunResult r = Ctl({"write", dir / "change.json"});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    // An empty warning string means the case must produce no warning at all.
    if (*c.warning) {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    }
    ASSERT_TRUE(sim->Stop());
    EXPECT_EQ(sim->SavedRecord(), RecordBytes(model(), c.expected));
  }
}

TEST_P(DeviceTest, BadInputIsRefusedAndNothingIsWritten) {
  const Bytes stored = RecordBytes(model());
  RecordVars noTail;
  noTail.withTail = false;
  const Model other = model() == Model::QV740XR ? Model::QV360XR : Model::QV740XR;
  // The last text's zero: eitText's on the long layout (three bytes follow it), logoName's
  // on the short one.
  Bytes unended = stored;
  unended.resize(stored.size() - (model() == Model::QV740XR ? 4 : 1));
  Bytes oversized = stored;
  // Padding with 'x' to 600 bytes takes the file past the 512-byte record store.
  oversized.resize(600, 'x');
  struct Case {
    std::string file;
    std::string content;
    const char* message;
  };
  // Turns record bytes into a string so that WriteText can store them.
  auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  // The JSON cases cover syntax, types, ranges, duplicate keys and a 600-character text. The
  // record-file cases are empty, cut to 10 bytes, missing the last zero, oversized, or the other
  // model's record. The last case names a file that does not exist.
  const Case cases[] = {
      {"p.json", R"({"serviceId": 1,)", "not valid JSON"},
      {"p.json", "[1, 2]", "expected a JSON object"},
      {"p.json", R"({"colour": 1})", "unknown field name 'colour'"},
      {"p.json", R"({"frequencyKHz": "474000"})", "frequencyKHz: expected an integer"},
      {"p.json", R"({"lcn": 1.5})", "lcn: expected an integer"},
      {"p.json", R"({"dhcp": true})", "dhcp: expected an integer"},
      {"p.json", R"({"serviceName": 5})", "serviceName: expected a string"},
      {"p.json", R"({"macAddress": [1, 2, 3]})", "macAddress: expected an array of six"},
      {"p.json", R"({"frequencyKHz": -1})", "frequencyKHz: -1 does not fit"},
      {"p.json", R"({"networkVersion": 256})", "networkVersion: 256 does not fit"},
      {"p.json", R"({"lcn": 65536})", "lcn: 65536 does not fit"},
      {"p.json", R"({"frequencyKHz": 4294967296})", "frequencyKHz: 4294967296 does not fit"},
      {"p.json", R"({"macAddress": [0, 0, 0, 0, 0, 256]})", "macAddress[5]: 256 does not fit"},
      {"p.json", R"({"lcn": 1, "lcn": 2})", "'lcn' is given twice"},
      {"p.json", R"({"logoName": ")" + std::string(600, 'L') + R"("})", "at most 512"},
      {"empty" + ext(), "", "not a complete"},
      {"cut" + ext(), text(Bytes(stored.begin(), stored.begin() + 10)), "not a complete"},
      {"unended" + ext(), text(unended), "not a complete"},
      {"oversized" + ext(), text(oversized), "not a complete"},
      {"other" + std::string(Extension(other)), text(RecordBytes(other, noTail)),
       "record but the device is a"},
      {"missing.json", "", "No such file"},
  };
  // One simulator serves all cases. Each case must be refused before any write frame (class 0x50)
  // is sent, and the stored record must be unchanged at the end.
  StartSim(stored);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.content.substr(0, 60));
    const std::string path = dir / c.file;
    // missing.json is the one file never created.
    if (c.file != "missing.json") WriteText(path, c.content);
    const RunResult r = Ctl({"write", path});
    EXPECT_EQ(r.exitCode, kExitBadInput) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(sim->ReceivedFrames("50"), 0);
  }
  ASSERT_TRUE(sim->Stop());
  EXPECT_EQ(sim->SavedRecord(), stored);
}

TEST(DeviceFailures, RefusalsLostLinksAndBadRecordsEndWithTheDeviceCode) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    bool write;  // write a record file, else read -o
    const char* message;
  };
  const std::vector<std::string> model{"--model", "QV740XR"};
  // Puts the QV740XR model options in front of each case's own options.
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), model.begin(), model.end());
    return extra;
  };
  // The "read-back refused" case refuses class 0x70 during a write and expects the error to name
  // CMD_READ_CONFIG. "incomplete record" starts the simulator from a record too short to be
  // complete.
  const Case cases[] = {
      {"read refused", with({"--fault", "refuse:class=0x70"}), false, "refused CMD_READ_CONFIG"},
      {"read unanswered", with({"--fault", "drop:class=0x70"}), false, "link lost"},
      {"write refused", with({"--fault", "refuse:class=0x50"}), true, "refused CMD_WRITE_CONFIG"},
      {"read-back refused", with({"--fault", "refuse:class=0x70"}), true,
       "refused CMD_READ_CONFIG"},
      {"incomplete record", with({"--config", "@short"}), false, "incomplete QV740XR record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = c.simArgs;
    for (auto& a : args) {
      // "@short" is replaced by the path of a four-byte file, which is written before the
      // simulator starts.
      if (a == "@short") {
        a = dir / "short.bin";
        WriteBytes(a, Bytes{'R', 0, 1, 2});
      }
    }
    SimProcess sim(dir, args);
    ASSERT_TRUE(sim.started());
    const std::string file = dir / "file.qvc";
    if (c.write) WriteBytes(file, RecordBytes(Model::QV740XR));
    const RunResult r = c.write ? RunCtl({"write", file}, dir.path(), sim.link())
                                : RunCtl({"read", "-o", file}, dir.path(), sim.link());
    EXPECT_EQ(r.exitCode, kExitDeviceFailed) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (!c.write) {
      // A failed read must not create the output file, not even an empty one.
      EXPECT_FALSE(Exists(file)) << "a failed read must not leave a file";
    }
  }
}

}  // namespace
}  // namespace e2e
