// Ctrl-C (SIGINT), SIGTERM and SIGHUP sent to zentorctl in the middle of its work, against a
// simulator paced at the device's line rate: what it says at once, where it stops, the exit
// code and the state it leaves the device in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/ctl_fixture.h"
#include "tests/support/md5_oracle.h"

namespace e2e {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kExitStopped = 130;
constexpr std::uint8_t kReboot = 0x20;
constexpr std::uint8_t kShell = 0x80;
constexpr std::uint8_t kFile = 0xA0;
constexpr std::uint8_t kFirmware = 0xC0;
const Frame kCommit{kFirmware, {0x02}};

// A program run in the background with its output caught in files, for signals sent to it
// while it works.
class Running {
 public:
  Running(std::vector<std::string> argv, const std::string& workDir, const std::string& ports,
          const EnvOverrides& env = {})
      : out_(workDir + "/.bg.out"), err_(workDir + "/.bg.err") {
    pid_ = SpawnCapturing(std::move(argv), workDir, out_, err_, ChildEnvironment(ports, env));
  }
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitStatus(pid_);
    }
  }
  void Signal(int sig) const { kill(pid_, sig); }
  bool StillRunning() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string Err() const { return ReadText(err_); }
  // Waits for the program to end (its exit code -1 when a signal ended it).
  RunResult Wait() {
    RunResult r;
    r.exitCode = ExitCode(WaitStatus(pid_));
    pid_ = -1;
    r.out = ReadText(out_);
    r.err = ReadText(err_);
    return r;
  }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
};

// Polls until done() holds, at most limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return out;
}

bool Holds(const std::vector<Frame>& frames, const Frame& frame) {
  return std::find(frames.begin(), frames.end(), frame) != frames.end();
}
int CountOf(const std::vector<Frame>& frames, std::uint8_t cls) {
  return static_cast<int>(std::count_if(frames.begin(), frames.end(),
                                        [cls](const Frame& f) { return f.cls == cls; }));
}

