// The device workflows end to end against the in-process simulator over a real pty:
// firmware installation with the restart and reconnection, the device-side actions on both
// models, and log retrieval, checked through what the simulated device received and holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "firmware/firmware.h"
#include "config/device_actions.h"
#include "link/md5.h"
#include "link/device_session.h"
#include "progress/log_retrieval.h"
#include "sim/sim_device.h"
#include "tests/support/flow_recorder.h"

namespace {

using namespace std::chrono_literals;
using zentor::sim::Direction;
using zentor::sim::Fault;
using zentor::sim::FaultKind;
using zentor::sim::Model;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;
using zentor::sim::TranscriptEntry;
using zentor::testing::Bytes;
using zentor::testing::Pattern;
using zentor::testing::ReadBytes;
using zentor::testing::ReportEvent;
using zentor::testing::ReportRecorder;
using zentor::testing::TempFolder;
using zentor::testing::WriteBytes;

// Upper bound on waiting for the simulator to come back on a new pty after a restart.
constexpr auto kRebootWait = 5s;

// A simulator, a session that discovers it by its current pty, and the options the workflows
// take (folders, reload flag, language).
class FlowDeviceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // `sim` stays null when a test fails before `Start` creates it.
    if (sim) sim->Stop();
  }

  void Start(SimConfig config) {
    options.FirmwareFolder = dir / "firmware/";
    options.LogosFolder = LogosFolderIn(dir.path());
    std::filesystem::create_directories(dir / "firmware");
    std::filesystem::create_directories(dir / "logos");
    sim = std::make_unique<SimDevice>(std::move(config));
    ASSERT_TRUE(sim->Start());
    // The lister reads `PtyPath()` on each call, so after a restart it offers the new pty. While
    // the simulator has no pty it lists nothing.
    link.SetPortLister([this] {
      std::vector<zentor::PortEntry> ports;
      const std::string path = sim->PtyPath();
      if (!path.empty()) ports.push_back({"sim", path});
      return ports;
    });
    ASSERT_NE(session.FindDevice(), 0);
    // The discovery frames are cleared, so each test's transcript holds only what its workflow
    // sent.
    sim->ClearTranscript();
  }

  Bytes AddPackage(const std::string& tag, const std::string& version, std::size_t size,
                   bool rightDigest = true) {
    // Named after its digest once written (the digest check itself is tested on its own).
    const Bytes content = Pattern(size, static_cast<std::uint8_t>(size));
    const std::string staging = dir / "package.tmp";
    WriteBytes(staging, content);
    // A wrong digest is 32 zeros, the length of the hex text the package name carries.
    const std::string digest = rightDigest ? GetFileMd5Text(staging) : std::string(32, '0');
    std::filesystem::rename(staging,
                            dir / ("firmware/" + tag + "_" + version + "_" + digest + ".bin"));
    return content;
  }

  std::vector<TranscriptEntry> Received() const {
    std::vector<TranscriptEntry> out;
    for (const TranscriptEntry& e : sim->Transcript()) {
      if (e.direction == Direction::Received) out.push_back(e);
    }
    return out;
  }
  std::vector<std::uint8_t> ReceivedClasses() const {
    std::vector<std::uint8_t> out;
    for (const TranscriptEntry& e : Received()) out.push_back(e.frameClass);
    return out;
  }
  std::vector<std::u16string> Messages() const { return report.Texts(ReportEvent::Message); }

  TempFolder dir;
  ReportRecorder report;
  std::unique_ptr<SimDevice> sim;
  DeviceSession session;
  // Declared after `session` so it refers to an already built session's link.
  CXmit& link = session.Link();
  WorkflowOptions options;
};

// ---------------------------------------------------------------------------------------
// Firmware

