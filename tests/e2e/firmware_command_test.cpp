// zentorctl firmware against the simulator: packages found in the firmware folder, sent
// block by block, and the restarted device reporting its new version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/e2e/records.h"
#include "tests/support/ctl_fixture.h"
#include "tests/support/md5_oracle.h"

namespace e2e {
namespace {

using namespace testsupport;

// Frame classes compared against what the simulator received. A restart is a kReboot frame with an
// empty payload.
constexpr std::uint8_t kReboot = 0x20;
constexpr std::uint8_t kStore = 0xB0;
constexpr std::uint8_t kFirmware = 0xC0;

// Bytes that exercise the frame stuffing (0x02) and every other byte value.
Bytes Image(std::size_t size, std::uint8_t seed) {
  // Since 7 is odd, any 256 consecutive bytes hold each value once. The seed only shifts where the
  // run starts; with seed 0x02, the first byte is 0x02.
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return out;
}

// a is taken by value, so the caller's vector is left unchanged.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The half-open range [from, to); the callers keep to within b's size.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// The frames of a firmware transfer as the device must receive them: FW_BEGIN, FW_DATA
// blocks of 2048 with a 24-bit offset, FW_COMMIT on the firmware channel; STORE_BEGIN with
// the target, STORE_DATA blocks of 512, STORE_END on the store channel.
std::vector<Frame> FirmwareFrames(const Bytes& image) {
  // Begin carries 0x00. Each block carries 0x01, its offset in three big-endian bytes, then up to
  // 2048 bytes. Commit carries 0x02. A 5000-byte image gives blocks at offsets 0, 2048 and 4096,
  // the last holding 904 bytes, so five frames in all.
  std::vector<Frame> frames{{kFirmware, {0x00}}};
  for (std::size_t at = 0; at < image.size(); at += 2048) {
    const Bytes head{0x01, static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 8),
                     static_cast<std::uint8_t>(at)};
    frames.push_back({kFirmware, Concat(head, Slice(image, at, std::min(at + 2048, image.size())))});
  }
  frames.push_back({kFirmware, {0x02}});
  return frames;
}

std::vector<Frame> StoreFrames(std::uint8_t t0, std::uint8_t t1, const Bytes& content) {
  // Begin carries 0x00 and the two target bytes. Each block carries 0x05 and up to 512 bytes, and
  // end carries 0x02. 5000 bytes make ten blocks, the last holding 392, so twelve frames in all.
  std::vector<Frame> frames{{kStore, {0x00, t0, t1}}};
  for (std::size_t at = 0; at < content.size(); at += 512) {
    frames.push_back({kStore, Concat({0x05}, Slice(content, at, std::min(at + 512, content.size())))});
  }
  frames.push_back({kStore, {0x02}});
  return frames;
}

// Frames that change the device: anything but identify.
std::vector<Frame> DeviceChanges(const SimProcess& sim) { return WithoutIdentify(sim.Received()); }

class FirmwareTest : public CtlTest<::testing::TestWithParam<Model>> {
 protected:
  Model model() const { return GetParam(); }
  std::string tag() const { return ModelName(model()); }

  // Every simulator in this fixture restarts after --reboot-delay 50. Each test's own arguments
  // follow the fixed ones.
  SimProcess& StartSim(std::vector<std::string> extra) {
    std::vector<std::string> args{"--model", ModelName(model()), "--reboot-delay", "50"};
    args.insert(args.end(), extra.begin(), extra.end());
    return StartSimWith(args);
  }

