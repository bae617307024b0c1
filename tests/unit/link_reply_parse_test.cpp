// Replies parsed from the bytes on the line, without a port: what is taken, what is still
// awaited and what is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "link/frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The expected verdict for the first reply found in line. used counts every byte consumed up to
// the checksum, including any noise before the frame.
struct ParseCase {
  std::string name;
  Bytes line;
  ReplyStatus status;
  std::uint8_t cls = 0;  // Complete
  Bytes payload;         // Complete
  std::size_t used = 0;  // Complete, Refused
  ReplyRefusal why = ReplyRefusal::None;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

constexpr auto Complete = ReplyStatus::Complete;
constexpr auto Refused = ReplyStatus::Refused;

std::vector<ParseCase> Cases() {
  Bytes largest{0x02, 0xF8, 0x10, 0x00};
  largest.insert(largest.end(), 4096, 0x5A);
  largest.push_back(0xF8 ^ 0x10);  // 4096 equal bytes cancel out
  // The class is reported with its low nibble cleared, so F2 and E1 give F0 and E0. Under flag 4
  // the header's low bits add to the length byte: F5 with 01 gives 1 + 1 = 2 payload bytes, and
  // the checksum is F5 ^ 01 ^ AA ^ BB = E5. FB with 10 00 declares 4096 + 3 and is refused after
  // four bytes. A doubled 02 is a stuffed byte, not a start.
  return {
      {"ack_empty", {0x02, 0xF0, 0xF0}, Complete, 0xF0, {}, 3},
      {"nak_empty", {0x02, 0xE0, 0xE0}, Complete, 0xE0, {}, 3},
      {"length_in_header", {0x02, 0xF2, 0x80, 0x17, 0x65}, Complete, 0xF0, {0x80, 0x17}, 5},
      {"nak_with_payload", {0x02, 0xE1, 0x44, 0xA5}, Complete, 0xE0, {0x44}, 4},
      {"doubled_payload_02", {0x02, 0xF1, 0x02, 0x02, 0xF3}, Complete, 0xF0, {0x02}, 5},
      {"doubled_checksum_02", {0x02, 0xF1, 0xF3, 0x02, 0x02}, Complete, 0xF0, {0xF3}, 5},
      {"one_length_byte", {0x02, 0xF4, 0x04, 0x01, 0x02, 0x02, 0x03, 0x04, 0xF4}, Complete, 0xF0,
       {0x01, 0x02, 0x03, 0x04}, 9},
      {"two_length_bytes_zero", {0x02, 0xF8, 0x00, 0x00, 0xF8}, Complete, 0xF0, {}, 5},
      // The header's low bits add to a length that follows it.
      {"header_bits_add_to_length_byte", {0x02, 0xF5, 0x01, 0xAA, 0xBB, 0xE5}, Complete, 0xF0,
       {0xAA, 0xBB}, 6},
      {"noise_before_start", {0x55, 0xAA, 0x00, 0xF0, 0x02, 0xF0, 0xF0}, Complete, 0xF0, {}, 7},
      {"doubled_02_in_noise_is_no_start", {0x02, 0x02, 0xF0, 0xF0, 0x02, 0xF0, 0xF0}, Complete,
       0xF0, {}, 7},
      {"command_header_skipped", {0x02, 0x10, 0x10, 0x02, 0xF2, 0x80, 0x17, 0x65}, Complete, 0xF0,
       {0x80, 0x17}, 8},
      {"unpaired_02_restarts", {0x02, 0xF2, 0x80, 0x02, 0xF0, 0xF0}, Complete, 0xF0, {}, 6},
      {"bytes_after_checksum_unused", {0x02, 0xF0, 0xF0, 0x02, 0xE0, 0xE0}, Complete, 0xF0, {}, 3},
      {"largest", largest, Complete, 0xF0, Bytes(4096, 0x5A), largest.size()},
      {"wrong_checksum", {0x02, 0xF2, 0x80, 0x17, 0x66, 0x00}, Refused, 0, {}, 5,
       ReplyRefusal::BadChecksum},
      {"nak_wrong_checksum", {0x02, 0xE0, 0xE1}, Refused, 0, {}, 3, ReplyRefusal::BadChecksum},
      // Refused as soon as the length is known, before any payload byte is taken.
      {"declared_length_4097", Concat({{0x02, 0xF8, 0x10, 0x01}, Bytes(10, 0xA5)}), Refused, 0, {},
       4, ReplyRefusal::LengthTooLarge},
      {"declared_length_header_bits", {0x02, 0xFB, 0x10, 0x00, 0xA5}, Refused, 0, {}, 4,
       ReplyRefusal::LengthTooLarge},
  };
}

class ParseReplyTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseReplyTest, JudgesTheFirstReply) {
  const ParseCase& c = GetParam();
  // Only the first reply counts. Bytes after its checksum stay unused, as
  // bytes_after_checksum_unused shows with used 3.
  const ParsedReply parsed = ParseReply(c.line);
  ASSERT_EQ(parsed.status, c.status);
  EXPECT_EQ(parsed.used, c.used);
  EXPECT_EQ(parsed.why, c.why);
  if (c.status == Complete) {
    EXPECT_EQ(parsed.cls, c.cls);
    EXPECT_EQ(parsed.payload, c.payload);
  }
}

