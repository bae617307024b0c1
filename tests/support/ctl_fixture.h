// The zentorctl end-to-end fixture: a working folder, zentor-sim started in it, and
// zentorctl run there against the simulator's link.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_files.h"

namespace testsupport {

// zentorctl's exit codes, one per class of failure.
constexpr int kExitOk = 0;
constexpr int kExitLocalFailure = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNoDevice = 3;
constexpr int kExitDeviceFailed = 4;

// Base is ::testing::Test or ::testing::TestWithParam<...>.
template <typename Base = ::testing::Test>
class CtlTest : public Base {
 protected:
  // A fresh simulator with args and a fresh transcript (the simulator appends to an
  // existing one); the one before is ended first. The test fails when it does not come up.
  SimProcess& StartSimWith(const std::vector<std::string>& args) {
    sim.reset();
    std::filesystem::remove(dir / "transcript.txt");
    sim = std::make_unique<SimProcess>(dir, args);
    EXPECT_TRUE(sim->started()) << ReadText(dir / "sim.err");
    return *sim;
  }

  // zentorctl in the working folder with the simulator's link as its only listed port.
  RunResult Ctl(const std::vector<std::string>& args) {
    return RunCtl(args, dir.path(), sim->link());
  }

  TempDir dir;
  std::unique_ptr<SimProcess> sim;
};

}  // namespace testsupport