TEST_F(FlowDeviceTest, Qv740xrImageIsInstalledRestartedAndFoundWithItsNewVersion) {
  SimConfig config = SimConfig::ForModel(Model::QV740XR);
  config.firmwareVersion = 23;
  config.versionAfterUpgrade = 25;
  Start(config);
  const Bytes image = AddPackage("QV740XR", "25", 5000);

  EXPECT_NE(CheckFirmware(session, options), 0);
  EXPECT_FALSE(link.IsOpen());

  const std::vector<TranscriptEntry> got = Received();
  // 5000 bytes give begin, three blocks, commit and restart. The blocks are 2048, 2048 and 904
  // bytes long, at offsets 0, 2048 and 4096.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].raw, (Bytes{0x02, 0xC1, 0x00, 0xC1}));  // FW_BEGIN
  const std::size_t offsets[] = {0, 2048, 4096};
  const std::size_t sizes[] = {2048, 2048, 904};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Bytes& p = got[1 + i].payload;
    ASSERT_EQ(p.size(), 4 + sizes[i]);
    EXPECT_EQ(p[0], 0x01);
    // The offset is three bytes, high byte first; 4096 arrives as 00 10 00.
    EXPECT_EQ((p[1] << 16) | (p[2] << 8) | p[3], static_cast<int>(offsets[i]));
    EXPECT_EQ(Bytes(p.begin() + 4, p.end()),
              Bytes(image.begin() + static_cast<std::ptrdiff_t>(offsets[i]),
                    image.begin() + static_cast<std::ptrdiff_t>(offsets[i] + sizes[i])));
  }
  EXPECT_EQ(got[4].raw, (Bytes{0x02, 0xC1, 0x02, 0x02, 0xC3}));  // FW_COMMIT, its 02 doubled
  EXPECT_EQ(got[5].raw, (Bytes{0x02, 0x20, 0x20}));              // CMD_REBOOT
  EXPECT_EQ(sim->FirmwareImage(), image);
  EXPECT_EQ(Messages().back(), u"Rebooting...");

  // Generation 2 is the pty the simulator opens after its first restart. Rediscovery on it reports
  // `versionAfterUpgrade`.
  ASSERT_TRUE(sim->WaitForPtyGeneration(2, kRebootWait));
  EXPECT_EQ(session.FindDevice(), 25);
}

// Asked to, the check returns only once the device has left the link after accepting its
// restart: a look for it straight after cannot meet the old port still on its way off (the
// simulator keeps it for a moment after the restart's answer). Its identifies on the old
// port go unanswered, so the device saw nothing more than without the wait.
TEST_F(FlowDeviceTest, AfterAnAcceptedRestartTheCheckCanWaitForTheDeviceToLeave) {
  SimConfig config = SimConfig::ForModel(Model::QV740XR);
  config.firmwareVersion = 23;
  config.versionAfterUpgrade = 25;
  config.rebootDelay = 60s;  // not back before the end of the test
  Start(config);
  AddPackage("QV740XR", "25", 3000);
  const std::size_t identifiesBefore = sim->ExchangeCount(CMD_IDENTIFY);
  FirmwareReport said;
  EXPECT_NE(CheckFirmware(session, options, &said, {}, true), 0);
  EXPECT_TRUE(FirmwareRestartSent(said));
  EXPECT_FALSE(link.IsOpen());
  // An empty path shows the old pty is already gone when the check returns.
  EXPECT_EQ(sim->PtyPath(), "");
  EXPECT_EQ(sim->RebootCount(), 1);
  EXPECT_EQ(sim->ExchangeCount(CMD_IDENTIFY), identifiesBefore);
  EXPECT_FALSE(link.LinkFailed());
}

