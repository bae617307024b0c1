// Finding the device among candidate ports, and polling it once found.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_port.h"
#include "link/device_session.h"
#include "link/protocol.h"

namespace {

using zentor::OpenError;
using zentor::testing::Ack;
using zentor::testing::Bytes;
using zentor::testing::FakeLine;
using zentor::testing::IdentifyAs;
using zentor::testing::Nak;
using zentor::testing::NewLine;
using zentor::testing::PortOn;

// Candidate ports: each either opens onto a scripted line or fails with an error.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetPortLister([this] {
      std::vector<zentor::PortEntry> entries;
      for (const std::string& path : order) entries.push_back({"ttyACM-" + path, path});
      return entries;
    });
    link.SetPortOpener([this](const std::string& path) { return Open(path); });
  }

  zentor::OpenResult Open(const std::string& path) {
      opened.push_back(path);
      zentor::OpenResult r;
      if (const auto it = refused.find(path); it != refused.end()) {
        r.error = it->second;
        r.reason = path + " is held by another program";
        return r;
      }
      r.port = PortOn(lines.at(path));
      return r;
  }

  std::shared_ptr<FakeLine> Device(const std::string& path, std::vector<Bytes> replies) {
    order.push_back(path);
    auto line = NewLine();
    line->replies.assign(replies.begin(), replies.end());
    lines[path] = line;
    return line;
  }
  void Refused(const std::string& path, OpenError error) {
    order.push_back(path);
    refused[path] = error;
  }

  DeviceSession session;
  CXmit& link = session.Link();
  const DeviceIdentityBytes& DeviceIdentity = session.Identity();
  std::vector<std::string> order;
  std::map<std::string, std::shared_ptr<FakeLine>> lines;
  std::map<std::string, OpenError> refused;
  std::vector<std::string> opened;
};

TEST_F(DiscoveryTest, PortThatCannotBeOpenedIsSkippedAndReported) {
  Refused("/dev/ttyACM0", OpenError::Busy);
  Device("/dev/ttyACM1", {Ack({0x80, 0x17}), Ack({0x80, 0x17})});
  link.RaiseLinkFailed();
  EXPECT_EQ(session.FindDevice(), 0x17);
  EXPECT_EQ(link.PortName(), "/dev/ttyACM1");
  EXPECT_EQ(link.LinkFailed(), 0);
  ASSERT_EQ(link.OpenProblems().size(), 1u);
  EXPECT_EQ(link.OpenProblems()[0].portName, "/dev/ttyACM0");
  EXPECT_EQ(link.OpenProblems()[0].error, OpenError::Busy);
  EXPECT_FALSE(link.OpenProblems()[0].reason.empty());
  // A second walk starts with a fresh list of problems.
  session.FindDevice();
  EXPECT_EQ(link.OpenProblems().size(), 1u);
}

TEST_F(DiscoveryTest, SilentPortClosedAndNextTried) {
  auto silent = Device("/dev/ttyACM0", {});
  auto device = Device("/dev/ttyACM1", {Ack({0x79, 0x05, 0x01, 0x03})});
  Device("/dev/ttyACM2", {Ack({0x80, 0x09})});
  EXPECT_EQ(session.FindDevice(), 0x05);
  EXPECT_TRUE(silent->closed);
  EXPECT_EQ(silent->frames.size(), 1u);
  EXPECT_FALSE(device->closed);
  EXPECT_EQ(link.LinkFailed(), 0);
  // The first good answer wins: later ports are not even opened.
  EXPECT_EQ(opened, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}));
}

TEST_F(DiscoveryTest, NoAnswerAnywhere) {
  auto silent = Device("/dev/ttyACM0", {});
  EXPECT_EQ(session.FindDevice(), 0);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(silent->closed);
  EXPECT_TRUE(link.PortName().empty());
  EXPECT_EQ(link.LinkFailed(), 1);
}

TEST_F(DiscoveryTest, EarlierPortClosedFirst) {
  auto old = NewLine();
  link.AttachPort(PortOn(old), "/dev/old");
  Device("/dev/ttyACM0", {Ack({0x80, 0x17})});
  // The same device may be listed again: it opens only once the old handle is gone.
  bool oldClosedAtOpen = false;
  link.SetPortOpener([&](const std::string& path) {
    oldClosedAtOpen = old->closed;
    return Open(path);
  });
  EXPECT_EQ(session.FindDevice(), 0x17);
  EXPECT_TRUE(oldClosedAtOpen);
  EXPECT_TRUE(old->writes.empty());
  EXPECT_EQ(link.PortName(), "/dev/ttyACM0");
}

struct IdentifyCase {
  std::string name;
  Bytes reply;
  std::uint8_t result;  // of FindDevice and of PollDevice
  DeviceIdentityBytes identity;
};

const DeviceIdentityBytes kBefore{0x33, 0x44, 0x55};

