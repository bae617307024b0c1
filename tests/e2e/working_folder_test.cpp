// zentorctl started in a folder that was deleted: the commands that read below the working
// folder stop with a clear message instead of reading the folders at the root of the disk,
// and the device is not asked for anything.
#include <gtest/gtest.h>

#include "tests/support/ctl_fixture.h"

namespace e2e {
namespace {

using namespace testsupport;

TEST(WorkingFolder, DeletedCurrentDirectoryStopsTheCommandsThatNeedIt) {
  TempDir dir;
  WriteText(dir / "station.json", "{}");
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());
  const std::vector<std::vector<std::string>> commands = {
      {"firmware"},
      {"firmware", "--folder", dir.path()},
      {"logs", "-o", dir / "logs.txt"},
      {"station", "--config", dir / "station.json", "--count", "1"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
    const std::string gone = dir / "gone";
    std::filesystem::create_directory(gone);
    // The shell enters the folder, removes it, and becomes zentorctl there.
    std::vector<std::string> argv{"/bin/sh", "-c",
                                  "d=$1; shift; cd \"$d\" && rmdir \"$d\" && exec \"$0\" \"$@\"",
                                  BinPath("zentorctl"), gone};
    argv.insert(argv.end(), command.begin(), command.end());
    const RunResult r = testsupport::Run(argv, dir.path(), sim.link());
    EXPECT_EQ(r.exitCode, kExitLocalFailure) << r.err;
    EXPECT_NE(r.err.find("zentorctl: the working folder cannot be determined"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(gone));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "logs.txt"));
  ASSERT_TRUE(sim.Stop());
  EXPECT_TRUE(sim.Received().empty());
}

}  // namespace
}  // namespace e2e
