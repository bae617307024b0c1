// zentorctl facing odd input from the shell: folders where files belong, numbers JSON
// cannot hold, file names that hold terminal controls, values the device would keep unshown.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process.h"
#include "tests/support/temp_files.h"
#include "tests/e2e/records.h"

namespace e2e {
namespace {

using namespace testsupport;

using nlohmann::json;

// Exit statuses the tests expect from zentorctl: 0 for success and 2 for bad input, which here
// covers unreadable files, malformed JSON and usage errors alike.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 2;

class OutsideInput : public ::testing::Test {
 protected:
  // Runs zentorctl with the temporary folder as its working directory and with ZENTOR_SERIAL_PORTS
  // removed, so no test here can reach a serial port.
  RunResult Ctl(const std::vector<std::string>& args) {
    return RunCtl(args, dir.path(), std::nullopt);
  }
  TempDir dir;
};

TEST_F(OutsideInput, Md5OfAFolderSaysWhy) {
  std::filesystem::create_directory(dir / "sub");
  const RunResult r = Ctl({"md5", dir / "sub"});
  EXPECT_EQ(r.exitCode, kExitBadInput);
  // The whole stderr line is pinned: the program prefix, the path as given, the reason, then the
  // system's error text.
  EXPECT_EQ(r.err, "zentorctl: " + (dir / "sub") + ": cannot be read: Is a directory\n");
  const RunResult missing = Ctl({"md5", dir / "missing"});
  EXPECT_EQ(missing.exitCode, kExitBadInput);
  EXPECT_NE(missing.err.find("cannot be read: No such file or directory"), std::string::npos)
      << missing.err;
}

TEST_F(OutsideInput, NumberBeyondADoubleIsBadInput) {
  json fields = RecordJson(Model::QV740XR);
  std::string text = fields.dump();
  const std::string key = "\"frequencyKHz\":";
  // Points just past the key in the compact dump, and the value ends at the next comma: for
  // example, "frequencyKHz":650000, has 650000 replaced by 1e400, which no double can hold.
  const std::size_t at = text.find(key) + key.size();
  text.replace(at, text.find(',', at) - at, "1e400");
  WriteText(dir / "big.json", text);
  const RunResult r =
      Ctl({"encode", dir / "big.json", "--model", "QV740XR", "-o", dir / "out.qvc"});
  EXPECT_EQ(r.exitCode, kExitBadInput);
  EXPECT_EQ(r.err,
            "zentorctl: " + (dir / "big.json") + ": not valid JSON: a number out of range\n");
  // A failed encode leaves no output file behind.
  EXPECT_FALSE(Exists(dir / "out.qvc"));
}

TEST_F(OutsideInput, FileNamesAreQuotedEscaped) {
  // The name holds an ESC control sequence and a byte 0xFF; the expected message shows both as
  // uppercase \x escapes, while the printable [2J stays as it is.
  const std::string name = dir / "\x1b[2J\xff.itc";
  const RunResult r = Ctl({"decode", name, "--model", "QV360XR"});
  EXPECT_EQ(r.exitCode, kExitBadInput);
  EXPECT_EQ(r.err, "zentorctl: " + (dir / "\\x1B[2J\\xFF.itc") + ": No such file or directory\n");
}

TEST_F(OutsideInput, UsageErrorsQuoteArgumentsEscaped) {
  const RunResult r = Ctl({"md5", "a", "\x1b[1mb"});
  EXPECT_EQ(r.exitCode, kExitBadInput);
  EXPECT_NE(r.err.find("\\x1B[1mb"), std::string::npos) << r.err;
  // No raw ESC byte may reach stderr at all.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  // Help is printed as it was.
  const RunResult help = Ctl({"--help"});
  EXPECT_EQ(help.exitCode, kExitOk);
  EXPECT_NE(help.out.find("Exit codes:\n  0  success"), std::string::npos) << help.out;
}

TEST_F(OutsideInput, LcnKindAboveTwoIsWrittenAsItWillBeShown) {
  json fields = RecordJson(Model::QV360XR);
  fields["lcnKind"] = 9;
  WriteText(dir / "in.json", fields.dump());
  const RunResult encoded =
      Ctl({"encode", dir / "in.json", "--model", "QV360XR", "-o", dir / "out.itc"});
  ASSERT_EQ(encoded.exitCode, kExitOk) << encoded.err;
  // The out-of-range value is written as 0 with a note on stderr, and the run still succeeds.
  EXPECT_NE(encoded.err.find("zentorctl: note: lcnKind is written as 0 (was 9)"), std::string::npos)
      << encoded.err;
  const RunResult decoded = Ctl({"decode", dir / "out.itc", "--model", "QV360XR"});
  ASSERT_EQ(decoded.exitCode, kExitOk) << decoded.err;
  EXPECT_EQ(json::parse(decoded.out)["lcnKind"], 0);
  // Byte for byte what the same JSON with lcnKind 0 gives.
  fields["lcnKind"] = 0;
  WriteText(dir / "zero.json", fields.dump());
  ASSERT_EQ(
      Ctl({"encode", dir / "zero.json", "--model", "QV360XR", "-o", dir / "zero.itc"}).exitCode,
      kExitOk);
  // Equal files show that 9 turns into 0 and that nothing else in the record changes.
  EXPECT_EQ(ReadBytes(dir / "out.itc"), ReadBytes(dir / "zero.itc"));
}

}  // namespace
}  // namespace e2e