const char* SignalName(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

class StopTest : public CtlTest<> {
 protected:
  Running Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BinPath("zentorctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Running(argv, dir.path(), sim->link(), {{"XDG_STATE_HOME", dir / "state"}});
  }
  // A QV740XR with firmware 2.3 at the line rate, and a 2.5 package of 64 KiB (32 blocks,
  // some six seconds on the line).
  void FirmwareSetUp() {
    StartSimWith({"--model", "QV740XR", "--firmware", "23", "--version-after-upgrade", "25",
                  "--baud", "115200", "--reboot-delay", "50"});
    const Bytes image = Pattern(64 * 1024, 3);
    fs::create_directories(dir / "firmware");
    WriteBytes(dir / ("firmware/QV740XR_25_" + Md5Hex(image) + ".bin"), image);
  }
  int FirmwareFrames() const { return sim->ReceivedFrames("C0"); }
};

constexpr const char* kFinishing =
    "zentorctl: finishing the firmware block transfer; the device must not lose power: ";

// One request in the middle of the transfer: said at once, and the image is sent whole,
// committed and the device restarted, whichever of the three signals it is.
TEST_F(StopTest, OneRequestMidFirmwareFinishesTheTransferWithItsCommit) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(SignalName(sig));
    FirmwareSetUp();
    Running ctl = Start({"firmware"});
    ASSERT_TRUE(WaitFor([&] { return FirmwareFrames() >= 4; })) << ctl.Err();
    ctl.Signal(sig);
    ASSERT_TRUE(WaitFor([&] { return ctl.Err().find(kFinishing) != std::string::npos; }, 3s))
        << ctl.Err();
    // Said while the blocks still go out, not at the end.
    EXPECT_LT(FirmwareFrames(), 30);
    EXPECT_TRUE(ctl.StillRunning());
    const RunResult r = ctl.Wait();
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_NE(r.err.find(" s left, Ctrl-C again to stop now\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "installed firmware 2.5\nthe device restarts\n");
    // After the restart only identify: the device is looked for again.
    const std::vector<Frame> frames = WithoutIdentify(sim->Received());
    EXPECT_EQ(CountOf(frames, kFirmware), 1 + 32 + 1);
    EXPECT_TRUE(Holds(frames, kCommit));
    EXPECT_EQ(frames.back(), (Frame{kReboot, {}}));
  }
}

// A second request stops before the next block: no commit, no restart, exit 130, and the
// device still answers with its old firmware.
TEST_F(StopTest, ASecondRequestStopsBetweenBlocksWithoutCommit) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(SignalName(sig));
    FirmwareSetUp();
    Running ctl = Start({"firmware"});
    ASSERT_TRUE(WaitFor([&] { return FirmwareFrames() >= 4; })) << ctl.Err();
    ctl.Signal(sig);
    ASSERT_TRUE(WaitFor([&] { return ctl.Err().find(kFinishing) != std::string::npos; }, 3s));
    ctl.Signal(SIGINT);
    const RunResult r = ctl.Wait();
    EXPECT_EQ(r.exitCode, kExitStopped) << r.err;
    EXPECT_NE(r.err.find("zentorctl: stopping before the next firmware block; the device keeps "
                         "the firmware it runs (the new image is not committed)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zentorctl: stopped during the firmware transfer, before its commit: "
                         "the device still runs firmware 2.3 and was not restarted"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<Frame> frames = sim->Received();
    EXPECT_LT(CountOf(frames, kFirmware), 1 + 32);
    EXPECT_FALSE(Holds(frames, kCommit));
    EXPECT_EQ(CountOf(frames, kReboot), 0);

    const RunResult id = Ctl({"identify"});
    EXPECT_NE(id.out.find("firmware version: 23\n"), std::string::npos) << id.out << id.err;
  }
}

// Reading logs changes nothing: the first request stops before the next block; the file
// keeps the blocks that arrived, and the device file is closed.
TEST_F(StopTest, LogsStopAtTheFirstRequestKeepingWhatArrived) {
  const Bytes log0 = Pattern(60000, 9);
  WriteBytes(dir / "log0.bin", log0);
  StartSimWith({"--model", "QV740XR", "--baud", "115200", "--log0", dir / "log0.bin",
                "--log-size", "500"});
  Running ctl = Start({"logs", "-o", dir / "logs.txt"});
  ASSERT_TRUE(WaitFor([&] { return sim->ReceivedFrames("A0") >= 4; })) << ctl.Err();
  ctl.Signal(SIGTERM);
  const RunResult r = ctl.Wait();
  EXPECT_EQ(r.exitCode, kExitStopped) << r.err;
  EXPECT_NE(r.err.find("zentorctl: stopping after the log block under way; the device is not "
                       "changed\n"),
            std::string::npos)
      << r.err;
  const Bytes saved = ReadBytes(dir / "logs.txt");
  EXPECT_NE(r.err.find("zentorctl: stopped: " + std::to_string(saved.size()) +
                       " bytes of logs were appended to " + (dir / "logs.txt") +
                       " before the stop; the device is not changed"),
            std::string::npos)
      << r.err;
  ASSERT_GT(saved.size(), 0u);
  ASSERT_LT(saved.size(), log0.size());
  EXPECT_EQ(saved, Bytes(log0.begin(), log0.begin() + static_cast<std::ptrdiff_t>(saved.size())));
  const std::vector<Frame> frames = WithoutIdentify(sim->Received());
  EXPECT_EQ(frames.back(), (Frame{kFile, {0x02}}));  // FILE_CLOSE
}

// write: a request before the record is sent stops with the device unchanged; one during
// the write lets it finish with its read-back and leaves the defaults out.
TEST_F(StopTest, WriteStopsOnlyWhereTheDeviceIsWhole) {
  WriteText(dir / "change.json", R"({"frequencyKHz": 700000})");
  struct Case {
    const char* name;
    const char* delayedClass;  // the reply held back while the signal is sent
    int sig;
    const char* said;
    const char* stoppedAt;
    int writes;
  };
  const Case cases[] = {
      {"before the write", "70", SIGHUP,
       "zentorctl: stopping before the configuration is written; the device is not changed\n",
       "zentorctl: stopped before the configuration was written: the device is not changed\n", 0},
      {"during the write", "50", SIGINT,
       "zentorctl: finishing the configuration write and its read-back (it cannot be cut "
       "halfway), then stopping\n",
       "zentorctl: stopped after the configuration was written and read back (printed above): "
       "it was not made the device's defaults\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSimWith({"--model", "QV740XR", "--fault",
                  std::string("delay:class=0x") + c.delayedClass + ":at=1:ms=350"});
    Running ctl = Start({"write", dir / "change.json", "--as-default"});
    ASSERT_TRUE(WaitFor([&] { return sim->ReceivedFrames(c.delayedClass) >= 1; }))
        << ctl.Err();
    ctl.Signal(c.sig);
    const RunResult r = ctl.Wait();
    EXPECT_EQ(r.exitCode, kExitStopped) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.stoppedAt), std::string::npos) << r.err;
    const std::vector<Frame> frames = sim->Received();
    EXPECT_EQ(sim->ReceivedFrames("50"), c.writes);
    EXPECT_EQ(CountOf(frames, kShell), 0);  // no defaults copied
    EXPECT_EQ(CountOf(frames, kReboot), 0);
    if (c.writes == 1) {
      EXPECT_NE(r.out.find("frequencyKHz"), std::string::npos) << r.out;
    }
  }
}

