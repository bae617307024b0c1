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
  EXPECT_EQ(w.link.LinkFailed(), 0);  // the NAK was read, not a stale ACK, and nothing was lost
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

// A reply that comes after its time-out is the device still answering that command. The next
// command must get its own answer: the line is drained until quiet before its frame goes out,
// and the answer that follows is the next command's. On a line without the drain, the late
// identify reply would be taken as the configuration.
struct LateCase {
  std::string name;
  milliseconds late;        // after the first command's time-out
  std::size_t pieceSize;    // the late reply comes in pieces of this size
  milliseconds pieceGap;    // this far apart
  Bytes payload = {0x80, 0x17, 0x01, 0x00};  // of the late reply
};

class LateReplyTest : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateReplyTest, NextCommandGetsItsOwnAnswer) {
  const LateCase& c = GetParam();
  constexpr milliseconds kTimeout{100};
  WiredLink w;
  const Bytes record(8, 0x33);  // short: a trickling line carries it in time
  w.line->replies = {Ack(c.payload), Ack(record)};
  w.line->lateBy = {{0, kTimeout + c.late}};
  w.line->pieceSize = c.pieceSize;
  w.line->pieceGap = c.pieceGap;

  EXPECT_FALSE(w.link.SendCommand(CMD_IDENTIFY, nullptr, 0, kTimeout));
  EXPECT_TRUE(w.link.TakeLinkFailed());
  ASSERT_TRUE(w.link.SendCommand(CMD_READ_CONFIG, nullptr, 0, milliseconds(500)));
  EXPECT_EQ(Bytes(w.link.Reply().begin(), w.link.Reply().end()), record);
  EXPECT_FALSE(w.link.LinkFailed());
  // Once drained, the line is quiet again: the exchange after does not wait for it.
  w.line->replies = {Ack()};
  const auto before = w.line->reads.size();
  EXPECT_TRUE(SendClose(w.link));
  EXPECT_EQ(w.line->reads[before].timeout, milliseconds(0));
}

INSTANTIATE_TEST_SUITE_P(
    Link, LateReplyTest,
    ::testing::Values(LateCase{"whole_just_after", milliseconds(20), SIZE_MAX, milliseconds(0)},
                      LateCase{"whole_later", milliseconds(60), SIZE_MAX, milliseconds(0)},
                      // Still arriving, a byte at a time, while the line is drained: it is
                      // drained whole. Cut after the first 0x02 of its stuffed pair, its rest
                      // (02 F0 F0 ...) would read as a valid empty ACK.
                      LateCase{"trickling", milliseconds(10), 1, milliseconds(15),
                               {0x80, 0x17, 0x02, 0xF0, 0xF0}}),
    [](const auto& info) { return info.param.name; });

TEST(LinkTransaction, DrainAfterTimeOutIsBoundedOnEndlessChatter) {
  WiredLink w;
  w.line->replies = {Bytes{}, Ack()};
  EXPECT_FALSE(SendClose(w.link, milliseconds(20)));
  w.line->babble = 0x55;  // the line never goes quiet
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SendClose(w.link, milliseconds(500)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(w.line->frames.size(), 2u);
}

}  // namespace
