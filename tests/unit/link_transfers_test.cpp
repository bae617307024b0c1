// The four block-transfer protocols against a scripted device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fake_port.h"
#include "link/transfers.h"

namespace {

using zentor::testing::Ack;
using zentor::testing::Bytes;
using zentor::testing::Exchange;
using zentor::testing::Nak;
using zentor::testing::WiredLink;
using std::chrono::milliseconds;

// Fills n bytes with i*13 + i/251, cut to 8 bits. The i/251 term breaks the 256-byte period, so
// blocks at different offsets differ: byte 0 is 0, byte 256 is 1 and byte 2048 is 8. A block sent
// from the wrong offset therefore shows up in the comparison.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  return b;
}

// Builds the head bytes followed by n bytes of all, starting at from. from + n must not exceed
// all.size(), since nothing here checks it.
Bytes Cat(std::initializer_list<std::uint8_t> head, const Bytes& all, std::size_t from,
          std::size_t n) {
  Bytes out(head);
  out.insert(out.end(), all.begin() + from, all.begin() + from + n);
  return out;
}

// Device-side expectations, one helper per command.
Exchange FileOpenWrite(const Bytes& name) {
  // The open's payload is the sub-command, the name's bytes, then a terminating zero.
  Bytes p{FILE_OPEN_WRITE};
  p.insert(p.end(), name.begin(), name.end());
  p.push_back(0);
  return {CMD_FILE, p, milliseconds(200), 1};
}
// One write block is the sub-command followed by n bytes of content taken from offset at.
Exchange FileWrite(const Bytes& content, std::size_t at, std::size_t n) {
  return {CMD_FILE, Cat({FILE_WRITE}, content, at, n), milliseconds(500), 1};
}
// The close is expected with a 5000 ms time-out, ten times the 500 ms of a write block.
Exchange FileClose() { return {CMD_FILE, {FILE_CLOSE}, milliseconds(5000), 0}; }
Exchange FileOpenRead() {
  return {CMD_FILE,
          {FILE_OPEN_READ, '/', 'l', 'o', 'g', 'F', 'i', 'l', 'e', 0x00},
          milliseconds(200),
          0};
}
// The count asked for goes little-endian in two bytes: (0x00, 0x08) is 2048 and (0x2C, 0x01) is
// 300.
Exchange FileRead(std::uint8_t lo, std::uint8_t hi) {
  return {CMD_FILE, {FILE_READ, lo, hi}, milliseconds(500), 0};
}
Exchange StoreBegin(std::uint8_t a, std::uint8_t b) {
  return {CMD_STORE, {STORE_BEGIN, a, b}, milliseconds(500), 0};
}
Exchange StoreData(const Bytes& content, std::size_t at, std::size_t n) {
  return {CMD_STORE, Cat({STORE_DATA}, content, at, n), milliseconds(5000), 0};
}
Exchange StoreEndCmd() { return {CMD_STORE, {STORE_END}, milliseconds(5000), 0}; }
Exchange FwBegin() { return {CMD_FIRMWARE, {FW_BEGIN}, milliseconds(1000), 0}; }
// Each firmware block carries its offset in three bytes, highest first, before its data: the block
// at 2048 gets 0x00, 0x08, 0x00. Casting each shift to 8 bits keeps only those 24 bits of at.
Exchange FwData(const Bytes& image, std::size_t at, std::size_t n) {
  return {CMD_FIRMWARE,
          Cat({FW_DATA, static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 8),
               static_cast<std::uint8_t>(at)},
              image, at, n),
          milliseconds(5000), 1};
}
// The commit has the longest time-out of any command here, 50000 ms.
Exchange FwCommit() { return {CMD_FIRMWARE, {FW_COMMIT}, milliseconds(50000), 1}; }

// Records every event together with its own copy of the data bytes, so a test can read them after
// the transfer returns. The hook captures this, so the log must outlive the transfer call.
struct HookLog {
  std::vector<BlockEvent> events;
  std::vector<Bytes> data;
  BlockHook Hook() {
    return [this](const BlockEvent& e) {
      events.push_back(e);
      data.emplace_back(e.data.begin(), e.data.end());
    };
  }
};

// --- writing a device file ---

const Bytes kLogoName = {'/', 'm', 'n', 't', '/', 'l', 'o', 'g', 'o', '.', 'd', 'g', '1'};

