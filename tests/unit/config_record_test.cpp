/*
 * Tests the byte encoding and decoding of ConfigRecord for the QV740XR and QV360XR layouts. Two
 * fixed byte tables are paired with the records they must decode to: Qv740Record, and Qv360Record
 * built over whatever the record held before. Each decode starts from Junk, so any field a decode
 * fails to write shows up as 0x77. DecodeExact hands the decoder a heap block of exactly the
 * requested length so the address sanitizer can catch over-reads, and Encode wraps
 * EncodeConfigRecord into a vector. Further tests cover cuts at every length, trailing bytes up to
 * kRecordBufferSize, random input, normalisation after decoding, replacements before encoding, and
 * records too long for the buffer.
 */
#include "config/config_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A QV740XR record with every field distinct from its neighbours, texts that travel unchanged
// and values inside the ranges the encoder enforces.
const Bytes kQv740Bytes = {
    'R', 'E', 'F', '-', '1', 0x00,                          // reference
    0x02, 0x03, 0x01, 0x90, 0x3B, 0x07, 0x00,               // country x2, outputMode, 474000 kHz
    0x02, 0x01, 0x02, 0x03, 0x01, 0x0C, 0x04,               // bandwidth .. dvbcConstellation
    0xF4, 0x1A, 0x11, 0x85, 0x30, 0xFA, 0x20,               // symbolRate, networkVersion, ids
    'N', 'e', 't', 0x00,                                    // networkName
    0x02, 0x01, 0xA5, 0x04, 0x03, 0x01, 0x15, 0x00, 0x03, 0x82,  // tsid, opaque1, sid, lcn kind, lcn, hdLcn
    'T', 'V', ' ', 0xE9, 0x00,                              // serviceName
    0x00, 0x01, 0xF1, 0x01, 0xA2, 0x01, 0x40, 0x1F,         // PIDs, video bit rate 8000
    0x03, 0x01, 0x02, 0x5A, 0x33, 0x7E, 0x01, 0x01,         // audio bit rate .. ipProtocol
    '2', '3', '9', '.', '1', '.', '1', '.', '1', 0x00,      // ipDestAddress
    0xD2, 0x04, 0xC3, 0x3C, 0x02,                           // ipDestPort, opaque5, opaque6, volume
    'l', 'o', 'g', 'o', '.', 'd', 'g', '1', 0x00,           // logoName
    0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x00,               // macAddress, dhcp
    '1', '0', '.', '0', '.', '0', '.', '2', 0x00,           // ipAddress
    '2', '5', '5', '.', '0', '.', '0', '.', '0', 0x00,      // ipMask
    '1', '0', '.', '0', '.', '0', '.', '1', 0x00,           // ipGateway
    0x01, 0x01, 0x00,                                       // hardwareType, allowVbr, h264Profile
    'N', 'e', 'w', 's', 0x00,                               // eitName
    'D', 'a', 'i', 'l', 'y', 0x00,                          // eitText
    0x01, 0x02, 0x99,                                       // audioCodec, videoCodec, opaque7
};
constexpr std::size_t kQv740TailStart = 121;  // the byte after ipGateway's zero

// The QV360XR table has neither dvbcConstellation nor symbolRate nor any optional tail, so only
// the whole table is a complete record.
const Bytes kQv360Bytes = {
    'Q', '3', 0x00,                                         // reference
    0x05, 0x04, 0x90, 0x17, 0x0D, 0x00,                     // country x2, 858000 kHz
    0x01, 0x00, 0x01, 0x04, 0x02, 0x0F, 0x1F,               // bandwidth .. networkVersion
    0x34, 0x12, 0x78, 0x56,                                 // networkId, originalNetworkId
    'N', '2', 0x00,                                         // networkName
    0x0B, 0x0A, 0x0D, 0x0C, 0x02, 0x0F, 0x0E,               // tsid, sid, lcnKind, lcn
    'S', 0x00,                                              // serviceName
    0x20, 0x00, 0xFE, 0x1F, 0x21, 0x00, 0x98, 0x3A,         // PIDs, video bit rate 15000
    0x04, 0x01,                                             // audioBitrate, audioCodec
    'E', 0x00,                                              // eitName
    'T', 'x', 0x00,                                         // eitText
    'L', '.', 'd', 'g', '1', 0x00,                          // logoName
};

