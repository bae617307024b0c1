// zentorctl as a script or a person uses it every day: one JSON shape for one device and
// several, the window's labels for list fields (shown and taken), --strict, a write that
// says what it changed or that there was nothing to change, --quiet, --verbose, --trace,
// and the progress of a transfer in a log file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/records.h"
#include "tests/support/ctl_fixture.h"
#include "tests/support/md5_oracle.h"

namespace e2e {
namespace {

using namespace testsupport;
using nlohmann::json;

// Fixture for every test in this file: a simulated QV740XR that starts from the builder's default
// record and logs its traffic to transcript.txt, which the trace test reads back.
class EverydayTest : public CtlTest<> {
 protected:
  void SetUp() override {
    StartSimWith({"--model", "QV740XR", "--config", Initial(), "--transcript",
                  dir / "transcript.txt"});
  }
  // Writes the builder's default QV740XR record to initial.bin and returns its path. The values
  // the tests below compare against come from it, for example bandwidth 2 and serviceId 772.
  std::string Initial() {
    WriteBytes(dir / "initial.bin", RecordBytes(Model::QV740XR));
    return dir / "initial.bin";
  }
  // Counts the frames of class "50" that the simulator received. The tests expect 0 after a
  // refused --strict write, and 1 after one write or after a write that found nothing to change.
  int Writes() { return sim->ReceivedFrames("50"); }
};

TEST_F(EverydayTest, JsonHasOneShapeForOneDeviceAndSeveral) {
  // Single-device identify, identify with --port naming the same link twice, and read must all
  // pass the same assertions on one device object.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"identify", "--json"},
        {"identify", "--json", "--port", sim->link(), "--port", sim->link()},
        {"read", "--json"}}) {
    const RunResult r = Ctl(args);
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
    const json d = OnlyDevice(r.out);
    ASSERT_TRUE(d.is_object()) << r.out;
    EXPECT_EQ(d["port"], sim->link());
    EXPECT_EQ(d["model"], "QV740XR");
    EXPECT_EQ(d["firmwareVersion"], 23);  // a number, not a line of text
    EXPECT_EQ(d["result"], "ok");
    // Success is "ok" with a null reason, so a script can test one field.
    EXPECT_TRUE(d["reason"].is_null());
  }
  // read --json carries the raw record and the window's labels side by side: bandwidth code 2 is
  // labelled "8 Mhz".
  const json read = OnlyDevice(Ctl({"read", "--json"}).out);
  EXPECT_EQ(read["record"]["bandwidth"], 2);
  EXPECT_EQ(read["labels"]["bandwidth"], "8 Mhz");

  const RunResult ports = Ctl({"ports", "--json"});
  ASSERT_EQ(ports.exitCode, kExitOk) << ports.err;
  // ports --json is an array; its first entry must be the simulator's link, marked available.
  EXPECT_EQ(json::parse(ports.out)[0]["port"], sim->link());
  EXPECT_EQ(json::parse(ports.out)[0]["available"], true);

  // What read --json printed is a file write takes back as it is.
  WriteText(dir / "read.json", Ctl({"read", "--json"}).out);
  // The device already holds every value in the file, so write sends nothing and says so on stdout
  // with exit code 0.
  const RunResult back = Ctl({"write", dir / "read.json"});
  EXPECT_EQ(back.exitCode, kExitOk) << back.err;
  EXPECT_EQ(back.out, "nothing to write: the device already holds this configuration\n");
}