// A reader gets the line in pieces and drops what each call says no longer matters; at
// every split the verdict must be the one the whole line gives.
TEST_P(ParseReplyTest, SameVerdictWhereverTheLineIsSplit) {
  const ParseCase& c = GetParam();
  const ParsedReply whole = ParseReply(c.line);
  // For every cut before the reply ends, the head alone must ask for more, keep nothing past the
  // cut, and need at least one byte but no more than the reply still lacks. A reader that waits
  // for needed bytes therefore never waits past the reply's end.
  for (std::size_t split = 0; split < c.used; ++split) {
    const Bytes head(c.line.begin(), c.line.begin() + static_cast<std::ptrdiff_t>(split));
    const ParsedReply first = ParseReply(head);
    ASSERT_EQ(first.status, ReplyStatus::NeedMore) << split;
    ASSERT_LE(first.keepFrom, split);
    ASSERT_GE(first.needed, 1u);
    ASSERT_LE(first.needed, c.used - split) << split;
    // Parsing again from keepFrom on the whole line must reach the same verdict, with its used
    // count shifted by the bytes dropped.
    const Bytes rest(c.line.begin() + static_cast<std::ptrdiff_t>(first.keepFrom), c.line.end());
    const ParsedReply second = ParseReply(rest);
    ASSERT_EQ(second.status, whole.status) << split;
    EXPECT_EQ(second.used + first.keepFrom, whole.used) << split;
    EXPECT_EQ(second.cls, whole.cls) << split;
    EXPECT_EQ(second.payload, whole.payload) << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Link, ParseReplyTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

struct AwaitCase {
  std::string name;
  Bytes line;
  std::size_t needed;
  std::size_t keepFrom;
};

// needed is a lower bound on what must still arrive, and keepFrom is the first byte worth keeping.
// Nothing needs 3 bytes (start, header, checksum). 55 02 keeps the 02 and needs header and
// checksum, a command frame 02 10 10 is dropped whole, and 02 F4 04 01 02 02 has read two payload
// bytes and needs 03, 04 and the checksum. A declared 4096 needs 4096 + 1.
TEST(ParseReply, SaysWhatIsStillMissing) {
  const AwaitCase cases[] = {
      {"nothing", {}, 3, 0},
      {"noise_only", {0x55, 0xAA, 0x00}, 3, 3},
      {"pending_start", {0x55, 0x02}, 2, 1},
      {"doubled_02_noise", {0x02, 0x02}, 3, 2},
      {"skipped_command_frame", {0x02, 0x10, 0x10}, 3, 3},
      {"header_awaits_checksum", {0x00, 0x02, 0xF0}, 1, 1},
      {"two_length_bytes_awaited", {0x02, 0xF8}, 2, 0},
      {"low_length_byte_awaited", {0x02, 0xF8, 0x10}, 1, 0},
      {"payload_half_read", {0x02, 0xF4, 0x04, 0x01, 0x02, 0x02}, 3, 0},
      {"checksum_02_half_read", {0x02, 0xF1, 0xF3, 0x02}, 1, 0},
      {"largest_declared", {0x02, 0xF8, 0x10, 0x00}, 4097, 0},
  };
  for (const AwaitCase& c : cases) {
    const ParsedReply parsed = ParseReply(c.line);
    EXPECT_EQ(parsed.status, ReplyStatus::NeedMore) << c.name;
    EXPECT_EQ(parsed.needed, c.needed) << c.name;
    EXPECT_EQ(parsed.keepFrom, c.keepFrom) << c.name;
  }
}

}  // namespace
