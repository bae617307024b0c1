// What -o may name: a regular file (or a link to one, followed to the file it names) is
// written; a folder, a FIFO, a socket or a device node is refused with exit code 1 and a
// message naming it and why, and stays what it was. encode and read replace, logs appends.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/records.h"
#include "tests/support/ctl_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

struct Target {
  std::string name;
  std::string path;
  std::string kind;
};

// A folder, a FIFO, a socket, a link to the FIFO and (as root) a device node of the test's
// own, all in dir.
class OutputTargetsTest : public CtlTest<> {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "folder");
    targets.push_back({"folder", dir / "folder", "a folder"});
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    targets.push_back({"FIFO", dir / "fifo", "a FIFO"});
    listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "sock";
    if (socketPath.size() < sizeof address.sun_path) {
      socketPath.copy(address.sun_path, socketPath.size());
      ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      targets.push_back({"socket", socketPath, "a socket"});
    }
    if (::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
      targets.push_back({"device", dir / "full", "a character device"});
    }
    ASSERT_EQ(::symlink("fifo", (dir / "link").c_str()), 0);
    targets.push_back({"link to the FIFO", dir / "link", "a FIFO"});
  }
  void TearDown() override { ::close(listener); }

  void ExpectRefused(const RunResult& r, const Target& t, const std::string& verb) {
    EXPECT_EQ(r.exitCode, kExitLocalFailure) << r.err;
    EXPECT_NE(r.err.find("zentorctl: " + t.path + ": not " + verb + ": it is " + t.kind +
                         ", not a regular file"),
              std::string::npos)
        << r.err;
  }

  std::vector<Target> targets;
  int listener = -1;
};

TEST_F(OutputTargetsTest, EncodeAndReadRefuseWhatIsNotARegularFile) {
  WriteText(dir / "record.json", RecordJson(Model::QV740XR).dump());
  StartSimWith({"--model", "QV740XR"});  // for read
  for (const Target& t : targets) {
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
  for (const Target& t : targets) {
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