// Holds exactly the values encoded in kQv740Bytes; the decoded record must equal it field for
// field.
ConfigRecord Qv740Record() {
  ConfigRecord r;
  r.reference = u"REF-1";
  r.defaultCountry = 2; r.country = 3; r.outputMode = 1; r.frequencyKHz = 474000;
  r.bandwidth = 2; r.transmissionMode = 1; r.dvbtConstellation = 2; r.codeRate = 3;
  r.guardInterval = 1; r.levelAttenuation = 12; r.dvbcConstellation = 4; r.symbolRate = 6900;
  r.networkVersion = 0x11; r.networkId = 0x3085; r.originalNetworkId = 0x20FA;
  r.networkName = u"Net";
  r.transportStreamId = 0x0102; r.opaque1 = 0xA5; r.serviceId = 0x0304; r.lcnKind = 1;
  r.lcn = 0x15; r.hdLcn = 0x8203;
  r.serviceName = u"TV \u00e9";
  r.pmtPid = 0x100; r.videoPid = 0x1F1; r.audioPid = 0x1A2; r.videoBitrateKbps = 8000;
  r.audioBitrate = 3; r.audioInput = 1; r.videoInput = 2;
  r.opaque2 = 0x5A; r.opaque3 = 0x33; r.opaque4 = 0x7E; r.strictCbr = 1; r.ipProtocol = 1;
  r.ipDestAddress = u"239.1.1.1";
  r.ipDestPort = 1234; r.opaque5 = 0xC3; r.opaque6 = 0x3C; r.hdmiPcmVolume = 2;
  r.logoName = u"logo.dg1";
  const std::int32_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  // macAddress is a plain array, so it is filled by copying rather than by assignment.
  std::copy(std::begin(mac), std::end(mac), r.macAddress);
  r.dhcp = 0;
  r.ipAddress = u"10.0.0.2"; r.ipMask = u"255.0.0.0"; r.ipGateway = u"10.0.0.1";
  r.hardwareType = 1; r.allowVbr = 1; r.h264Profile = 0;
  r.eitName = u"News"; r.eitText = u"Daily";
  r.audioCodec = 1; r.videoCodec = 2; r.opaque7 = 0x99;
  return r;
}

// Every field set to a value no decoder writes here, to show which fields a decode sets.
ConfigRecord Junk() {
  ConfigRecord r;
  for (std::u16string* text : {&r.reference, &r.networkName, &r.serviceName, &r.ipDestAddress,
                               &r.logoName, &r.ipAddress, &r.ipMask, &r.ipGateway, &r.eitName,
                               &r.eitText}) {
    *text = u"junk";
  }
  for (std::int32_t* n :
       {&r.defaultCountry, &r.country, &r.outputMode, &r.frequencyKHz, &r.bandwidth,
        &r.transmissionMode, &r.dvbtConstellation, &r.codeRate, &r.guardInterval,
        &r.levelAttenuation, &r.dvbcConstellation, &r.symbolRate, &r.networkVersion,
        &r.networkId, &r.originalNetworkId, &r.transportStreamId, &r.opaque1, &r.serviceId,
        &r.lcnKind, &r.lcn, &r.hdLcn, &r.pmtPid, &r.videoPid, &r.audioPid, &r.videoBitrateKbps,
        &r.audioBitrate, &r.audioInput, &r.videoInput, &r.opaque2, &r.opaque3, &r.opaque4,
        &r.strictCbr, &r.ipProtocol, &r.ipDestPort, &r.opaque5, &r.opaque6, &r.hdmiPcmVolume,
        &r.dhcp, &r.hardwareType, &r.allowVbr, &r.h264Profile, &r.audioCodec, &r.videoCodec,
        &r.opaque7}) {
    *n = 0x77;
  }
  std::fill(std::begin(r.macAddress), std::end(r.macAddress), 0x77);
  r.levelAttenuation = 7;  // inside the range, so normalisation leaves it alone
  // 0x77 is above 2 and would be normalised to 0, so lcnKind is also set to a kept value; fields a
  // decode leaves alone then stay as they were.
  r.lcnKind = 1;
  return r;
}

