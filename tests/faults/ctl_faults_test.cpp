// A sample of the fault matrix through zentorctl against zentor-sim: one case per workflow,
// each with a different fault, checking the exit code, the message, what the device ended up
// holding, and that the device is found again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "link/md5.h"
#include "sim/sim_device.h"
#include "tests/support/ctl_fixture.h"

namespace {

using namespace testsupport;

constexpr std::uint8_t kWriteConfig = 0x50;
constexpr std::uint8_t kLogoPrepare = 0x90;
constexpr std::uint8_t kShell = 0x80;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i + seed) % 251);
  return out;
}

struct CtlCase {
  const char* name;
  const char* model;
  std::string fault;              // the simulator's --fault
  std::vector<std::string> args;  // zentorctl's, run in the working folder
  int exitCode;
  const char* message;            // in stderr (or stdout on success)
  // What the device received or holds afterwards; empty when it holds what it should.
  std::string (*check)(SimProcess&, const TempDir&);
};

std::string Classes(const std::vector<Frame>& frames) {
  std::string out;
  for (const Frame& f : frames) out += std::to_string(f.cls) + " ";
  return out;
}

// The record still the factory one: the write was not taken.
std::string RecordUnchanged(SimProcess& sim, const TempDir&) {
  return sim.SavedRecord() == zentor::sim::FactoryRecord(0) ? "" : "the device's record changed";
}

// No defaults action after the write that failed.
std::string NoDefaultsAction(SimProcess& sim, const TempDir&) {
  for (const Frame& f : sim.Received())
    if (f.cls == kShell || f.cls == kLogoPrepare)
      return "a defaults action was sent: " + Classes(sim.Received());
  return {};
}

// The log file holds what arrived of the first device log, then what arrived of the second,
// nothing else.
std::string LogPrefixes(SimProcess&, const TempDir& dir) {
  const Bytes got = ReadBytes(dir / "out.log");
  const Bytes first = Pattern(5000, 1);
  const Bytes second = zentor::sim::SimConfig::DefaultLogText(1);
  for (std::size_t a = 0; a <= std::min(got.size(), first.size()); ++a) {
    if (!std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(a), first.begin())) break;
    const std::size_t rest = got.size() - a;
    if (rest <= second.size() &&
        std::equal(got.begin() + static_cast<std::ptrdiff_t>(a), got.end(), second.begin()))
      return {};
  }
  return "the log file holds bytes that are not the device's";
}

std::string Nothing(SimProcess&, const TempDir&) { return {}; }

void PrintTo(const CtlCase& c, std::ostream* os) { *os << c.name; }

class CtlFaults : public CtlTest<::testing::TestWithParam<CtlCase>> {};

TEST_P(CtlFaults, ExitCodeMessageDeviceAndNextConnection) {
  const CtlCase& c = GetParam();
  WriteText(dir / "change.json", "{\"frequencyKHz\": 658000}");
  WriteBytes(dir / "log0.bin", Pattern(5000, 1));
  std::filesystem::create_directories(dir / "logos");
  std::filesystem::create_directories(dir / "firmware");
  WriteBytes(dir / "logos/brand.dg1", Pattern(600, 3));
  WriteBytes(dir / "package.tmp", Pattern(3000, 7));
  std::filesystem::rename(dir / "package.tmp",
                          dir / ("firmware/QV740XR_25_" + GetFileMd5Text(dir / "package.tmp") + ".bin"));

  StartSimWith({"--model", c.model, "--reboot-delay", "50", "--version-after-upgrade", "25",
                "--log0", dir / "log0.bin", "--fault", c.fault});
  const RunResult r = Ctl(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.out << r.err;

  // The device, restored (restarted without the fault, as after a re-plug), is found again.
  ASSERT_TRUE(sim->Stop());
  EXPECT_EQ(c.check(*sim, dir), "");
  StartSimWith({"--model", c.model});
  const RunResult again = Ctl({"identify"});
  EXPECT_EQ(again.exitCode, kExitOk) << again.err;
}

const CtlCase kCases[] = {
    {"connect_slow_identify", "QV740XR", "delay:class=0x10:at=1:ms=300", {"identify"}, kExitOk,
     "model: QV740XR", Nothing},
    {"read_dropped", "QV360XR", "drop:class=0x70:at=1", {"read"}, kExitDeviceFailed,
     "CMD_READ_CONFIG", Nothing},
    {"write_refused", "QV740XR", "refuse:class=0x50:at=1", {"write", "change.json", "--no-history"},
     kExitDeviceFailed, "refused CMD_WRITE_CONFIG", RecordUnchanged},
    {"write_readback_stops_reading", "QV740XR", "stopreading:class=0x70:at=2",
     {"write", "change.json", "--no-history"}, kExitDeviceFailed, "CMD_READ_CONFIG", Nothing},
    {"default_qv360xr_write_corrupted", "QV360XR", "corrupt:class=0x50:at=1",
     {"write", "change.json", "--no-history", "--as-default", "--logos", "logos"},
     kExitDeviceFailed, "CMD_WRITE_CONFIG", NoDefaultsAction},
    {"default_qv740xr_hangup_in_actions", "QV740XR", "hangup:class=0x80:at=2",
     {"write", "change.json", "--no-history", "--as-default", "--logos", "logos"},
     kExitDeviceFailed, "stopped answering", Nothing},
    {"default_qv740xr_copy_refused", "QV740XR", "refuse:class=0x80:at=1",
     {"write", "change.json", "--no-history", "--as-default", "--logos", "logos"},
     kExitDeviceFailed, "refused a step of storing its defaults", Nothing},
    {"firmware_hangup_mid_image", "QV740XR", "hangup:class=0xC0:at=2",
     {"firmware", "--folder", "firmware"}, kExitDeviceFailed, "write error", Nothing},
    {"logs_corrupt_block", "QV740XR", "corrupt:class=0xA0:at=3", {"logs", "-o", "out.log"},
     kExitDeviceFailed, "was not read whole", LogPrefixes},
};

INSTANTIATE_TEST_SUITE_P(Sample, CtlFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
