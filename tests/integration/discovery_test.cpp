// Discovery over real ptys: which candidates are skipped and why, which identify replies
// count as a device, and the candidate list built from ZENTOR_SERIAL_PORTS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/device_session.h"
#include "platform/port_list.h"
#include "sim/sim_device.h"
#include "tests/support/fake_port.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using zentor::OpenError;
using zentor::PortEntry;
using zentor::sim::Bytes;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;
namespace fs = std::filesystem;

// Starts the simulator with EXPECT rather than ASSERT, so a failed start is reported but the
// pointer is still returned and the test goes on.
std::unique_ptr<SimDevice> StartSim(SimConfig config = {}) {
  auto sim = std::make_unique<SimDevice>(std::move(config));
  EXPECT_TRUE(sim->Start());
  return sim;
}

// A default configuration that differs only in firmware version, so the version FindDevice returns
// shows which simulator discovery settled on.
SimConfig WithFirmware(std::uint8_t version) {
  SimConfig c;
  c.firmwareVersion = version;
  return c;
}

// Replaces the port lister so discovery sees exactly these paths, in this order. Each entry is
// named by the file name and carries the full path. The paths are captured by value, so the lambda
// stays valid after the caller's vector is gone.
void ListOnly(CXmit& link, std::vector<std::string> paths) {
  link.SetPortLister([paths] {
    std::vector<PortEntry> out;
    for (const auto& p : paths) out.push_back({fs::path(p).filename().string(), p});
    return out;
  });
}

// A pty whose far end never answers.
using SilentPty = testsupport::TestPty;

TEST(Discovery, SkipsAPortHeldByAnotherProgramWithoutWritingToIt) {
  auto held = StartSim(WithFirmware(0x11));
  auto device = StartSim(WithFirmware(0x22));
  const int other = ::open(held->PtyPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  // The exclusive non-blocking lock is taken on a descriptor discovery does not share, so
  // discovery's own attempt to lock the held port must fail.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

  DeviceSession session;
  CXmit& link = session.Link();
  ListOnly(link, {held->PtyPath(), device->PtyPath()});
  EXPECT_EQ(session.FindDevice(), 0x22);
  EXPECT_EQ(link.PortName(), device->PtyPath());
  EXPECT_EQ(link.LinkFailed(), 0);
  // Only the held port is a problem; the second port opens without one.
  ASSERT_EQ(link.OpenProblems().size(), 1u);
  EXPECT_EQ(link.OpenProblems()[0].portName, held->PtyPath());
  EXPECT_EQ(link.OpenProblems()[0].error, OpenError::Busy);
  EXPECT_EQ(link.OpenProblems()[0].reason, "busy: held by another program");
  EXPECT_TRUE(held->Transcript().empty()) << "the held port must never be written to";
  ::close(other);
}

TEST(Discovery, SilentPortIsClosedAfterItsTimeoutAndTheNextOneFound) {
  SilentPty silent;
  auto device = StartSim(WithFirmware(0x23));
  DeviceSession session;
  CXmit& link = session.Link();
  ListOnly(link, {silent.path, device->PtyPath()});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session.FindDevice(), 0x23);
  // The 450 ms bound leaves room below the 500 ms silent-port wait for timer and scheduling
  // jitter.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms) << "the silent port gets its 500 ms";
  // Exactly one frame is still unread on the silent pty, so discovery wrote to it once and did not
  // retry.
  EXPECT_EQ(silent.Pending(), (Bytes{0x02, 0x10, 0x10}));
  EXPECT_EQ(link.PortName(), device->PtyPath());
  // The silent port was closed: it can be taken again at once.
  EXPECT_NE(zentor::OpenSerialPort(silent.path).port, nullptr);
}

TEST(Discovery, OnlyASilentPortMeansNoDevice) {
  SilentPty silent;
  DeviceSession session;
  CXmit& link = session.Link();
  ListOnly(link, {silent.path});
  EXPECT_EQ(session.FindDevice(), 0);
  // With no port answering, discovery leaves nothing open and the link is marked failed.
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.LinkFailed(), 1);
}

struct IdentifyCase {
  const char* name;
  Bytes reply;
  bool found;
  // It is preset to `before`, so replies rejected before identity is parsed leave it unchanged.
  // The "firmware 0" case shows that identity is still overwritten for a reply that does not count
  // as a device.
  DeviceIdentityBytes identity;  // what DeviceIdentity holds afterwards
};