// What a QV360XR decode of kQv360Bytes must give over a record that held before.
ConfigRecord Qv360Record(const ConfigRecord& before) {
  ConfigRecord r = before;  // dvbcConstellation and symbolRate stay as they were
  r.reference = u"Q3";
  r.defaultCountry = 5; r.country = 4; r.frequencyKHz = 858000; r.bandwidth = 1;
  r.transmissionMode = 0; r.dvbtConstellation = 1; r.codeRate = 4; r.guardInterval = 2;
  r.levelAttenuation = 15; r.networkVersion = 0x1F; r.networkId = 0x1234;
  r.originalNetworkId = 0x5678;
  r.networkName = u"N2";
  r.transportStreamId = 0x0A0B; r.serviceId = 0x0C0D; r.lcnKind = 2; r.lcn = 0x0E0F;
  r.serviceName = u"S";
  r.pmtPid = 0x20; r.videoPid = 8190; r.audioPid = 0x21; r.videoBitrateKbps = 15000;
  r.audioBitrate = 4; r.audioCodec = 1;
  r.eitName = u"E"; r.eitText = u"Tx"; r.logoName = u"L.dg1";
  // The fields this model lacks take fixed values.
  r.outputMode = 1; r.opaque1 = 1; r.hdLcn = 0; r.audioInput = 0; r.videoInput = 0;
  r.opaque2 = 0; r.opaque3 = 50; r.opaque4 = 0; r.strictCbr = 1; r.ipProtocol = 0;
  r.ipDestAddress = u"192.168.1.12"; r.ipDestPort = 0; r.opaque5 = 0; r.opaque6 = 0;
  r.hdmiPcmVolume = 0;
  std::fill(std::begin(r.macAddress), std::end(r.macAddress), 0);
  r.dhcp = 1; r.ipAddress = u"192.168.1.10"; r.ipMask = u"255.255.255.0";
  r.ipGateway = u"192.168.1.1";
  r.hardwareType = 1; r.allowVbr = 0; r.h264Profile = 0; r.videoCodec = 0; r.opaque7 = 1;
  return r;
}

// Decodes from a heap copy of exactly the given length, so the address sanitizer reports any
// read past the received bytes.
bool DecodeExact(const Bytes& bytes, std::size_t length, RecordLayout layout,
                 ConfigRecord& record) {
  // make_unique for an array value-initialises, so any bytes past bytes.size() are zero, and
  // std::min keeps the copy inside the vector.
  auto exact = std::make_unique<std::uint8_t[]>(length);
  std::copy_n(bytes.begin(), std::min(length, bytes.size()), exact.get());
  return DecodeConfigRecord(exact.get(), length, layout, record);
}

Bytes Encode(const ConfigRecord& record, RecordLayout layout) {
  // Only the first length bytes are used; a refused record returns 0 and yields an empty vector.
  std::uint8_t buffer[kRecordBufferSize];
  const std::uint16_t length = EncodeConfigRecord(record, layout, buffer);
  return Bytes(buffer, buffer + length);
}

TEST(ConfigRecordTest, LayoutFollowsModelCode) {
  // Model code 0 selects QV740XR; both 1 and 255 select QV360XR.
  EXPECT_EQ(LayoutForModel(0), RecordLayout::QV740XR);
  EXPECT_EQ(LayoutForModel(1), RecordLayout::QV360XR);
  EXPECT_EQ(LayoutForModel(255), RecordLayout::QV360XR);
}

