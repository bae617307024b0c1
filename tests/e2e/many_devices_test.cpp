// Device commands on four simulators at once: --all and repeated --port, per-port output,
// the summary, the JSON array, the exit code and the output file placeholders.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/e2e/records.h"
#include "tests/support/md5_oracle.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_files.h"

namespace e2e {
namespace {

using namespace testsupport;

using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitDeviceFailed = 4;

// The row of the summary table for port, or "".
std::string SummaryRow(const std::string& out, const std::string& port) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(port + " ", 0) == 0) return line;
  }
  return {};
}

// Four QV740XR simulators, each in a folder of its own; the last may carry extra arguments.
class FourDevices : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& lastExtra = {}) {
    for (int i = 0; i < 4; ++i) {
      dirs.push_back(std::make_unique<TempDir>());
      WriteBytes(*dirs[i] / "initial.bin", RecordBytes(Model::QV740XR));
      // Restarted after an installation, each reports the 2.5 of the package the tests use.
      std::vector<std::string> args{"--model", "QV740XR", "--firmware", "23",
                                    "--version-after-upgrade", "25", "--reboot-delay", "50",
                                    "--config", *dirs[i] / "initial.bin"};
      if (i == 3) args.insert(args.end(), lastExtra.begin(), lastExtra.end());
      sims.push_back(std::make_unique<SimProcess>(*dirs[i], args));
      ASSERT_TRUE(sims[i]->started()) << ReadText(*dirs[i] / "sim.err");
      ports += (i ? ":" : "") + sims[i]->link();
    }
  }
  RunResult Ctl(const std::vector<std::string>& args) { return RunCtl(args, work.path(), ports); }

  TempDir work;
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::string ports;
};

TEST_F(FourDevices, IdentifyAndWriteOnAllOfThem) {
  Start();
  const RunResult id = Ctl({"identify", "--all"});
  ASSERT_EQ(id.exitCode, kExitOk) << id.err;
  for (const auto& sim : sims) {
    EXPECT_NE(id.out.find(sim->link() + ": firmware version: 23\n"), std::string::npos) << id.out;
    EXPECT_NE(SummaryRow(id.out, sim->link()).find("QV740XR   23        ok"), std::string::npos)
        << id.out;
  }

  WriteText(work / "change.json", R"({"frequencyKHz": 700000})");
  const RunResult write = Ctl({"write", work / "change.json", "--all", "--json"});
  ASSERT_EQ(write.exitCode, kExitOk) << write.err;
  const json results = json::parse(write.out);
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) {
    EXPECT_EQ(r["result"], "ok");
    EXPECT_EQ(r["record"]["frequencyKHz"], 700000);
  }
  // The four share one MAC address: each write still has its own history entry.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(work / "state/zentor/history")) {
    entries += e.path().extension() == ".qvc";
  }
  EXPECT_EQ(entries, 4);
  RecordVars changed;
  changed.frequencyKHz = 700000;
  for (const auto& sim : sims) {
    ASSERT_TRUE(sim->Stop());
    EXPECT_EQ(sim->SavedRecord(), RecordBytes(Model::QV740XR, changed));
  }
}