TEST(Discovery, IdentifyRepliesThatCountAsADevice) {
  const DeviceIdentityBytes before{0x55, 0x66, 0x77};
  const IdentifyCase cases[] = {
      {"two bytes", {0x80, 0x17}, true, {0x17, 0, 0}},
      {"second family mark", {0x79, 0x19, 0x01, 0x05}, true, {0x19, 1, 5}},
      {"three bytes", {0x80, 0x20, 0x01}, true, {0x20, 1, 0}},
      {"unknown mark", {0x81, 0x17, 0x00, 0x00}, false, before},
      {"firmware 0", {0x80, 0x00, 0x01, 0x02}, false, {0x00, 1, 2}},
      {"one byte", {0x80}, false, before},
      {"empty", {}, false, before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config;
    config.identifyReply = c.reply;
    auto device = StartSim(config);
    DeviceSession session;
    CXmit& link = session.Link();
    zentor::testing::IdentifyAs(session, before);
    ListOnly(link, {device->PtyPath()});
    // `c.reply[1]` is read only for found cases, and each of those replies has at least two bytes.
    // For {0x80, 0x17} the expected result is 0x17.
    EXPECT_EQ(session.FindDevice(), c.found ? c.reply[1] : 0);
    EXPECT_EQ(link.IsOpen(), c.found);
    EXPECT_EQ(session.Identity().firmwareVersion, c.identity.firmwareVersion);
    EXPECT_EQ(session.Identity().modelCode, c.identity.modelCode);
    EXPECT_EQ(session.Identity().hwVersion, c.identity.hwVersion);
    // Each case sends exactly one identify, so even a rejected reply is not retried on the same
    // port.
    EXPECT_EQ(device->ExchangeCount(0x10), 1u);
  }
}

TEST(Discovery, PermissionDeniedCarriesTheGroupHint) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  SilentPty pty;  // the device side belongs to root with mode 0620
  ASSERT_FALSE(pty.path.empty());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child runs discovery as an unprivileged user and reports through its exit code, which the
  // parent decodes with the message below. `_exit` skips the test framework's exit handlers in the
  // child.
  if (child == 0) {
    // The group is dropped before the user, because once the uid is unprivileged the process could
    // no longer change its gid.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    DeviceSession session;
    CXmit& link = session.Link();
    ListOnly(link, {pty.path});
    if (session.FindDevice() != 0 || link.OpenProblems().size() != 1) _exit(11);
    const PortProblem& p = link.OpenProblems()[0];
    if (p.error != OpenError::PermissionDenied) _exit(12);
    if (p.reason != "permission denied - add your user to the dialout group") _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: could not drop root, 11: port opened, 12: wrong error, 13: wrong reason";
}

// Sets ZENTOR_SERIAL_PORTS for one test and restores it afterwards.
class PortsVariable {
 public:
  explicit PortsVariable(const std::string& value) {
    if (const char* old = std::getenv("ZENTOR_SERIAL_PORTS")) old_ = old;
    setenv("ZENTOR_SERIAL_PORTS", value.c_str(), 1);
  }
  ~PortsVariable() {
    if (old_) setenv("ZENTOR_SERIAL_PORTS", old_->c_str(), 1);
    else unsetenv("ZENTOR_SERIAL_PORTS");
  }

 private:
  // Empty when the variable was unset beforehand, in which case the destructor unsets it again.
  std::optional<std::string> old_;
};

TEST(PortList, ListedPathsComeFirstInOrderAndOnceEach) {
  auto a = StartSim();
  auto b = StartSim();
  const fs::path dir = fs::temp_directory_path() / ("zentor-ports-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path linkToB = dir / "device";
  fs::create_symlink(b->PtyPath(), linkToB);
  const std::string relativeA = fs::relative(a->PtyPath(), fs::current_path()).string();

  // The leading "::" and the trailing ":" give empty entries. The symlink to b and the relative
  // path to a come first. b's real path, a's absolute path and the repeated symlink are other
  // names for ports already listed, so none of them may add an entry.
  PortsVariable env("::" + linkToB.string() + ":" + relativeA + ":" + b->PtyPath() + ":" +
                    a->PtyPath() + ":" + linkToB.string() + ":");
  const auto ports = zentor::ListCandidatePorts();
  ASSERT_GE(ports.size(), 2u);
  // Entries keep the name as written in the variable; the symlink is not resolved.
  EXPECT_EQ(ports[0].portName, linkToB.string());
  EXPECT_EQ(ports[1].portName, relativeA);
  // From the third entry on, neither simulator appears again under its real path.
  for (std::size_t i = 2; i < ports.size(); ++i) {
    EXPECT_NE(ports[i].portName, b->PtyPath()) << "a second name of the same port";
    EXPECT_NE(ports[i].portName, a->PtyPath());
  }

  // The real discovery path, with the default lister and opener, finds the first listed.
  DeviceSession session;
  CXmit& link = session.Link();
  EXPECT_EQ(session.FindDevice(), b->Config().firmwareVersion);
  EXPECT_EQ(link.PortName(), linkToB.string());
  // The port is closed before the folder holding the symlink is removed.
  link.ClosePort();
  fs::remove_all(dir);
}

}  // namespace
