// The tool's exchange over a real pty when the device vanishes mid-reply or stops
// reading: it must fail well inside its time-out and without spinning.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "link/protocol.h"
#include "link/device_session.h"
#include "sim/sim_device.h"
#include "tests/support/cpu_time.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;
using testsupport::Seconds;
using testsupport::ThreadCpuSeconds;

constexpr auto kLongTimeout = 5000ms;

void Connect(DeviceSession& session, const std::string& path) {
  session.Link().SetPortLister([path] { return std::vector<zentor::PortEntry>{{"sim", path}}; });
  ASSERT_NE(session.FindDevice(), 0);
}

TEST(SerialHangUp, ExchangeFailsAtOnceWhenTheDeviceVanishesMidReply) {
  SimConfig config;
  // The device works on the read for 300 ms, sends half its reply and drops off the line.
  config.faults.push_back(*zentor::sim::ParseFault("hangup:class=0x70:ms=300"));
  SimDevice sim(config);
  ASSERT_TRUE(sim.Start());
  DeviceSession session;
  CXmit& link = session.Link();
  Connect(session, sim.PtyPath());

  const double cpuBefore = ThreadCpuSeconds();
  const auto start = Clock::now();
  EXPECT_FALSE(link.SendCommand(CMD_READ_CONFIG, nullptr, 0, kLongTimeout));
  const double elapsed = Seconds(Clock::now() - start);
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  EXPECT_EQ(link.LinkFailed(), 1);
  EXPECT_GE(elapsed, 0.25) << "the device answered only after 300 ms";
  EXPECT_LT(elapsed, 2.5) << "a hang-up must not wait for the 5 s time-out";
  EXPECT_LT(cpu, elapsed * 0.25) << "waiting for the reply must not spin (cpu " << cpu << " s)";

  // The port stays gone: the next exchange fails at once too.
  const auto again = Clock::now();
  EXPECT_FALSE(link.SendCommand(CMD_IDENTIFY, nullptr, 0, kLongTimeout));
  EXPECT_LT(Seconds(Clock::now() - again), 2.5);
}

TEST(SerialHangUp, ADeviceThatStopsReadingFailsTheExchangeWithinItsTimeout) {
  SimConfig config;
  config.faults.push_back(*zentor::sim::ParseFault("stopreading:at=1"));
  SimDevice sim(config);
  ASSERT_TRUE(sim.Start());

  // Make the device stop, then fill its input until the line takes nothing more.
  testsupport::RawTty tty(sim.PtyPath());
  ASSERT_TRUE(tty.ok());
  ASSERT_TRUE(tty.Write({0x02, 0x10, 0x10}));  // identify
  ASSERT_TRUE(sim.WaitForExchanges(1, 5s));
  tty.FillUntilFull();
  tty.Close();

  DeviceSession session;
  CXmit& link = session.Link();
  link.SetPortOpener(zentor::OpenSerialPort);
  auto opened = zentor::OpenSerialPort(sim.PtyPath());
  ASSERT_NE(opened.port, nullptr);
  link.AttachPort(std::move(opened.port));
  const std::vector<std::uint8_t> record(400, 0xA5);
  const double cpuBefore = ThreadCpuSeconds();
  const auto start = Clock::now();
  link.MarkWriting();
  EXPECT_FALSE(link.SendCommand(CMD_WRITE_CONFIG, record.data(), record.size(), 500ms));
  const double elapsed = Seconds(Clock::now() - start);
  EXPECT_EQ(link.LinkFailed(), 1);
  EXPECT_LT(elapsed, 3.0) << "a blocked write must give up with the exchange";
  EXPECT_LT(ThreadCpuSeconds() - cpuBefore, elapsed * 0.25 + 0.05);
}

}  // namespace
