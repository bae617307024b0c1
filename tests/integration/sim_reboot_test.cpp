// Restarting the simulated device, in-process and as the zentor-sim executable: the port
// hangs up, a new pty appears and the symlink follows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "link/device_session.h"
#include "platform/port_list.h"
#include "sim/sim_device.h"
#include "tests/support/sim_process.h"

namespace {

using namespace std::chrono_literals;
using zentor::sim::Bytes;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;
namespace fs = std::filesystem;

// The process id in the name keeps test processes running side by side apart. Whatever a run of
// the same name left behind is removed first.
fs::path TempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void ConnectVia(CXmit& link, const std::string& path) {
  // Discovery sees only this path, which may be the simulator's symlink rather than the pty
  // itself.
  link.SetPortLister([path] { return std::vector<zentor::PortEntry>{{"sim", path}}; });
}

TEST(SimReboot, PortHangsUpAndANewPtyAppearsBehindTheLink) {
  const fs::path dir = TempDir("zentor-reboot");
  SimConfig config;
  // With linkPath set, the simulator keeps a symlink here that points at its current pty.
  config.linkPath = (dir / "device").string();
  config.rebootDelay = 100ms;
  SimDevice sim(config);
  ASSERT_TRUE(sim.Start());
  const std::string first = sim.PtyPath();
  EXPECT_EQ(fs::read_symlink(config.linkPath), first);

  DeviceSession session;
  CXmit& link = session.Link();
  ConnectVia(link, config.linkPath);
  ASSERT_NE(session.FindDevice(), 0);
  // The reboot command itself is acknowledged; the hang-up only shows on the exchange after it.
  ASSERT_TRUE(link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot));
  EXPECT_EQ(sim.RebootCount(), 1);

  // The open port now fails quickly instead of waiting out the long time-out.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(link.SendCommand(CMD_IDENTIFY, nullptr, 0, 5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  // The failed exchange marks the link failed; rediscovery later puts the flag back to 0.
  EXPECT_EQ(link.LinkFailed(), 1);

  // Generation 2 is the pty created by the restart. The 5 s bound leaves ample room over the 100
  // ms reboot delay.
  ASSERT_TRUE(sim.WaitForPtyGeneration(2, 5s));
  EXPECT_NE(sim.PtyPath(), first);
  // The symlink has moved to the new pty, so the same link path still leads to the device.
  EXPECT_EQ(fs::read_symlink(config.linkPath), sim.PtyPath());
  // Discovery by the link's name finds the restarted device.
  EXPECT_EQ(session.FindDevice(), config.firmwareVersion);
  EXPECT_EQ(link.LinkFailed(), 0);

  sim.Stop();
  // symlink_status is used so that even a dangling symlink would count as still existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(config.linkPath))) << "the link goes with the device";
  fs::remove_all(dir);
}

// While the device restarts its old port name leads nowhere: the pseudo-terminal number
// is not given to another program's new one, where a tool looking for the device again
// would meet somebody else's device (tests that run side by side each have simulators).
TEST(SimReboot, NoOtherPtyTakesTheOldNumberWhileTheDeviceRestarts) {
  SimConfig config;
  // A 3 s restart leaves time to open another pty and probe the old path while the device is still
  // down.
  config.rebootDelay = 3s;
  SimDevice sim(config);
  ASSERT_TRUE(sim.Start());
  const std::string first = sim.PtyPath();
  {
    DeviceSession session;
    ConnectVia(session.Link(), first);
    ASSERT_NE(session.FindDevice(), 0);
    ASSERT_TRUE(session.Link().SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot));
    EXPECT_FALSE(session.Link().SendCommand(CMD_IDENTIFY, nullptr, 0, 5000ms));
    // The tool's handle on the old pty is dropped before that path is probed below.
    session.Link().ClosePort();
  }
  // Generation 1 means the new pty does not exist yet, so the checks below run during the restart.
  ASSERT_EQ(sim.PtyGeneration(), 1) << "still restarting";
  const int other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  char name[128] = {};
  ASSERT_EQ(ptsname_r(other, name, sizeof name), 0);
  EXPECT_NE(name, first);
  // Opening the old path must fail while the device restarts; if it does open, the handle is
  // closed so it is not left open.
  const int stale = ::open(first.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_LT(stale, 0) << first << " opened while the device restarts";
  if (stale >= 0) ::close(stale);
  ::close(other);

  // 10 s covers the 3 s reboot delay.
  ASSERT_TRUE(sim.WaitForPtyGeneration(2, 10s));
  DeviceSession again;
  ConnectVia(again.Link(), sim.PtyPath());
  // FindDevice returns the firmware version of the device it finds, compared here with the
  // config's value.
  EXPECT_EQ(again.FindDevice(), config.firmwareVersion);
}