// 801 bytes go as blocks of 400, 400 and 1, each acknowledged by the responder. There is one hook
// event per block, and done counts the bytes written so far: 400, 800, then 801 of 801.
TEST(WriteDeviceFile, BlocksOf400ThenClose) {
  WiredLink w;
  w.line->responder = [](const auto&) { return Ack(); };
  const Bytes logo = Pattern(801);
  HookLog hook;
  EXPECT_TRUE(WriteDeviceFile(w.link, u"/mnt/logo.dg1", logo, hook.Hook()));
  EXPECT_EQ(w.Exchanges(),
            (std::vector<Exchange>{FileOpenWrite(kLogoName), FileWrite(logo, 0, 400),
                                   FileWrite(logo, 400, 400), FileWrite(logo, 800, 1),
                                   FileClose()}));
  ASSERT_EQ(hook.events.size(), 3u);
  EXPECT_EQ(hook.events[1].done, 800);
  EXPECT_EQ(hook.events[2].done, 801);
  EXPECT_EQ(hook.events[2].total, 801);
  EXPECT_TRUE(hook.events[2].ok);
}

TEST(WriteDeviceFile, FailedBlockStopsButStillCloses) {
  WiredLink w;
  // The replies answer, in order, the open, the first block, the second block (refused) and the
  // close.
  w.line->replies = {Ack(), Ack(), Nak(), Ack()};
  const Bytes logo = Pattern(1000);
  HookLog hook;
  EXPECT_FALSE(WriteDeviceFile(w.link, u"/mnt/logo.dg1", logo, hook.Hook()));
  EXPECT_EQ(w.Exchanges(),
            (std::vector<Exchange>{FileOpenWrite(kLogoName), FileWrite(logo, 0, 400),
                                   FileWrite(logo, 400, 400), FileClose()}));
  // There are only two events: the third block is never sent, and the refused second block reports
  // not ok.
  ASSERT_EQ(hook.events.size(), 2u);
  EXPECT_FALSE(hook.events[1].ok);
}

TEST(WriteDeviceFile, OnlyTheOpenWhenItFailsOrNothingToWrite) {
  struct Case {
    Bytes openReply;
    std::size_t size;
  };
  // A refused open, and an acknowledged open with an empty file, both leave only the open on the
  // line. No block and no close follow, and the call returns false.
  for (const Case& c : {Case{Nak(), 10}, Case{Ack(), 0}}) {
    WiredLink w;
    w.line->replies = {c.openReply, Ack(), Ack()};
    // A character above U+00FF travels as its low 8 bits.
    EXPECT_FALSE(WriteDeviceFile(w.link, u"/\u0141ogo", Pattern(c.size)));
    EXPECT_EQ(w.Exchanges(), (std::vector<Exchange>{FileOpenWrite({'/', 0x41, 'o', 'g', 'o'})}));
  }
}

// --- reading a device file ---

TEST(ReadDeviceFile, BlocksOf2048LittleEndianCountsThenClose) {
  WiredLink w;
  const Bytes file = Pattern(2348);
  // The open's reply is the size as four little-endian bytes, 0x092C = 2348, so the reads ask for
  // 2048 and then the remaining 300.
  w.line->replies = {Ack({0x2C, 0x09, 0x00, 0x00}), Ack(Cat({}, file, 0, 2048)),
                     Ack(Cat({}, file, 2048, 300)), Ack()};
  HookLog hook;
  bool lastOk = false;
  EXPECT_EQ(ReadDeviceFile(w.link, u"/logFile", hook.Hook(), &lastOk), 2348);
  EXPECT_TRUE(lastOk);
  EXPECT_EQ(w.Exchanges(), (std::vector<Exchange>{FileOpenRead(), FileRead(0x00, 0x08),
                                                  FileRead(0x2C, 0x01), FileClose()}));
  ASSERT_EQ(hook.data.size(), 2u);
  Bytes received = hook.data[0];
  received.insert(received.end(), hook.data[1].begin(), hook.data[1].end());
  EXPECT_EQ(received, file);
  EXPECT_EQ(hook.events[1].done, 2348);
  EXPECT_EQ(hook.events[1].total, 2348);
}