TEST_F(FlowDeviceTest, ModelCode1GetsMainAndHardwareImageThenOneRestart) {
  SimConfig config = SimConfig::ForModel(Model::QV360XR);
  config.firmwareVersion = 23;
  config.versionAfterUpgrade = 25;
  config.hwVersion = 4;
  Start(config);
  const Bytes image = AddPackage("QV360XR", "25", 1500);
  const Bytes hw = AddPackage("ENCFIRM", "05", 16 + 700);

  EXPECT_NE(CheckFirmware(session, options), 0);

  const auto commits = sim->StoreCommits();
  // The main image is committed first and the hardware image second. The last commit is a one-byte
  // record holding the hardware version, 5 from the "05" in the package name.
  ASSERT_EQ(commits.size(), 3u);
  EXPECT_EQ(commits[0].target, (std::array<std::uint8_t, 2>{0xDF, 0x03}));
  EXPECT_EQ(commits[0].content, image);
  EXPECT_EQ(commits[1].target, (std::array<std::uint8_t, 2>{0x00, 0x00}));
  // The hardware package's first 16 bytes are not stored, so only its 700 remaining bytes reach
  // the device.
  EXPECT_EQ(commits[1].content, Bytes(hw.begin() + 16, hw.end()));
  EXPECT_EQ(commits[2].target, (std::array<std::uint8_t, 2>{0xDE, 0x03}));
  EXPECT_EQ(commits[2].content, Bytes{5});
  EXPECT_EQ(sim->ExchangeCount(0x20), 1u);
  EXPECT_EQ(ReceivedClasses().back(), 0x20);
  EXPECT_FALSE(link.IsOpen());

  ASSERT_TRUE(sim->WaitForPtyGeneration(2, kRebootWait));
  EXPECT_EQ(session.FindDevice(), 25);
  EXPECT_EQ(session.Identity().hwVersion, 5);
}

TEST_F(FlowDeviceTest, DigestMismatchShowsTheBoxAndSendsNothing) {
  Start(SimConfig::ForModel(Model::QV740XR));
  AddPackage("QV740XR", "30", 3000, false);

  EXPECT_EQ(CheckFirmware(session, options), 0);

  EXPECT_TRUE(Received().empty());
  ASSERT_EQ(report.Count(ReportEvent::Box), 1);
  // `rfind` at position 0 returning 0 is a starts-with test on the box text.
  EXPECT_EQ(report.Texts(ReportEvent::Box)[0].rfind(u"MD5 Error", 0), 0u);
  EXPECT_TRUE(link.IsOpen());
}

TEST_F(FlowDeviceTest, RefusedBeginSendsNoBlockAndKeepsTheConnection) {
  Start(SimConfig::ForModel(Model::QV740XR));
  AddPackage("QV740XR", "30", 3000);
  // Refuses the first firmware exchange, the begin, so no block follows it.
  sim->AddFault(Fault{FaultKind::Refuse, 0xC0, 1});

  EXPECT_EQ(CheckFirmware(session, options), 0);

  EXPECT_EQ(ReceivedClasses(), std::vector<std::uint8_t>{0xC0});
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"write error !"});
  ASSERT_TRUE(link.IsOpen());
  // The port stays usable for polling after the refusal.
  EXPECT_EQ(session.PollDevice(), 23);  // the settings page can go on over the same port
}

TEST_F(FlowDeviceTest, FailingBlockStopsWithoutCommitClosesAndTheDeviceIsFoundAgain) {
  Start(SimConfig::ForModel(Model::QV740XR));
  AddPackage("QV740XR", "30", 5000);
  // The third firmware exchange is refused after two accepted ones. No commit and no restart
  // follow, yet the check returns non-zero and the port is closed.
  sim->AddFault(Fault{FaultKind::Refuse, 0xC0, 3});  // begin, block 1, block 2 refused

  EXPECT_NE(CheckFirmware(session, options), 0);

  EXPECT_EQ(ReceivedClasses(), (std::vector<std::uint8_t>{0xC0, 0xC0, 0xC0}));
  EXPECT_EQ(sim->ExchangeCount(0x20), 0u);
  EXPECT_EQ(Messages().back(), u"write error !");
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(session.FindDevice(), 23);
}

// ---------------------------------------------------------------------------------------
// Device-side actions

const std::vector<std::string> kQv740xrLines = {"cp /QV740XR/current16.cfg /QV740XR/default16.cfg",
                                                "mount /dev/mmcblk0p1 /mnt", "umount /mnt", "sync"};

