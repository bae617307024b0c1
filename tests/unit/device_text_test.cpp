/*
 * Checks the conversion between UTF-16 text and the single-byte, zero-terminated text a device
 * stores. Encoding writes a character as its own byte only when Travels accepts it, and as 0x2E
 * otherwise, then appends a zero. Decoding maps each byte through a table and stops after the
 * first zero. When no zero lies within the given length, decoding ends at that length and clears
 * its ok flag.
 */
#include "i18n/device_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kGuard = 0xCC;  // fills the buffer so stray writes show

// Encodes text at a non-zero offset and returns the bytes written there.
Bytes Encode(std::u16string_view text, std::uint16_t start = 3) {
  // Four guard bytes follow the terminator so an overrun shows: for "ab" at offset 3 the buffer is
  // 3 + 2 + 1 + 4 = 10 bytes, and only indices 3 to 5 may change.
  Bytes buffer(start + text.size() + 1 + 4, kGuard);
  std::uint16_t position = start;
  EncodeDeviceText(text, buffer.data(), position);
  // One byte per UTF-16 unit plus the zero, so position ends at 6 in that example.
  EXPECT_EQ(position, start + text.size() + 1);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    if (i < start || i >= position) {
      EXPECT_EQ(buffer[i], kGuard) << "byte " << i << " touched";
    }
  }
  return Bytes(buffer.begin() + start, buffer.begin() + position);
}

bool Travels(char16_t c) {
  // Printable ASCII without the double quote, and 0xA1 to 0xFF without the soft hyphen; 0xA0 falls
  // outside because the upper range starts at 0xA1, so 0xE9 travels as itself while 0x105 and
  // 0x20AC become 0x2E.
  return (c >= 0x20 && c <= 0x7E && c != 0x22) || (c >= 0xA1 && c <= 0xFF && c != 0xAD);
}

TEST(DeviceTextTest, EncodeReplacesWhatDoesNotTravel) {
  struct Case {
    const char* name;
    std::u16string text;
    Bytes expected;
  } cases[] = {
      {"empty", u"", {0x00}},
      {"double quote", u"a\"b", {0x61, 0x2E, 0x62, 0x00}},
      {"apostrophe", u"'", {0x27, 0x00}},
      {"e acute", u"\u00e9", {0xE9, 0x00}},
      {"polish letters", u"\u0105\u0142\u0119", {0x2E, 0x2E, 0x2E, 0x00}},
      {"tab and soft hyphen", u"\t\u00ad", {0x2E, 0x2E, 0x00}},
      {"euro sign", u"\u20ac", {0x2E, 0x00}},
      {"no-break space", u"\u00a0", {0x2E, 0x00}},
      {"embedded zero", std::u16string(1, u'\0'), {0x2E, 0x00}},
      {"hyphen and full stop", u"-.", {0x2D, 0x2E, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.text), c.expected);
  }
}

TEST(DeviceTextTest, EncodeSendsExactlyTheTravellingCharacters) {
  // Runs up to 0x1FF, so characters such as 0x141, whose low byte alone would travel, are shown to
  // be replaced rather than cut to their low byte.
  for (char16_t c = 0; c < 0x200; ++c) {
    const std::uint8_t expected = Travels(c) ? static_cast<std::uint8_t>(c) : 0x2E;
    EXPECT_EQ(Encode(std::u16string(1, c)), (Bytes{expected, 0x00})) << "character " << int(c);
  }
}

TEST(DeviceTextTest, DecodeMapsBytesThroughTheTable) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::u16string expected;
    std::uint16_t consumed;
  } cases[] = {
      {"empty", {0x00, 0x41}, u"", 1},
      {"quote becomes apostrophe", {0x22, 0x41, 0x00}, u"'A", 3},
      {"control, 0x80, soft hyphen", {0x09, 0x80, 0xAD, 0x00}, u"..-", 4},
      {"latin-1 letters", {0xE9, 0xFF, 0xA1, 0x00}, u"\u00e9\u00ff\u00a1", 4},
      {"stops at the first zero", {0x41, 0x00, 0x42, 0x00}, u"A", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t position = 0;
    bool ok = true;
    // Position counts the zero it stops on: for {0x41, 0x00, 0x42, 0x00} it ends at 2, and ok is
    // expected to stay true.
    EXPECT_EQ(DecodeDeviceText(c.bytes.data(), position, c.bytes.size(), &ok), c.expected);
    EXPECT_EQ(position, c.consumed);
    EXPECT_TRUE(ok);
  }
}

TEST(DeviceTextTest, EveryTravellingCharacterRoundTrips) {
  std::u16string text;
  for (char16_t c = 0; c < 0x100; ++c) {
    if (Travels(c)) text.push_back(c);
  }
  ASSERT_EQ(text.size(), 94u + 94u);  // 0x20..0x7E and 0xA1..0xFF, one excluded from each
  const Bytes bytes = Encode(text);
  std::uint16_t position = 0;
  // The form without an ok pointer; position ends on bytes.size() because the terminator is
  // consumed too.
  EXPECT_EQ(DecodeDeviceText(bytes.data(), position, bytes.size()), text);
  EXPECT_EQ(position, bytes.size());
}

// The text is copied into a heap buffer of exactly its size, so a read past it is caught by the
// address sanitizer.
TEST(DeviceTextTest, DecodeWithoutZeroStopsAtTheEnd) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint16_t start;
    std::u16string expected;
  } cases[] = {
      {"whole buffer", {0x41, 0x42}, 0, u"AB"},
      {"from the middle", {0x00, 0x43}, 1, u"C"},
      {"starting at the end", {0x41}, 1, u""},
      {"nothing at all", {}, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto exact = std::make_unique<std::uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    std::uint16_t position = c.start;
    bool ok = true;
    EXPECT_EQ(DecodeDeviceText(exact.get(), position, c.bytes.size(), &ok), c.expected);
    // Running out of bytes without a zero clears ok and leaves position at the length, even when
    // decoding started there.
    EXPECT_FALSE(ok);
    EXPECT_EQ(position, c.bytes.size());
  }
}

}  // namespace
