// Log retrieval: the dated file name, the file-channel exchanges, what lands in the local
// file and what the final message says, against a scripted device file system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "tests/support/fake_port.h"
#include "tests/support/flow_recorder.h"
#include "progress/log_retrieval.h"
#include "tests/support/env_vars.h"

namespace {

using namespace zentor::testing;
using std::chrono::milliseconds;

// TZ is saved before it is changed and restored or unset at the end, so later tests see the
// original zone; EXPECT_EQ does not return on failure, so the restore still runs. ReadTimeZone
// follows each SetEnv so that LogFilePath formats in the new zone. The same timestamp 946688461
// gives hour 01 under UTC0 and hour 02 under CET-1, which shows the name is built from local time.
TEST(LogFilePathTest, DateAndTimeAreZeroPaddedLocalTime) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  testsupport::SetEnv("TZ", "UTC0");
  testsupport::ReadTimeZone();
  EXPECT_EQ(LogFilePath("/home/u/Desktop", 1706715902), "/home/u/Desktop/LOG_20240131_154502.txt");
  EXPECT_EQ(LogFilePath("/d", 946688461), "/d/LOG_20000101_010101.txt");
  testsupport::SetEnv("TZ", "CET-1");
  testsupport::ReadTimeZone();
  EXPECT_EQ(LogFilePath("/d", 946688461), "/d/LOG_20000101_020101.txt");
  if (saved) {
    testsupport::SetEnv("TZ", *saved);
  } else {
    testsupport::UnsetEnv("TZ");
  }
  testsupport::ReadTimeZone();
}

// A device file system behind the file channel: open for read answers the size, each read
// the next bytes (or what shortReads says), close ends it. readFault, when set, decides the
// reply to the n-th read of a file instead.
struct DeviceFiles {
  // Device paths mapped to their content; opening a name that is not a key is answered with Nak.
  std::map<std::string, Bytes> files;
  // Name of the file that is open now; close clears it, and each read serves from files[open].
  std::string open;
  // Offset of the next byte a read hands out; every open resets it to 0.
  std::size_t position = 0;
  // Reads since the last open, counted from 1, which is the number passed to readFault.
  int reads = 0;
  // Returning nullopt lets the read be served normally. Returning bytes sends exactly those bytes
  // and leaves position where it was, so a faulty read uses up no file content.
  std::function<std::optional<Bytes>(const std::string& file, int read, std::uint16_t count)>
      readFault;

  // Only class 0xA0 frames with a non-empty payload are understood, and the first payload byte
  // picks open, read or close.
  Bytes Answer(const SentFrame& f) {
    if (f.cls != 0xA0 || f.payload.empty()) return Nak();
    switch (f.payload[0]) {
      case 0x01: {
        // The name is everything between the operation byte and the last byte, which matches
        // OpenRead's trailing zero.
        const std::string name(f.payload.begin() + 1, f.payload.end() - 1);
        const auto it = files.find(name);
        if (it == files.end()) return Nak();
        open = name;
        position = 0;
        reads = 0;
        // The size goes back as four bytes, low byte first; for example, 5000 (0x1388) is sent as
        // 0x88, 0x13, 0, 0.
        const auto size = static_cast<std::uint32_t>(it->second.size());
        return Ack({static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                    static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)});
      }
      case 0x03: {
        // The count is two bytes with the low byte first, in the same layout that Read builds.
        const std::uint16_t count = static_cast<std::uint16_t>(f.payload[1] | f.payload[2] << 8);
        ++reads;
        if (readFault) {
          if (std::optional<Bytes> reply = readFault(open, reads, count)) return *reply;
        }
        const Bytes& content = files[open];
        // The count is clamped to what is left. In a 5000-byte file, after two reads of 2048 there
        // are 904 bytes left; a read at the end returns an empty Ack.
        const std::size_t n = std::min<std::size_t>(count, content.size() - position);
        Bytes part(content.begin() + static_cast<std::ptrdiff_t>(position),
                   content.begin() + static_cast<std::ptrdiff_t>(position + n));
        position += n;
        return Ack(part);
      }
      case 0x02:
        open.clear();
        return Ack();
      default:
        return Nak();
    }
  }
};