TEST(SimReboot, ARestartForgetsTheMountButKeepsTheRecord) {
  SimConfig config;
  config.rebootDelay = 20ms;
  SimDevice sim(config);
  ASSERT_TRUE(sim.Start());
  DeviceSession session;
  CXmit& link = session.Link();
  ConnectVia(link, sim.PtyPath());
  ASSERT_NE(session.FindDevice(), 0);
  const Bytes record = {1, 2, 3};
  ASSERT_TRUE(link.SendCommand(CMD_WRITE_CONFIG, record.data(), record.size(), 500ms));
  ASSERT_TRUE(link.RunShellCommand(u"mount /dev/mmcblk0p1 /mnt"));
  ASSERT_TRUE(link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot));
  // Waiting for the second pty makes sure the restart has finished before its state is inspected.
  ASSERT_TRUE(sim.WaitForPtyGeneration(2, 5s));
  EXPECT_FALSE(sim.Mounted());
  EXPECT_EQ(sim.StoredRecord(), record);
}

using testsupport::SimProcess;

// A missing file gives an empty result, because the stream then yields no characters.
Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SimExecutable, ServesItsPtyAndSavesTheRecordOnSigterm) {
  const fs::path dir = TempDir("zentor-simexe");
  const Bytes initial = {'R', 0, 9, 9};
  // The temporary stream is flushed and closed at the end of this statement, before the simulator
  // process is launched.
  std::ofstream(dir / "in.cfg", std::ios::binary)
      .write(reinterpret_cast<const char*>(initial.data()), initial.size());
  SimProcess proc({"--model", "QV360XR", "--firmware", "0x31", "--hw-version", "4", "--link",
                   (dir / "link").string(), "--config", (dir / "in.cfg").string(), "--save-config",
                   (dir / "out.cfg").string(), "--transcript", (dir / "frames.txt").string(),
                   "--no-log0", "--log-size", "3000"});
  // An empty path means the process never got its pty set up.
  const std::string path = proc.ptyPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(fs::read_symlink(dir / "link"), path);

  {
    DeviceSession session;
    CXmit& link = session.Link();
    ConnectVia(link, (dir / "link").string());
    // The found firmware version, model code and hardware version come from the --firmware,
    // --model and --hw-version options.
    ASSERT_EQ(session.FindDevice(), 0x31);
    EXPECT_EQ(session.Identity().modelCode, 1);
    EXPECT_EQ(session.Identity().hwVersion, 4);
    ASSERT_TRUE(link.SendCommand(CMD_READ_CONFIG, nullptr, 0, 500ms));
    EXPECT_EQ(Bytes(link.Reply().begin(), link.Reply().end()), initial);
    const Bytes changed = {'S', 0, 1};
    ASSERT_TRUE(link.SendCommand(CMD_WRITE_CONFIG, changed.data(), changed.size(), 500ms));
    // With --no-log0 there is no /logFile.0, so opening it gives -1; /logFile opens with the size
    // set by --log-size.
    EXPECT_EQ(link.OpenDeviceFileForRead(u"/logFile.0"), -1);
    EXPECT_EQ(link.OpenDeviceFileForRead(u"/logFile"), 3000);
  }

  // SIGTERM must end the process with exit status 0, after it has saved the written record to the
  // --save-config file and removed the link.
  const int status = proc.StopWith(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(dir / "out.cfg"), (Bytes{'S', 0, 1}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  std::ifstream transcript(dir / "frames.txt");
  std::string first;
  std::getline(transcript, first);
  // The first transcript line is discovery's identify frame, received and accepted, with its raw
  // bytes.
  EXPECT_NE(first.find("RX 10 ok   payload:   raw: 02 10 10"), std::string::npos) << first;
  fs::remove_all(dir);
}

TEST(SimExecutable, RefusesOptionsItDoesNotKnow) {
  // Each argument list is wrong in one way. The process must exit with status 2 without reporting
  // a pty path.
  for (std::vector<std::string> args : {std::vector<std::string>{"--model", "QV999"},
                                        {"--fault", "explode"},
                                        {"--firmware", "256"},
                                        {"--frobnicate"}}) {
    SimProcess proc(args);
    EXPECT_EQ(proc.ptyPath(), "") << args[0];
    const int status = proc.StopWith(0);  // signal 0: only reap the process
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << args[0];
  }
}

}  // namespace
