// Frames the link writes and replies it reads, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_port.h"
#include "link/frames.h"
#include "link/xmit.h"

namespace {

using zentor::testing::Bytes;
using zentor::testing::WiredLink;
using std::chrono::milliseconds;

// Joins byte runs in order, to build frames around long filler payloads.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct SentCase {
  std::string name;
  std::uint8_t cls;
  Bytes payload;
  Bytes wire;
};

// A frame starts with 0x02. For up to 3 bytes the header is the class with the length in its low
// bits; flag 4 adds one length byte up to 255, and flag 8 adds two big-endian length bytes beyond
// that. The checksum is the XOR of header, length bytes and payload, e.g. 0xB3 ^ 0x00 ^ 0xDD ^
// 0x03 = 0x6D. Every 0x02 in the payload or checksum is sent twice.
std::vector<SentCase> SentCases() {
  return {
      {"identify_empty_payload", 0x10, {}, {0x02, 0x10, 0x10}},
      {"payload_byte_02_doubled", 0xA0, {0x02}, {0x02, 0xA1, 0x02, 0x02, 0xA3}},
      {"three_bytes_in_header", 0xB0, {0x00, 0xDD, 0x03}, {0x02, 0xB3, 0x00, 0xDD, 0x03, 0x6D}},
      {"file_read_2048", 0xA0, {0x03, 0x00, 0x08}, {0x02, 0xA3, 0x03, 0x00, 0x08, 0xA8}},
      {"shell_sync",
       0x80,
       {'s', 'y', 'n', 'c', 0x00},
       {0x02, 0x84, 0x05, 0x73, 0x79, 0x6E, 0x63, 0x00, 0x86}},
      {"checksum_02_doubled", 0x80, {0x83}, {0x02, 0x81, 0x83, 0x02, 0x02}},
      {"four_bytes_one_length_byte",
       0x50,
       {0x01, 0x02, 0x03, 0x04},
       {0x02, 0x54, 0x04, 0x01, 0x02, 0x02, 0x03, 0x04, 0x54}},
      {"255_bytes_one_length_byte", 0x50, Bytes(255, 0x00),
       Concat({{0x02, 0x54, 0xFF}, Bytes(255, 0x00), {0xAB}})},
      {"256_bytes_two_length_bytes", 0x50, Bytes(256, 0x00),
       Concat({{0x02, 0x58, 0x01, 0x00}, Bytes(256, 0x00), {0x59}})},
      // The largest payload with every byte stuffed: the worst case of the transmit buffer.
      {"largest_payload_all_02", 0xC0, Bytes(kMaxPayload, 0x02),
       Concat({{0x02, 0xC8, 0x08, 0x04}, Bytes(2 * kMaxPayload, 0x02), {0xC4}})},
  };
}

class SentFrameTest : public ::testing::TestWithParam<SentCase> {};

// SendCommand must write exactly the bytes CommandFrame builds for the same class and payload, and
// both must match the hand-built frame.
TEST_P(SentFrameTest, WritesExactBytes) {
  const SentCase& c = GetParam();
  WiredLink w;
  w.line->replies = {zentor::testing::Ack()};
  EXPECT_TRUE(w.link.SendCommand(c.cls, c.payload.data(), c.payload.size(), milliseconds(200)));
  EXPECT_EQ(w.line->Written(), c.wire);
  EXPECT_EQ(CommandFrame(c.cls, c.payload), c.wire);
}

TEST(LinkFrame, PayloadOverTheLargestIsNotFramed) {
  // One byte over kMaxPayload yields no frame at all. The encoder also returns 0 for this
  // eight-byte buffer, although four zero bytes would frame to exactly eight bytes without any
  // doubling.
  EXPECT_TRUE(CommandFrame(CMD_FIRMWARE, Bytes(kMaxPayload + 1, 0x00)).empty());
  std::uint8_t small[8];
  EXPECT_EQ(EncodeCommandFrame(CMD_SHELL, Bytes(4, 0x00), small), 0u);
}

INSTANTIATE_TEST_SUITE_P(Link, SentFrameTest, ::testing::ValuesIn(SentCases()),
                         [](const auto& info) { return info.param.name; });

struct ReplyCase {
  std::string name;
  Bytes line;      // what the device sends after the frame
  bool result;     // SendCommand's result
  bool linkFailed; // m_bLinkFailed afterwards (starts clear)
  Bytes payload;   // m_RxData[0, m_nRxLen) when the result is true
};

// An ACK with flag 8 and length bytes 0x10 0x00 declares 4096 bytes, the largest reply that is
// accepted.
Bytes FrameOf4096() {
  Bytes frame{0x02, 0xF8, 0x10, 0x00};
  frame.insert(frame.end(), 4096, 0x5A);
  frame.push_back(0xF8 ^ 0x10);  // 4096 equal bytes cancel out
  return frame;
}