// Builds the frame that Answer parses: 0x01, the name, then a zero byte. Exchanges() compares
// every field, so the 200 ms and the trailing 0 must match what the code under test sends.
Exchange OpenRead(std::string_view name) {
  Bytes payload{0x01};
  payload.insert(payload.end(), name.begin(), name.end());
  payload.push_back(0);
  return {0xA0, payload, milliseconds(200), 0};
}
// A read carries 0x03 and the count with the low byte first, with 500 ms.
Exchange Read(std::uint16_t count) {
  return {0xA0,
          {0x03, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)},
          milliseconds(500),
          0};
}
const Exchange kClose{0xA0, {0x02}, milliseconds(5000), 0};

class LogRetrievalTest : public ::testing::Test {
 protected:
  // Every frame sent through the fixture's link is answered by device, so a test only needs to set
  // device.files and readFault before it calls the code.
  void SetUp() override {
    wired.line->responder = [this](const SentFrame& f) { return device.Answer(f); };
  }
  std::u16string Box() const {
    const auto boxes = report.Texts(ReportEvent::Box);
    return boxes.size() == 1
               ? boxes[0]
               : u"<" + std::u16string(boxes.size() == 0 ? u"none" : u"several") + u">";
  }
  // Each char is widened on its own, which is enough for the ASCII temporary paths used here.
  std::u16string PathText() const { return std::u16string(path.begin(), path.end()); }
  static bool Contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
  }

  TempFolder dir;
  std::string path = dir / "LOG_20240131_154502.txt";
  ReportRecorder report;
  WiredLink wired;
  DeviceFiles device;
};

// Reads come in blocks of up to 2048, so 5000 = 2048 + 2048 + 904. /logFile.0 is opened, read and
// closed before /logFile is opened. Bar events carry the file size and the running byte count.
TEST_F(LogRetrievalTest, BothFilesLandInOneFileInOrder) {
  const Bytes first = Pattern(5000, 1);
  const Bytes second = Pattern(100, 2);
  device.files = {{"/logFile.0", first}, {"/logFile", second}};

  RetrieveDeviceLogs(wired.session, path);

  EXPECT_EQ(wired.Exchanges(),
            (std::vector<Exchange>{OpenRead("/logFile.0"), Read(2048), Read(2048), Read(904),
                                   kClose, OpenRead("/logFile"), Read(100), kClose}));
  // The local file holds the first device file followed by the second, in one file.
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(ReadBytes(path), both);
  const std::vector<ReportEvent> expected = {
      MessageEvent(u"Uploading file 1/2...", 1000, false),
      BarEvent(5000, 2048),
      BarEvent(5000, 4096),
      BarEvent(5000, 5000),
      MessageEvent(u"Uploading file 2/2...", 1000, false),
      BarEvent(100, 100),
      {ReportEvent::Box, u"Logs saved into " + PathText(), 0, 0, false},
  };
  EXPECT_EQ(report.events, expected);
}

// A stop asked before a block or before a file: the open file is closed, the local file
// keeps the blocks that arrived, and a stopped copy is no device failure.
TEST_F(LogRetrievalTest, StopBeforeABlockOrAFileClosesAndKeepsWhatArrived) {
  const Bytes first = Pattern(5000, 1);
  const Bytes second = Pattern(100, 2);
  struct Case {
    std::string label;
    int stopAtAsk;  // counted from 1: file, blocks of /logFile.0, file, blocks of /logFile
    std::vector<Exchange> exchanges;
    std::size_t saved;
  };
  // The callback is asked before each file and before each block. Ask 3 comes after the first
  // block, so one Read(2048) is made, the file is closed and 2048 bytes remain. Ask 5 comes after
  // all three blocks of the first file, so 5000 bytes are kept and /logFile is never opened.
  const std::vector<Case> cases = {
      {"before the first file", 1, {}, 0},
      {"before the second block", 3, {OpenRead("/logFile.0"), Read(2048), kClose}, 2048},
      {"before the second file", 5,
       {OpenRead("/logFile.0"), Read(2048), Read(2048), Read(904), kClose}, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own link, device and local file, so exchanges and bytes from one case
    // never reach the next; the fixture's wired and device are not used here.
    WiredLink link;
    DeviceFiles files;
    files.files = {{"/logFile.0", first}, {"/logFile", second}};
    link.line->responder = [&files](const SentFrame& f) { return files.Answer(f); };
    const std::string local = dir / (c.label + ".txt");
    int asks = 0;
    const DeviceLogsResult logs =
        FetchDeviceLogs(link.session, local, true, [&](const StopPoint&) {
          return ++asks == c.stopAtAsk;
        });
    EXPECT_TRUE(logs.stopped);
    EXPECT_FALSE(logs.deviceFailed);
    EXPECT_EQ(link.Exchanges(), c.exchanges);
    EXPECT_EQ(logs.received, static_cast<std::int64_t>(c.saved));
    // Content is checked only when some bytes were kept; with 0 saved the file may not be there.
    if (c.saved > 0) {
      EXPECT_EQ(ReadBytes(local), Bytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(c.saved)));
    }
  }
}

