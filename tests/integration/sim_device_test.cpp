// The simulated device's behaviour, driven by the tool's link over a real pty: what it
// keeps, which channels each model accepts, the file system and its mount, the image
// channels, and pacing at a baud rate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "link/device_session.h"
#include "platform/serial_port.h"
#include "sim/sim_device.h"

namespace {

using namespace std::chrono_literals;
using zentor::sim::Bytes;
using zentor::sim::Model;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;

// Each test owns one simulator and one session. `link_` is a reference into `session_`, so
// `session_` must stay declared before it for the reference to bind to a constructed object.
class SimDeviceTest : public ::testing::Test {
 protected:
  // Each call builds a fresh simulator, and assigning it to `sim_` destroys the one before. That
  // lets the model-code cases connect once per case. The lister offers only the new pty, so
  // `FindDevice` can find no other device.
  void Connect(SimConfig config = {}) {
    sim_ = std::make_unique<SimDevice>(std::move(config));
    ASSERT_TRUE(sim_->Start());
    const std::string path = sim_->PtyPath();
    link_.SetPortLister([path] { return std::vector<zentor::PortEntry>{{"sim", path}}; });
    ASSERT_NE(session_.FindDevice(), 0);
  }
  // Returns `SendCommand`'s verdict. A refused command and a failed line both give false, so tests
  // check `LinkFailed` to tell them apart.
  bool Send(std::uint8_t cls, const Bytes& payload, std::chrono::milliseconds timeout = 500ms) {
    return link_.SendCommand(cls, payload.data(), payload.size(), timeout);
  }
  // Copies the link's reply into `Bytes` so `EXPECT_EQ` can compare and print it.
  Bytes Reply() const { return Bytes(link_.Reply().begin(), link_.Reply().end()); }
  // Prefixes the `FILE_WRITE` sub-command to the data. For example, `{0x22}` goes out as
  // `{FILE_WRITE, 0x22}`.
  bool WriteFileBlock(const Bytes& data) {
    Bytes payload{FILE_WRITE};
    payload.insert(payload.end(), data.begin(), data.end());
    return Send(CMD_FILE, payload);
  }