// The model names and file extensions every front end reads: names exactly as the device's
// models are called, extensions in any case of their ASCII letters and only at the very end.
TEST(ConfigRecordTest, ModelNamesAndFileExtensionsNameLayouts) {
  using L = std::optional<RecordLayout>;
  struct Case {
    const char* text;
    L named, byExtension;
  };
  // Names match only exactly, so lower case or a trailing space fails. An extension counts only as
  // the last part of the text, so ".json" after it, an extra letter, a missing dot or a trailing
  // slash all fail, while ".itc" alone counts.
  const Case cases[] = {
      {"QV740XR", RecordLayout::QV740XR, std::nullopt},
      {"QV360XR", RecordLayout::QV360XR, std::nullopt},
      {"qv740xr", std::nullopt, std::nullopt},
      {"QV740XR ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"setup.qvc", std::nullopt, RecordLayout::QV740XR},
      {"/w/SETUP.QVC", std::nullopt, RecordLayout::QV740XR},
      {"a.b.iTc", std::nullopt, RecordLayout::QV360XR},
      {".itc", std::nullopt, RecordLayout::QV360XR},
      {"setup.qvc.json", std::nullopt, std::nullopt},
      {"setup.qvcx", std::nullopt, std::nullopt},
      {"setupqvc", std::nullopt, std::nullopt},
      {"dir.qvc/", std::nullopt, std::nullopt},
      {"setup.\xC4\xB0TC", std::nullopt, std::nullopt},  // a dotted capital I is no 'i'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayoutNamed(c.text), c.named) << c.text;
    EXPECT_EQ(LayoutFromExtension(c.text), c.byExtension) << c.text;
  }
  // Each layout's name and extension must map back to that same layout.
  for (const RecordLayout layout : {RecordLayout::QV740XR, RecordLayout::QV360XR}) {
    EXPECT_EQ(LayoutNamed(LayoutName(layout)), layout);
    EXPECT_EQ(LayoutFromExtension("x" + ConfigFileExtension(layout)), layout);
  }
}

// With every text empty each text still costs its terminating zero byte, giving 75 bytes for
// QV740XR and 40 for QV360XR.
TEST(ConfigRecordTest, RecordWithEmptyTextsHasItsFixedSize) {
  const ConfigRecord empty;
  EXPECT_EQ(EncodedRecordSize(empty, RecordLayout::QV740XR), 75u);
  EXPECT_EQ(EncodedRecordSize(empty, RecordLayout::QV360XR), 40u);
  EXPECT_EQ(Encode(empty, RecordLayout::QV740XR).size(), 75u);
  EXPECT_EQ(Encode(empty, RecordLayout::QV360XR).size(), 40u);
}

TEST(ConfigRecordTest, Qv740DecodesEveryFieldAndRoundTripsByteExact) {
  // Starting from Junk means that a field the decoder skips stays at 0x77 and breaks the equality;
  // re-encoding must then give back the table byte for byte.
  ConfigRecord record = Junk();
  ASSERT_TRUE(DecodeExact(kQv740Bytes, kQv740Bytes.size(), RecordLayout::QV740XR, record));
  EXPECT_EQ(record, Qv740Record());
  EXPECT_EQ(Encode(record, RecordLayout::QV740XR), kQv740Bytes);
}

TEST(ConfigRecordTest, Qv360DecodesItsFieldsSetsFixedValuesAndLeavesDvbcAlone) {
  ConfigRecord record = Junk();
  // Values different from Junk's, which the QV360XR bytes do not carry, so the decode must leave
  // them unchanged.
  record.dvbcConstellation = 3;
  record.symbolRate = 6875;
  const ConfigRecord before = record;
  ASSERT_TRUE(DecodeExact(kQv360Bytes, kQv360Bytes.size(), RecordLayout::QV360XR, record));
  EXPECT_EQ(record, Qv360Record(before));
  EXPECT_EQ(record.dvbcConstellation, 3);
  EXPECT_EQ(record.symbolRate, 6875);
  EXPECT_EQ(Encode(record, RecordLayout::QV360XR), kQv360Bytes);
}

TEST(ConfigRecordTest, EncoderWritesTheLowBytesOfOutOfRangeValues) {
  ConfigRecord record;
  record.transportStreamId = 70000;  // travels as 4464
  const Bytes bytes = Encode(record, RecordLayout::QV740XR);
  constexpr std::size_t kTsidOffset = 1 + 21 + 1;  // reference, first block, networkName
  // 70000 is 0x11170; the low 16 bits are 0x1170 = 4464, written low byte first as 0x70 and then
  // 0x11.
  EXPECT_EQ(bytes[kTsidOffset], 0x70);
  EXPECT_EQ(bytes[kTsidOffset + 1], 0x11);
}

// A record may end after ipGateway or after any tail element; what did not arrive takes its
// absence value, whatever the record held before.
TEST(ConfigRecordTest, Qv740TailElementsAbsentAtEveryCutPoint) {
  const struct {
    std::size_t length;
    int received;  // tail elements that arrived
  } cuts[] = {{kQv740TailStart, 0},      {kQv740TailStart + 1, 1},  {kQv740TailStart + 2, 2},
              {kQv740TailStart + 3, 3},  {kQv740TailStart + 8, 4},  {kQv740TailStart + 14, 5},
              {kQv740TailStart + 15, 6}, {kQv740TailStart + 16, 7}, {kQv740TailStart + 17, 8}};
  ASSERT_EQ(kQv740Bytes.size(), kQv740TailStart + 17);
  // For cut {kQv740TailStart + 8, 4}, eitName arrived and eitText did not, so eitText and every
  // later element take their absence values while the first four keep the table's values.
  for (const auto& cut : cuts) {
    SCOPED_TRACE(testing::Message() << "length " << cut.length);
    ConfigRecord expected = Qv740Record();
    if (cut.received <= 0) expected.hardwareType = 0;
    if (cut.received <= 1) expected.allowVbr = 0;
    if (cut.received <= 2) expected.h264Profile = 1;
    if (cut.received <= 3) expected.eitName.clear();
    if (cut.received <= 4) expected.eitText.clear();
    if (cut.received <= 5) expected.audioCodec = 0;
    if (cut.received <= 6) expected.videoCodec = 0;
    if (cut.received <= 7) expected.opaque7 = 1;
    ConfigRecord record = Junk();
    // Every cut listed here ends on an element boundary, so each decode must report a complete
    // record.
    EXPECT_TRUE(DecodeExact(kQv740Bytes, cut.length, RecordLayout::QV740XR, record));
    EXPECT_EQ(record, expected);
  }
}

// Every prefix of a record is decoded without reading past it; it is complete only when it ends
// at ipGateway or at the end of a tail element (QV740XR), or holds the whole record (QV360XR).
TEST(ConfigRecordTest, TruncatedRecordsAreBoundedAndReportedIncomplete) {
  // Offsets from kQv740TailStart where a record is complete; 0 means it ends right after
  // ipGateway. For length 121 + 5 the cut falls inside eitName, so the decode reports false.
  const std::vector<std::size_t> qv740Complete = {0, 1, 2, 3, 8, 14, 15, 16, 17};
  for (std::size_t length = 0; length <= kQv740Bytes.size(); ++length) {
    ConfigRecord record = Junk();
    // Lengths below kQv740TailStart are always incomplete, since ipGateway itself has not ended.
    const bool expected = length >= kQv740TailStart &&
                          std::count(qv740Complete.begin(), qv740Complete.end(),
                                     length - kQv740TailStart) > 0;
    EXPECT_EQ(DecodeExact(kQv740Bytes, length, RecordLayout::QV740XR, record), expected)
        << "QV740XR length " << length;
  }
  for (std::size_t length = 0; length <= kQv360Bytes.size(); ++length) {
    ConfigRecord record = Junk();
    // QV360XR has no optional tail, so only the full table length counts as complete.
    EXPECT_EQ(DecodeExact(kQv360Bytes, length, RecordLayout::QV360XR, record),
              length == kQv360Bytes.size())
        << "QV360XR length " << length;
  }
}

TEST(ConfigRecordTest, TrailingBytesAreIgnoredUpToTheBufferSize) {
  for (const auto& [layout, bytes] : {std::pair{RecordLayout::QV740XR, kQv740Bytes},
                                      std::pair{RecordLayout::QV360XR, kQv360Bytes}}) {
    Bytes padded = bytes;
    // Pads with 0x41 up to one byte past kRecordBufferSize.
    padded.resize(kRecordBufferSize + 1, 0x41);
    ConfigRecord atLimit = Junk();
    // Exactly kRecordBufferSize bytes are accepted and decode the same as the bare table, so the
    // padding is ignored.
    EXPECT_TRUE(DecodeExact(padded, kRecordBufferSize, layout, atLimit));
    ConfigRecord whole = Junk();
    EXPECT_TRUE(DecodeExact(bytes, bytes.size(), layout, whole));
    EXPECT_EQ(atLimit, whole);
    ConfigRecord overLong = Junk();
    // One byte more than the buffer size is refused even though the record inside is whole.
    EXPECT_FALSE(DecodeExact(padded, kRecordBufferSize + 1, layout, overLong));
  }
}

// Whatever the bytes, the decoder stays inside them and the normalised fields are in range; a
// buffer without any zero byte cannot hold a complete record (its first text never ends).
TEST(ConfigRecordTest, GarbageIsDecodedWithinBounds) {
  // A fixed seed makes the 400 rounds the same on every run, so a failure can be repeated.
  std::mt19937 random(20240611);
  // Lengths reach 40 past the buffer size, so some inputs must be refused for their length alone.
  std::uniform_int_distribution<std::size_t> lengths(0, kRecordBufferSize + 40);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<int> nonZeroByte(1, 255);
  for (int round = 0; round < 400; ++round) {
    // Even rounds may contain zero bytes; odd rounds contain none, so their first text never ends.
    const bool withZeros = round % 2 == 0;
    Bytes bytes(lengths(random));
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(withZeros ? anyByte(random)
                                                                      : nonZeroByte(random));
    for (RecordLayout layout : {RecordLayout::QV740XR, RecordLayout::QV360XR}) {
      ConfigRecord record = Junk();
      const bool complete = DecodeExact(bytes, bytes.size(), layout, record);
      // Only even rounds within the buffer size might decode completely; those are not asserted
      // either way.
      if (!withZeros || bytes.size() > kRecordBufferSize) {
        EXPECT_FALSE(complete);
      }
      // The range checks apply whether or not the decode completed.
      EXPECT_GE(record.levelAttenuation, 0);
      EXPECT_LE(record.levelAttenuation, 29);
      EXPECT_LE(record.lcnKind, 2);
    }
  }
}

TEST(ConfigRecordTest, DecodingNormalisesAttenuationAndLcnKind) {
  // The table's reference "REF-1\0" takes 6 bytes, and levelAttenuation is byte 12 of the first
  // block.
  constexpr std::size_t kLevelOffset = 6 + 12;
  // Reference 6, the first block 21, "Net\0" 4, then tsid 2, opaque1 1 and sid 2 bytes put lcnKind
  // at offset 36.
  constexpr std::size_t kLcnKindOffset = 6 + 21 + 4 + 5;
  const struct {
    std::size_t offset;
    std::uint8_t byte;
    // A pointer to member picks which field the case checks.
    std::int32_t ConfigRecord::*field;
    std::int32_t expected;
  } cases[] = {
      {kLevelOffset, 200, &ConfigRecord::levelAttenuation, 29},
      {kLevelOffset, 30, &ConfigRecord::levelAttenuation, 29},
      {kLevelOffset, 29, &ConfigRecord::levelAttenuation, 29},
      {kLevelOffset, 0, &ConfigRecord::levelAttenuation, 0},
      {kLcnKindOffset, 3, &ConfigRecord::lcnKind, 0},
      {kLcnKindOffset, 2, &ConfigRecord::lcnKind, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", byte " << int(c.byte));
    Bytes bytes = kQv740Bytes;
    // Each case changes one byte of an otherwise valid record, so the decode still completes.
    bytes[c.offset] = c.byte;
    ConfigRecord record;
    ASSERT_TRUE(DecodeExact(bytes, bytes.size(), RecordLayout::QV740XR, record));
    EXPECT_EQ(record.*c.field, c.expected);
  }
  // One byte cannot hold -1, so normalisation is called directly; a negative value becomes 29, as
  // 30 and 200 do.
  ConfigRecord negative;
  negative.levelAttenuation = -1;
  NormaliseAfterDecoding(negative);
  EXPECT_EQ(negative.levelAttenuation, 29);
}

TEST(ConfigRecordTest, PrepareReplacesOutOfRangeFrequencyAndBitRate) {
  const struct {
    std::int32_t frequency, expectedFrequency, bitrate, expectedBitrate;
  } cases[] = {
      {46999, 474000, 499, 6000},
      {47000, 47000, 500, 500},
      {862000, 862000, 15000, 15000},
      {862001, 474000, 15001, 6000},
      {-5, 474000, 0, 6000},
  };
  for (RecordLayout layout : {RecordLayout::QV740XR, RecordLayout::QV360XR}) {
    for (const auto& c : cases) {
      ConfigRecord record;
      record.frequencyKHz = c.frequency;
      record.videoBitrateKbps = c.bitrate;
      PrepareForEncoding(record, layout);
      EXPECT_EQ(record.frequencyKHz, c.expectedFrequency) << c.frequency;
      EXPECT_EQ(record.videoBitrateKbps, c.expectedBitrate) << c.bitrate;
    }
  }
}

TEST(ConfigRecordTest, PrepareAppliesLiteRulesOnQv740Only) {
  const struct {
    const char* name;
    RecordLayout layout;
    std::int32_t hardwareType, outputMode;
    bool liteRules;
    std::int32_t expectedOutputMode;
  } cases[] = {
      {"LITE, IP output", RecordLayout::QV740XR, 1, 0, true, 1},
      {"LITE, DVB-C output", RecordLayout::QV740XR, 1, 2, true, 2},
      {"LITE, DVB-T output", RecordLayout::QV740XR, 1, 1, true, 1},
      {"FULL, IP output", RecordLayout::QV740XR, 0, 0, false, 0},
      {"QV360XR layout", RecordLayout::QV360XR, 1, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRecord record;
    record.frequencyKHz = 474000;
    record.videoBitrateKbps = 6000;
    record.hardwareType = c.hardwareType;
    record.outputMode = c.outputMode;
    record.audioInput = 1; record.videoInput = 2; record.dhcp = 1;
    PrepareForEncoding(record, c.layout);
    EXPECT_EQ(record.outputMode, c.expectedOutputMode);
    EXPECT_EQ(record.audioInput, c.liteRules ? 0 : 1);
    EXPECT_EQ(record.videoInput, c.liteRules ? 0 : 2);
    EXPECT_EQ(record.dhcp, c.liteRules ? 0 : 1);
  }
}

// The address and logo texts have no length limit of their own; a record they push past the
// buffer is refused whole and the buffer is left untouched.
TEST(ConfigRecordTest, EncoderRefusesARecordLongerThanTheBuffer) {
  const struct {
    RecordLayout layout;
    std::size_t emptySize;
  } layouts[] = {{RecordLayout::QV740XR, 75}, {RecordLayout::QV360XR, 40}};
  for (const auto& l : layouts) {
    // The first extra length fills the buffer exactly and the second is one byte over.
    for (std::size_t extra : {kRecordBufferSize - l.emptySize, kRecordBufferSize - l.emptySize + 1}) {
      ConfigRecord record;
      record.logoName.assign(extra, u'x');
      const std::size_t size = l.emptySize + extra;
      // Each ASCII 'x' adds exactly one byte, which this checks before the size is relied on.
      ASSERT_EQ(EncodedRecordSize(record, l.layout), size);
      std::uint8_t buffer[kRecordBufferSize];
      // 0xCC marks every byte, so any write made during a refused encode would show.
      std::fill(std::begin(buffer), std::end(buffer), 0xCC);
      const std::uint16_t length = EncodeConfigRecord(record, l.layout, buffer);
      SCOPED_TRACE(testing::Message() << "size " << size);
      if (size <= kRecordBufferSize) {
        EXPECT_EQ(length, size);
      } else {
        // A refusal returns 0 and leaves every byte still at 0xCC.
        EXPECT_EQ(length, 0);
        EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer),
                                [](std::uint8_t b) { return b == 0xCC; }));
      }
    }
  }
}

}  // namespace
