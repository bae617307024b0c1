// zentorctl write --as-default against the simulator: the write and read-back, then the
// device-side actions with the logo, in the order the device must receive them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/e2e/records.h"
#include "tests/support/ctl_fixture.h"

namespace e2e {
namespace {

using namespace testsupport;

// Command classes as the simulator numbers them, so the expected frames can be spelled out here.
constexpr std::uint8_t kReboot = 0x20;
constexpr std::uint8_t kWriteConfig = 0x50;
constexpr std::uint8_t kReadConfig = 0x70;
constexpr std::uint8_t kShell = 0x80;
constexpr std::uint8_t kLogoPrepare = 0x90;
constexpr std::uint8_t kFile = 0xA0;
constexpr std::uint8_t kStore = 0xB0;

// A zero-ended text, as command lines and file names travel.
Bytes Line(const std::string& text) {
  const std::string bytes = text + '\0';
  return Bytes(bytes.begin(), bytes.end());
}
// A sub-command byte, then a zero-ended text.
Bytes Text(std::uint8_t sub, const std::string& text) { return Line(static_cast<char>(sub) + text); }

// Byte i is i*3+2 cut to eight bits: i = 0, 1, 2 give 2, 5, 8, and i = 85 gives 257, stored as 1.
// A block sent at the wrong offset therefore changes the comparison.
Bytes LogoBytes(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 3 + 2);
  return out;
}

// Blocks of a logo: FILE_WRITE of 400 bytes, or STORE_DATA of 512.
std::vector<Frame> Blocks(std::uint8_t cls, std::uint8_t sub, const Bytes& content, std::size_t size) {
  std::vector<Frame> out;
  // The last block holds whatever is left. A 900-byte logo in 400-byte blocks gives 400, 400 and
  // 100 bytes; in 512-byte blocks it gives 512 and 388. Each payload is the sub-command byte
  // followed by the data.
  for (std::size_t at = 0; at < content.size(); at += size) {
    Bytes payload{sub};
    const auto from = content.begin() + static_cast<std::ptrdiff_t>(at);
    payload.insert(payload.end(), from, from + static_cast<std::ptrdiff_t>(std::min(size, content.size() - at)));
    out.push_back({cls, payload});
  }
  return out;
}

// What a QV740XR must receive after the write and read-back: copy, mount, the logo as
// "/mnt/logo.dg1" (when there is one), umount, sync, restart.
std::vector<Frame> Qv740Actions(const std::optional<Bytes>& logo) {
  std::vector<Frame> out{{kShell, Line("cp /QV740XR/current16.cfg /QV740XR/default16.cfg")},
                         {kShell, Line("mount /dev/mmcblk0p1 /mnt")}};
  if (logo) {
    // Sub-command 0x00 opens the path for writing, 0x04 writes a block, and the {0x02} frame
    // closes the file.
    out.push_back({kFile, Text(0x00, "/mnt/logo.dg1")});
    const auto blocks = Blocks(kFile, 0x04, *logo, 400);
    out.insert(out.end(), blocks.begin(), blocks.end());
    out.push_back({kFile, {0x02}});
  }
  out.push_back({kShell, Line("umount /mnt")});
  out.push_back({kShell, Line("sync")});
  // QV740XR actions always end with a restart, with or without a logo.
  out.push_back({kReboot, {}});
  return out;
}

// A QV360XR: CMD_LOGO_PREPARE, then the logo as a storage target.
std::vector<Frame> Qv360Actions(const std::optional<Bytes>& logo) {
  std::vector<Frame> out{{kLogoPrepare, {}}};
  if (logo) {
    // STORE_BEGIN carries the logo target bytes DD 03; STORE_DATA blocks (0x05) follow, then
    // STORE_END (0x02). No restart follows for this model.
    out.push_back({kStore, {0x00, 0xDD, 0x03}});
    const auto blocks = Blocks(kStore, 0x05, *logo, 512);
    out.insert(out.end(), blocks.begin(), blocks.end());
    out.push_back({kStore, {0x02}});
  }
  return out;
}

class AsDefaultTest : public CtlTest<::testing::TestWithParam<Model>> {
 protected:
  Model model() const { return GetParam(); }