// The station on SIGHUP (its terminal closed) or SIGTERM (a service stopped) finishes the
// firmware under way with its commit, then writes the configuration and ends.
TEST_F(StopTest, StationFinishesTheFirmwareUnderWayOnHangUpOrTerminate) {
  WriteText(dir / "config.json", R"({"serviceName": "Line 4"})");
  for (const int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(SignalName(sig));
    FirmwareSetUp();
    Running ctl = Start({"station", "--config", dir / "config.json"});
    ASSERT_TRUE(WaitFor([&] { return FirmwareFrames() >= 4; })) << ctl.Err();
    ctl.Signal(sig);
    const RunResult r = ctl.Wait();
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_NE(r.err.find("zentorctl: station: no new device is served; the work under way is "
                         "finished first (Ctrl-C again stops it at its next safe point)\n"),
              std::string::npos)
        << r.err;
    // The device's line names its port.
    EXPECT_NE(r.err.find("zentorctl: " + sim->link() +
                         ": finishing the firmware block transfer; the device must not lose "
                         "power: "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.rfind("PASS " + sim->link() + " QV740XR firmware 23 -> 25", 0), 0u) << r.out;
    EXPECT_TRUE(Holds(sim->Received(), kCommit));
    EXPECT_EQ(sim->ReceivedFrames("50"), 1);
  }
}

// A program started with a signal ignored inherits that. A hang-up ignored from the start
// (nohup) stays ignored; Ctrl-C ignored by a shell that started a background job is taken.
TEST_F(StopTest, IgnoredAtStartHangUpStaysIgnoredInterruptIsTaken) {
  for (const int sig : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(SignalName(sig));
    FirmwareSetUp();
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(sig, &ignore, &previous);
    Running ctl = Start({"firmware"});
    sigaction(sig, &previous, nullptr);
    ASSERT_TRUE(WaitFor([&] { return FirmwareFrames() >= 4; })) << ctl.Err();
    ctl.Signal(sig);
    std::this_thread::sleep_for(300ms);
    ctl.Signal(sig);
    const RunResult r = ctl.Wait();
    const bool taken = sig == SIGINT;
    EXPECT_EQ(r.exitCode, taken ? kExitStopped : kExitOk) << r.err;
    EXPECT_EQ(r.err.find(kFinishing) != std::string::npos, taken) << r.err;
    EXPECT_EQ(Holds(sim->Received(), kCommit), !taken);
  }
}

// The window: SIGTERM (the desktop session ending) or SIGHUP closes it as the close button
// does, so the settings page is written once more, and the program ends normally.
TEST_F(StopTest, TheWindowWritesThePageAndEndsOnTerminateOrHangUp) {
#ifndef ZENTOR_WINDOW_BUILT
  GTEST_SKIP() << "the window (zentor) is not built";
#endif
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(SignalName(sig));
    StartSimWith({"--model", "QV740XR"});
    Running window({BinPath("zentor")}, dir.path(), sim->link(),
                   {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_STATE_HOME", dir / "state"},
                    {"HOME", dir.path()}});
    // Connected: the page has read the configuration and polls.
    ASSERT_TRUE(WaitFor([&] { return sim->ReceivedFrames("70") >= 1; })) << window.Err();
    ASSERT_TRUE(WaitFor([&] { return sim->ReceivedFrames("10") >= 2; })) << window.Err();
    const int writes = sim->ReceivedFrames("50");
    window.Signal(sig);
    const RunResult r = window.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sim->ReceivedFrames("50"), writes + 1);
  }
}

}  // namespace
}  // namespace e2e
