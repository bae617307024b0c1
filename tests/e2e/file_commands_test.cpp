// md5, decode and encode: files in, files and JSON out, no device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/records.h"
#include "tests/support/ctl_fixture.h"

namespace e2e {
namespace {

using namespace testsupport;
using nlohmann::json;

// Runs each case once per model with no simulator: Ctl passes no link, so decode, encode and md5
// work on files alone.
class FileTest : public ::testing::TestWithParam<Model> {
 protected:
  Model model() const { return GetParam(); }
  // The model's record file extension, used for input and output names.
  std::string ext() const { return Extension(model()); }
  RunResult Ctl(const std::vector<std::string>& args) { return RunCtl(args, dir.path(), std::nullopt); }

  TempDir dir;
};

// Test names end in the model name, so a failure shows which model broke.
INSTANTIATE_TEST_SUITE_P(BothModels, FileTest,
                         ::testing::Values(Model::QV740XR, Model::QV360XR),
                         [](const auto& info) { return std::string(ModelName(info.param)); });

// Decoding the builder's record must give the builder's JSON exactly, and encoding that JSON must
// give back the same bytes.
TEST_P(FileTest, DecodeThenEncodeGivesBackTheSameBytes) {
  const Bytes record = RecordBytes(model());
  WriteBytes(dir / ("in" + ext()), record);

  const RunResult decoded = Ctl({"decode", dir / ("in" + ext()), "--model", ModelName(model())});
  ASSERT_EQ(decoded.exitCode, kExitOk) << decoded.err;
  EXPECT_EQ(json::parse(decoded.out), RecordJson(model()));

  WriteText(dir / "record.json", decoded.out);
  const RunResult encoded =
      Ctl({"encode", dir / "record.json", "--model", ModelName(model()), "-o", dir / ("out" + ext())});
  ASSERT_EQ(encoded.exitCode, kExitOk) << encoded.err;
  EXPECT_EQ(ReadBytes(dir / ("out" + ext())), record);
}

// Each case decodes a record built with odd values and expects the default JSON with only the
// listed keys changed. For example, levelAttenuation 200 comes out as 29 and lcnKind 3 as 0. A
// QV740XR record that ends after ipGateway decodes with the listed defaults for every field it
// lacks.
TEST_P(FileTest, DecodeNormalisesAsALoadDoes) {
  struct Case {
    const char* name;
    RecordVars vars;
    json expected;  // fields that differ from the bytes
  };
  RecordVars high;
  high.levelAttenuation = 200;
  high.lcnKind = 3;
  std::vector<Case> cases{{"level 200, lcnKind 3", high, {{"levelAttenuation", 29}, {"lcnKind", 0}}}};
  if (model() == Model::QV740XR) {
    RecordVars noTail;
    noTail.withTail = false;
    cases.push_back({"ends after ipGateway", noTail,
                     {{"hardwareType", 0}, {"allowVbr", 0}, {"h264Profile", 1}, {"eitName", ""},
                      {"eitText", ""}, {"audioCodec", 0}, {"videoCodec", 0}, {"opaque7", 1}}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "in.bin", RecordBytes(model(), c.vars));
    // The model name is taken in any case.
    const RunResult r = Ctl({"decode", dir / "in.bin", "--model", model() == Model::QV740XR ? "qv740xr" : "Qv360xr"});
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
    json expected = RecordJson(model());
    // update overwrites only the keys in c.expected and keeps every other builder value.
    expected.update(c.expected);
    EXPECT_EQ(json::parse(r.out), expected);
  }
}

// frequencyKHz 46999 and videoBitrateKbps 499 are each one below their range. Each gets the range
// message on stderr and is replaced: the frequency by 474000 and the bitrate by 6000, without
// failing the encode.
TEST_P(FileTest, EncodeWarnsLikeThePageAndReplacesLikeTheWindow) {
  json fields = RecordJson(model());
  fields["frequencyKHz"] = 46999;
  fields["videoBitrateKbps"] = 499;
  WriteText(dir / "record.json", fields.dump());

  const RunResult r =
      Ctl({"encode", dir / "record.json", "--model", ModelName(model()), "-o", dir / "out.bin"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.err.find("frequencyKHz is 46999: Please enter an integer between 47000 and 862000."),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("videoBitrateKbps is 499: Please enter an integer between 500 and 15000."),
            std::string::npos) << r.err;
  RecordVars replaced;
  replaced.frequencyKHz = 474000;
  // The expected bytes are the builder's record with the frequency replaced; the bitrate bytes are
  // then patched in place.
  Bytes expected = RecordBytes(model(), replaced);
  // videoBitrateKbps 6000 (70 17) in place of the builder's fixed rate.
  const Bytes oldRate = model() == Model::QV740XR ? Bytes{0x40, 0x1F} : Bytes{0xF4, 0x01};
  // Patches the first place where the builder's rate bytes appear, so that pair must not occur
  // earlier in the record. The assertion stops the test if it does not occur at all.
  const auto at = std::search(expected.begin(), expected.end(), oldRate.begin(), oldRate.end());
  ASSERT_NE(at, expected.end());
  at[0] = 0x70;
  at[1] = 0x17;
  EXPECT_EQ(ReadBytes(dir / "out.bin"), expected);
}

// Each bad input must exit with bad input, name the problem on stderr, and leave the "old" text
// written beforehand in the output file.
TEST_P(FileTest, BadInputLeavesTheOutputFileAlone) {
  json missing = RecordJson(model());
  missing.erase("opaque7");
  json wrongType = RecordJson(model());
  wrongType["serviceId"] = "772";
  struct Case {
    const char* name;
    std::string json;
    const char* message;
  };
  const Case cases[] = {
      {"a field missing", missing.dump(), "missing field 'opaque7'"},
      {"a wrong type", wrongType.dump(), "serviceId: expected an integer"},
      {"bad JSON", "{", "not valid JSON"},
  };
  const std::string out = dir / ("out" + ext());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten on every pass, so each case checks its own run.
    WriteText(out, "old");
    WriteText(dir / "record.json", c.json);
    const RunResult r = Ctl({"encode", dir / "record.json", "--model", ModelName(model()), "-o", out});
    EXPECT_EQ(r.exitCode, kExitBadInput);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(out), "old");
  }
}

TEST_P(FileTest, DecodeRefusesWhatIsNotAWholeRecord) {
  const Bytes record = RecordBytes(model());
  // Three records that stop short: no bytes, only the first 8, and the full record minus its last
  // 4 bytes (QV740XR) or 1 byte (QV360XR).
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"cut in the fixed part", Bytes(record.begin(), record.begin() + 8)},
      {"last text unended", Bytes(record.begin(), record.end() - (model() == Model::QV740XR ? 4 : 1))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(dir / "in.bin", bytes);
    const RunResult r = Ctl({"decode", dir / "in.bin", "--model", ModelName(model())});
    EXPECT_EQ(r.exitCode, kExitBadInput);
    // Each is refused with "not a complete" on stderr and prints nothing on stdout.
    EXPECT_NE(r.err.find("not a complete"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

// A folder at the output path makes the write fail. That is a local failure naming the path, and
// no .tmp file may remain in the folder. An output below a folder that does not exist is a local
// failure too.
TEST(FileWrites, AFailedWriteLeavesNeitherAHalfFileNorATemporaryOne) {
  TempDir dir;
  WriteText(dir / "record.json", RecordJson(Model::QV740XR).dump());
  // A folder stands where the file should go: the final rename fails.
  std::filesystem::create_directory(dir / "taken.qvc");
  const RunResult r = RunCtl({"encode", dir / "record.json", "--model", "QV740XR", "-o", dir / "taken.qvc"},
                             dir.path(), std::nullopt);
  EXPECT_EQ(r.exitCode, kExitLocalFailure);
  EXPECT_NE(r.err.find("taken.qvc"), std::string::npos) << r.err;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  const RunResult noFolder = RunCtl(
      {"encode", dir / "record.json", "--model", "QV740XR", "-o", dir / "no/such/out.qvc"}, dir.path(),
      std::nullopt);
  EXPECT_EQ(noFolder.exitCode, kExitLocalFailure);
}

// md5 prints the digest in upper-case hex and a newline. The empty file gives the empty input's
// digest. A file that cannot be read is bad input.
TEST(Md5, PrintsTheDigestOrRefusesAnUnreadableFile) {
  TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"The quick brown fox jumps over the lazy dog", "9E107D9D372BB6826BD81D3542A419D6"},
  };
  for (const auto& [content, digest] : cases) {
    WriteText(dir / "f", content);
    const RunResult r = RunCtl({"md5", dir / "f"}, dir.path(), std::nullopt);
    EXPECT_EQ(r.exitCode, kExitOk);
    EXPECT_EQ(r.out, digest + "\n");
  }
  EXPECT_EQ(RunCtl({"md5", dir / "missing"}, dir.path(), std::nullopt).exitCode, kExitBadInput);
}

TEST(Usage, ErrorsAreBadInputAndHelpListsTheExitCodes) {
  TempDir dir;
  // No arguments, an unknown command, an unknown option, decode without --model, an unknown model,
  // and encode without -o each exit with bad input.
  const std::vector<std::string> bad[] = {
      {}, {"frobnicate"}, {"read", "--colour"}, {"decode", "x.qvc"},
      {"decode", "x.qvc", "--model", "QV999"}, {"encode", "x.json", "--model", "QV740XR"},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(RunCtl(args, dir.path(), std::nullopt).exitCode, kExitBadInput)
        << (args.empty() ? "(none)" : args[0]);
  }
  const RunResult help = RunCtl({"--help"}, dir.path(), std::nullopt);
  EXPECT_EQ(help.exitCode, kExitOk);
  // --help must list the exit codes with their meanings.
  for (const char* line : {"0  success", "2  bad input", "3  no device found", "4  the device refused"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace e2e