// A block reply of another length than the count asked for is not that block (an open's
// size, a close's empty answer, an earlier block coming late): none of its bytes is handed on,
// the block fails, the link counts as lost, and the close is still sent.
TEST(ReadDeviceFile, ReplyOfAnotherLengthIsNotTheBlock) {
  const Bytes file = Pattern(2348);
  // Each wrong reply differs in length from the 2048 bytes asked for: empty, the four-byte size,
  // 100 bytes, and one byte too many.
  const std::vector<Bytes> wrong = {Ack(), Ack({0x2C, 0x09, 0x00, 0x00}), Ack(Cat({}, file, 0, 100)),
                                    Ack(Cat({}, file, 0, 2049))};
  for (const Bytes& reply : wrong) {
    WiredLink w;
    w.line->replies = {Ack({0x2C, 0x09, 0x00, 0x00}), reply, Ack()};
    HookLog hook;
    bool lastOk = true;
    // The result is still the size from the open, 2348, even though the first block failed.
    EXPECT_EQ(ReadDeviceFile(w.link, u"/logFile", hook.Hook(), &lastOk), 2348);
    EXPECT_FALSE(lastOk);
    EXPECT_TRUE(w.link.LinkFailed());
    EXPECT_EQ(w.Exchanges(),
              (std::vector<Exchange>{FileOpenRead(), FileRead(0x00, 0x08), FileClose()}));
    ASSERT_EQ(hook.events.size(), 1u);
    EXPECT_FALSE(hook.events[0].ok);
    EXPECT_TRUE(hook.data[0].empty());
  }
}

// The device answers one command at a time, in order. The open of the first file is answered
// 150 ms after its time-out, once the line has been quiet long enough for the link to send
// the next command, so the second file's open takes that answer for its own, and every later
// answer is one command behind. What reaches the hooks (the log file) must still be the
// device's file bytes and nothing else.
TEST(ReadDeviceFile, AnAnswerOneCommandLateNeverReachesTheFile) {
  WiredLink w;
  // /logFile's content here is 100 bytes (the size reply 0x64), taken from offsets 100 to 199 of a
  // pattern. The first file's open claims 0x0BB8 = 3000 bytes.
  const Bytes second = Cat({}, Pattern(200), 100, 100);
  w.line->replies = {Ack({0xB8, 0x0B, 0x00, 0x00}), Ack({0x64, 0x00, 0x00, 0x00}),
                     Ack(second), Ack(), Ack()};
  w.line->turnaround = milliseconds(20);
  w.line->lateBy = {{0, milliseconds(330)}};  // the open's time-out is 200 ms
  HookLog hook0, hook1;
  // The first open gets no answer within its time-out, so the read reports -1.
  EXPECT_EQ(ReadDeviceFile(w.link, u"/logFile.0", hook0.Hook()), -1);
  ReadDeviceFile(w.link, u"/logFile", hook1.Hook());
  for (const Bytes& d : hook0.data) EXPECT_TRUE(d.empty()) << "not /logFile.0's bytes";
  Bytes got;
  for (const Bytes& d : hook1.data) got.insert(got.end(), d.begin(), d.end());
  // Whatever reached the second file's hook must be a prefix of that file's own bytes: fewer bytes
  // is allowed, other bytes are not.
  EXPECT_TRUE(got.size() <= second.size() && std::equal(got.begin(), got.end(), second.begin()))
      << got.size() << " bytes handed on that are not /logFile's";
}

TEST(ReadDeviceFile, FailedBlockStopsButStillCloses) {
  WiredLink w;
  // The size 0x2000 = 8192 calls for four blocks of 2048. The second is refused, so the third is
  // never asked for.
  w.line->replies = {Ack({0x00, 0x20, 0x00, 0x00}), Ack(Pattern(2048)), Nak(), Ack()};
  HookLog hook;
  bool lastOk = true;
  EXPECT_EQ(ReadDeviceFile(w.link, u"/logFile", hook.Hook(), &lastOk), 0x2000);
  EXPECT_FALSE(lastOk);
  EXPECT_EQ(w.Exchanges(), (std::vector<Exchange>{FileOpenRead(), FileRead(0x00, 0x08),
                                                  FileRead(0x00, 0x08), FileClose()}));
  ASSERT_EQ(hook.events.size(), 2u);
  EXPECT_FALSE(hook.events[1].ok);
  // The refused block hands on no bytes.
  EXPECT_TRUE(hook.data[1].empty());
}