  // A package "TAG_VV_<digest>.bin" in the default firmware folder; the digest is that of
  // digestOf (the content itself unless a mismatch is wanted).
  std::string AddPackage(const std::string& packageTag, int version, const Bytes& content,
                         const Bytes* digestOf = nullptr, HexCase hexCase = HexCase::Upper) {
    std::filesystem::create_directories(dir / "firmware");
    // Versions below 10 get a leading zero, so 5 becomes "05" and 25 stays "25".
    const std::string v = version < 10 ? "0" + std::to_string(version) : std::to_string(version);
    // digestOf lets a test name a package after other bytes, to make the name and the content
    // disagree.
    const std::string name =
        packageTag + "_" + v + "_" + Md5Hex(digestOf ? *digestOf : content, hexCase) + ".bin";
    WriteBytes(dir / ("firmware/" + name), content);
    return name;
  }
};

INSTANTIATE_TEST_SUITE_P(BothModels, FirmwareTest,
                         ::testing::Values(Model::QV740XR, Model::QV360XR),
                         [](const auto& info) { return std::string(ModelName(info.param)); });

// The simulator reports 23 and comes back as 25. The QV740XR package is named in upper-case hex
// and the QV360XR one in lower case, so both cases of digest are accepted. Version 25 is shown as
// 2.5.
TEST_P(FirmwareTest, InstallsANewerPackageAndTheDeviceComesBackWithIt) {
  StartSim({"--firmware", "23", "--version-after-upgrade", "25"});
  const Bytes image = Image(5000, 0x02);
  AddPackage(tag(), 25, image, nullptr,
             model() == Model::QV740XR ? HexCase::Upper : HexCase::Lower);
  // Set up before the install, so it can see the port the restarted device comes back on.
  LinkWatch watch(sim->link());

  const RunResult r = Ctl({"firmware"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out, "installed firmware 2.5\nthe device restarts\n");
  EXPECT_NE(r.err.find("upgrade to release  2.5\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("WAIT. DO NOT POWER OFF...\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Rebooting...\n"), std::string::npos) << r.err;

  // The QV740XR gets the firmware channel frames, and the QV360XR gets store frames with target
  // 0xDF 0x03. Both end with exactly one restart.
  std::vector<Frame> expected =
      model() == Model::QV740XR ? FirmwareFrames(image) : StoreFrames(0xDF, 0x03, image);
  expected.push_back({kReboot, {}});
  EXPECT_EQ(DeviceChanges(*sim), expected);

  ASSERT_TRUE(watch.WaitForNewPort());
  const RunResult after = Ctl({"identify"});
  ASSERT_EQ(after.exitCode, kExitOk) << after.err;
  // Once the link is back, identify must report the version the simulator was told to take after
  // the upgrade.
  EXPECT_NE(after.out.find("firmware version: 25\n"), std::string::npos) << after.out;
}

// An ENCFIRM package on a QV360XR. Its 600 bytes after the 16 skipped ones go to store target 0x00
// 0x00 in two blocks (512 and 88). The version byte 0x05 then goes alone to target 0xDE 0x03,
// followed by one restart. Afterwards the firmware version stays 23 and the hardware version reads
// 5.
TEST(Firmware, HardwareImageOfModelCode1IsStoredWithItsVersionAndOneRestart) {
  TempDir dir;
  std::filesystem::create_directories(dir / "firmware");
  // The first 16 bytes of a hardware image package are not sent.
  const Bytes package = Image(16 + 600, 0x40);
  WriteBytes(dir / ("firmware/ENCFIRM_05_" + Md5Hex(package, HexCase::Upper) + ".bin"), package);
  SimProcess sim(dir, {"--model", "QV360XR", "--firmware", "23", "--hw-version", "3",
                       "--reboot-delay", "50"});
  ASSERT_TRUE(sim.started());
  LinkWatch watch(sim.link());

  const RunResult r = RunCtl({"firmware"}, dir.path(), sim.link());
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out, "installed hardware image 0.5\nthe device restarts\n");
  EXPECT_NE(r.err.find("HW : upgrade to release  0.5\n"), std::string::npos) << r.err;

  std::vector<Frame> expected = StoreFrames(0x00, 0x00, Slice(package, 16, package.size()));
  const std::vector<Frame> version = StoreFrames(0xDE, 0x03, {0x05});
  expected.insert(expected.end(), version.begin(), version.end());
  expected.push_back({kReboot, {}});
  EXPECT_EQ(DeviceChanges(sim), expected);

  ASSERT_TRUE(watch.WaitForNewPort());
  const RunResult after = RunCtl({"identify"}, dir.path(), sim.link());
  EXPECT_NE(after.out.find("firmware version: 23\nmodel code: 1\nhardware version: 5\n"),
            std::string::npos)
      << after.out << after.err;
}

// Each pass starts from a fresh folder and a simulator already at 25. The other model's version 30
// package sits beside each case's own package. 25 and 23 are not newer than 2.5, so without
// --reload nothing is installed. --reload reinstalls the same version. With no package of the
// model's own, even --reload has nothing to send.
TEST_P(FirmwareTest, InstallsOnlyANewerPackageUnlessAReloadIsAsked) {
  struct Case {
    const char* name;
    int packageVersion;  // 0: no package
    bool reload;
    const char* out;  // "@" stands for the firmware folder
  };
  const Case cases[] = {
      {"same version", 25, false, "up to date: the device has firmware 2.5, no newer @ package in #\n"},
      {"older package", 23, false, "up to date: the device has firmware 2.5, no newer @ package in #\n"},
      {"same version, reload", 25, true, "installed firmware 2.5\nthe device restarts\n"},
      {"no package, reload", 0, true, "nothing to reload: no usable @ package in #\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "firmware");
    std::filesystem::create_directories(dir / "firmware");
    if (c.packageVersion != 0) AddPackage(tag(), c.packageVersion, Image(3000, 1));
    // A package of the other model is never taken.
    AddPackage(model() == Model::QV740XR ? "QV360XR" : "QV740XR", 30, Image(100, 2));
    // A reload of 2.5 comes back as 2.5.
    StartSim({"--firmware", "25", "--version-after-upgrade", "25"});

    std::vector<std::string> args{"firmware"};
    if (c.reload) args.push_back("--reload");
    const RunResult r = Ctl(args);
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    std::string out = c.out;
    // The QV360XR also takes ENCFIRM packages, so its message names both tags. "#" becomes the
    // firmware folder with a trailing slash.
    std::string tags = tag() + (model() == Model::QV360XR ? " or ENCFIRM" : "");
    if (auto at = out.find('@'); at != std::string::npos) out.replace(at, 1, tags);
    if (auto at = out.find('#'); at != std::string::npos) out.replace(at, 1, dir.path() + "/firmware/");
    EXPECT_EQ(r.out, out);
    // Frames that change the device may appear only when a package of the model's own was
    // reloaded.
    const bool installs = c.reload && c.packageVersion != 0;
    ASSERT_TRUE(sim->Stop());
    EXPECT_EQ(DeviceChanges(*sim).empty(), !installs);
  }
}

// The package sits in a folder given by --folder. It is named after another image's digest in
// lower case. The messages show both digests in upper case whatever case the name used, and the
// package is neither installed nor sent.
TEST(Firmware, PackageWhoseContentDoesNotMatchItsNameIsNotSent) {
  TempDir dir;
  std::filesystem::create_directories(dir / "packages");
  const Bytes content = Image(3000, 3);
  const Bytes other = Image(3000, 4);
  WriteBytes(dir / ("packages/QV740XR_25_" + Md5Hex(other, HexCase::Lower) + ".bin"), content);
  SimProcess sim(dir, {"--model", "QV740XR", "--firmware", "23"});
  ASSERT_TRUE(sim.started());

  const RunResult r = RunCtl({"firmware", "--folder", dir / "packages"}, dir.path(), sim.link());
  EXPECT_EQ(r.exitCode, kExitBadInput) << r.err;
  // The window's box ("MD5 Error", then the two digests run together) as labelled lines.
  EXPECT_NE(r.err.find("zentorctl: MD5 Error: a firmware package's content does not match the "
                       "MD5 digest in its name\n  expected (its name):  " +
                       Md5Hex(other, HexCase::Upper) + "\n  actual (its content): " +
                       Md5Hex(content, HexCase::Upper) + "\n"),
            std::string::npos)
      << r.err;
  // The verdict names the package and both digests on one line.
  EXPECT_NE(r.err.find("/packages/QV740XR_25_" + Md5Hex(other, HexCase::Lower) +
                       ".bin was not installed: its content does not match the MD5 digest in "
                       "its name (expected " + Md5Hex(other, HexCase::Upper) +
                       " from its name, actual " + Md5Hex(content, HexCase::Upper) +
                       " of its content)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("installed"), std::string::npos) << r.out;
  ASSERT_TRUE(sim.Stop());
  EXPECT_TRUE(DeviceChanges(sim).empty());
}

TEST_P(FirmwareTest, RefusalOrLostLinkEndsTheInstallationWithoutRestart) {
  // The fault goes to the channel this model's install uses: firmware for the QV740XR, store for
  // the QV360XR.
  const std::string channel = model() == Model::QV740XR ? "0xC0" : "0xB0";
  struct Case {
    const char* name;
    std::string fault;
    const char* message;
    std::size_t framesSent;  // begin, blocks, ... until the failure
  };
  // "at" is the 1-based frame of that class where the fault strikes, and framesSent includes that
  // frame. A refusal at 1 leaves only begin sent; a refusal at 3 leaves begin and two blocks. The
  // 5000-byte image has more frames than that on either channel.
  const Case cases[] = {
      {"begin refused", "refuse:class=" + channel + ":at=1", "the device refused a command", 1},
      {"block refused", "refuse:class=" + channel + ":at=3", "the device refused a command", 3},
      {"link lost in a block", "hangup:class=" + channel + ":at=2", "the device stopped answering", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "firmware");
    AddPackage(tag(), 25, Image(5000, 5));
    StartSim({"--firmware", "23", "--fault", c.fault});

    const RunResult r = Ctl({"firmware"});
    EXPECT_EQ(r.exitCode, kExitDeviceFailed) << r.err;
    EXPECT_NE(r.err.find("write error !\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("zentorctl: the installation failed: ") + c.message),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(sim->Stop());
    const std::vector<Frame> sent = DeviceChanges(*sim);
    EXPECT_EQ(sent.size(), c.framesSent);
    // Any failure during the transfer must end it without a restart command.
    for (const Frame& f : sent) EXPECT_NE(f.cls, kReboot);
  }
}

// The image went in but the restart command was refused or lost: the device may still run
// the old firmware, so the command says the restart failed and must be done by hand.
TEST_P(FirmwareTest, RefusedOrLostRestartIsAFailureThatAsksForARestartByHand) {
  // Both faults hit the restart frame, so the image is fully sent and stdout still says it was
  // installed, but the exit code is device failure. The last frame received must be the restart
  // that was refused or lost.
  for (const char* fault : {"refuse:class=0x20", "drop:class=0x20"}) {
    SCOPED_TRACE(fault);
    std::filesystem::remove_all(dir / "firmware");
    AddPackage(tag(), 25, Image(3000, 9));
    StartSim({"--firmware", "23", "--fault", fault});

    const RunResult r = Ctl({"firmware"});
    EXPECT_EQ(r.exitCode, kExitDeviceFailed) << r.err;
    EXPECT_EQ(r.out, "installed firmware 2.5\n");
    EXPECT_NE(r.err.find("zentorctl: the restart after the installation failed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("restart the device by hand"), std::string::npos) << r.err;
    ASSERT_TRUE(sim->Stop());
    EXPECT_EQ(DeviceChanges(*sim).back(), (Frame{kReboot, {}}));
  }
}

// A package larger than the channel takes is named and passed over unread; nothing is sent.
TEST_P(FirmwareTest, PackageTooLargeIsNamedAndNotSent) {
  // Over the 24-bit offsets of the firmware channel; over the reader's limit on the store one.
  const std::uint64_t size =
      model() == Model::QV740XR ? (std::uint64_t{1} << 24) + 1 : (std::uint64_t{256} << 20) + 1;
  std::filesystem::create_directories(dir / "firmware");
  const std::string name = tag() + "_25_" + std::string(32, 'A') + ".bin";
  {
    std::ofstream out(dir / ("firmware/" + name), std::ios::binary);
    // Seeking past the end and writing one byte gives the file its full size without writing the
    // bytes before it.
    out.seekp(static_cast<std::streamoff>(size - 1));  // sparse
    out.put('\0');
  }
  StartSim({"--firmware", "23"});

  const RunResult r = Ctl({"firmware"});
  EXPECT_EQ(r.exitCode, kExitBadInput) << r.err;
  // The message names the package and its exact byte count. The command exits with bad input
  // rather than reporting up to date.
  EXPECT_NE(r.err.find(name + " was not installed: it holds " + std::to_string(size) + " bytes"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("MD5 Error"), std::string::npos) << r.err;  // not even digested
  EXPECT_EQ(r.out.find("up to date"), std::string::npos) << r.out;
  ASSERT_TRUE(sim->Stop());
  EXPECT_TRUE(DeviceChanges(*sim).empty());
}

TEST(Firmware, MissingFolderIsRefusedBeforeTheDeviceIsAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  TempDir dir;
  WriteText(dir / "file.bin", "x");
  // The default folder is "firmware" in the working folder, and this test's folder has none.
  // --firmware-folder is checked the same way as --folder.
  const Case cases[] = {
      {"no firmware folder here", {"firmware"}, "/firmware/: no such folder"},
      {"--folder missing", {"firmware", "--folder", dir / "none"}, "/none: no such folder"},
      {"--folder is a file", {"firmware", "--folder", dir / "file.bin"}, "/file.bin: not a folder"},
      // The station's name for the same option.
      {"--firmware-folder missing", {"firmware", "--firmware-folder", dir / "gone"},
       "/gone: no such folder"},
  };
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunCtl(c.args, dir.path(), sim.link());
    EXPECT_EQ(r.exitCode, kExitBadInput) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  ASSERT_TRUE(sim.Stop());
  // Not a single frame, not even identify, reaches the simulator in any case, because the folder
  // is checked first.
  EXPECT_TRUE(sim.Received().empty());
}

}  // namespace
}  // namespace e2e