TEST_F(LogRetrievalTest, MissingFirstFileIsNamedInTheFinalMessage) {
  device.files = {{"/logFile", Pattern(100)}};

  RetrieveDeviceLogs(wired.session, path);

  // The failed open is followed by neither a read nor a close for that file, and the next file is
  // tried at once.
  EXPECT_EQ(wired.Exchanges(), (std::vector<Exchange>{OpenRead("/logFile.0"), OpenRead("/logFile"),
                                                      Read(100), kClose}));
  EXPECT_EQ(report.Texts(ReportEvent::Message),
            std::vector<std::u16string>{u"Uploading file 2/2..."});
  EXPECT_EQ(ReadBytes(path), Pattern(100));
  const std::u16string box = Box();
  // rfind with position 0 can only match at the start, so npos means the box does not begin with
  // the full-success wording. On failure the box is printed narrowed to char.
  EXPECT_EQ(box.rfind(u"Logs saved into ", 0), std::u16string::npos)
      << std::string(box.begin(), box.end());
  EXPECT_TRUE(Contains(box, PathText()));
  EXPECT_TRUE(Contains(box, u"/logFile.0 could not be read"));
}

TEST_F(LogRetrievalTest, BrokenBlockKeepsWhatArrivedClosesAndSaysSo) {
  device.files = {{"/logFile.0", Pattern(5000, 1)}, {"/logFile", Pattern(100, 2)}};
  device.readFault = [](const std::string& file, int read, std::uint16_t) -> std::optional<Bytes> {
    if (file != "/logFile.0" || read != 2) return std::nullopt;
    // A 2048-byte Ack whose last byte is flipped; the device position does not move, and no
    // further read is made for that file after it.
    Bytes damaged = Ack(Bytes(2048, 0x55));
    damaged.back() ^= 0xFF;  // the line broke in the middle of the reply
    return damaged;
  };

  RetrieveDeviceLogs(wired.session, path);

  // After the broken block the file is closed and the second file is still fetched.
  EXPECT_EQ(wired.Exchanges(),
            (std::vector<Exchange>{OpenRead("/logFile.0"), Read(2048), Read(2048), kClose,
                                   OpenRead("/logFile"), Read(100), kClose}));
  const Bytes first = Pattern(5000, 1);
  Bytes expected(first.begin(), first.begin() + 2048);
  const Bytes second = Pattern(100, 2);
  expected.insert(expected.end(), second.begin(), second.end());
  // Only the first block that arrived whole is kept, followed by all of /logFile.
  EXPECT_EQ(ReadBytes(path), expected);
  // The bar moves for the failed block as well.
  EXPECT_EQ(
      report.Of(ReportEvent::Bar),
      (std::vector<ReportEvent>{BarEvent(5000, 2048), BarEvent(5000, 4096), BarEvent(100, 100)}));
  const std::u16string box = Box();
  EXPECT_TRUE(Contains(box, u"Logs partly saved into " + PathText()));
  EXPECT_TRUE(Contains(box, u"/logFile.0 was not read whole: 2048 of 5000 bytes"));
}

// A block of another length than asked for may be an answer to another command: nothing of
// it is appended.
TEST_F(LogRetrievalTest, ReplyOfAnotherLengthAppendsNothing) {
  // Every read is answered with 120 bytes, whatever count was asked for. /logFile is empty, so it
  // is opened but never read.
  device.files = {{"/logFile.0", Pattern(300, 1)}, {"/logFile", {}}};
  device.readFault = [](const std::string&, int, std::uint16_t) -> std::optional<Bytes> {
    return Ack(Bytes(120, 0x41));
  };

  RetrieveDeviceLogs(wired.session, path);

  EXPECT_EQ(ReadBytes(path), Bytes{});
  const std::u16string box = Box();
  EXPECT_TRUE(Contains(box, u"/logFile.0 was not read whole: 0 of 300 bytes"));
  EXPECT_TRUE(Contains(box, u"/logFile is empty on the device."));
}

