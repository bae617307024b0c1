// The core's write chain and the station's sequence against the in-process simulator: which
// step fails, what reached the device, what the history kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/config_history.h"
#include "link/device_session.h"
#include "link/md5.h"
#include "link/protocol.h"
#include "provision/provision.h"
#include "provision/write_record.h"
#include "sim/sim_device.h"
#include "tests/support/flow_recorder.h"

namespace {

using namespace std::chrono_literals;
using zentor::sim::Fault;
using zentor::sim::FaultKind;
using zentor::sim::Model;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;
using zentor::testing::Bytes;
using zentor::testing::Pattern;
using zentor::testing::TempFolder;
using zentor::testing::WriteBytes;

// A simulator and a session that finds it on its current pty.
class ProvisionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (sim) sim->Stop();
  }

  void Start(SimConfig config, DeviceSession& on) {
    if (!sim) {
      sim = std::make_unique<SimDevice>(std::move(config));
      ASSERT_TRUE(sim->Start());
    }
    on.Link().SetPortLister([this] {
      std::vector<zentor::PortEntry> ports;
      const std::string path = sim->PtyPath();
      if (!path.empty()) ports.push_back({"sim", path});
      return ports;
    });
    ASSERT_NE(on.FindDevice(), 0);
  }

  // What the device holds now, decoded.
  ConfigRecord Held() {
    ConfigRecord record;
    const Bytes bytes = sim->StoredRecord();
    DecodeConfigRecord(bytes.data(), bytes.size(), RecordLayout::QV740XR, record);
    return record;
  }

  TempFolder dir;
  std::unique_ptr<SimDevice> sim;
  DeviceSession session;
};

// Each way the chain ends: the step named, what the device received and holds, and the
// history entry kept before a write that went out (noted when the device refused it).
TEST_F(ProvisionTest, WriteRecordNamesTheStepThatFailed) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    bool tooLong;
    WriteStep failed;
    std::size_t writes;  // CMD_WRITE_CONFIG the device received
    bool entryKept;
    const char* outcome;  // the entry's note of the write
  };
  const Case cases[] = {
      {"written and read back", {}, false, WriteStep::None, 1, true, ""},
      {"device refuses the write", {Fault{FaultKind::Refuse, CMD_WRITE_CONFIG}}, false,
       WriteStep::Write, 1, true, "the device refused the write; it still holds this record"},
      {"held record not answered", {Fault{FaultKind::Drop, CMD_READ_CONFIG, 1, true}}, false,
       WriteStep::ReadHeld, 0, false, ""},
      {"read-back not answered", {Fault{FaultKind::Drop, CMD_READ_CONFIG, 2, true}}, false,
       WriteStep::ReadBack, 1, true, ""},
      {"record too long", {}, true, WriteStep::Encode, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder historyDir;
    SimConfig config = SimConfig::ForModel(Model::QV740XR);
    config.faults = c.faults;
    sim.reset();
    DeviceSession on;
    Start(config, on);
    if (HasFatalFailure()) return;
    const ConfigRecord before = Held();
    const ConfigHistory history(historyDir.path() + "/");

    WriteRecordOptions chain;
    chain.history = &history;
    chain.compose = [&](const ConfigRecord& held, RecordLayout) {
      ConfigRecord record = held;
      record.frequencyKHz = held.frequencyKHz == 700000 ? 710000 : 700000;
      if (c.tooLong) record.eitText = std::u16string(400, u'x');
      return record;
    };
    const WriteRecordResult r = WriteRecord(on, {}, chain);
    EXPECT_EQ(r.failed, c.failed) << WriteStepName(r.failed);
    if (c.writes == 0) {
      EXPECT_EQ(sim->ExchangeCount(CMD_WRITE_CONFIG), 0u);
    } else {
      EXPECT_GE(sim->ExchangeCount(CMD_WRITE_CONFIG), c.writes);
    }
    const bool changed = c.failed == WriteStep::None || c.failed == WriteStep::ReadBack;
    EXPECT_EQ(Held().frequencyKHz == before.frequencyKHz, !changed);
    const auto entries = history.AllEntries();
    ASSERT_EQ(entries.size(), c.entryKept ? 1u : 0u);
    if (c.entryKept) {
      EXPECT_EQ(entries[0].changed, std::vector<std::string>{"frequencyKHz"});
      EXPECT_EQ(entries[0].outcome, c.outcome);
      EXPECT_EQ(r.historyEntry, entries[0].path);
    }
    if (c.failed == WriteStep::None) {
      EXPECT_TRUE(r.readBack);
      EXPECT_EQ(r.storedBytes, r.plan.wire);
      EXPECT_EQ(r.stored.frequencyKHz, r.plan.record.frequencyKHz);
    }
    sim->Stop();
  }
}