// Class 0xF0 is an ACK and 0xE0 a NAK, while a header below 0xE0 belongs to a command frame and is
// skipped. A NAK returns false without failing the link. A bad checksum, a declared length over
// 4096, a cut-off frame, noise alone or silence all return false and mark the link failed.
std::vector<ReplyCase> ReplyCases() {
  return {
      {"ack_empty", {0x02, 0xF0, 0xF0}, true, false, {}},
      {"nak", {0x02, 0xE0, 0xE0}, false, false, {}},
      {"ack_two_bytes", {0x02, 0xF2, 0x80, 0x17, 0x65}, true, false, {0x80, 0x17}},
      {"stuffed_payload_byte", {0x02, 0xF1, 0x02, 0x02, 0xF3}, true, false, {0x02}},
      {"stuffed_checksum", {0x02, 0xF1, 0xF3, 0x02, 0x02}, true, false, {0xF3}},
      {"one_length_byte", {0x02, 0xF4, 0x04, 0x01, 0x02, 0x02, 0x03, 0x04, 0xF4}, true, false,
       {0x01, 0x02, 0x03, 0x04}},
      {"two_length_bytes_zero", {0x02, 0xF8, 0x00, 0x00, 0xF8}, true, false, {}},
      {"noise_before_start", {0x55, 0xAA, 0x00, 0xF0, 0x02, 0xF0, 0xF0}, true, false, {}},
      {"header_below_E0_skipped", {0x02, 0x10, 0x10, 0x02, 0xF2, 0x80, 0x17, 0x65}, true, false,
       {0x80, 0x17}},
      {"unpaired_02_restarts", {0x02, 0xF2, 0x80, 0x02, 0xF0, 0xF0}, true, false, {}},
      {"bytes_after_checksum_ignored", {0x02, 0xF0, 0xF0, 0x02, 0xE0, 0xE0}, true, false, {}},
      {"largest_reply", FrameOf4096(), true, false, Bytes(4096, 0x5A)},
      {"wrong_checksum", {0x02, 0xF2, 0x80, 0x17, 0x66}, false, true, {}},
      {"nak_wrong_checksum", {0x02, 0xE0, 0xE1}, false, true, {}},
      {"declared_length_over_4096", Concat({{0x02, 0xF8, 0x10, 0x01}, Bytes(4200, 0xA5)}), false,
       true, {}},
      {"cut_off", {0x02, 0xF2, 0x80}, false, true, {}},
      {"cut_off_in_length", {0x02, 0xF8, 0xA6}, false, true, {}},
      {"only_noise", {0x00, 0x13, 0x7F}, false, true, {}},
      {"missing", {}, false, true, {}},
  };
}

class ReplyTest : public ::testing::TestWithParam<std::tuple<ReplyCase, std::size_t>> {};

// Each reply is read whole and one byte per read, so no step of the reader depends on how
// the bytes happen to be split between reads.
TEST_P(ReplyTest, JudgesReply) {
  const auto& [c, readLimit] = GetParam();
  WiredLink w;
  w.line->readLimit = readLimit;
  w.line->replies = {c.line};
  const std::uint8_t payload[] = {0x00};
  // One zero byte under CMD_FILE, which goes out as 02 A1 00 A1. The 40 ms limit bounds the wait
  // in the cases where no complete reply ever arrives.
  const bool result = w.link.SendCommand(CMD_FILE, payload, sizeof payload, milliseconds(40));
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(w.link.LinkFailed(), c.linkFailed ? 1 : 0);
  // Even after a refused or broken reply, the recorded length stays between 0 and kRxDataSize.
  ASSERT_GE(w.link.Reply().size(), 0);
  ASSERT_LE(w.link.Reply().size(), static_cast<std::int32_t>(CXmit::kRxDataSize));
  if (c.result) {
    EXPECT_EQ(Bytes(w.link.Reply().begin(), w.link.Reply().end()), c.payload);
  }
  // Every outcome clears the writing state. The command is written exactly once, so no case
  // resends it.
  EXPECT_EQ(w.link.Writing(), 0);
  EXPECT_EQ(w.line->Written(), (Bytes{0x02, 0xA1, 0x00, 0xA1}));
}

INSTANTIATE_TEST_SUITE_P(Link, ReplyTest,
                         ::testing::Combine(::testing::ValuesIn(ReplyCases()),
                                            ::testing::Values(std::size_t{64}, std::size_t{1})),
                         [](const auto& info) {
                           // Names read like ack_empty_by1, so each read size of each case reports
                           // on its own.
                           return std::get<0>(info.param).name + "_by" +
                                  std::to_string(std::get<1>(info.param));
                         });

// A NAK (with or without payload) is the device refusing, an ACK its success; neither is a
// lost link.
TEST(LinkReply, ReplyClassDecidesTheOutcome) {
  WiredLink w;
  // 02 E1 44 A5 is a NAK carrying the payload byte 0x44 (checksum 0xE1 ^ 0x44 = 0xA5); the payload
  // does not turn it into a success.
  w.line->replies = {{0x02, 0xE1, 0x44, 0xA5}, {0x02, 0xF0, 0xF0}};
  EXPECT_EQ(w.link.Exchange(CMD_REBOOT, nullptr, 0, milliseconds(200)), CXmit::Outcome::Refused);
  EXPECT_EQ(w.link.Exchange(CMD_REBOOT, nullptr, 0, milliseconds(200)), CXmit::Outcome::Ok);
  EXPECT_EQ(w.link.LinkFailed(), 0);
}

}  // namespace