TEST_F(LogRetrievalTest, EmptyDeviceFileIsReportedAsEmptyNotAsAFailure) {
  device.files = {{"/logFile.0", {}}, {"/logFile", Pattern(10)}};
  // The old bytes stay in front of the new ones, so the local file is appended to, not truncated.
  WriteBytes(path, {'o', 'l', 'd'});  // an earlier run in the same second

  RetrieveDeviceLogs(wired.session, path);

  // An empty file is opened and then neither read nor closed.
  EXPECT_EQ(wired.Exchanges(), (std::vector<Exchange>{OpenRead("/logFile.0"), OpenRead("/logFile"),
                                                      Read(10), kClose}));
  Bytes expected = {'o', 'l', 'd'};
  const Bytes log = Pattern(10);
  expected.insert(expected.end(), log.begin(), log.end());
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(Box(), u"Logs saved into " + PathText() + u"\n/logFile.0 is empty on the device.");
}

TEST_F(LogRetrievalTest, LocalFileThatCannotBeOpenedSendsNothingAndSaysSo) {
  device.files = {{"/logFile.0", Pattern(10)}, {"/logFile", Pattern(10)}};
  // The folder does not exist, so the local file cannot be opened, and this is found before any
  // frame is sent.
  path = dir / "absent/LOG.txt";

  RetrieveDeviceLogs(wired.session, path);

  EXPECT_TRUE(wired.line->frames.empty());
  const std::u16string box = Box();
  EXPECT_TRUE(Contains(box, u"No log could be saved into " + PathText()));
  EXPECT_TRUE(Contains(box, u"/logFile was not copied: the local file could not be opened."));
}

TEST_F(LogRetrievalTest, NeitherFileReadableStillCreatesTheLocalFile) {
  // device.files is empty, so both opens fail; the local file is still created with 0 bytes.
  RetrieveDeviceLogs(wired.session, path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_TRUE(Contains(Box(), u"No log could be saved into " + PathText()));
}

#ifndef _WIN32
// Writes past a file size limit fail with EFBIG, as on a full file system (SIGXFSZ, which
// would end the process, is ignored meanwhile).
class FileSizeLimit {
 public:
  // The current limit is read first so the destructor can put it back. SIGXFSZ is ignored before
  // the limit is lowered, so a write past the limit returns an error and does not end the process.
  // Only the soft limit, rlim_cur, is changed.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  // The limit is restored first, and then the earlier SIGXFSZ handler.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

// A full disk shows when the stream's buffer goes out, not at fwrite: only bytes that
// reached the file count as saved, and the failure stops the retrieval.
TEST_F(LogRetrievalTest, OnlyBytesThatReachedTheFileCountAsSaved) {
  struct Case {
    rlim_t room;
    std::int64_t saved;  // whole blocks that went out before the disk was full
  };
  // With room 0 no block reaches the file. With room 3000 the first 2048-byte block fits, but the
  // second would bring the file to 4096.
  for (const Case& c : {Case{0, 0}, Case{3000, 2048}}) {
    SCOPED_TRACE(c.room);
    // The local file is appended to, so each case starts again from no file.
    std::filesystem::remove(path);
    device.files = {{"/logFile.0", Pattern(5000, 1)}, {"/logFile", Pattern(100, 2)}};
    DeviceLogsResult logs;
    {
      // The limit lasts only for the fetch, so the checks and gtest's own output run without it.
      FileSizeLimit limit(c.room);
      logs = FetchDeviceLogs(wired.session, path, true);
    }
    // The write failure ends the retrieval after the first file, so /logFile is not fetched.
    EXPECT_EQ(logs.fetched, 1);
    EXPECT_TRUE(logs.localFailed);
    EXPECT_TRUE(logs.files[0].writeFailed);
    EXPECT_FALSE(logs.files[0].complete);
    EXPECT_EQ(logs.files[0].received, c.saved);
    EXPECT_EQ(logs.received, c.saved);
    // EXPECT_LE because part of the failed block may have reached the file even though only whole
    // blocks are counted as saved.
    EXPECT_LE(static_cast<std::uintmax_t>(c.saved), std::filesystem::file_size(path));
  }
}
#endif

}  // namespace