  std::unique_ptr<SimDevice> sim_;
  DeviceSession session_;
  CXmit& link_ = session_.Link();
};

TEST_F(SimDeviceTest, KeepsTheRecordItIsSentAndCopiesItToTheDefaults) {
  Connect();
  EXPECT_EQ(sim_->StoredRecord(), zentor::sim::FactoryRecord(0));
  ASSERT_TRUE(Send(CMD_READ_CONFIG, {}));
  EXPECT_EQ(Reply(), zentor::sim::FactoryRecord(0));

  // Arbitrary bytes rather than a decodable record: the simulator keeps and returns whatever it is
  // sent, byte for byte.
  const Bytes record = {'A', 0, 1, 2, 0x02, 0xFF};
  EXPECT_TRUE(Send(CMD_WRITE_CONFIG, record));
  ASSERT_TRUE(Send(CMD_READ_CONFIG, {}));
  EXPECT_EQ(Reply(), record);
  // The write alone changes only the current record. The defaults follow only after the shell copy
  // two lines below.
  EXPECT_FALSE(sim_->DefaultRecordSaved());
  EXPECT_TRUE(link_.RunShellCommand(u"cp /QV740XR/current16.cfg /QV740XR/default16.cfg"));
  EXPECT_EQ(sim_->DefaultRecord(), record);

  // The oversized write is refused as a command, not as a line failure, and the record written
  // before it survives.
  EXPECT_FALSE(Send(CMD_WRITE_CONFIG, Bytes(513, 0x41))) << "longer than the device's store";
  EXPECT_EQ(link_.LinkFailed(), 0);
  EXPECT_EQ(sim_->StoredRecord(), record);
}

TEST_F(SimDeviceTest, FactoryRecordsHaveTheLayoutOfTheirModelCode) {
  // With every text empty the layouts are 75 and 40 bytes; the texts add their lengths.
  auto textBytes = [](const Bytes& r, std::size_t fixed) { return r.size() - fixed; };
  // Model code 0 yields the longer layout and code 1 the shorter. Subtracting the fixed size
  // leaves just the concatenated texts' length.
  const Bytes longer = zentor::sim::FactoryRecord(0);
  const Bytes shorter = zentor::sim::FactoryRecord(1);
  EXPECT_EQ(textBytes(longer, 75), std::string("QV740XR-0001Zentor NetworkHDMI Channel239.1.1.1"
                                               "logo.dg1192.168.1.10255.255.255.0192.168.1.1"
                                               "LiveHDMI input").size());
  EXPECT_EQ(textBytes(shorter, 40),
            std::string("QV360XR-0001Zentor NetworkHDMI ChannelLiveHDMI inputlogo.dg1").size());
  // Model code 3 gets the same factory record as model code 1.
  EXPECT_EQ(zentor::sim::FactoryRecord(3), shorter);
}

TEST_F(SimDeviceTest, ShellLinesMountTheLogoPartition) {
  Connect();
  // Before the mount, the path is not reachable, so the open is refused.
  EXPECT_FALSE(link_.OpenDeviceFileForWrite(u"/mnt/logo.dg1")) << "not mounted yet";
  EXPECT_FALSE(link_.RunShellCommand(u"umount /mnt"));
  EXPECT_TRUE(link_.RunShellCommand(u"mount /dev/mmcblk0p1 /mnt"));
  EXPECT_FALSE(link_.RunShellCommand(u"mount /dev/mmcblk0p1 /mnt")) << "already mounted";
  EXPECT_TRUE(sim_->Mounted());

  ASSERT_TRUE(link_.OpenDeviceFileForWrite(u"/mnt/logo.dg1"));
  EXPECT_TRUE(WriteFileBlock(Bytes(400, 0x11)));
  EXPECT_TRUE(WriteFileBlock({0x22}));
  EXPECT_TRUE(Send(CMD_FILE, {FILE_CLOSE}, timeouts::kFileClose));
  // The read-open reports the file's size: the 400-byte block plus the 1-byte block gives 401.
  EXPECT_EQ(link_.OpenDeviceFileForRead(u"/mnt/logo.dg1"), 401);
  EXPECT_TRUE(Send(CMD_FILE, {FILE_CLOSE}, timeouts::kFileClose));

  EXPECT_TRUE(link_.RunShellCommand(u"umount /mnt"));
  EXPECT_TRUE(link_.RunShellCommand(u"sync"));
  // Unmounting hides the file from the link, yet the simulator still holds its bytes, as the next
  // check shows.
  EXPECT_EQ(link_.OpenDeviceFileForRead(u"/mnt/logo.dg1"), -1) << "hidden while unmounted";
  Bytes expected(400, 0x11);
  expected.push_back(0x22);
  EXPECT_EQ(sim_->FileBytes("/mnt/logo.dg1"), expected);

  // The simulator refuses the line but still records it, so the refused text is the last shell
  // line kept.
  EXPECT_FALSE(link_.RunShellCommand(u"rm -rf /"));
  EXPECT_EQ(link_.LinkFailed(), 0) << "a refusal is not a link failure";
  EXPECT_EQ(sim_->ShellLines().back(), "rm -rf /");
}

TEST_F(SimDeviceTest, LogFilesAreReadInBlocksUntilTheirEnd) {
  SimConfig config;
  config.logFile0 = Bytes(5000, 'a');
  config.logFile.reset();
  Connect(config);
  // With `logFile` reset, opening it fails with -1 while the link stays healthy.
  EXPECT_EQ(link_.OpenDeviceFileForRead(u"/logFile"), -1);
  EXPECT_EQ(link_.LinkFailed(), 0);

  ASSERT_EQ(link_.OpenDeviceFileForRead(u"/logFile.0"), 5000);
  std::size_t total = 0;
  // Three block reads must add up to the whole 5000-byte file. A fourth read past the end yields
  // an empty reply rather than a failure.
  for (int block = 0; block < 3; ++block) {
    ASSERT_TRUE(Send(CMD_FILE, {FILE_READ, 0x00, 0x08}));
    total += static_cast<std::size_t>(link_.Reply().size());
  }
  EXPECT_EQ(total, 5000u);
  ASSERT_TRUE(Send(CMD_FILE, {FILE_READ, 0x00, 0x08}));
  EXPECT_EQ(link_.Reply().size(), 0) << "nothing left past the end";
  EXPECT_TRUE(Send(CMD_FILE, {FILE_CLOSE}, timeouts::kFileClose));
  // The first close ended the open file, so a second close finds nothing to close and is refused.
  EXPECT_FALSE(Send(CMD_FILE, {FILE_CLOSE}, timeouts::kFileClose)) << "nothing open";
}

// Blocks must arrive in order from offset 0 after `FW_BEGIN`. Here 2048 + 2048 + 904 covers the
// 5000 bytes. The version stays 23 until `FW_COMMIT`, after which polling reports
// `versionAfterUpgrade`.
TEST_F(SimDeviceTest, FirmwareChannelAssemblesAndInstallsTheImage) {
  SimConfig config;
  config.firmwareVersion = 23;
  config.versionAfterUpgrade = 25;
  Connect(config);
  Bytes image(5000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i ^ (i >> 8));

  EXPECT_FALSE(link_.SendFirmwareBlock(0, image.data(), 2048)) << "no FW_BEGIN yet";
  ASSERT_TRUE(Send(CMD_FIRMWARE, {FW_BEGIN}, timeouts::kFwBegin));
  EXPECT_TRUE(link_.SendFirmwareBlock(0, image.data(), 2048));
  // A refused block does not advance the expected offset: the block at 2048 is still accepted
  // after the skip and the repeat.
  EXPECT_FALSE(link_.SendFirmwareBlock(4096, image.data() + 4096, 904)) << "a block skipped";
  EXPECT_FALSE(link_.SendFirmwareBlock(0, image.data(), 2048)) << "a block repeated";
  EXPECT_TRUE(link_.SendFirmwareBlock(2048, image.data() + 2048, 2048));
  EXPECT_TRUE(link_.SendFirmwareBlock(4096, image.data() + 4096, 904));
  EXPECT_EQ(sim_->FirmwareVersion(), 23);
  ASSERT_TRUE(Send(CMD_FIRMWARE, {FW_COMMIT}, timeouts::kFwCommit));
  EXPECT_EQ(sim_->FirmwareImage(), image);
  EXPECT_EQ(session_.PollDevice(), 25);
}

TEST_F(SimDeviceTest, StoreTargetsOfTheSmallModel) {
  SimConfig config = SimConfig::ForModel(Model::QV360XR);
  config.hwVersion = 2;
  config.versionAfterUpgrade = 31;
  Connect(config);
  // Sends the content in pieces of at most 512 bytes, so 1000 bytes go as 512 + 488 and 513 as 512
  // + 1. Empty content sends no data and goes straight to `StoreEnd`.
  auto store = [&](std::uint8_t t0, std::uint8_t t1, const Bytes& content) {
    if (!Send(CMD_STORE, {STORE_BEGIN, t0, t1})) return false;
    for (std::size_t at = 0; at < content.size(); at += 512) {
      const std::size_t n = std::min<std::size_t>(512, content.size() - at);
      if (!link_.StoreData(content.data() + at, static_cast<std::uint16_t>(n))) return false;
    }
    return link_.StoreEnd();
  };
  // Without an open store target, the data command is refused.
  EXPECT_FALSE(link_.StoreData(Bytes{1}.data(), 1)) << "no STORE_BEGIN yet";
  EXPECT_TRUE(store(0x00, 0x00, Bytes(1000, 0x5A)));
  EXPECT_TRUE(store(0xDE, 0x03, {7}));
  EXPECT_FALSE(store(0xDE, 0x03, {7, 8})) << "a version is one byte";
  EXPECT_TRUE(store(0xDF, 0x03, Bytes(513, 0x33)));
  EXPECT_TRUE(store(0xDD, 0x03, {}));
  EXPECT_FALSE(Send(CMD_STORE, {STORE_BEGIN, 0xDC, 0x03})) << "unknown target";

  EXPECT_EQ(sim_->LastStored(0x00, 0x00), Bytes(1000, 0x5A));
  EXPECT_EQ(sim_->LastStored(0xDF, 0x03), Bytes(513, 0x33));
  EXPECT_EQ(sim_->LastStored(0xDD, 0x03), Bytes{});
  ASSERT_EQ(session_.PollDevice(), 31);
  // The single byte stored at target 0xDE/0x03 becomes the hardware version the device reports,
  // replacing the configured 2.
  EXPECT_EQ(session_.Identity().hwVersion, 7);
}

TEST_F(SimDeviceTest, EachModelCodeAcceptsOnlyItsOwnChannels) {
  struct Case {
    int modelCode;
    std::uint8_t cls;
    Bytes payload;
    bool accepted;
  };
  const Case cases[] = {
      {0, CMD_FIRMWARE, {FW_BEGIN}, true},
      {1, CMD_FIRMWARE, {FW_BEGIN}, false},
      {0, CMD_STORE, {STORE_BEGIN, 0xDD, 0x03}, false},
      {1, CMD_STORE, {STORE_BEGIN, 0xDD, 0x03}, true},
      {2, CMD_STORE, {STORE_BEGIN, 0xDF, 0x03}, true},
      {1, CMD_STORE, {STORE_BEGIN, 0x00, 0x00}, true},
      {2, CMD_STORE, {STORE_BEGIN, 0x00, 0x00}, false},
      {2, CMD_STORE, {STORE_BEGIN, 0xDE, 0x03}, false},
      {0, CMD_LOGO_PREPARE, {}, false},
      {1, CMD_LOGO_PREPARE, {}, true},
  };
  // Every case reconnects to a new simulator of its model code. A refused channel must never be
  // reported as a link failure.
  for (const Case& c : cases) {
    // A payload with no sub-command byte is traced as -1.
    SCOPED_TRACE("model code " + std::to_string(c.modelCode) + ", class " + std::to_string(c.cls) +
                 ", sub " + std::to_string(c.payload.empty() ? -1 : c.payload[0]));
    SimConfig config;
    config.modelCode = c.modelCode;
    Connect(config);
    EXPECT_EQ(Send(c.cls, c.payload), c.accepted);
    EXPECT_EQ(link_.LinkFailed(), 0);
  }
}

TEST_F(SimDeviceTest, PacingAtABaudRateSlowsTheLineButKeepsEveryByte) {
  SimConfig config;
  // At 10 bits a byte, 115200 baud carries 11520 bytes per second.
  config.baud = 115200;
  Bytes log(2048);
  for (std::size_t i = 0; i < log.size(); ++i) log[i] = static_cast<std::uint8_t>(i * 13);
  config.logFile0 = log;
  Connect(config);
  ASSERT_EQ(link_.OpenDeviceFileForRead(u"/logFile.0"), 2048);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Send(CMD_FILE, {FILE_READ, 0x00, 0x08}));
  // A reply of about 2060 bytes at 11520 bytes per second takes at least 170 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  // The single block read brings the whole 2048-byte log, unchanged by the pacing.
  EXPECT_EQ(Reply(), log);
}

