// Every simulator fault, as the tool's link sees it, and how faults pick their exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "link/protocol.h"
#include "link/device_session.h"
#include "sim/sim_device.h"

namespace {

using namespace std::chrono_literals;
using zentor::sim::Bytes;
using zentor::sim::Fault;
using zentor::sim::FaultKind;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;

// A simulator with the tool's link connected to it.
struct Connected {
  // Declared before session, so the simulator is created first and destroyed last, after the
  // session that talks to it.
  std::unique_ptr<SimDevice> sim;
  DeviceSession session;
  // Members are built in declaration order, so this reference binds only after session exists, and
  // it stays valid for this object's lifetime.
  CXmit& link = session.Link();

  // The simulator is started and the link pointed at its pty before the test body runs. Setup
  // failures are recorded with EXPECT, so the test still goes on to its own checks.
  explicit Connected(SimConfig config = {}) : sim(std::make_unique<SimDevice>(std::move(config))) {
    EXPECT_TRUE(sim->Start());
    ConnectTo(sim->PtyPath());
  }
  void ConnectTo(const std::string& path) {
    // The lister offers only this one path, so discovery cannot land on any other port.
    link.SetPortLister([path] { return std::vector<zentor::PortEntry>{{"sim", path}}; });
    EXPECT_NE(session.FindDevice(), 0);
  }
  bool Identify() { return link.SendCommand(CMD_IDENTIFY, nullptr, 0, timeouts::kIdentify); }
};

// What the tool should see when a fault hits a configuration write.
struct Expected {
  bool result;        // SendCommand's answer
  int linkFailed;     // m_bLinkFailed afterwards
  bool storedByDevice;
  // Unsettled skips the check of the following identify altogether.
  enum { Works, Fails, Unsettled } next;  // the following identify exchange
};

// One row per fault kind. For example, Corrupt: SendCommand answers false and the link is marked
// failed, yet the device has stored the record and the next identify works.
Expected ExpectedFor(FaultKind kind) {
  switch (kind) {
    case FaultKind::Drop: return {false, 1, false, Expected::Works};
    case FaultKind::Corrupt: return {false, 1, true, Expected::Works};
    case FaultKind::Refuse: return {false, 0, false, Expected::Works};
    // The late reply may land in the next exchange; that one is not judged.
    case FaultKind::Delay: return {false, 1, true, Expected::Unsettled};
    case FaultKind::Noise: return {true, 0, true, Expected::Works};
    case FaultKind::Leftovers: return {true, 0, true, Expected::Works};
    case FaultKind::HangUp: return {false, 1, true, Expected::Fails};
    case FaultKind::StopReading: return {false, 1, false, Expected::Fails};
  }
  // Reached only for a kind not listed above: it expects false, 0 and false, and Works, since
  // Works is the enum's zero.
  return {};
}

TEST(SimFaults, EachFaultShowsOnTheToolSideAsItShould) {
  const Bytes record = {0x10, 0x20, 0x30, 0x02, 0x40};
  for (FaultKind kind : zentor::sim::kAllFaultKinds) {
    SCOPED_TRACE(zentor::sim::FaultName(kind));
    const Expected want = ExpectedFor(kind);
    // A fresh simulator and session for each kind, so one fault's aftermath cannot reach the next
    // iteration.
    Connected c;
    // Taken before the write, so a fault that stops the device from storing can be checked against
    // the old record.
    const Bytes before = c.sim->StoredRecord();
    Fault fault;
    fault.kind = kind;
    fault.commandClass = CMD_WRITE_CONFIG;
    // Exchanges are counted from AddFault, so exchange 1 is the write itself; discovery's identify
    // already ran in the constructor.
    fault.exchange = 1;
    if (kind == FaultKind::Delay) fault.delayMs = 800;  // beyond the 500 ms time-out
    c.sim->AddFault(fault);

    // The flag is set here so that the check after the call shows SendCommand clearing it,
    // whatever the fault.
    c.link.MarkWriting();
    EXPECT_EQ(c.link.SendCommand(CMD_WRITE_CONFIG, record.data(), record.size(),
                                 timeouts::kWriteConfig),
              want.result);
    EXPECT_EQ(c.link.LinkFailed(), want.linkFailed);
    EXPECT_EQ(c.link.Writing(), 0);
    // Waiting for both exchanges lets the simulator finish with the write before its record is
    // read, even when the tool gave up early.
    ASSERT_TRUE(c.sim->WaitForExchanges(2, 5s));  // identify of discovery, then the write
    EXPECT_EQ(c.sim->StoredRecord(), want.storedByDevice ? record : before);
    if (want.next == Expected::Works) {
      EXPECT_TRUE(c.Identify());
    } else if (want.next == Expected::Fails) {
      EXPECT_FALSE(c.Identify());
    }
  }
}

TEST(SimFaults, ADelayWithinTheTimeoutIsOnlySlow) {
  Connected c;
  Fault fault;
  fault.kind = FaultKind::Delay;
  fault.delayMs = 150;
  // No class or exchange is set, so the fault's defaults choose which exchange is delayed. The
  // delay is expected to stay under the identify time-out.
  c.sim->AddFault(fault);
  EXPECT_TRUE(c.Identify());
  EXPECT_EQ(c.link.LinkFailed(), 0);
}

TEST(SimFaults, AFaultPicksItsExchangesByClassAndNumber) {
  struct Case {
    const char* text;
    bool answers[4];  // four identify exchanges in a row
  };
  // at=2 hits only the second identify, while at=2+ hits the second and every later one.
  // class=0x10:at=3 hits the third, and class=0x70 hits no identify at all.
  const Case cases[] = {
      {"refuse", {false, false, false, false}},
      {"refuse:at=2", {true, false, true, true}},
      {"refuse:at=2+", {true, false, false, false}},
      {"refuse:class=0x10:at=3", {true, true, false, true}},
      {"refuse:class=0x70", {true, true, true, true}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Connected c;
    const auto fault = zentor::sim::ParseFault(k.text);
    ASSERT_TRUE(fault.has_value());
    c.sim->AddFault(*fault);  // counts from here: discovery's identify is not one of them
    for (bool answers : k.answers) EXPECT_EQ(c.Identify(), answers);
  }
}

TEST(SimFaults, FaultTextsThatDoNotParse) {
  for (const char* bad : {"", "explode", "drop:", "drop:class=0x71", "drop:class=0x100",
                          "drop:at=x", "drop:at=", "drop:bogus=1", "delay:ms=-5", "noise:bytes"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(zentor::sim::ParseFault(bad).has_value());
  }
  // All options in one text: a class, a starting exchange whose trailing + sets andLater, and a
  // millisecond value.
  const auto f = zentor::sim::ParseFault("hangup:class=0xA0:at=4+:ms=250");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->kind, FaultKind::HangUp);
  EXPECT_EQ(f->commandClass, 0xA0);
  EXPECT_EQ(f->exchange, 4);
  EXPECT_TRUE(f->andLater);
  EXPECT_EQ(f->delayMs, 250);
}

TEST(SimFaults, AfterAHangUpTheDeviceComesBackOnANewPty) {
  SimConfig config;
  // A short reboot delay keeps the wait for the second pty generation brief.
  config.rebootDelay = 50ms;
  Connected c(config);
  const std::string first = c.sim->PtyPath();
  Fault fault;
  fault.kind = FaultKind::HangUp;
  fault.exchange = 1;
  c.sim->AddFault(fault);
  EXPECT_FALSE(c.Identify());
  ASSERT_TRUE(c.sim->WaitForPtyGeneration(2, 5s));
  EXPECT_NE(c.sim->PtyPath(), first);
  // The first pty is gone, so the link must be pointed at the new path before identify can work
  // again.
  c.ConnectTo(c.sim->PtyPath());
  EXPECT_TRUE(c.Identify());
}

}  // namespace