// Keeps the payload size of each frame of class `cls` whose first payload byte is `sub`. Frames
// with an empty payload are skipped.
std::vector<std::size_t> PayloadSizes(const std::vector<TranscriptEntry>& frames, std::uint8_t cls,
                                      std::uint8_t sub) {
  std::vector<std::size_t> sizes;
  for (const TranscriptEntry& e : frames) {
    if (e.frameClass == cls && !e.payload.empty() && e.payload[0] == sub)
      sizes.push_back(e.payload.size());
  }
  return sizes;
}

TEST_F(FlowDeviceTest, Qv740xrDefaultsCopyLogoFileAndRestart) {
  Start(SimConfig::ForModel(Model::QV740XR));
  // 801 bytes of logo.
  const Bytes logo = Pattern(801, 3);
  WriteBytes(dir / "logos/brand.dg1", logo);
  ConfigRecord record;
  record.logoName = u"brand.dg1";

  ApplyDeviceActions(session, record, options.LogosFolder);

  EXPECT_EQ(sim->ShellLines(), kQv740xrLines);
  EXPECT_EQ(ReceivedClasses(), (std::vector<std::uint8_t>{0x80, 0x80, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0,
                                                          0x80, 0x80, 0x20}));
  // Each size counts the sub-command byte: 801 bytes go out as 400, 400 and 1 data bytes, giving
  // 401, 401 and 2.
  EXPECT_EQ(PayloadSizes(Received(), 0xA0, 0x04), (std::vector<std::size_t>{401, 401, 2}));
  EXPECT_EQ(sim->FileBytes("/mnt/logo.dg1"), logo);
  EXPECT_TRUE(sim->DefaultRecordSaved());
  EXPECT_FALSE(sim->Mounted());
  EXPECT_TRUE(sim->WaitForPtyGeneration(2, kRebootWait));
}

TEST_F(FlowDeviceTest, Qv360xrDefaultsPrepareAndStoreTheLogo) {
  Start(SimConfig::ForModel(Model::QV360XR));
  const Bytes logo = Pattern(513, 4);
  WriteBytes(dir / "logos/brand.dg1", logo);
  ConfigRecord record;
  record.logoName = u"brand.dg1";

  ApplyDeviceActions(session, record, options.LogosFolder);

  // One prepare frame is followed by four store frames, and no restart follows on this model.
  EXPECT_EQ(ReceivedClasses(), (std::vector<std::uint8_t>{0x90, 0xB0, 0xB0, 0xB0, 0xB0}));
  // 513 bytes go out as 512 + 1 data bytes after the sub-command byte, giving 513 and 2.
  EXPECT_EQ(PayloadSizes(Received(), 0xB0, 0x05), (std::vector<std::size_t>{513, 2}));
  EXPECT_EQ(sim->LastStored(0xDD, 0x03), logo);
  EXPECT_EQ(sim->ExchangeCount(0x20), 0u);
}

TEST_F(FlowDeviceTest, MissingOrUnsafeLogoSendsNoFileCommand) {
  Start(SimConfig::ForModel(Model::QV740XR));
  WriteBytes(dir / "secret.dg1", Pattern(40));
  for (const std::u16string& name :
       {std::u16string(u"absent.dg1"), std::u16string(u"../secret.dg1")}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    sim->ClearTranscript();
    ConfigRecord record;
    record.logoName = name;
    ApplyDeviceActions(session, record, options.LogosFolder);
    EXPECT_EQ(ReceivedClasses(), (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0x80, 0x20}));
    // Waits for the pty of this round's restart, then reconnects so the next name starts on a live
    // port.
    ASSERT_TRUE(sim->WaitForPtyGeneration(sim->PtyGeneration() + 1, kRebootWait));
    link.ClosePort();
    ASSERT_NE(session.FindDevice(), 0);
  }
  EXPECT_FALSE(sim->FileBytes("/mnt/logo.dg1").has_value());
}

