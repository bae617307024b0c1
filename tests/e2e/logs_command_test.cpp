// zentorctl logs against the simulator: both device log files appended to one local file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/ctl_fixture.h"

namespace e2e {
namespace {

using namespace testsupport;

// Class byte of every file-transfer frame the simulator records, and the class that the
// "refuse:class=0xA0" fault in the second test targets.
constexpr std::uint8_t kFile = 0xA0;

// Log bytes with the values a terminal line discipline would eat or change.
Bytes LogBytes(std::size_t size, std::uint8_t seed) {
  // Every fifth output byte is drawn from this table in turn, so each of its eight values shows up
  // many times in any log longer than 40 bytes.
  static constexpr std::uint8_t kAwkward[] = {0x02, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x7F, 0x00};
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) {
    // With seed 1: i=0 gives kAwkward[0], i=1 gives 2, i=5 gives kAwkward[1], and i=40 wraps back
    // to kAwkward[0]; other bytes are (i + seed) truncated to eight bits, so different seeds give
    // the two files different contents.
    out[i] = i % 5 == 0 ? kAwkward[(i / 5) % sizeof kAwkward] : static_cast<std::uint8_t>(i + seed);
  }
  return out;
}

// a is taken by value, so the result is a fresh copy and the caller's first buffer is untouched.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Needs n <= b.size(); the iterator arithmetic is not checked.
Bytes Prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// A sub-command byte, then a zero-ended name.
Bytes NameArg(std::uint8_t sub, const std::string& name) {
  // Appending '\0' to the std::string keeps the terminator inside the returned bytes, as the
  // device expects.
  const std::string bytes = static_cast<char>(sub) + name + '\0';
  return Bytes(bytes.begin(), bytes.end());
}

// Identify frames are dropped so tests compare only the file exchange.
std::vector<Frame> FileFrames(const SimProcess& sim) { return WithoutIdentify(sim.Received()); }

// The lines of text that name each file as its copy begins (the transfer's tenths and
// summary are checked with the firmware's).
std::string FileLines(const std::string& err) {
  std::string lines;
  for (const std::string& line : Lines(err)) {
    // An rfind anchored at position 0 is a prefix test, so lines that merely contain the phrase
    // elsewhere are ignored.
    if (line.rfind("Downloading file ", 0) == 0) lines += line + "\n";
  }
  return lines;
}

class LogsTest : public CtlTest<> {
 protected:
  // A fresh simulator with "/logFile.0" and "/logFile" holding log0 and log (nothing:
  // missing).
  void StartSim(const std::optional<Bytes>& log0, const std::optional<Bytes>& log,
                std::vector<std::string> extra = {}) {
    // The table-driven test restarts the simulator per case; without this reset the old process
    // could still hold log0.bin and log.bin while they are rewritten.
    sim.reset();  // ended before its log files are written anew
    std::vector<std::string> args{"--model", "QV740XR"};
    if (log0) {
      WriteBytes(dir / "log0.bin", *log0);
      args.insert(args.end(), {"--log0", dir / "log0.bin"});
    } else {
      args.push_back("--no-log0");
    }
    if (log) {
      WriteBytes(dir / "log.bin", *log);
      args.insert(args.end(), {"--log", dir / "log.bin"});
    } else {
      args.push_back("--no-log");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    // The "--no-log0"/"--no-log" flags make a file missing on the device, which differs from an
    // empty Bytes{} passed as contents.
    StartSimWith(args);
  }
};

TEST_F(LogsTest, BothFilesAreAppendedInOrderBlockByBlock) {
  const Bytes log0 = LogBytes(5000, 1);
  const Bytes log = LogBytes(100, 2);
  StartSim(log0, log);
  const std::string out = dir / "logs.txt";
  WriteText(out, "earlier run\n");

  const RunResult r = Ctl({"logs", "-o", out});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  // 5000 + 100 = 5100, counting only the device bytes and not the 12 bytes already in the file.
  EXPECT_EQ(r.out, "logs saved into " + out + " (5100 bytes appended)\n");
  EXPECT_EQ(FileLines(r.err), "Downloading file 1/2...\nDownloading file 2/2...\n") << r.err;
  EXPECT_NE(r.err.find("read 5,000 bytes in "), std::string::npos) << r.err;
  const std::string earlier = "earlier run\n";
  EXPECT_EQ(ReadBytes(out), Concat(Concat(Bytes(earlier.begin(), earlier.end()), log0), log));

  // FILE_READ counts are little-endian: 2048, 2048, 904 (0x0388), then 100.
  const std::vector<Frame> expected{
      {kFile, NameArg(0x01, "/logFile.0")}, {kFile, {0x03, 0x00, 0x08}}, {kFile, {0x03, 0x00, 0x08}},
      {kFile, {0x03, 0x88, 0x03}},          {kFile, {0x02}},             {kFile, NameArg(0x01, "/logFile")},
      {kFile, {0x03, 0x64, 0x00}},          {kFile, {0x02}},
  };
  // Stopping first makes the simulator's record of received frames complete before it is compared.
  ASSERT_TRUE(sim->Stop());
  EXPECT_EQ(FileFrames(*sim), expected);
}

TEST_F(LogsTest, EachUnreadableFileIsNamedAndTheRestIsKept) {
  const Bytes log0 = LogBytes(5000, 3);
  const Bytes log = LogBytes(100, 4);
  struct Case {
    const char* name;
    std::optional<Bytes> log0, log;
    std::vector<std::string> simArgs;
    int exitCode;
    const char* outTail;  // after the path
    Bytes file;
    const char* messages;
  };
  // In "second block refused", the third 0xA0 frame (open, first read, second read) is refused, so
  // 2048 bytes of log0 are kept; the 100 bytes of log are still appended, giving 2148.
  const Case cases[] = {
      {"first file missing", std::nullopt, log, {}, kExitDeviceFailed,
       " (100 bytes appended); /logFile.0 could not be read\n", log, "Downloading file 2/2...\n"},
      {"first file empty", Bytes{}, log, {}, kExitOk,
       " (100 bytes appended); /logFile.0 is empty on the device\n", log, "Downloading file 2/2...\n"},
      {"second block refused", log0, log, {"--fault", "refuse:class=0xA0:at=3"}, kExitDeviceFailed,
       " (2148 bytes appended); /logFile.0 was not read whole (2048 of 5000 bytes)\n",
       Concat(Prefix(log0, 2048), log), "Downloading file 1/2...\nDownloading file 2/2...\n"},
      {"both missing", std::nullopt, std::nullopt, {}, kExitDeviceFailed,
       " (0 bytes appended); /logFile.0 could not be read; /logFile could not be read\n", Bytes{},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim(c.log0, c.log, c.simArgs);
    // Each case writes its own file, so one case's leftovers cannot satisfy the next case's
    // checks.
    const std::string out = dir / (std::string(c.name) + ".txt");
    const RunResult r = Ctl({"logs", "-o", out});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Only "both missing" leaves the file empty and so gets the "no log saved" wording.
    const char* head = c.file.empty() ? "no log saved into " : "logs saved into ";
    EXPECT_EQ(r.out, head + out + c.outTail);
    EXPECT_EQ(FileLines(r.err), c.messages) << r.err;
    // The local file exists even when nothing could be read.
    EXPECT_TRUE(Exists(out));
    EXPECT_EQ(ReadBytes(out), c.file);
  }
}

TEST_F(LogsTest, DefaultFileIsNamedAfterTheTimeOnTheDesktop) {
  StartSim(LogBytes(300, 5), LogBytes(20, 6));
  std::filesystem::create_directories(dir / "home/Desktop");
  std::filesystem::create_directories(dir / "config");  // no user-dirs.dirs: $HOME/Desktop

  const RunResult r = RunCtl({"logs"}, dir.path(), sim->link(),
                             {{"HOME", dir / "home"}, {"XDG_CONFIG_HOME", dir / "config"}});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  std::smatch m;
  // The name is LOG_ followed by eight digits, an underscore and six digits; 300 + 20 gives the
  // 320 bytes.
  const std::regex line("logs saved into (.*/home/Desktop/LOG_[0-9]{8}_[0-9]{6}\\.txt) \\(320 bytes appended\\)\n");
  ASSERT_TRUE(std::regex_match(r.out, m, line)) << r.out;
  EXPECT_EQ(ReadBytes(m[1].str()).size(), 320u);
}

TEST_F(LogsTest, LocalFileThatCannotBeOpenedStopsBeforeAnyTransfer) {
  StartSim(LogBytes(300, 7), LogBytes(20, 8));
  // The "missing" folder is never created, so opening the file for appending fails.
  const RunResult r = Ctl({"logs", "-o", dir / "missing/logs.txt"});
  EXPECT_EQ(r.exitCode, kExitLocalFailure) << r.err;
  EXPECT_NE(r.err.find("missing/logs.txt: cannot be opened for appending"), std::string::npos) << r.err;
  ASSERT_TRUE(sim->Stop());
  // After identify is filtered out, no file frame may remain: the open check runs before any
  // transfer.
  EXPECT_TRUE(FileFrames(*sim).empty());
}

}  // namespace
}  // namespace e2e