  SimProcess& StartSim(std::vector<std::string> extra = {}) {
    // Every simulator of this suite gets the model name and a reboot delay of 50; any extra
    // options follow them.
    std::vector<std::string> args{"--model", ModelName(model()), "--reboot-delay", "50"};
    args.insert(args.end(), extra.begin(), extra.end());
    return StartSimWith(args);
  }
  std::string RecordFile() {
    // The record is written to "in" plus the model's extension inside the test folder, and that
    // path is returned.
    const std::string file = dir / (std::string("in") + Extension(model()));
    WriteBytes(file, RecordBytes(model()));
    return file;
  }
  // The logo name the record of RecordBytes carries.
  std::string LogoName() const { return model() == Model::QV740XR ? "a.dg1" : "L.dg1"; }
  void PutLogo(const std::string& folder, const Bytes& logo) {
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/" + LogoName(), logo);
  }
  std::vector<Frame> Expected(const std::optional<Bytes>& logo) {
    // The record the device holds is read first, for the write history.
    std::vector<Frame> out{
        {kReadConfig, {}}, {kWriteConfig, RecordBytes(model())}, {kReadConfig, {}}};
    // The record frames come first in both models; only the actions that follow differ by model.
    const auto actions = model() == Model::QV740XR ? Qv740Actions(logo) : Qv360Actions(logo);
    out.insert(out.end(), actions.begin(), actions.end());
    return out;
  }
};

// Instance names come from ModelName, so each test run is labelled with its model.
INSTANTIATE_TEST_SUITE_P(BothModels, AsDefaultTest,
                         ::testing::Values(Model::QV740XR, Model::QV360XR),
                         [](const auto& info) { return std::string(ModelName(info.param)); });

TEST_P(AsDefaultTest, WritesReadsBackThenRunsTheDeviceSideActionsWithTheLogo) {
  // 900 bytes gives three FILE_WRITE blocks on a QV740XR or two STORE_DATA blocks on a QV360XR, so
  // the short last block is covered.
  const Bytes logo = LogoBytes(900);
  PutLogo(dir / "logos", logo);
  StartSim();

  const RunResult r = Ctl({"write", RecordFile(), "--as-default", "--json"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(OnlyDevice(r.out)["record"], RecordJson(model())) << r.out;
  // Success means the defaults message is present and no warning at all appears on stderr.
  EXPECT_NE(r.err.find("parameters stored as the device's defaults"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  // The simulator is stopped before its frames are read, so the list is complete.
  ASSERT_TRUE(sim->Stop());
  // A QV740XR restarts at the end of its actions, so the further restart that follows
  // never reaches it; a QV360XR gets none.
  EXPECT_EQ(WithoutIdentify(sim->Received()), Expected(logo));
}

TEST_P(AsDefaultTest, LogoIsTakenFromTheLogosFolderAskedFor) {
  const Bytes logo = LogoBytes(450);
  struct Case {
    const char* name;
    std::string logosOption;  // empty: none given
    std::string logoFolder;   // empty: no logo file anywhere
    const char* warning;
  };
  // The first three cases reach the same logo through an absolute folder, a folder relative to the
  // working directory, and a path with a trailing slash. The last case has no logo anywhere; the
  // command still succeeds and warns.
  const Case cases[] = {
      {"folder of another name", dir / "pictures", dir / "pictures", ""},
      {"relative folder", "pictures", dir / "pictures", ""},
      {"folder called logos elsewhere", dir / "x/logos/", dir / "x/logos", ""},
      {"no logo file", "", "", "zentorctl: warning: no logo file ./logos/@; no logo is installed\n"},
  };
  // zentorctl's temporary folders go here, to see that none is left behind.
  std::filesystem::create_directories(dir / "tmp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Folders from the previous case are removed, so only this case's folder holds a logo. Each
    // case also starts a fresh simulator.
    std::filesystem::remove_all(dir / "pictures");
    std::filesystem::remove_all(dir / "x");
    if (!c.logoFolder.empty()) PutLogo(c.logoFolder, logo);
    StartSim();
    std::vector<std::string> args{"write", RecordFile(), "--as-default"};
    if (!c.logosOption.empty()) args.insert(args.end(), {"--logos", c.logosOption});

    // TMPDIR points at the test's tmp folder, so the emptiness check after the loop sees every
    // temporary folder zentorctl made.
    const RunResult r = RunCtl(args, dir.path(), sim->link(), {{"TMPDIR", dir / "tmp"}});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    std::string warning = c.warning;
    // The '@' in a case's warning is replaced with the model's logo name; for a QV740XR it becomes
    // "./logos/a.dg1".
    if (auto at = warning.find('@'); at != std::string::npos) warning.replace(at, 1, LogoName());
    if (warning.empty()) {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    }
    if (!c.logoFolder.empty()) {
      EXPECT_EQ(ReadBytes(c.logoFolder + "/" + LogoName()), logo) << "the user's logo must stay";
    }
    ASSERT_TRUE(sim->Stop());
    EXPECT_EQ(WithoutIdentify(sim->Received()),
              Expected(c.logoFolder.empty() ? std::nullopt : std::optional<Bytes>(logo)));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

TEST_P(AsDefaultTest, NothingIsStoredAsDefaultsWhenTheWriteCannotBeDone) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the record file
    std::vector<std::string> simArgs;
    int exitCode;
    const char* message;
    std::vector<std::uint8_t> classes;  // of the frames received, identify aside
  };
  // The first two cases fail before anything reaches the device, so no frames are expected. "write
  // refused" stops after the first read and the write. "read-back lost" hangs up on the second
  // read, after all three record frames.
  const Case cases[] = {
      {"missing logos folder", {"--as-default", "--logos", dir / "none"}, {}, kExitBadInput,
       "/none: no such folder", {}},
      {"--logos without --as-default", {"--logos", dir.path()}, {}, kExitBadInput,
       "--as-default", {}},
      {"write refused", {"--as-default"}, {"--fault", "refuse:class=0x50"}, kExitDeviceFailed,
       "refused CMD_WRITE_CONFIG", {kReadConfig, kWriteConfig}},
      {"read-back lost", {"--as-default"}, {"--fault", "hangup:class=0x70:at=2"},
       kExitDeviceFailed, "CMD_READ_CONFIG: link lost", {kReadConfig, kWriteConfig, kReadConfig}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim(c.simArgs);
    std::vector<std::string> args{"write", RecordFile()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Ctl(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    ASSERT_TRUE(sim->Stop());
    std::vector<std::uint8_t> classes;
    // Only the frame classes are compared, so each case lists just the order of commands received.
    for (const Frame& f : WithoutIdentify(sim->Received())) classes.push_back(f.cls);
    EXPECT_EQ(classes, c.classes);
  }
}

TEST(AsDefault, Qv740xrIsToldToRestartOnceMoreAfterTheActions) {
  TempDir dir;
  // The device refuses the first restart and so stays to receive the second.
  SimProcess sim(dir, {"--model", "QV740XR", "--fault", "refuse:class=0x20:at=1"});
  ASSERT_TRUE(sim.started());
  WriteBytes(dir / "in.qvc", RecordBytes(Model::QV740XR));

  const RunResult r = RunCtl({"write", dir / "in.qvc", "--as-default"}, dir.path(), sim.link());
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  ASSERT_TRUE(sim.Stop());
  const std::vector<Frame> frames = WithoutIdentify(sim.Received());
  ASSERT_GE(frames.size(), 3u);
  // The last three frames must be sync, the refused restart, and the further restart that
  // zentorctl sends after the actions.
  EXPECT_EQ(frames[frames.size() - 3], (Frame{kShell, Line("sync")}));
  EXPECT_EQ(frames[frames.size() - 2], (Frame{kReboot, {}}));
  EXPECT_EQ(frames[frames.size() - 1], (Frame{kReboot, {}}));
}

TEST(AsDefault, DeviceThatStopsAnsweringDuringTheActionsFailsTheCommand) {
  TempDir dir;
  // The hang-up comes on the second shell command, the mount, in the middle of the QV740XR
  // actions.
  SimProcess sim(dir, {"--model", "QV740XR", "--fault", "hangup:class=0x80:at=2"});
  ASSERT_TRUE(sim.started());
  WriteBytes(dir / "in.qvc", RecordBytes(Model::QV740XR));

  const RunResult r = RunCtl({"write", dir / "in.qvc", "--as-default"}, dir.path(), sim.link());
  EXPECT_EQ(r.exitCode, kExitDeviceFailed) << r.err;
  // This failure must end with the device failure code and name the defaults step, not just report
  // a lost link.
  EXPECT_NE(r.err.find("the device stopped answering while its defaults were being stored"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace e2e