TEST_F(EverydayTest, ListFieldsShowTheWindowsLabelsAndTakeThemAsInput) {
  // The text form quotes the label and puts the code in parentheses; --raw prints the code alone.
  // The column padding is part of the expected text.
  const RunResult text = Ctl({"read"});
  EXPECT_NE(text.out.find("bandwidth           \"8 Mhz\" (2)\n"), std::string::npos) << text.out;
  const RunResult raw = Ctl({"read", "--raw"});
  EXPECT_NE(raw.out.find("bandwidth           2\n"), std::string::npos) << raw.out;

  struct Case {
    const char* json;
    int exitCode;
    const char* said;  // on stdout for a write, on stderr for a refusal
  };
  // The cases run in order against the same device, so each old value is what the case before
  // left. The first case moves bandwidth from 2 to 1, and the third one sees 1 -> 0. Labels are
  // matched without regard to case, outer spaces or the window's double space. A bad label lists
  // every label and the code range, and a misspelt field name gets a suggestion.
  const Case cases[] = {
      {R"({"bandwidth": "7 mhz", "codeRate": "1/2"})", kExitOk,
       "bandwidth: 2 -> 1\ncodeRate: 3 -> 0\n"},
      {R"({"audioBitrate": " 384 kb/s "})", kExitOk, "audioBitrate: 3 -> 4\n"},  // "384  Kb/s"
      {R"({"bandwidth": 0})", kExitOk, "bandwidth: 1 -> 0\n"},
      {R"({"bandwidth": "9 Mhz"})", kExitBadInput,
       "bandwidth: '9 Mhz' is not one of \"6 Mhz\", \"7 Mhz\", \"8 Mhz\" or their codes 0 to 2"},
      {R"({"frequncyKHz": 474000})", kExitBadInput, "(did you mean frequencyKHz?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    WriteText(dir / "change.json", c.json);
    const RunResult r = Ctl({"write", dir / "change.json"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // A write reports its changes on stdout, and a refusal explains itself on stderr.
    const std::string& where = c.exitCode == kExitOk ? r.out : r.err;
    EXPECT_NE(where.find(c.said), std::string::npos) << r.out << r.err;
  }
}

// 900000 is outside the frequency rules and would be written as 474000. With --strict the whole
// file is refused with bad input, and the valid serviceId is not sent either, so Writes stays 0.
TEST_F(EverydayTest, StrictRefusesWhatTheRulesWouldChangeAndSendsNothing) {
  WriteText(dir / "change.json", R"({"frequencyKHz": 900000, "serviceId": 5})");
  const RunResult strict = Ctl({"write", dir / "change.json", "--strict"});
  EXPECT_EQ(strict.exitCode, kExitBadInput);
  EXPECT_NE(strict.err.find("frequencyKHz is written as 474000 (was 900000)"), std::string::npos)
      << strict.err;
  EXPECT_EQ(Writes(), 0);

  // Without it the value is changed, and the note says to what.
  const RunResult loose = Ctl({"write", dir / "change.json"});
  EXPECT_EQ(loose.exitCode, kExitOk) << loose.err;
  EXPECT_NE(loose.err.find("note: frequencyKHz is written as 474000 (was 900000)"),
            std::string::npos)
      << loose.err;
  EXPECT_EQ(Writes(), 1);
}

// The first write changes serviceId from 772 to 4660. Repeating it with --json reports written
// false and no changes, sends no frame, and adds no second history entry. The one entry lists
// serviceId, and its time ends in Z, which is UTC.
TEST_F(EverydayTest, AWriteThatChangesNothingIsNotSentAndKeepsNoHistory) {
  WriteText(dir / "change.json", R"({"serviceId": 4660})");
  const RunResult first = Ctl({"write", dir / "change.json"});
  ASSERT_EQ(first.exitCode, kExitOk) << first.err;
  EXPECT_EQ(first.out, "serviceId: 772 -> 4660\n");
  const RunResult again = Ctl({"write", dir / "change.json", "--json"});
  ASSERT_EQ(again.exitCode, kExitOk) << again.err;
  const json d = OnlyDevice(again.out);
  EXPECT_EQ(d["written"], false);
  EXPECT_TRUE(d["changes"].empty());
  EXPECT_EQ(Writes(), 1);
  const RunResult history = Ctl({"history", "--json"});
  ASSERT_EQ(history.exitCode, kExitOk) << history.err;
  const json entries = OnlyDevice(history.out)["entries"];
  ASSERT_EQ(entries.size(), 1u) << history.out;
  EXPECT_EQ(entries[0]["changes"], json::array({"serviceId"}));
  EXPECT_EQ(entries[0]["time"].get<std::string>().back(), 'Z');
}

TEST_F(EverydayTest, QuietVerboseAndTraceSayWhatTheyPromise) {
  WriteText(dir / "change.json", R"({"frequencyKHz": 900000})");
  // --quiet before the command silences even the replacement note. -q after the command still lets
  // a fatal error name the missing file.
  const RunResult quiet = Ctl({"--quiet", "write", dir / "change.json"});
  EXPECT_EQ(quiet.exitCode, kExitOk);
  EXPECT_EQ(quiet.err, "");  // not even the note
  const RunResult quietError = Ctl({"write", dir / "missing.json", "-q"});
  EXPECT_EQ(quietError.exitCode, kExitBadInput);
  EXPECT_NE(quietError.err.find("missing.json"), std::string::npos);

  // --verbose reports on stderr which port answered, with its model and firmware version.
  const RunResult verbose = Ctl({"identify", "--verbose"});
  EXPECT_NE(verbose.err.find(sim->link() + ": QV740XR, firmware 23"), std::string::npos)
      << verbose.err;

  // The transcript's length before this run, so that only lines from the traced identify are
  // checked.
  const std::size_t before = ReadText(dir / "transcript.txt").size();
  const RunResult trace = Ctl({"identify", "--trace"});
  ASSERT_EQ(trace.exitCode, kExitOk) << trace.err;
  // Every request the simulator received was traced as sent, byte for byte.
  int requests = 0;
  // Each transcript line holding both " RX " and "raw: " is a request the simulator got. The bytes
  // after "raw: " (5 characters) must appear in zentorctl's trace as a " > " line.
  for (const std::string& line : Lines(ReadText(dir / "transcript.txt").substr(before))) {
    const auto raw = line.find("raw: ");
    if (line.find(" RX ") == std::string::npos || raw == std::string::npos) continue;
    ++requests;
    EXPECT_NE(trace.err.find(" > " + line.substr(raw + 5) + "\n"), std::string::npos)
        << line << "\n" << trace.err;
  }
  EXPECT_GE(requests, 1);
  // At least one reply must be traced, as a " < " line starting with byte 02.
  EXPECT_NE(trace.err.find(" < 02 "), std::string::npos) << trace.err;
}

TEST_F(EverydayTest, AFirmwareTransferInALogHasTenthsAndASummary) {
  // 100000 bytes of i * 7 modulo 256, named as version 24 with the upper-case MD5 of the content.
  // That is newer than the 23 the simulator reports, so the firmware command installs it.
  std::vector<std::uint8_t> package(100000);
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<std::uint8_t>(i * 7);
  std::filesystem::create_directories(dir / "firmware");
  WriteBytes(dir / ("firmware/QV740XR_24_" + Md5Hex(package, HexCase::Upper) + ".bin"), package);
  const RunResult r = Ctl({"firmware"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  // Progress goes to stderr. The power-off warning must come before the first percentage. Each
  // tenth starts its own line, and byte counts use thousands separators.
  const std::string& log = r.err;
  const auto warned = log.find("do not power off");
  const auto first = log.find("% (");
  ASSERT_NE(warned, std::string::npos) << log;
  EXPECT_LT(warned, first) << log;
  for (const char* tenth : {"10% (", "50% (", "100% (100,000 of 100,000 bytes)"}) {
    EXPECT_NE(log.find(std::string("\n") + tenth), std::string::npos) << tenth << "\n" << log;
  }
  EXPECT_NE(log.find("wrote 100,000 bytes in "), std::string::npos) << log;
  // A captured stderr must get whole lines, never carriage-return redraws.
  EXPECT_EQ(log.find('\r'), std::string::npos) << "no bar redrawn in a log";
}

// station with --count 1 and --json prints one JSON verdict. It carries schema 1, PASS, the link,
// the firmware version reported after (23, as the simulator started) and a null reason.
TEST_F(EverydayTest, StationVerdictsAsJsonLines) {
  WriteText(dir / "line.json", R"({"serviceId": 4660})");
  const RunResult r = Ctl({"station", "--config", dir / "line.json", "--count", "1", "--json",
                           "--record", dir / "record.db"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  const json verdict = json::parse(r.out);
  EXPECT_EQ(verdict["schema"], 1);
  EXPECT_EQ(verdict["result"], "PASS");
  EXPECT_EQ(verdict["port"], sim->link());
  EXPECT_EQ(verdict["firmwareAfter"], 23);
  EXPECT_TRUE(verdict["reason"].is_null());
}

}  // namespace
}  // namespace e2e