// The page's rules run in the chain: the level is kept within the model's top, and a record
// written unchanged is not kept in the history when the caller asks so.
TEST_F(ProvisionTest, WriteRecordAppliesThePageRulesAndKeepsOnlyChangesWhenAsked) {
  Start(SimConfig::ForModel(Model::QV360XR), session);
  ConfigRecord held;
  {
    const Bytes bytes = sim->StoredRecord();
    DecodeConfigRecord(bytes.data(), bytes.size(), RecordLayout::QV360XR, held);
  }
  const ConfigHistory history(dir.path() + "/");
  WriteRecordOptions chain;
  chain.history = &history;
  chain.keepUnchanged = false;
  const WriteRecordResult same = WriteRecord(session, held, chain);
  EXPECT_TRUE(same.ok()) << WriteStepName(same.failed);
  EXPECT_TRUE(same.plan.changed.empty());
  EXPECT_TRUE(history.AllEntries().empty());

  ConfigRecord loud = held;
  loud.levelAttenuation = 40;
  const WriteRecordResult clamped = WriteRecord(session, loud, chain);
  EXPECT_TRUE(clamped.ok()) << WriteStepName(clamped.failed);
  EXPECT_EQ(clamped.plan.given.levelAttenuation, 40);
  EXPECT_EQ(clamped.stored.levelAttenuation, kLevelAttenuationTopModel1);
  EXPECT_EQ(history.AllEntries().size(), 1u);
}

// The station's sequence: a firmware that takes is followed by the write on the device found
// again; one that does not take ends the sequence before anything is written.
TEST_F(ProvisionTest, ProvisionWritesOnlyAfterAFirmwareThatTook) {
  for (const int after : {25, 23}) {
    SCOPED_TRACE(after);
    TempFolder work;
    std::filesystem::create_directories(work / "firmware");
    const Bytes image = Pattern(3000, 7);
    const std::string staging = work / "package.tmp";
    WriteBytes(staging, image);
    std::filesystem::rename(staging,
                            work / ("firmware/QV740XR_25_" + GetFileMd5Text(staging) + ".bin"));
    SimConfig config = SimConfig::ForModel(Model::QV740XR);
    config.firmwareVersion = 23;
    config.versionAfterUpgrade = static_cast<std::uint8_t>(after);
    config.rebootDelay = 200ms;
    sim.reset();
    DeviceSession first;
    Start(config, first);
    if (HasFatalFailure()) return;

    DeviceSession again;
    ProvisionPlan plan;
    plan.firmware = true;
    plan.workflow.FirmwareFolder = work / "firmware/";
    plan.findAgain = [&](const FirmwareReport&) -> DeviceSession* {
      // The restarted device is gone from its old port: the look for it meets the new one.
      EXPECT_TRUE(sim->WaitForPtyGeneration(2, 30s));
      Start(config, again);
      return &again;
    };
    plan.record = Held();
    plan.record.frequencyKHz = 720000;
    const ProvisionResult r = Provision(first, plan);
    ASSERT_FALSE(r.steps.empty());
    EXPECT_EQ(r.steps[0].step, ProvisionStep::Firmware);
    ASSERT_TRUE(r.after.has_value());
    EXPECT_EQ(r.after->firmwareVersion, after);
    if (after == 25) {
      EXPECT_TRUE(r.passed());
      ASSERT_EQ(r.steps.size(), 2u);
      EXPECT_EQ(r.steps[1].step, ProvisionStep::Write);
      EXPECT_EQ(r.session, &again);
      EXPECT_EQ(Held().frequencyKHz, 720000);
    } else {
      EXPECT_FALSE(r.passed());
      ASSERT_EQ(r.steps.size(), 1u);
      EXPECT_EQ(*r.verdict, FirmwareVerdict::VersionUnchanged);
      EXPECT_NE(r.steps[0].text.find("the firmware did not take"), std::string::npos);
      EXPECT_EQ(sim->ExchangeCount(CMD_WRITE_CONFIG), 0u);
    }
    sim->Stop();
  }
}

}  // namespace
