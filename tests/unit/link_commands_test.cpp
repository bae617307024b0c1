// The one-command operations of the link and the narrowing of texts.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/fake_port.h"
#include "link/xmit.h"

namespace {

using zentor::testing::Ack;
using zentor::testing::Bytes;
using zentor::testing::Exchange;
using zentor::testing::Nak;
using zentor::testing::WiredLink;
using std::chrono::milliseconds;

// Gives NarrowText exactly outSize bytes of room and hands back the whole buffer, so a byte
// written past that room shows up as a changed 0xEE. The count NarrowText returns goes out through
// written.
Bytes Narrowed(std::u16string_view text, std::size_t outSize, std::size_t* written) {
  Bytes out(outSize + 2, 0xEE);  // two sentinels behind the room given
  *written = NarrowText(text, out.data(), outSize);
  return out;
}

TEST(NarrowText, LowEightBitsOfEachCodeUnitAndZero) {
  struct Case {
    std::u16string text;
    std::size_t outSize;
    Bytes expected;  // the whole buffer, sentinels included
  };
  // Each code unit keeps only its low byte, so U+0141 gives 0x41. U+1F600 is stored in UTF-16 as
  // the pair D83D DE00 and gives 0x3D then 0x00, a zero inside the text that matches the
  // terminator by value. With outSize 0 nothing at all is written, not even the zero.
  const std::vector<Case> cases = {
      {u"", 4, {0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {u"sync", 8, {'s', 'y', 'n', 'c', 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      // U+0141 and U+00E9 keep their low bytes; a surrogate pair counts as two units.
      {u"\u0141\u00E9", 4, {0x41, 0xE9, 0x00, 0xEE, 0xEE, 0xEE}},
      {u"\U0001F600", 4, {0x3D, 0x00, 0x00, 0xEE, 0xEE, 0xEE}},
      // Too long: cut so that the zero still fits, nothing written behind.
      {u"abcdef", 4, {'a', 'b', 'c', 0x00, 0xEE, 0xEE}},
      {u"abc", 1, {0x00, 0xEE, 0xEE}},
      {u"abc", 0, {0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    std::size_t written = 0;
    const Bytes out = Narrowed(c.text, c.outSize, &written);
    EXPECT_EQ(out, c.expected) << "outSize " << c.outSize;
    // The count includes the terminating zero and is capped by the room. "abcdef" into 4 gives
    // min(7, 4) = 4, "abc" into 1 gives 1 (the zero alone), and no room gives 0.
    EXPECT_EQ(written, c.outSize == 0 ? 0 : std::min(c.text.size() + 1, c.outSize));
  }
}

const Bytes kLogFile = {'/', 'l', 'o', 'g', 'F', 'i', 'l', 'e', 0x00};

// Builds expected payloads as a few leading bytes followed by a shared tail, such as 0x01 before
// the narrowed path when a file is opened for read.
Bytes With(std::initializer_list<std::uint8_t> head, const Bytes& tail) {
  Bytes all(head);
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

TEST(LinkCommands, OpenDeviceFileForReadSends) {
  WiredLink w;
  // The size is read little-endian: 0x2C + 0x09 * 256 = 2348.
  w.line->replies = {Ack({0x2C, 0x09, 0x00, 0x00})};
  EXPECT_EQ(w.link.OpenDeviceFileForRead(u"/logFile"), 2348);
  EXPECT_EQ(w.Exchanges(),
            (std::vector<Exchange>{{CMD_FILE, With({0x01}, kLogFile), milliseconds(200), 0}}));
}

TEST(LinkCommands, OpenDeviceFileForReadSize) {
  struct Case {
    Bytes reply;
    std::int32_t size;
  };
  // Only a reply of exactly four bytes is read as a little-endian signed size, so 0x80 in the top
  // byte gives a negative value. FF FF FF FF gives -1, the same value every failure returns. Any
  // other length, an empty ACK or a NAK gives -1.
  const std::vector<Case> cases = {
      {Ack({0x10, 0x00, 0x00, 0x00}), 16},
      {Ack({0x00, 0x00, 0x00, 0x00}), 0},
      {Ack({0x01, 0x02, 0x03, 0x04}), 0x04030201},
      // Longer than a size: the answer to another command (an earlier read, come late).
      {Ack({0x01, 0x02, 0x03, 0x04, 0x99}), -1},
      {Ack({0xFF, 0xFF, 0xFF, 0xFF}), -1},
      {Ack({0x00, 0x00, 0x00, 0x80}), INT32_MIN},
      {Ack({0x10, 0x00, 0x00}), -1},  // too short to hold a size
      {Ack(), -1},
      {Nak(), -1},
  };
  for (const Case& c : cases) {
    WiredLink w;
    w.line->replies = {c.reply};
    EXPECT_EQ(w.link.OpenDeviceFileForRead(u"/logFile"), c.size);
  }
}

TEST(LinkCommands, PayloadsTimeoutsAndWriteFlags) {
  WiredLink w;
  w.line->responder = [](const auto&) { return Ack(); };
  const Bytes data = {0x02, 0x07};
  // U+0121 narrows to its low byte 0x21, as the expected payload below shows. Opening for write
  // puts 0x00 before the path where opening for read puts 0x01.
  EXPECT_TRUE(w.link.OpenDeviceFileForWrite(u"/mnt/lo\u0121o.dg1"));
  EXPECT_TRUE(w.link.RunShellCommand(u"umount /mnt"));
  EXPECT_TRUE(w.link.StoreData(data.data(), 2));
  EXPECT_TRUE(w.link.StoreEnd());
  const Bytes umount = {'u', 'm', 'o', 'u', 'n', 't', ' ', '/', 'm', 'n', 't', 0x00};
  const Bytes logo = {0x00, '/', 'm', 'n', 't', '/', 'l', 'o', 0x21, 'o', '.', 'd', 'g', '1', 0x00};
  // File opens wait 200 ms, while shell and store commands wait 5000 ms. StoreData puts 0x05
  // before its bytes, and StoreEnd sends 0x02 alone.
  EXPECT_EQ(w.Exchanges(), (std::vector<Exchange>{
                               {CMD_FILE, logo, milliseconds(200), 1},
                               {CMD_SHELL, umount, milliseconds(5000), 1},
                               {CMD_STORE, {0x05, 0x02, 0x07}, milliseconds(5000), 0},
                               {CMD_STORE, {0x02}, milliseconds(5000), 0},
                           }));
}

TEST(LinkCommands, FirmwareBlockOffsetBigEndian) {
  WiredLink w;
  w.line->responder = [](const auto&) { return Ack(); };
  Bytes block(2048);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  // The payload is 0x01, then the offset as three big-endian bytes, then the data. 2048 = 0x000800
  // gives 00 08 00, and 0x01ABCDEF loses its top byte, giving AB CD EF.
  EXPECT_TRUE(w.link.SendFirmwareBlock(2048, block.data(), 2048));
  EXPECT_TRUE(w.link.SendFirmwareBlock(0x123456, block.data(), 1));
  EXPECT_TRUE(w.link.SendFirmwareBlock(0x01ABCDEF, block.data(), 1));  // 24 bits travel
  EXPECT_EQ(w.Exchanges(), (std::vector<Exchange>{
                               {CMD_FIRMWARE, With({0x01, 0x00, 0x08, 0x00}, block),
                                milliseconds(5000), 1},
                               {CMD_FIRMWARE, {0x01, 0x12, 0x34, 0x56, 0x00}, milliseconds(5000), 1},
                               {CMD_FIRMWARE, {0x01, 0xAB, 0xCD, 0xEF, 0x00}, milliseconds(5000), 1},
                           }));
}

TEST(LinkCommands, BlocksTooLargeForAFrameAreNotSent) {
  WiredLink w;
  w.line->responder = [](const auto&) { return Ack(); };
  const Bytes big(kMaxPayload, 0x00);
  // Both are refused before anything reaches the line. With its leading 0x05, kMaxPayload bytes of
  // store data would need a payload of kMaxPayload + 1 bytes.
  EXPECT_FALSE(w.link.SendFirmwareBlock(0, big.data(), kFirmwareBlock + 1));
  EXPECT_FALSE(w.link.StoreData(big.data(), kMaxPayload));
  EXPECT_TRUE(w.line->writes.empty());
  // An oversize block leaves no write in progress and does not count as a lost link.
  EXPECT_EQ(w.link.Writing(), 0);
  EXPECT_EQ(w.link.LinkFailed(), 0);
}

TEST(LinkCommands, RefusalIsFalse) {
  WiredLink w;
  w.line->responder = [](const auto&) { return Nak(); };
  const std::uint8_t byte = 0;
  EXPECT_FALSE(w.link.OpenDeviceFileForWrite(u"/x"));
  EXPECT_FALSE(w.link.RunShellCommand(u"sync"));
  EXPECT_FALSE(w.link.StoreData(&byte, 1));
  EXPECT_FALSE(w.link.StoreEnd());
  EXPECT_FALSE(w.link.SendFirmwareBlock(0, &byte, 1));
  // A NAK is a refusal: every call returns false, yet the link is not marked failed.
  EXPECT_EQ(w.link.LinkFailed(), 0);
}

}  // namespace
