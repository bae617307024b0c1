// The exchange around the frame: flags, refusals, flushing and a line that misbehaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_port.h"
#include "link/xmit.h"

namespace {

using zentor::IoStatus;
using zentor::testing::Ack;
using zentor::testing::Bytes;
using zentor::testing::FakeLine;
using zentor::testing::Nak;
using zentor::testing::WiredLink;
using std::chrono::milliseconds;

const Bytes kClose = {FILE_CLOSE};

bool SendClose(CXmit& link, milliseconds timeout = milliseconds(40)) {
  return link.SendCommand(CMD_FILE, kClose.data(), kClose.size(), timeout);
}

// The write flag lasts one exchange, whatever becomes of it.
struct FlagCase {
  std::string name;
  std::function<void(WiredLink&)> setUp;
  std::size_t length;
};

class WriteFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(WriteFlagTest, ClearedAfterExchange) {
  const FlagCase& c = GetParam();
  WiredLink w;
  c.setUp(w);
  const Bytes payload(c.length, 0x11);
  w.link.MarkWriting();
  w.link.SendCommand(CMD_WRITE_CONFIG, payload.data(), payload.size(), milliseconds(40));
  EXPECT_EQ(w.link.Writing(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Link, WriteFlagTest,
    ::testing::Values(
        FlagCase{"ack", [](WiredLink& w) { w.line->replies = {Ack()}; }, 4},
        FlagCase{"nak", [](WiredLink& w) { w.line->replies = {Nak()}; }, 4},
        FlagCase{"silence", [](WiredLink&) {}, 4},
        FlagCase{"no_port", [](WiredLink& w) { w.link.ClosePort(); }, 4},
        FlagCase{"oversize", [](WiredLink&) {}, kMaxPayload + 1},
        FlagCase{"hang_up", [](WiredLink& w) { w.line->readFault = IoStatus::HangUp; }, 4}),
    [](const auto& info) { return info.param.name; });

TEST(LinkTransaction, HookGetsWriteFlagOnce) {
  WiredLink w;
  w.line->replies = {Ack(), Ack()};
  w.link.MarkWriting();
  EXPECT_TRUE(SendClose(w.link));
  EXPECT_TRUE(SendClose(w.link));
  EXPECT_EQ(w.writingFlags, (std::vector<int>{1, 0}));
}

TEST(LinkTransaction, NoPortFailsWithoutHook) {
  WiredLink w;
  w.link.ClosePort();
  EXPECT_FALSE(SendClose(w.link));
  EXPECT_EQ(w.link.LinkFailed(), 1);
  EXPECT_TRUE(w.writingFlags.empty());
}

TEST(LinkTransaction, NakLeavesRaisedFlagRaised) {
  WiredLink w;
  w.link.RaiseLinkFailed();
  w.line->replies = {Nak(), Ack()};
  EXPECT_FALSE(SendClose(w.link));
  EXPECT_TRUE(SendClose(w.link));
  EXPECT_EQ(w.link.LinkFailed(), 1);  // only discovery clears it
}

TEST(LinkTransaction, OversizePayloadRefused) {
  WiredLink w;
  w.line->replies = {Ack()};
  const Bytes payload(kMaxPayload + 1, 0x00);
  w.link.MarkWriting();
  EXPECT_FALSE(w.link.SendCommand(CMD_FIRMWARE, payload.data(), payload.size(),
                                  milliseconds(40)));
  EXPECT_TRUE(w.line->writes.empty());
  EXPECT_TRUE(w.line->reads.empty());
  EXPECT_TRUE(w.writingFlags.empty());
  EXPECT_EQ(w.link.LinkFailed(), 0);
  EXPECT_EQ(w.link.Writing(), 0);
}

// A line that hangs up or fails must end the exchange at once, even with the longest
// time-out: the number of reads shows that nobody waited for the deadline.
struct FaultCase {
  std::string name;
  std::function<void(FakeLine&)> setUp;
  bool frameWritten;
};

class LineFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LineFaultTest, FailsAtOnce) {
  const FaultCase& c = GetParam();
  WiredLink w;
  w.line->honourTimeouts = false;  // a spinning reader would show up as many reads
  c.setUp(*w.line);
  EXPECT_FALSE(SendClose(w.link, timeouts::kFwCommit));
  EXPECT_EQ(w.link.LinkFailed(), 1);
  EXPECT_EQ(w.link.Writing(), 0);
  EXPECT_LE(w.line->reads.size(), 3u);
  EXPECT_EQ(!w.line->frames.empty(), c.frameWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Link, LineFaultTest,
    ::testing::Values(
        FaultCase{"read_hangs_up", [](FakeLine& l) { l.readFault = IoStatus::HangUp; }, false},
        FaultCase{"read_fails",
                  [](FakeLine& l) {
                    l.readFault = IoStatus::Failed;
                    l.replies = {Ack()};
                  },
                  true},
        FaultCase{"write_hangs_up", [](FakeLine& l) { l.writeFault = IoStatus::HangUp; }, false},
        FaultCase{"write_fails", [](FakeLine& l) { l.writeFault = IoStatus::Failed; }, false},
        FaultCase{"accepts_nothing",
                  [](FakeLine& l) {
                    l.writeLimit = 0;
                    l.shortWriteStatus = IoStatus::Timeout;
                  },
                  false},
        FaultCase{"hangs_up_mid_reply",
                  [](FakeLine& l) {
                    l.replies = {{0x02, 0xF2, 0x80}};
                    l.hangUpAfterReply = true;
                  },
                  true}),
    [](const auto& info) { return info.param.name; });

TEST(LinkTransaction, PartialWritesAreCompleted) {
  WiredLink w;
  w.line->writeLimit = 2;
  w.line->replies = {Ack()};
  const Bytes payload = {0x00, 0xDD, 0x03};
  EXPECT_TRUE(w.link.SendCommand(CMD_STORE, payload.data(), payload.size(), milliseconds(500)));
  EXPECT_EQ(w.line->Written(), (Bytes{0x02, 0xB3, 0x00, 0xDD, 0x03, 0x6D}));
  EXPECT_EQ(w.line->writes.size(), 3u);
}

TEST(LinkTransaction, LeftoversFlushedBeforeFrame) {
  WiredLink w;
  // A stale ACK from an earlier exchange must not answer this one.
  w.line->pending = {0x13, 0x02, 0xF0, 0xF0, 0x02, 0xF2, 0x80, 0x17, 0x65};
  w.line->readLimit = 4;
  w.line->replies = {Nak()};
  EXPECT_FALSE(SendClose(w.link));
  EXPECT_EQ(w.link.ReplyClass(), REPLY_NAK);
  // Draining takes only what is there: it never waits on the line.
  for (const auto& r : w.line->reads) {
    if (r.framesBefore == 0) {
      EXPECT_EQ(r.timeout, milliseconds(0));
    }
  }
}

TEST(LinkTransaction, FlushIsBoundedOnEndlessChatter) {
  WiredLink w;
  w.line->babble = 0x55;
  w.line->replies = {Ack({0x80, 0x17})};
  EXPECT_TRUE(w.link.SendCommand(CMD_IDENTIFY, nullptr, 0, milliseconds(500)));
  EXPECT_LE(w.line->babbled, std::size_t{64 * 1024 + 64});
  EXPECT_EQ(w.line->frames.size(), 1u);
}

TEST(LinkTransaction, EarlierReplyNotLeftAsPayload) {
  WiredLink w;
  w.line->replies = {Ack({0x80, 0x17})};
  EXPECT_TRUE(w.link.SendCommand(CMD_IDENTIFY, nullptr, 0, milliseconds(200)));
  EXPECT_FALSE(w.link.SendCommand(CMD_IDENTIFY, nullptr, 0, milliseconds(20)));
  EXPECT_EQ(w.link.Reply().size(), 0);
}

}  // namespace