TEST(ReadDeviceFile, NothingAfterAnOpenWithoutContent) {
  struct Case {
    Bytes openReply;
    std::int32_t result;
  };
  // The size is read as a signed 32-bit little-endian number and returned as is. A size of zero or
  // below leads to no read and no close, and an answer that is not four bytes gives -1.
  const std::vector<Case> cases = {
      {Ack({0x00, 0x00, 0x00, 0x00}), 0},
      {Ack({0xFF, 0xFF, 0xFF, 0xFF}), -1},
      {Ack({0x00, 0x00, 0x00, 0x80}), INT32_MIN},
      {Nak(), -1},
      // Not a size: an empty answer, or one longer than a size (an earlier block, late).
      {Ack(), -1},
      {Ack({0x10, 0x00, 0x00, 0x00, 0x00}), -1},
  };
  for (const Case& c : cases) {
    WiredLink w;
    w.line->replies = {c.openReply, Ack(), Ack()};
    HookLog hook;
    bool lastOk = true;
    EXPECT_EQ(ReadDeviceFile(w.link, u"/logFile", hook.Hook(), &lastOk), c.result);
    // lastOk is false in every case, even for the empty file that returns 0.
    EXPECT_FALSE(lastOk);
    EXPECT_EQ(w.Exchanges(), (std::vector<Exchange>{FileOpenRead()}));
    EXPECT_TRUE(hook.events.empty());
  }
}

// --- writing a storage target ---

struct StoreCase {
  std::string name;
  StoreTarget target;
  std::size_t size;
  std::vector<Bytes> replies;
  std::size_t blocksSent;  // STORE_DATA commands that reach the device
  bool endSent;
  StoreResult result;
};

class WriteStoreTargetTest : public ::testing::TestWithParam<StoreCase> {};

// The expected sequence is STORE_BEGIN with the target's two bytes, then blocksSent data blocks of
// at most 512 bytes, then STORE_END if it is sent.
TEST_P(WriteStoreTargetTest, Sequence) {
  const StoreCase& c = GetParam();
  WiredLink w;
  w.line->replies.assign(c.replies.begin(), c.replies.end());
  const Bytes content = Pattern(c.size);
  std::size_t framesAtFinish = 0;
  bool finishCalled = false;
  // The finishing hook records how many frames were out when it ran. That count must cover every
  // expected frame except the last, STORE_END.
  const StoreResult r = WriteStoreTarget(w.link, c.target, content, {}, [&] {
    finishCalled = true;
    framesAtFinish = w.line->frames.size();
  });
  std::vector<Exchange> expected{StoreBegin(c.target.bytes[0], c.target.bytes[1])};
  for (std::size_t i = 0; i < c.blocksSent; ++i) {
    // The last block carries only the rest: 513 bytes go as 512 then 1.
    expected.push_back(StoreData(content, i * 512, std::min<std::size_t>(512, c.size - i * 512)));
  }
  if (c.endSent) expected.push_back(StoreEndCmd());
  EXPECT_EQ(w.Exchanges(), expected);
  EXPECT_EQ(r.begun, c.result.begun);
  EXPECT_EQ(r.dataOk, c.result.dataOk);
  EXPECT_EQ(r.finished, c.result.finished);
  // The finishing hook runs right before STORE_END, and only then.
  EXPECT_EQ(finishCalled, c.endSent);
  if (c.endSent) {
    EXPECT_EQ(framesAtFinish, expected.size() - 1);
  }
}

// logo_513 needs replies for the begin, two blocks and the end, and empty sends only the begin and
// the end. After a refused begin or block, the remaining replies are never asked for and no
// STORE_END goes out. A refused end still counts as sent but leaves finished false.
INSTANTIATE_TEST_SUITE_P(
    Link, WriteStoreTargetTest,
    ::testing::Values(
        StoreCase{"logo_513", STORE_TARGET_LOGO, 513, {Ack(), Ack(), Ack(), Ack()}, 2, true,
                  {true, true, true}},
        StoreCase{"empty", STORE_TARGET_LOGO, 0, {Ack(), Ack()}, 0, true, {true, true, true}},
        StoreCase{"hw_version_byte", STORE_TARGET_HW_VERSION, 1, {Ack(), Ack(), Ack()}, 1, true,
                  {true, true, true}},
        StoreCase{"begin_refused", STORE_TARGET_FIRMWARE, 600, {Nak(), Ack(), Ack()}, 0, false,
                  {false, false, false}},
        StoreCase{"second_block_refused", STORE_TARGET_HW_IMAGE, 1200,
                  {Ack(), Ack(), Nak(), Ack(), Ack()}, 2, false, {true, false, false}},
        StoreCase{"end_refused", STORE_TARGET_FIRMWARE, 512, {Ack(), Ack(), Nak()}, 1, true,
                  {true, true, false}}),
    [](const auto& info) { return info.param.name; });

