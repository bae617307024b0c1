// ports, and what every device command does when no device answers.
#include <fcntl.h>
#include <glob.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/records.h"
#include "tests/support/ctl_fixture.h"
#include "tests/support/pty.h"

namespace e2e {
namespace {

using namespace testsupport;

// A USB serial port of this machine could add lines to what ports prints.
bool MachineHasUsbSerialPorts() {
  // glob gives 0 only when there is at least one match; globfree is called whatever glob returned,
  // on the zero-initialised g.
  glob_t g{};
  const bool any = glob("/dev/ttyACM*", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
  globfree(&g);
  return any;
}

TEST(Ports, ListsEachCandidateWithWhyItCannotBeOpened) {
  TempDir dir;
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());

  const RunResult r = RunCtl({"ports"}, dir.path(), sim.link() + ":/nonexistent/tty");
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  // Ports come from ZENTOR_SERIAL_PORTS, separated by colons, and are listed in the order given;
  // rfind at 0 checks only the start of the output, since further lines may follow.
  EXPECT_EQ(r.out.rfind(sim.link() + ": available\n/nonexistent/tty: not found\n", 0), 0u) << r.out;

  // The remaining checks need no listed port to be available, and a USB serial port of this
  // machine could change that.
  if (MachineHasUsbSerialPorts()) return;
  const RunResult none = RunCtl({"ports"}, dir.path(), "/nonexistent/tty");
  EXPECT_EQ(none.exitCode, kExitNoDevice);
  // With the variable removed there is no candidate at all, and that case gets its own message.
  const RunResult empty = RunCtl({"ports"}, dir.path(), std::nullopt);
  EXPECT_EQ(empty.exitCode, kExitNoDevice);
  EXPECT_NE(empty.err.find("no candidate port"), std::string::npos) << empty.err;
}

TEST(Ports, APortHeldByAnotherProgramIsBusy) {
  TempDir dir;
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());
  const int held = open(sim.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An exclusive, non-blocking flock on the pty stands for another program holding the port; the
  // link zentorctl is given leads to this same pty.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  const RunResult ports = RunCtl({"ports"}, dir.path(), sim.link());
  EXPECT_NE(ports.out.find(sim.link() + ": busy"), std::string::npos) << ports.out;
  const RunResult identify = RunCtl({"identify"}, dir.path(), sim.link());
  EXPECT_EQ(identify.exitCode, kExitNoDevice);
  EXPECT_NE(identify.err.find("busy"), std::string::npos) << identify.err;
  // Releasing the lock must make the same port usable again, so the busy reports came from the
  // lock alone.
  close(held);

  EXPECT_EQ(RunCtl({"identify"}, dir.path(), sim.link()).exitCode, kExitOk);
}

TEST(Ports, APermissionProblemCarriesTheDialoutHint) {
  // setpriv drops to uid and gid 65534 with no supplementary groups, so the pty is opened without
  // the test's rights.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run zentorctl as another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDir dir;
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());
  // The unprivileged user runs its own copy, from a folder it may enter.
  const std::string ctl = dir / "zentorctl";
  std::filesystem::copy_file(BinPath("zentorctl"), ctl);
  ASSERT_EQ(chmod(ctl.c_str(), 0755), 0);
  // Both the copy and the folder, which is its working directory, must be readable and enterable
  // by that user.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

  // ZENTOR_SERIAL_PORTS names the pty itself here, so the reported path is ptyPath, not the link.
  const RunResult r = testsupport::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups", ctl, "ports"},
                                       dir.path(), sim.ptyPath());
  EXPECT_NE(r.out.find(sim.ptyPath() + ": permission denied"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("dialout"), std::string::npos) << r.out;
}

TEST(NoDevice, EveryDeviceCommandEndsWithTheNoDeviceCode) {
  TempDir dir;
  TestPty silent;  // a port where nothing answers: nobody reads the pty's other side
  ASSERT_FALSE(silent.path.empty());
  WriteText(dir / "change.json", R"({"lcn": 7})");
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> ports;
  };
  const Case cases[] = {
      {"identify, no such port", {"identify"}, "/nonexistent/tty"},
      {"identify, silent port", {"identify"}, silent.path},
      {"read, silent port", {"read", "--json"}, silent.path},
      {"write, silent port", {"write", dir / "change.json"}, silent.path},
      // --port skips discovery: the simulator listed for discovery is not asked.
      {"--port to a silent port", {"identify", "--port", silent.path}, sim.link()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunCtl(c.args, dir.path(), c.ports);
    EXPECT_EQ(r.exitCode, kExitNoDevice) << r.err;
    EXPECT_NE(r.err.find("no device found"), std::string::npos) << r.err;
    // Nothing on stdout, but for --json the device's object that says why.
    if (std::find(c.args.begin(), c.args.end(), "--json") == c.args.end()) {
      EXPECT_TRUE(r.out.empty()) << r.out;
    } else {
      // OnlyDevice gives null for output that is not a one-element array with schema 1, which
      // makes both comparisons fail.
      EXPECT_EQ(OnlyDevice(r.out)["result"], "failed") << r.out;
      EXPECT_EQ(OnlyDevice(r.out)["exitCode"], kExitNoDevice) << r.out;
    }
  }
  // The simulator must have received no class-10 frame, so the last case never reached it even
  // though it was listed.
  EXPECT_EQ(sim.ReceivedFrames("10"), 0);
}

}  // namespace
}  // namespace e2e