std::vector<IdentifyCase> IdentifyCases() {
  return {
      {"two_bytes", Ack({0x80, 0x17}), 0x17, {0x17, 0, 0}},
      {"three_bytes", Ack({0x80, 0x20, 0x01}), 0x20, {0x20, 1, 0}},
      {"mark_79_four_bytes", Ack({0x79, 0x05, 0x01, 0x03}), 0x05, {0x05, 1, 3}},
      {"mark_81", Ack({0x81, 0x17, 0x01, 0x03}), 0, kBefore},
      // The identity takes the answer, but a firmware version of 0 is no device.
      {"firmware_0", Ack({0x80, 0x00, 0x01, 0x02}), 0, {0x00, 1, 2}},
      {"one_byte", Ack({0x80}), 0, kBefore},
      {"empty", Ack(), 0, kBefore},
      {"refused", Nak(), 0, kBefore},
  };
}

class IdentifyReplyTest : public DiscoveryTest,
                          public ::testing::WithParamInterface<IdentifyCase> {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    IdentifyAs(session, kBefore);
    // A short reply must not be judged on what an earlier reply left behind.
    auto primer = NewLine();
    primer->replies = {Ack({0x80, 0x17})};
    link.AttachPort(PortOn(primer));
    ASSERT_TRUE(link.SendCommand(CMD_IDENTIFY, nullptr, 0, timeouts::kIdentify));
    link.ClosePort();
  }
};

void ExpectIdentity(const DeviceIdentityBytes& DeviceIdentity, const DeviceIdentityBytes& expected) {
  EXPECT_EQ(DeviceIdentity.firmwareVersion, expected.firmwareVersion);
  EXPECT_EQ(DeviceIdentity.modelCode, expected.modelCode);
  EXPECT_EQ(DeviceIdentity.hwVersion, expected.hwVersion);
}

TEST_P(IdentifyReplyTest, FindDevice) {
  const IdentifyCase& c = GetParam();
  auto line = Device("/dev/ttyACM0", {c.reply});
  EXPECT_EQ(session.FindDevice(), c.result);
  ExpectIdentity(DeviceIdentity, c.identity);
  EXPECT_EQ(line->closed, c.result == 0);
  EXPECT_EQ(!link.IsOpen(), c.result == 0);
}

TEST_P(IdentifyReplyTest, PollDevice) {
  const IdentifyCase& c = GetParam();
  auto line = NewLine();
  line->replies = {c.reply};
  link.AttachPort(PortOn(line));
  EXPECT_EQ(session.PollDevice(), c.result);
  ExpectIdentity(DeviceIdentity, c.identity);
  EXPECT_FALSE(line->closed);  // a poll never closes the port
  EXPECT_EQ(link.LinkFailed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Link, IdentifyReplyTest, ::testing::ValuesIn(IdentifyCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(DiscoveryTest, PollWithoutAnswerRaisesFlag) {
  IdentifyAs(session, kBefore);
  auto line = NewLine();
  link.AttachPort(PortOn(line));
  EXPECT_EQ(session.PollDevice(), 0);
  EXPECT_EQ(link.LinkFailed(), 1);
  ExpectIdentity(DeviceIdentity, kBefore);
  ASSERT_EQ(line->frames.size(), 1u);
  EXPECT_EQ(line->frames[0].raw, (Bytes{0x02, 0x10, 0x10}));
  EXPECT_EQ(line->frames[0].timeout, timeouts::kIdentify);
}

// The device is found again after an exchange that timed out (the supervisor closes the port
// and walks the ports again). Its late answer, a log block that happens to begin like an
// identify reply, comes after the port was opened again: it must not be taken for the
// device's identity.
TEST_F(DiscoveryTest, FoundAgainAfterATimeOutTheLateAnswerIsNotTheIdentity) {
  auto device = Device("/dev/ttyACM0", {Ack({0x80, 0x17, 0x01, 0x00}), Ack({0x79, 0x05, 0x01, 0x00}),
                                        Ack({0x80, 0x17, 0x01, 0x00})});
  ASSERT_EQ(session.FindDevice(), 0x17);
  device->lateBy = {{1, std::chrono::milliseconds(150)}};
  const Bytes read = {FILE_READ, 0x04, 0x00};
  EXPECT_FALSE(link.SendCommand(CMD_FILE, read.data(), read.size(), std::chrono::milliseconds(100)));

  EXPECT_EQ(session.FindDevice(), 0x17);
  EXPECT_EQ(DeviceIdentity.modelCode, 1);
}

// Discovery stays quick: a candidate that did not answer owes at most an identify reply, so
// the next walk tries it with a plain flush and does not wait for its line to go quiet.
TEST_F(DiscoveryTest, ACandidateThatDidNotAnswerIsNotWaitedForNextTime) {
  auto silent = Device("/dev/ttyACM0", {});
  silent->honourTimeouts = false;
  Device("/dev/ttyACM1", {Ack({0x80, 0x17}), Ack({0x80, 0x17})});
  ASSERT_EQ(session.FindDevice(), 0x17);
  const std::size_t readsBefore = silent->reads.size();
  ASSERT_EQ(session.FindDevice(), 0x17);
  ASSERT_GT(silent->reads.size(), readsBefore);
  EXPECT_EQ(silent->reads[readsBefore].timeout, std::chrono::milliseconds(0));
  EXPECT_EQ(silent->reads[readsBefore].framesBefore, 1u);
}

}  // namespace