// --- firmware image ---

struct FirmwareCase {
  std::string name;
  std::size_t size;
  std::vector<Bytes> replies;
  std::size_t blocksSent;
  bool commitSent;
  FirmwareResult result;
};

class SendFirmwareImageTest : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(SendFirmwareImageTest, Sequence) {
  const FirmwareCase& c = GetParam();
  WiredLink w;
  w.line->replies.assign(c.replies.begin(), c.replies.end());
  const Bytes image = Pattern(c.size);
  HookLog hook;
  std::size_t framesAtCommit = 0;
  // The commit hook records the frame count when it runs. When the commit is sent, that count must
  // cover every expected frame except FW_COMMIT.
  const FirmwareResult r = SendFirmwareImage(w.link, image, hook.Hook(),
                                             [&] { framesAtCommit = w.line->frames.size(); });
  std::vector<Exchange> expected{FwBegin()};
  for (std::size_t i = 0; i < c.blocksSent; ++i) {
    // Firmware blocks are 2048 bytes, so 4097 bytes go as 2048, 2048 and 1.
    expected.push_back(FwData(image, i * 2048, std::min<std::size_t>(2048, c.size - i * 2048)));
  }
  if (c.commitSent) expected.push_back(FwCommit());
  EXPECT_EQ(w.Exchanges(), expected);
  EXPECT_EQ(r.begun, c.result.begun);
  EXPECT_EQ(r.dataOk, c.result.dataOk);
  EXPECT_EQ(r.finished, c.result.finished);
  // There is one hook event per data block sent, including a refused one.
  EXPECT_EQ(hook.events.size(), c.blocksSent);
  if (c.commitSent) {
    EXPECT_EQ(framesAtCommit, expected.size() - 1);
  }
}

// second_block_refused sends two blocks, the second refused, and no commit. A refused begin is
// followed by nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Link, SendFirmwareImageTest,
    ::testing::Values(
        FirmwareCase{"three_blocks", 4097, {Ack(), Ack(), Ack(), Ack(), Ack()}, 3, true,
                     {true, true, true}},
        FirmwareCase{"empty_image", 0, {Ack(), Ack()}, 0, true, {true, true, true}},
        FirmwareCase{"begin_refused", 3000, {Nak(), Ack(), Ack()}, 0, false,
                     {false, false, false}},
        FirmwareCase{"second_block_refused", 6000, {Ack(), Ack(), Nak(), Ack(), Ack()}, 2, false,
                     {true, false, false}},
        FirmwareCase{"commit_refused", 2048, {Ack(), Ack(), Nak()}, 1, true,
                     {true, true, false}}),
    [](const auto& info) { return info.param.name; });

TEST(SendFirmwareImage, SecondBlockStartsAtOffset2048) {
  WiredLink w;
  w.line->responder = [](const auto&) { return Ack(); };
  const Bytes image = Pattern(4096);
  EXPECT_TRUE(SendFirmwareImage(w.link, image).finished);
  ASSERT_GE(w.line->frames.size(), 3u);
  // frames[0] is FW_BEGIN, so frames[2] is the second data block. It holds four header bytes then
  // 2048 data bytes, 2052 in all, with offset bytes 0x00, 0x08, 0x00.
  const Bytes& second = w.line->frames[2].payload;
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 4), (Bytes{0x01, 0x00, 0x08, 0x00}));
  EXPECT_EQ(second.size(), 2052u);
}

TEST(SendFirmwareImage, ImageBeyond24BitOffsetsNotSent) {
  WiredLink w;
  w.line->responder = [](const auto&) { return Ack(); };
  // With 2^24 + 1 bytes, the last block would start at 2^24 = 8192 * 2048, an offset that needs 25
  // bits. The image is refused before FW_BEGIN, so no frame goes out.
  const Bytes image((std::size_t{1} << 24) + 1, 0x00);
  const FirmwareResult r = SendFirmwareImage(w.link, image);
  EXPECT_FALSE(r.begun);
  EXPECT_TRUE(w.line->frames.empty());
}

}  // namespace