TEST_F(FourDevices, OneFailingMidTransferLeavesTheOthersInstalledAndEndsWithItsCode) {
  Start({"--fault", "hangup:class=0xC0:at=3"});
  Bytes image(20000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  fs::create_directories(work / "firmware");
  WriteBytes(work / ("firmware/QV740XR_25_" + Md5Hex(image) + ".bin"), image);

  const RunResult r = Ctl({"firmware", "--all"});
  EXPECT_EQ(r.exitCode, kExitDeviceFailed) << r.err;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(r.out.find(sims[i]->link() + ": installed firmware 2.5\n"), std::string::npos)
        << r.out;
    EXPECT_NE(SummaryRow(r.out, sims[i]->link()).find(" ok"), std::string::npos) << r.out;
  }
  EXPECT_NE(SummaryRow(r.out, sims[3]->link())
                .find("exit 4: the installation failed: the device stopped answering"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find(sims[3]->link() + ": zentorctl: the installation failed"),
            std::string::npos)
      << r.err;
}

TEST_F(FourDevices, RepeatedPortsAndPlaceholdersInOutputNames) {
  Start();
  const RunResult r = Ctl({"read", "--port", sims[0]->link(), "--port", sims[2]->link(), "-o",
                           work / "{port}@{mac}.qvc"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(work.path())) {
    if (e.path().extension() == ".qvc") {
      names.push_back(e.path().filename().string());
      EXPECT_EQ(ReadBytes(e.path().string()), RecordBytes(Model::QV740XR));
    }
  }
  ASSERT_EQ(names.size(), 2u);
  for (const auto& name : names) {
    // The port's path with its '/' as '_', then the device's MAC address.
    EXPECT_NE(name.find("_sim.link@"), std::string::npos) << name;
    EXPECT_EQ(name.find('{'), std::string::npos) << name;
  }
  // Lines of the two devices only, each prefixed with its port.
  EXPECT_TRUE(SummaryRow(r.out, sims[1]->link()).empty());
  EXPECT_NE(r.out.find(sims[2]->link() + ": serviceName"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// With several devices, an output name they would share is refused before any of them is
// asked anything: no {port} (one file for all), {mac} alone (a QV360XR's is its reference,
// and units may share one), or ports that come out the same once filled in.
TEST_F(FourDevices, AnOutputNameTheDevicesWouldShareIsRefusedBeforeAnyExchange) {
  Start();
  const std::string a = sims[0]->link(), b = sims[1]->link();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"read", "--port", a, "--port", b, "-o", work / "same.qvc"},
       "the devices on 2 ports would write into this one file; put {port} in the name"},
      {{"read", "--all", "-o", work / "bk-{mac}.itc"},
       "the devices on 4 ports would share it when their {mac} is the same (a QV360XR's is its reference"},
      {{"logs", "--all", "-o", work / "all.txt"},
       "the devices on 4 ports would write into this one file; put {port} in the name"},
      {{"read", "--port", "/tmp/line/a/b", "--port", "/tmp/line/a_b", "-o",
        work / "{port}.qvc"},
       "ports /tmp/line/a/b and /tmp/line/a_b give the same file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult r = Ctl(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  for (const auto& sim : sims) EXPECT_TRUE(sim->Received().empty());
  for (const auto& e : fs::directory_iterator(work.path())) {
    EXPECT_NE(e.path().extension(), ".qvc") << e.path();
    EXPECT_NE(e.path().extension(), ".txt") << e.path();
  }
}

// logs on several devices without -o: a dated file per port on the desktop, each holding
// its own device's logs whole; a device that failed says why in the summary.
TEST_F(FourDevices, LogsWithoutOutputGoToOneFilePerPortAndTheSummarySaysWhy) {
  Start({"--no-log"});
  fs::create_directories(work / "home/Desktop");
  const RunResult r = RunCtl({"logs", "--all"}, work.path(), ports,
                             {{"HOME", work / "home"}, {"XDG_CONFIG_HOME", work / "config"}});
  EXPECT_EQ(r.exitCode, kExitDeviceFailed) << r.err;
  EXPECT_NE(SummaryRow(r.out, sims[3]->link()).find("exit 4: /logFile could not be read"),
            std::string::npos)
      << r.out;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(work / "home/Desktop")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 4u);
  // The simulator's default logs; the last device has no /logFile.
  const std::string log0 = "boot: encoder ready\nhdmi: no signal\nhdmi: 1920x1080p50 locked\n";
  const std::string log = "mod: DVB-T 474000 kHz 8K QAM64\nenc: H.264 6000 kb/s\n";
  for (std::size_t i = 0; i < sims.size(); ++i) {
    std::string portName = sims[i]->link().substr(1);
    std::replace(portName.begin(), portName.end(), '/', '_');
    const auto file = std::find_if(files.begin(), files.end(), [&](const fs::path& p) {
      return p.filename().string().ends_with("_" + portName + ".txt");
    });
    ASSERT_NE(file, files.end()) << portName;
    EXPECT_TRUE(file->filename().string().starts_with("LOG_")) << *file;
    // Each device's own logs, whole, never pieces of two.
    EXPECT_EQ(ReadText(file->string()), i < 3 ? log0 + log : log0);
  }
}

}  // namespace
}  // namespace e2e
