// What -o may name: a regular file (or a link to one, followed to the file it names) is
// written; a folder, a FIFO, a socket or a device node is refused with exit code 1 and a
// message naming it and why, and stays what it was. encode and read replace, logs appends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tests/e2e/records.h"
#include "tests/support/ctl_fixture.h"
#include "tests/support/special_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

using Target = SpecialFile;

// A folder, a FIFO, a socket, a link to the FIFO and (as root) a device node of the test's
// own, all in dir.
class OutputTargetsTest : public CtlTest<> {
 protected:
  void SetUp() override {
    special = std::make_unique<SpecialFiles>(dir);
    ASSERT_TRUE(special->ok());
  }

  void ExpectRefused(const RunResult& r, const Target& t, const std::string& verb) {
    EXPECT_EQ(r.exitCode, kExitLocalFailure) << r.err;
    EXPECT_NE(r.err.find("zentorctl: " + t.path + ": not " + verb + ": it is " + t.kind +
                         ", not a regular file"),
              std::string::npos)
        << r.err;
  }

  std::unique_ptr<SpecialFiles> special;
};

TEST_F(OutputTargetsTest, EncodeAndReadRefuseWhatIsNotARegularFile) {
  WriteText(dir / "record.json", RecordJson(Model::QV740XR).dump());
  StartSimWith({"--model", "QV740XR"});  // for read
  for (const Target& t : special->all()) {
    SCOPED_TRACE(t.name);
    const auto type = fs::symlink_status(t.path).type();
    ExpectRefused(Ctl({"encode", dir / "record.json", "--model", "QV740XR", "-o", t.path}), t,
                  "replaced");
    ExpectRefused(Ctl({"read", "-o", t.path}), t, "replaced");
    EXPECT_EQ(fs::symlink_status(t.path).type(), type);
  }
  for (const auto& e : fs::directory_iterator(dir.path())) {  // no temporary file left behind
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(OutputTargetsTest, LogsRefusesWhatIsNotARegularFileBeforeAskingTheDevice) {
  StartSimWith({"--model", "QV740XR", "--log0-size", "300", "--log-size", "20"});
  for (const Target& t : special->all()) {
    SCOPED_TRACE(t.name);
    ExpectRefused(Ctl({"logs", "-o", t.path}), t, "appended to");
  }
  ASSERT_TRUE(sim->Stop());
  EXPECT_TRUE(WithoutIdentify(sim->Received()).empty());
}

// A link is followed: the file it names is written in its own folder, the link stays.
TEST_F(OutputTargetsTest, LinksAreFollowedToTheFileTheyName) {
  fs::create_directory(dir / "real");
  fs::create_directory(dir / "out");
  WriteText(dir / "record.json", RecordJson(Model::QV740XR).dump());
  WriteText(dir / "real/old.qvc", "old");
  ASSERT_EQ(::symlink("../real/old.qvc", (dir / "out/record.qvc").c_str()), 0);
  const RunResult r = RunCtl(
      {"encode", dir / "record.json", "--model", "QV740XR", "-o", dir / "out/record.qvc"},
      dir.path(), std::nullopt);
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "out/record.qvc"));
  EXPECT_EQ(ReadBytes(dir / "real/old.qvc"), RecordBytes(Model::QV740XR));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);

  StartSimWith({"--model", "QV740XR", "--log0-size", "300", "--log-size", "20"});
  WriteText(dir / "real/logs.txt", "earlier\n");
  ASSERT_EQ(::symlink("../real/logs.txt", (dir / "out/logs.txt").c_str()), 0);
  const RunResult logs = Ctl({"logs", "-o", dir / "out/logs.txt"});
  ASSERT_EQ(logs.exitCode, kExitOk) << logs.err;
  EXPECT_TRUE(fs::is_symlink(dir / "out/logs.txt"));
  EXPECT_EQ(fs::file_size(dir / "real/logs.txt"), 8u + 320u);
}

}  // namespace
}  // namespace e2e