// The paced line catches up after a late wake-up of the device thread, but never hands a
// reply sooner than the line could: each command takes at least its own bytes' time, and a
// run of exchanges at least the time of all their bytes both ways (the last reply excepted,
// as its final piece reaches the tool at the start of its line time).
TEST(SimPacing, ARunOfExchangesTakesAtLeastTheLineTimeOfItsBytes) {
  using Clock = std::chrono::steady_clock;
  // Ten bit times per byte at 115200 baud, about 86.8 µs.
  constexpr double kByteSeconds = 10.0 / 115200;
  struct Case {
    const char* name;
    Model model;
    std::uint8_t cls;
    Bytes head;
    std::size_t block;
    int count;
  };
  const Case cases[] = {
      {"identify", Model::QV740XR, CMD_IDENTIFY, {}, 0, 12},
      {"512-byte store blocks", Model::QV360XR, CMD_STORE, {STORE_DATA}, 512, 6},
      {"2048-byte firmware blocks", Model::QV740XR, CMD_FIRMWARE, {FW_DATA}, 2048, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config = SimConfig::ForModel(c.model);
    config.baud = 115200;
    SimDevice sim(config);
    ASSERT_TRUE(sim.Start());
    DeviceSession session;
    CXmit& link = session.Link();
    const std::string path = sim.PtyPath();
    link.SetPortLister([path] { return std::vector<zentor::PortEntry>{{"sim", path}}; });
    ASSERT_NE(session.FindDevice(), 0);
    // The store and firmware cases open their channel first, so every data command in the timed
    // loop is accepted.
    if (c.cls == CMD_STORE) {
      ASSERT_TRUE(link.SendSubCommand(CMD_STORE, {STORE_BEGIN, 0xDD, 0x03}, {}, 500ms));
    } else if (c.cls == CMD_FIRMWARE) {
      ASSERT_TRUE(link.SendSubCommand(CMD_FIRMWARE, {FW_BEGIN}, {}, 500ms));
    }
    // Clearing the transcript keeps the opening exchange out of the byte count and out of the
    // two-entries-per-exchange check.
    sim.ClearTranscript();
    std::size_t lineBytes = 0;
    const auto start = Clock::now();
    for (int i = 0; i < c.count; ++i) {
      Bytes payload = c.head;
      if (c.cls == CMD_FIRMWARE) {
        // The offset goes as three big-endian bytes. For example, i = 2 with 2048-byte blocks
        // gives 4096, sent as 0x00, 0x10, 0x00.
        const std::size_t offset = static_cast<std::size_t>(i) * c.block;
        payload.insert(payload.end(), {static_cast<std::uint8_t>(offset >> 16),
                                       static_cast<std::uint8_t>(offset >> 8),
                                       static_cast<std::uint8_t>(offset)});
      }
      // Identify has a block of 0, so its payload stays empty. The other cases append a block of
      // filler after their head.
      payload.resize(payload.size() + c.block, 0x5A);
      const auto sent = Clock::now();
      ASSERT_TRUE(link.SendCommand(c.cls, payload.data(), payload.size(), 5000ms)) << i;
      const double took = std::chrono::duration<double>(Clock::now() - sent).count();
      // Each exchange must take at least the line time of its own command frame. For an empty
      // identify frame of n bytes, that is n × 86.8 µs.
      EXPECT_GE(took, static_cast<double>(CommandFrame(c.cls, payload).size()) * kByteSeconds) << i;
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    const auto transcript = sim.Transcript();
    for (std::size_t i = 0; i < transcript.size(); ++i) {
      // Every command and reply counts toward the line time except the final reply.
      const bool lastReply = i + 1 == transcript.size();
      if (!lastReply) lineBytes += transcript[i].raw.size();
    }
    ASSERT_EQ(transcript.size(), static_cast<std::size_t>(2 * c.count));
    EXPECT_GE(total, static_cast<double>(lineBytes) * kByteSeconds);
  }
}

// A real port is free again once its last user has closed it, however that user ended. A
// client killed while it held the simulator's port in exclusive mode never cleared the mode
// itself; the port must not stay locked ("busy") for the next program.
TEST(SimPort, AKilledClientsExclusiveModeEndsWithIt) {
  // Checks that exclusive mode taken by a killed process does not outlive it on the simulator's
  // pty.
  SimDevice sim(SimConfig{});
  ASSERT_TRUE(sim.Start());
  const std::string path = sim.PtyPath();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t client = ::fork();
  ASSERT_GE(client, 0);
  // The child opens the port, locks it, sets exclusive mode, reports through the pipe, then waits
  // until it is killed.
  if (client == 0) {
    // Only async-signal-safe calls here: the test process has threads.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ioctl(fd, TIOCEXCL) == 0;
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  // Reading the pipe makes the kill happen only after the child has tried to take the port.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  // Checked only after the kill and `waitpid`, so the child is reaped even when it failed.
  ASSERT_TRUE(ok) << "the client could not take the port";

  // The mode is dropped by the simulator's thread once it sees the close: wait for it.
  bool exclusive = true;
  // Polls for up to three seconds. Each probe opens a new descriptor, asks for the exclusive flag
  // and closes it again.
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (exclusive && std::chrono::steady_clock::now() < until) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the port cannot be opened";
    // Starting at 1 means a probe that reports nothing counts as still exclusive.
    int mode = 1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &mode), 0);
    ::close(fd);
    exclusive = mode != 0;
    if (exclusive) std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(exclusive) << "the port is still held in exclusive mode by a client that is gone";
  // And the tool opens it as it would open a free port.
  EXPECT_NE(zentor::OpenSerialPort(path).port, nullptr);
  // The simulator is stopped explicitly because this test has no fixture to do it.
  sim.Stop();
}

}  // namespace
