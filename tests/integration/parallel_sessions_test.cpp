// Two devices served at once by one process: each thread has its own session on its own
// simulator. A firmware installation runs on one while a log retrieval and a configuration
// write run on the other; each simulator must receive exactly what the same work sends when
// it runs alone, and hold its result.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware.h"
#include "config/config_exchange.h"
#include "link/device_session.h"
#include "link/md5.h"
#include "platform/environment.h"
#include "progress/log_retrieval.h"
#include "sim/sim_device.h"
#include "tests/support/temp_files.h"

namespace {

using zentor::sim::Direction;
using zentor::sim::Model;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageBytes = 40 * 1024;  // twenty FW_DATA blocks
constexpr std::int32_t kNewFrequency = 650000;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// What a simulator received, frame by frame, as the bytes on the line.
std::vector<Bytes> ReceivedFrames(const SimDevice& sim) {
  std::vector<Bytes> frames;
  for (const auto& entry : sim.Transcript()) {
    if (entry.direction == Direction::Received) frames.push_back(entry.raw);
  }
  return frames;
}

// A session whose discovery finds one simulator only.
void BindTo(DeviceSession& session, const SimDevice& sim) {
  session.Link().SetPortLister([&sim] {
    std::vector<zentor::PortEntry> ports;
    const std::string path = sim.PtyPath();
    if (!path.empty()) ports.push_back({path, path});
    return ports;
  });
}

// A QV740XR with firmware 23 and a package of version 25 in its own firmware folder.
struct FirmwareWork {
  testsupport::TempDir folder{"zentor-parallel-fw"};
  Bytes image = Pattern(kImageBytes, 3);
  SimDevice sim{SimConfig::ForModel(Model::QV740XR)};
  std::int32_t started = 0;
  FirmwareReport report;

  FirmwareWork() {
    const std::string staging = folder / "staging";
    testsupport::WriteBytes(staging, image);
    std::filesystem::rename(staging, folder / ("QV740XR_25_" + GetFileMd5Text(staging) + ".bin"));
  }
  void Run() {
    DeviceSession session;
    BindTo(session, sim);
    if (session.FindDevice() == 0) return;
    WorkflowOptions options;
    options.FirmwareFolder = folder.path() + "/";
    started = CheckFirmware(session, options, &report);
  }
};

// A QV360XR whose logs are copied, then a new frequency written and read back.
struct LogsAndWriteWork {
  testsupport::TempDir folder{"zentor-parallel-logs"};
  SimDevice sim{SimConfig::ForModel(Model::QV360XR)};
  DeviceLogsResult logs;
  bool written = false;
  ConfigRecord readBack;

  void Run() {
    DeviceSession session;
    BindTo(session, sim);
    if (session.FindDevice() == 0) return;
    logs = FetchDeviceLogs(session, folder / "LOG.txt", true);
    ConfigRecord record;
    if (!ReadDeviceConfig(session, record).ok()) return;
    record.frequencyKHz = kNewFrequency;
    std::uint8_t buffer[kRecordBufferSize];
    const std::uint16_t length = EncodeForDevice(record, SessionLayout(session), buffer);
    written = WriteDeviceConfig(session, std::span<const std::uint8_t>(buffer, length)) ==
              CXmit::Outcome::Ok;
    readBack = record;
    written = written && ReadDeviceConfig(session, readBack).ok();
  }
};

void ExpectFirmwareDone(const FirmwareWork& work) {
  EXPECT_EQ(work.started, 1);
  EXPECT_FALSE(work.report.failed);
  EXPECT_EQ(work.report.mainVersion, 25);
  EXPECT_EQ(work.sim.FirmwareImage(), work.image);
  EXPECT_EQ(work.sim.RebootCount(), 1);
}

void ExpectLogsAndWriteDone(const LogsAndWriteWork& work) {
  EXPECT_FALSE(work.logs.deviceFailed);
  EXPECT_FALSE(work.logs.localFailed);
  Bytes expected = *work.sim.FileBytes("/logFile.0");
  const Bytes second = *work.sim.FileBytes("/logFile");
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(testsupport::ReadBytes(work.folder / "LOG.txt"), expected);
  EXPECT_TRUE(work.written);
  EXPECT_EQ(work.readBack.frequencyKHz, kNewFrequency);
}

TEST(ParallelSessions, TwoDevicesServedAtOnceEachGetExactlyItsOwnFrames) {
  // Each piece of work alone, for the frames it sends.
  FirmwareWork firmwareAlone;
  LogsAndWriteWork logsAlone;
  ASSERT_TRUE(firmwareAlone.sim.Start());
  ASSERT_TRUE(logsAlone.sim.Start());
  firmwareAlone.Run();
  logsAlone.Run();
  ExpectFirmwareDone(firmwareAlone);
  ExpectLogsAndWriteDone(logsAlone);

  // Both at once, from two threads released together.
  FirmwareWork firmware;
  LogsAndWriteWork logs;
  ASSERT_TRUE(firmware.sim.Start());
  ASSERT_TRUE(logs.sim.Start());
  std::barrier start(2);
  std::thread a([&] {
    start.arrive_and_wait();
    firmware.Run();
  });
  std::thread b([&] {
    start.arrive_and_wait();
    logs.Run();
  });
  a.join();
  b.join();

  ExpectFirmwareDone(firmware);
  ExpectLogsAndWriteDone(logs);
  EXPECT_EQ(ReceivedFrames(firmware.sim), ReceivedFrames(firmwareAlone.sim));
  EXPECT_EQ(ReceivedFrames(logs.sim), ReceivedFrames(logsAlone.sim));
  EXPECT_EQ(logs.sim.StoredRecord(), logsAlone.sim.StoredRecord());
}

}  // namespace