TEST_F(FlowDeviceTest, Qv740xrStepsGoOnWhenTheFirstCommandGetsNoAnswer) {
  Start(SimConfig::ForModel(Model::QV740XR));
  WriteBytes(dir / "logos/brand.dg1", Pattern(10));
  // Only the first shell command is dropped. The link is marked failed, yet the remaining three
  // lines, the logo copy and the restart still go out.
  sim->AddFault(Fault{FaultKind::Drop, 0x80, 1});
  ConfigRecord record;
  record.logoName = u"brand.dg1";

  ApplyDeviceActions(session, record, options.LogosFolder);

  EXPECT_EQ(link.LinkFailed(), 1);
  EXPECT_EQ(sim->ShellLines(),
            std::vector<std::string>(kQv740xrLines.begin() + 1, kQv740xrLines.end()));
  EXPECT_EQ(sim->FileBytes("/mnt/logo.dg1"), Pattern(10));
  EXPECT_EQ(ReceivedClasses().back(), 0x20);
}

// ---------------------------------------------------------------------------------------
// Log retrieval

TEST_F(FlowDeviceTest, BothLogFilesLandInOneFileInOrder) {
  SimConfig config = SimConfig::ForModel(Model::QV740XR);
  config.logFile0 = Pattern(5000, 1);
  config.logFile = Pattern(100, 2);
  Start(config);
  const std::string path = dir / "LOG.txt";

  RetrieveDeviceLogs(session, path);

  // The expected file is logFile.0 followed by logFile, with nothing between them.
  Bytes both = Pattern(5000, 1);
  const Bytes second = Pattern(100, 2);
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(ReadBytes(path), both);
  EXPECT_EQ(
      report.Texts(ReportEvent::Box),
      std::vector<std::u16string>{u"Logs saved into " + std::u16string(path.begin(), path.end())});
}

TEST_F(FlowDeviceTest, MissingFirstLogFileIsNamed) {
  SimConfig config = SimConfig::ForModel(Model::QV740XR);
  config.logFile0.reset();
  config.logFile = Pattern(100, 2);
  Start(config);
  const std::string path = dir / "LOG.txt";

  RetrieveDeviceLogs(session, path);

  EXPECT_EQ(ReadBytes(path), Pattern(100, 2));
  // Only the second file's progress message appears.
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Uploading file 2/2..."});
  ASSERT_EQ(report.Count(ReportEvent::Box), 1);
  EXPECT_NE(report.Texts(ReportEvent::Box)[0].find(u"/logFile.0 could not be read"),
            std::u16string::npos);
}

TEST_F(FlowDeviceTest, HangUpMidFileKeepsWhatArrivedAndSaysSo) {
  SimConfig config = SimConfig::ForModel(Model::QV740XR);
  config.logFile0 = Pattern(5000, 1);
  config.logFile = Pattern(100, 2);
  Start(config);
  // The third file exchange is cut: the open succeeds, the first 2048-byte block arrives, then the
  // link hangs up during the second block.
  sim->AddFault(Fault{FaultKind::HangUp, 0xA0, 3});  // open, first block, second block cut
  const std::string path = dir / "LOG.txt";

  RetrieveDeviceLogs(session, path);

  const Bytes first = Pattern(5000, 1);
  // What arrived before the hang-up is kept in the file.
  EXPECT_EQ(ReadBytes(path), Bytes(first.begin(), first.begin() + 2048));
  ASSERT_EQ(report.Count(ReportEvent::Box), 1);
  const std::u16string box = report.Texts(ReportEvent::Box)[0];
  EXPECT_EQ(box.rfind(u"Logs partly saved into ", 0), 0u);
  EXPECT_NE(box.find(u"/logFile.0 was not read whole: 2048 of 5000 bytes"), std::u16string::npos);
  // After the hang-up the second file cannot be read either, and the box says so.
  EXPECT_NE(box.find(u"/logFile could not be read"), std::u16string::npos);
  EXPECT_EQ(link.LinkFailed(), 1);
}

}  // namespace
