// Firmware packages: name parsing, choosing and checking a package, and what the device
// receives and the user sees while an image is installed, over a scripted line.
#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/file_path.h"
#include "firmware/firmware.h"
#include "tests/support/fake_port.h"
#include "tests/support/flow_recorder.h"
#include "tests/support/md5_oracle.h"
#include "i18n/catalogue.h"
#include "link/md5.h"

namespace {

using namespace zentor::testing;
using std::chrono::milliseconds;
using testsupport::HexCase;

// The digest a package name carries, from our own MD5 (pinned by the RFC 1321 vectors and,
// where OpenSSL is there, by the oracle), so these tests run on every system.
std::string PackageDigest(const Bytes& bytes, HexCase hexCase = HexCase::Upper) {
  // The whole buffer is hashed, and each digest byte is written as two hex digits, high nibble
  // first; for example, 0x3A gives "3A", or "3a" in lower case. The size is cast to 32 bits, which
  // fits every buffer used here.
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::uint8_t digest[16];
  Md5Final(&context, digest);
  const char* hex = hexCase == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t b : digest) {
    text += hex[b >> 4];
    text += hex[b & 0x0F];
  }
  return text;
}

// head is taken by value, so the caller's bytes are not changed. At most count bytes of tail from
// from are appended; for example, Cat({0x05}, image, 512, 88) gives 89 bytes.
Bytes Cat(Bytes head, const Bytes& tail, std::size_t from = 0, std::size_t count = SIZE_MAX) {
  const std::size_t n = std::min(count, tail.size() - from);
  head.insert(head.end(), tail.begin() + static_cast<std::ptrdiff_t>(from),
              tail.begin() + static_cast<std::ptrdiff_t>(from + n));
  return head;
}

// A well-formed 32-character digest, used wherever a name needs a digest that the content should
// not match.
const std::string kDigestA(32, 'A');

// ---------------------------------------------------------------------------------------
// File names

struct NameCase {
  std::string label;
  std::string fileName;
  // The digest is read from this path, not from fileName; cases that expect no digest leave it
  // empty.
  std::string fullPath;
  bool hasTag;
  std::string tag;
  // Signed, because a minus sign before the digits is accepted.
  std::int32_t version;
  std::string digest;
};

TEST(PackageNameTest, ReadsTagVersionAndDigest) {
  const std::string digest = "0123456789abcdef0123456789ABCDEF";
  // At most two characters after the first underscore are read as the version, with a leading
  // space or sign allowed, so "123" gives 12 and "x9" gives 0. The tag is everything before the
  // first underscore, as written, hyphens included. The digest is the 32 characters before the
  // path's last four, found only when the path is at least 36 characters long.
  const std::vector<NameCase> cases = {
      {"plain", "QV740XR_23_" + digest + ".bin", "/fw/QV740XR_23_" + digest + ".bin", true,
       "QV740XR", 23, digest},
      {"one digit then underscore", "QV740XR_5_x.bin", "/fw/QV740XR_5_" + digest + ".bin", true,
       "QV740XR", 5, digest},
      {"only two characters are read", "QV740XR_123.bin", "", true, "QV740XR", 12, ""},
      {"leading space", "QV740XR_ 7.bin", "", true, "QV740XR", 7, ""},
      {"plus sign", "QV740XR_+4.bin", "", true, "QV740XR", 4, ""},
      {"minus sign", "QV740XR_-3.bin", "", true, "QV740XR", -3, ""},
      {"no digits", "QV740XR_x9.bin", "", true, "QV740XR", 0, ""},
      {"nothing after the underscore", "QV740XR_", "", true, "QV740XR", 0, ""},
      {"lower-case tag kept as written", "qv740xr_25.bin", "", true, "qv740xr", 25, ""},
      {"hyphen is part of the tag", "QV740XR-25_x.bin", "", true, "QV740XR-25", 0, ""},
      {"no underscore, no tag", "QV740XR25.bin", "", false, "", 0, ""},
      {"path of 35 characters has no digest", "a_1.bin", std::string(31, 'x') + ".bin", true, "a",
       1, ""},
      {"path of 36 characters", "a_1.bin", digest + ".bin", true, "a", 1, digest},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    const PackageName parsed = ParsePackageName(c.fileName, c.fullPath);
    EXPECT_EQ(parsed.hasTag, c.hasTag);
    EXPECT_EQ(parsed.tag, c.tag);
    EXPECT_EQ(parsed.version, c.version);
    EXPECT_EQ(parsed.digest, c.digest);
  }
}

// ---------------------------------------------------------------------------------------
// Choosing a package

enum class Digest { Right, Lower, Wrong };

struct PackageFile {
  std::string head;  // name up to the digest, e.g. "QV740XR_25_"
  Digest digest = Digest::Right;
  std::string extension = ".bin";
};

struct ChoiceCase {
  std::string label;
  // The files are written in this order, so creation order can differ from name order.
  std::vector<PackageFile> files;  // created in this order
  int chosen;                      // index into files, -1 for none
  bool mismatchBox = false;
};

// Only files tagged exactly QV740XR, ending in .bin in any case, with a version above 0, are
// candidates. The highest version wins, and a tie goes to the name that sorts first. A version of
// 99 skips the digest check. A wrong digest on the best candidate gives no package and one box,
// not the next-best file.
TEST(FindFirmwarePackageTest, ChoosesTheNewestCheckedPackage) {
  const std::vector<ChoiceCase> cases = {
      {"newer version wins", {{"QV740XR_23_"}, {"QV740XR_25_"}}, 1},
      {"equal versions: first by name, not by creation", {{"QV740XR_25b_"}, {"QV740XR_25a_"}}, 1},
      {"lower-case tag and hyphen ignored", {{"qv740xr_30_"}, {"QV740XR-30_"}, {"QV740XR_20_"}}, 2},
      {"other model ignored", {{"QV360XR_40_"}, {"QV740XR_20_"}}, 1},
      {"lower-case digest matches", {{"QV740XR_25_", Digest::Lower}}, 0},
      {"upper-case extension listed", {{"QV740XR_25_", Digest::Right, ".BIN"}}, 0},
      {"other extension ignored", {{"QV740XR_25_", Digest::Right, ".bin.txt"}}, -1},
      {"version 99 is not checked", {{"QV740XR_99_", Digest::Wrong}}, 0},
      {"version 0 is no package", {{"QV740XR_00_"}, {"QV740XR_-5_"}}, -1},
      {"mismatch counts as absent, no fallback",
       {{"QV740XR_20_"}, {"QV740XR_25_", Digest::Wrong}},
       -1,
       true},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder dir;
    ReportRecorder report;
    std::vector<std::string> paths;
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const PackageFile& f = c.files[i];
      // Each file gets its own length (100 + i bytes), so both the chosen path and the chosen
      // bytes identify which file won.
      const Bytes content = Pattern(100 + i, static_cast<std::uint8_t>(i));
      const HexCase hexCase = f.digest == Digest::Lower ? HexCase::Lower : HexCase::Upper;
      const std::string digest = f.digest == Digest::Wrong ? kDigestA : PackageDigest(content, hexCase);
      paths.push_back(dir / (f.head + digest + f.extension));
      contents.push_back(content);
      WriteBytes(paths.back(), content);
    }
    const FirmwarePackage package = FindFirmwarePackage(dir.path() + "/", "QV740XR");
    // A version of 0 is how FindFirmwarePackage reports that no package was chosen.
    if (c.chosen < 0) {
      EXPECT_EQ(package.version, 0);
    } else {
      EXPECT_GT(package.version, 0);
      EXPECT_EQ(package.path, paths[static_cast<std::size_t>(c.chosen)]);
      EXPECT_EQ(package.bytes, contents[static_cast<std::size_t>(c.chosen)]);
      EXPECT_EQ(package.length,
                static_cast<std::int64_t>(contents[static_cast<std::size_t>(c.chosen)].size()));
    }
    EXPECT_EQ(report.Count(ReportEvent::Box), c.mismatchBox ? 1 : 0);
  }
}

// The name's digest is lower-case hex that does not match the content. The box joins "MD5 Error",
// the computed digest and then the name's digest, both in upper case.
TEST(FindFirmwarePackageTest, MismatchBoxShowsActualThenExpected) {
  TempFolder dir;
  ReportRecorder report;
  const Bytes content = Pattern(300);
  const std::string written = "0123456789abcdef0123456789abcdef";
  WriteBytes(dir / ("QV740XR_25_" + written + ".bin"), content);
  const FirmwarePackage package = FindFirmwarePackage(dir.path() + "/", "QV740XR");
  EXPECT_EQ(package.version, 0);
  EXPECT_TRUE(package.digestMismatch);
  const std::string text = "MD5 Error" + PackageDigest(content) + "0123456789ABCDEF0123456789ABCDEF";
  EXPECT_EQ(report.Texts(ReportEvent::Box),
            std::vector<std::u16string>{std::u16string(text.begin(), text.end())});
}

// A name too short to hold a digest takes its "digest" from the folder's name, accents and
// all: the box shows them as the user wrote them, not byte by byte.
TEST(FindFirmwarePackageTest, MismatchBoxKeepsAccentedFolderNames) {
  TempFolder dir;
  ReportRecorder report;
  // The folder is named "x" followed by ten é; in UTF-8 the é take 20 bytes. Those, the x, the
  // slash and "QV740XR_25" (10 bytes) make exactly the 32 bytes before ".bin", which the box shows
  // decoded, with x raised to X and é unchanged.
  const std::string folder = dir / "x\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  // Named through the UTF-8 path the core itself uses, so the folder is the same on Windows.
  std::filesystem::create_directory(zentor::PathFromUtf8(folder));
  const Bytes content = Pattern(64);
  std::ofstream(zentor::PathFromUtf8(folder + "/QV740XR_25.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
  EXPECT_EQ(FindFirmwarePackage(folder + "/", "QV740XR").version, 0);
  const std::string actual = PackageDigest(content);
  EXPECT_EQ(report.Texts(ReportEvent::Box),
            std::vector<std::u16string>{u"MD5 Error" + std::u16string(actual.begin(), actual.end()) +
                                        u"X\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9/QV740XR_25"});
}

// Neither a missing folder nor a directory carrying a package's name yields a package, and neither
// raises a box. The directory uses version 99, which would skip the digest check for a file.
TEST(FindFirmwarePackageTest, MissingFolderOrFolderNamedLikeAPackageIsNoPackage) {
  TempFolder dir;
  ReportRecorder report;
  EXPECT_EQ(FindFirmwarePackage(dir / "absent/", "QV740XR").version, 0);
  std::filesystem::create_directory(dir / ("QV740XR_99_" + kDigestA + ".bin"));
  EXPECT_EQ(FindFirmwarePackage(dir.path() + "/", "QV740XR").version, 0);
  EXPECT_EQ(report.Count(ReportEvent::Box), 0);
}

// ---------------------------------------------------------------------------------------
// Installation

class CheckFirmwareTest : public ::testing::Test {
 protected:
  // The folder is given with a trailing slash, and every frame is ACKed unless a test sets another
  // responder.
  void SetUp() override {
    options.FirmwareFolder = dir.path() + "/";
    wired.line->responder = [](const SentFrame&) { return Ack(); };
  }

  // The bytes are stored as firmware version, model code, hardware version; they take effect only
  // when Check identifies the link.
  void Device(std::uint8_t modelCode, std::uint8_t firmwareVersion, std::uint8_t hwVersion = 1) {
    identity_ = {firmwareVersion, modelCode, hwVersion};
  }
  // The check on w's session, for the device last set with Device.
  std::int32_t Check(WiredLink& w, FirmwareReport* said = nullptr) {
    w.IdentifyAs(identity_);
    return CheckFirmware(w.session, options, said);
  }
  // Builds the name as tag_version_digest.bin with the content's correct upper-case digest; the
  // version stays text so "07" keeps its zero. The content's pattern seed is the size cut to 8
  // bits.
  Bytes AddPackage(const std::string& tag, const std::string& version, std::size_t size) {
    const Bytes content = Pattern(size, static_cast<std::uint8_t>(size));
    WriteBytes(dir / (tag + "_" + version + "_" + PackageDigest(content) + ".bin"), content);
    return content;
  }
  // NAKs every frame for which refuse returns true; ACKs the rest.
  void RefuseWhen(std::function<bool(const SentFrame&)> refuse) {
    wired.line->responder = [refuse](const SentFrame& f) { return refuse(f) ? Nak() : Ack(); };
  }
  std::vector<std::u16string> Messages() const { return report.Texts(ReportEvent::Message); }
  bool PortOpen() const { return wired.link.IsOpen(); }

  TempFolder dir;
  ReportRecorder report;
  WiredLink wired;
  WorkflowOptions options;

 private:
  DeviceIdentityBytes identity_;
};

const Exchange kReboot{0x20, {}, milliseconds(500), 0};
Exchange StoreBegin(std::uint8_t a, std::uint8_t b) {
  return {0xB0, {0x00, a, b}, milliseconds(500), 0};
}
const Exchange kStoreEnd{0xB0, {0x02}, milliseconds(5000), 0};
// Data blocks are the 0x05 sub-command followed by the slice, clamped as in Cat.
Exchange StoreData(const Bytes& image, std::size_t from, std::size_t count) {
  return {0xB0, Cat({0x05}, image, from, count), milliseconds(5000), 0};
}

// Takes the language-0 catalogue text, then a space, then the digits; the check below shows this
// gives two spaces before the release.
std::u16string Release(const std::u16string& digits) {
  return GetMessageText(MSG_UPGRADE_TO_RELEASE, 0) + u" " + digits;
}

// 5000 bytes go as blocks at offsets 0, 2048 and 4096, the last holding 904 bytes. Each block
// carries its offset as three big-endian bytes after the 0x01 sub-command: 2048 is 0x000800,
// giving bytes 00 08 00. The commit and the reboot follow.
TEST_F(CheckFirmwareTest, Qv740xrImageGoesInBlocksOf2048ThenCommitRebootAndClose) {
  Device(0, 23);
  const Bytes image = AddPackage("QV740XR", "25", 5000);

  EXPECT_NE(Check(wired), 0);

  const std::vector<Exchange> expected = {
      {0xC0, {0x00}, milliseconds(1000), 0},
      {0xC0, Cat({0x01, 0x00, 0x00, 0x00}, image, 0, 2048), milliseconds(5000), 1},
      {0xC0, Cat({0x01, 0x00, 0x08, 0x00}, image, 2048, 2048), milliseconds(5000), 1},
      {0xC0, Cat({0x01, 0x00, 0x10, 0x00}, image, 4096, 904), milliseconds(5000), 1},
      {0xC0, {0x02}, milliseconds(50000), 1},
      kReboot,
  };
  EXPECT_EQ(wired.Exchanges(), expected);
  EXPECT_FALSE(PortOpen());
  EXPECT_EQ(std::u16string(u"upgrade to release  2.5"), Release(u"2.5"));

  // The bar is reported once when the package is read, then after each block, each time followed
  // by a responsiveness event. The bar resets to (1, 0) before the reboot message.
  const std::vector<ReportEvent> expectedReport = {
      BarEvent(5000, 0),  // package read
      MessageEvent(u"upgrade to release  2.5", 10000, false),
      BarEvent(5000, 2048),
      ResponsiveEvent(),
      BarEvent(5000, 4096),
      ResponsiveEvent(),
      BarEvent(5000, 5000),
      ResponsiveEvent(),
      MessageEvent(u"WAIT. DO NOT POWER OFF...", 10000, false),
      BarEvent(1, 0),
      MessageEvent(u"Rebooting...", 1000, true),
  };
  EXPECT_EQ(report.events, expectedReport);
}

TEST_F(CheckFirmwareTest, RefusedBeginSendsNothingKeepsThePortAndSaysWriteError) {
  Device(0, 23);
  options.LanguageIndex = 1;  // the message follows the user's language
  AddPackage("QV740XR", "25", 5000);
  options.FirmwareReloadRequested = 1;
  // Only the begin frame (class 0xC0, payload {0x00}) is NAKed, so the single frame sent is that
  // refused begin.
  RefuseWhen([](const SentFrame& f) { return f.cls == 0xC0 && f.payload == Bytes{0x00}; });

  FirmwareReport said;
  EXPECT_EQ(Check(wired, &said), 0);
  EXPECT_TRUE(said.failed);
  EXPECT_EQ(said.mainVersion, 0);

  EXPECT_EQ(wired.line->frames.size(), 1u);
  EXPECT_TRUE(PortOpen());
  // The reload request is cleared even though nothing was installed.
  EXPECT_EQ(options.FirmwareReloadRequested, 0);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{GetMessageText(MSG_WRITE_ERROR, 1)});
  EXPECT_EQ(report.Of(ReportEvent::Message).back().wait, true);
}

struct FailureCase {
  std::string label;
  std::function<bool(const SentFrame&)> refuse;
  // Counts every frame sent, including the refused one.
  std::size_t framesSent;
};

TEST_F(CheckFirmwareTest, FailedBlockOrCommitStopsClosesThePortAndSaysWriteError) {
  const std::vector<FailureCase> cases = {
      {"second block",
       [](const SentFrame& f) {
         // The middle offset byte 0x08 matches only the block at 2048. The frames are the begin,
         // block one and the refused block two, 3 in all; a refused commit follows the begin and
         // all three blocks, 5 in all.
         return f.cls == 0xC0 && f.payload.size() > 3 && f.payload[2] == 0x08;
       },
       3},
      {"commit", [](const SentFrame& f) { return f.cls == 0xC0 && f.payload == Bytes{0x02}; }, 5},
  };
  Device(0, 23);
  AddPackage("QV740XR", "25", 5000);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    WiredLink link;
    ReportRecorder recorder;
    link.line->responder = [refuse = c.refuse](const SentFrame& f) {
      return refuse(f) ? Nak() : Ack();
    };

    EXPECT_NE(Check(link), 0);

    EXPECT_EQ(link.line->frames.size(), c.framesSent);  // nothing after the failure, no reboot
    EXPECT_NE(link.line->frames.back().cls, 0x20);
    EXPECT_FALSE(link.link.IsOpen());
    const std::vector<std::u16string> messages = recorder.Texts(ReportEvent::Message);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), u"write error !");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), u"Rebooting..."), 0);
  }
}

// Model 1 stores the 600-byte main image as 512 + 88 bytes, then the hardware package without its
// first 16 bytes. A third store then carries the hardware version (7) as its single data byte, and
// one reboot ends both.
TEST_F(CheckFirmwareTest, ModelCode1GetsMainAndHardwareImageInOneConnection) {
  Device(1, 23, 4);
  const Bytes image = AddPackage("QV360XR", "25", 600);
  const Bytes hw = AddPackage("ENCFIRM", "07", 16 + 600);

  FirmwareReport said;
  EXPECT_NE(Check(wired, &said), 0);
  EXPECT_EQ(said.mainVersion, 25);
  EXPECT_EQ(said.hwImageVersion, 7);
  EXPECT_FALSE(said.failed);
  EXPECT_FALSE(said.digestMismatch);

  const std::vector<Exchange> expected = {
      StoreBegin(0xDF, 0x03),
      StoreData(image, 0, 512),
      StoreData(image, 512, 88),
      kStoreEnd,
      StoreBegin(0x00, 0x00),
      StoreData(hw, 16, 512),
      StoreData(hw, 528, 88),
      kStoreEnd,
      StoreBegin(0xDE, 0x03),
      {0xB0, {0x05, 7}, milliseconds(5000), 0},
      kStoreEnd,
      kReboot,
  };
  EXPECT_EQ(wired.Exchanges(), expected);
  EXPECT_FALSE(PortOpen());
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{Release(u"2.5"), u"WAIT. DO NOT POWER OFF...",
                                                     u"HW : " + Release(u"0.7"), u"Rebooting..."}));
  const std::vector<ReportEvent> bars = report.Of(ReportEvent::Bar);
  // The last four bar events belong to the hardware image; their total is the whole file, header
  // included, so the first block ends at 16 + 512 = 528.
  const std::vector<ReportEvent> hwBars(bars.end() - 4, bars.end());
  EXPECT_EQ(hwBars, (std::vector<ReportEvent>{BarEvent(616, 0), BarEvent(616, 528),
                                              BarEvent(616, 616), BarEvent(1, 0)}));
}

// Where the check asks whether to stop: before anything is sent and before each block,
// never once the last block is out (the commit and the restart are not cut). Stopping
// before the start sends nothing; stopping between blocks sends no commit and no restart.
TEST_F(CheckFirmwareTest, StopIsAskedOnlyBeforeTheBeginAndBetweenBlocks) {
  Device(0, 23);
  const Bytes image = AddPackage("QV740XR", "25", 5000);
  struct Case {
    std::string label;
    // Asks are counted from 1, so a value of 0 never matches and the check never stops.
    int stopAtAsk;  // the ask (counted from 1) that says stop; 0: none
    std::size_t framesSent;
    bool stoppedBefore, stopped;
  };
  // A stop at ask 3 lands before the block at 2048, after the begin and block one have gone, so 2
  // frames are sent. The "never" case sends 5 frames plus the reboot.
  const std::vector<Case> cases = {
      {"never", 0, 5 + 1, false, false},
      {"before the begin", 1, 0, true, false},
      {"before the second block", 3, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WiredLink link;
    ReportRecorder recorder;
    link.line->responder = [](const SentFrame&) { return Ack(); };
    std::vector<StopPoint> asked;
    const StopCheck stop = [&](const StopPoint& point) {
      asked.push_back(point);
      return static_cast<int>(asked.size()) == c.stopAtAsk;
    };
    FirmwareReport said;
    link.IdentifyAs({23, 0, 1});
    const std::int32_t started = CheckFirmware(link.session, options, &said, stop);

    EXPECT_EQ(link.line->frames.size(), c.framesSent);
    EXPECT_EQ(said.stoppedBefore, c.stoppedBefore);
    EXPECT_EQ(said.stopped, c.stopped);
    EXPECT_FALSE(said.failed);
    // A nonzero return means exactly that something was sent.
    EXPECT_EQ(started != 0, c.framesSent > 0);
    // Open while nothing was begun; closed, without a restart, after a begun transfer.
    EXPECT_EQ(link.link.IsOpen(), c.framesSent == 0);
    if (c.stopped) {
      EXPECT_NE(link.line->frames.back().payload, Bytes{0x02});
      EXPECT_NE(link.line->frames.back().cls, 0x20);
      EXPECT_EQ(said.mainVersion, 0);
      EXPECT_EQ(recorder.Texts(ReportEvent::Message),
                std::vector<std::u16string>{Release(u"2.5")});  // no "write error !"
    }
    if (c.stopAtAsk == 0) {
      const std::vector<std::pair<StopStage, std::int64_t>> expected = {
          {StopStage::BeforeChange, 0},
          {StopStage::InTransfer, 0},
          {StopStage::InTransfer, 2048},
          {StopStage::InTransfer, 4096},
      };
      ASSERT_EQ(asked.size(), expected.size());
      for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].stage, expected[i].first) << i;
        EXPECT_EQ(asked[i].done, expected[i].second) << i;
        if (asked[i].stage == StopStage::InTransfer) {
          EXPECT_EQ(asked[i].total, 5000) << i;
        }
      }
    }
  }
}

// After an installed main image, stopping before the hardware image is asked as a point
// between steps, and the device still gets its restart for the main image.
TEST_F(CheckFirmwareTest, StopBeforeTheHardwareImageStillRestartsForTheMainImage) {
  Device(1, 23, 4);
  const Bytes image = AddPackage("QV360XR", "25", 600);
  AddPackage("ENCFIRM", "07", 16 + 600);
  std::vector<StopStage> asked;
  // Answering stop only at the point between steps lets the whole main image go, then ends the run
  // before the hardware image begins.
  const StopCheck stop = [&](const StopPoint& point) {
    asked.push_back(point.stage);
    return point.stage == StopStage::BetweenSteps;
  };
  FirmwareReport said;
  wired.IdentifyAs({23, 1, 4});
  EXPECT_NE(CheckFirmware(wired.session, options, &said, stop), 0);

  EXPECT_EQ(said.mainVersion, 25);
  EXPECT_EQ(said.hwImageVersion, 0);
  EXPECT_TRUE(said.stoppedBefore);
  EXPECT_EQ(asked.back(), StopStage::BetweenSteps);
  const std::vector<Exchange> expected = {
      StoreBegin(0xDF, 0x03), StoreData(image, 0, 512), StoreData(image, 512, 88), kStoreEnd,
      kReboot,
  };
  EXPECT_EQ(wired.Exchanges(), expected);
}

struct HwCase {
  std::string label;
  std::uint8_t modelCode;
  std::uint8_t hwVersion;
  std::string packageVersion;
  std::size_t size;
  bool reload;
  bool installed;
};

// Only a hardware package is in the folder, so no main image is sent. The hardware image goes when
// its version is above the device's hardware version, or equal with reload, or when the device
// reports 255. A 16-byte package (header only) is installed with no data block. A 15-byte package,
// or model code 2, sends nothing and leaves the port open.
TEST_F(CheckFirmwareTest, HardwareImageIsSentOnlyWhenWanted) {
  const std::vector<HwCase> cases = {
      {"newer", 1, 4, "05", 100, false, true},
      {"same version", 1, 5, "05", 100, false, false},
      {"same version with reload", 1, 5, "05", 100, true, true},
      {"unknown hardware version", 1, 255, "01", 100, false, true},
      {"header only", 1, 4, "05", 16, false, true},
      {"shorter than its header", 1, 4, "05", 15, false, false},
      {"model code 2 has no hardware image", 2, 4, "05", 100, false, false},
  };
  for (const HwCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    options.FirmwareFolder = folder.path() + "/";
    const Bytes content = Pattern(c.size);
    WriteBytes(folder / ("ENCFIRM_" + c.packageVersion + "_" + PackageDigest(content) + ".bin"), content);
    Device(c.modelCode, 23, c.hwVersion);
    options.FirmwareReloadRequested = c.reload ? 1 : 0;
    WiredLink link;
    ReportRecorder recorder;
    link.line->responder = [](const SentFrame&) { return Ack(); };

    EXPECT_EQ(Check(link), c.installed ? 1 : 0);
    EXPECT_EQ(options.FirmwareReloadRequested, 0);
    if (!c.installed) {
      EXPECT_TRUE(link.line->frames.empty());
      EXPECT_TRUE(link.link.IsOpen());
      continue;
    }
    std::vector<Exchange> expected = {StoreBegin(0x00, 0x00)};
    // Data starts after the 16-byte header in 512-byte steps; a 100-byte package gives one block
    // of 84 bytes, and a 16-byte one gives none.
    for (std::size_t at = 16; at < c.size; at += 512)
      expected.push_back(StoreData(content, at, 512));
    // The version byte sent is the package name's version text as a number, so "05" becomes 5.
    const std::uint8_t version = static_cast<std::uint8_t>(std::stoi(c.packageVersion));
    expected.insert(expected.end(), {kStoreEnd,
                                     StoreBegin(0xDE, 0x03),
                                     {0xB0, {0x05, version}, milliseconds(5000), 0},
                                     kStoreEnd,
                                     kReboot});
    EXPECT_EQ(link.Exchanges(), expected);
    EXPECT_FALSE(link.link.IsOpen());
  }
}

TEST_F(CheckFirmwareTest, HardwareImageFailureIsReportedBeforeTheRestart) {
  Device(1, 23, 4);
  AddPackage("QV360XR", "25", 600);
  AddPackage("ENCFIRM", "07", 100);
  // The image's STORE_END fails; the main image before it went through.
  int storeEnds = 0;
  // Because of the && short-circuit, the counter advances only on store-end frames, so only the
  // second one, the hardware image's, is NAKed.
  RefuseWhen([&storeEnds](const SentFrame& f) {
    return f.cls == 0xB0 && f.payload == Bytes{0x02} && ++storeEnds == 2;
  });

  FirmwareReport said;
  EXPECT_NE(Check(wired, &said), 0);
  EXPECT_TRUE(said.failed);
  EXPECT_EQ(said.mainVersion, 25);

  EXPECT_EQ(wired.Exchanges().back(), kReboot);
  EXPECT_FALSE(PortOpen());
  const std::vector<std::u16string> messages = Messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], u"write error !");
  EXPECT_EQ(messages.back(), u"Rebooting...");
}

TEST_F(CheckFirmwareTest, RefusedMainImageWithInstalledHardwareImageRestarts) {
  Device(1, 23, 4);
  AddPackage("QV360XR", "25", 600);
  const Bytes hw = AddPackage("ENCFIRM", "07", 100);
  // The main image's begin is refused, so none of its data goes. The hardware image is still
  // installed and followed by a reboot; the messages show no release line for the main image.
  RefuseWhen([](const SentFrame& f) {
    return f.cls == 0xB0 && f.payload == Bytes{0x00, 0xDF, 0x03};
  });

  EXPECT_NE(Check(wired), 0);

  const std::vector<Exchange> expected = {
      StoreBegin(0xDF, 0x03),
      StoreBegin(0x00, 0x00),
      StoreData(hw, 16, 84),
      kStoreEnd,
      StoreBegin(0xDE, 0x03),
      {0xB0, {0x05, 7}, milliseconds(5000), 0},
      kStoreEnd,
      kReboot,
  };
  EXPECT_EQ(wired.Exchanges(), expected);
  EXPECT_FALSE(PortOpen());
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"HW : " + Release(u"0.7"), u"write error !",
                                                     u"Rebooting..."}));
}

struct ReloadCase {
  std::string label;
  std::uint8_t deviceVersion;
  bool package;
  bool reload;
  bool installed;
};

TEST_F(CheckFirmwareTest, MainImageIsSentWhenNewerOrReloadRequested) {
  // The device version is compared with the package's 25: equal needs reload, and with reload an
  // older package (device at 30) is sent too. Reload with no package sends nothing, and the flag
  // is cleared in every case.
  const std::vector<ReloadCase> cases = {
      {"same version", 25, true, false, false},
      {"same version with reload", 25, true, true, true},
      {"older package with reload", 30, true, true, true},
      {"reload without a package", 23, false, true, false},
  };
  for (const ReloadCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    options.FirmwareFolder = folder.path() + "/";
    if (c.package) {
      const Bytes content = Pattern(10);
      WriteBytes(folder / ("QV740XR_25_" + PackageDigest(content) + ".bin"), content);
    }
    Device(0, c.deviceVersion);
    options.FirmwareReloadRequested = c.reload ? 1 : 0;
    WiredLink link;
    ReportRecorder recorder;
    link.line->responder = [](const SentFrame&) { return Ack(); };

    EXPECT_EQ(Check(link), c.installed ? 1 : 0);
    EXPECT_EQ(options.FirmwareReloadRequested, 0);
    EXPECT_EQ(link.line->frames.size(), c.installed ? 4u : 0u);  // begin, block, commit, reboot
    EXPECT_EQ(!link.link.IsOpen(), c.installed);
  }
}

// A package larger than its channel takes (24-bit offsets on the firmware channel, the
// reader's limit elsewhere) is passed over before a byte of it is read: no digest (a wrong
// one gives no "MD5 Error"), no bar for a read, nothing sent; a box names it and why.
TEST_F(CheckFirmwareTest, PackageTooLargeIsPassedOverUnreadAndNamed) {
  struct Case {
    const char* name;
    std::uint8_t modelCode;
    std::string file;
    std::uint64_t size;
    const char16_t* limit;
  };
  // 1 << 24 is 16777216 bytes and 256 << 20 is 268435456 bytes, the two limits the box names.
  const std::uint64_t kFirmwareChannel = std::uint64_t{1} << 24;
  const std::uint64_t kReader = std::uint64_t{256} << 20;
  const Case cases[] = {
      {"firmware channel, unchecked version", 0, "QV740XR_99_" + kDigestA + ".bin",
       kFirmwareChannel + 1, u"16777216"},
      {"firmware channel, wrong digest", 0, "QV740XR_25_" + kDigestA + ".bin",
       kFirmwareChannel + 1, u"16777216"},
      {"hardware image", 1, "ENCFIRM_99_" + kDigestA + ".bin", kReader + 1, u"268435456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's folder, report and frames are shared across cases, so each case empties them
    // first.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    report.events.clear();
    wired.line->frames.clear();
    Device(c.modelCode, 23, 1);
    {
      std::ofstream out(dir / c.file, std::ios::binary);
      // Writing one byte at size - 1 gives a file of exactly size bytes.
      out.seekp(static_cast<std::streamoff>(c.size - 1));  // sparse: nothing to read but size
      out.put('\0');
    }
    FirmwareReport said;
    // Nothing is sent, the port stays open and no read bar appears; the single box holds the path
    // with " was not installed" and the size with the limit.
    EXPECT_EQ(Check(wired, &said), 0);
    EXPECT_TRUE(said.tooLarge);
    EXPECT_FALSE(said.digestMismatch);
    EXPECT_TRUE(wired.line->frames.empty());
    EXPECT_TRUE(PortOpen());
    EXPECT_EQ(report.Count(ReportEvent::Bar), 0);
    const auto boxes = report.Texts(ReportEvent::Box);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string path = dir / c.file;
    EXPECT_NE(boxes[0].find(std::u16string(path.begin(), path.end()) + u" was not installed"),
              std::u16string::npos);
    const std::string size = std::to_string(c.size);
    EXPECT_NE(boxes[0].find(std::u16string(size.begin(), size.end()) + u" bytes, more than the " +
                            c.limit),
              std::u16string::npos);
  }
}

// The window goes back to discovery whatever the restart command's answer; the answer is
// kept for callers that report it (zentorctl).
TEST_F(CheckFirmwareTest, RefusedRestartIsReportedAndThePortClosedAsAlways) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    WiredLink link;
    // The conditional sees (class 0x20 && refused), so only the restart is NAKed, and only in the
    // refused case.
    link.line->responder = [refused](const SentFrame& f) {
      return f.cls == 0x20 && refused ? Nak() : Ack();
    };
    Device(0, 23);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    AddPackage("QV740XR", "25", 100);
    FirmwareReport said;
    EXPECT_EQ(Check(link, &said), 1);
    EXPECT_EQ(said.mainVersion, 25);
    EXPECT_FALSE(said.failed);
    EXPECT_EQ(said.restartRefused, refused);
    EXPECT_FALSE(link.link.IsOpen());
    EXPECT_EQ(report.Texts(ReportEvent::Message).back(), u"Rebooting...");
  }
}

// The verdict from what the check did and the device found after its restart: only the
// package's version on the device found again passes, and each other way out is its own.
TEST(JudgeFirmwareTest, OnlyTheDeviceFoundAgainWithThePackagesVersionPasses) {
  // Versions are shown as two digits split by a point, so 25 reads "2.5". The hardware image is
  // judged against the third identity byte, so {23, 0, 3} reads as hardware image 0.3.
  const DeviceIdentityBytes on25{25, 0, 3};
  const DeviceIdentityBytes on23{23, 0, 3};
  const DeviceIdentityBytes hw5{23, 1, 5};
  auto main25 = [] {
    FirmwareReport r;
    r.mainVersion = 25;
    return r;
  };
  struct Case {
    const char* name;
    FirmwareReport said;
    const DeviceIdentityBytes* after;
    FirmwareVerdict verdict;
    bool restartSent;
    const char* text;  // the start of the verdict's text
  };
  FirmwareReport nothing;
  FirmwareReport digest;
  digest.digestMismatch = true;
  FirmwareReport large;
  // Both flags are set, so the case shows that too large outranks a digest mismatch.
  large.tooLarge = large.digestMismatch = true;
  FirmwareReport refusedBlock = main25();
  refusedBlock.failed = true;
  FirmwareReport lostBlock = refusedBlock;
  lostBlock.linkLost = true;
  FirmwareReport restartRefused = main25();
  restartRefused.restartRefused = true;
  FirmwareReport installedThenDigest = main25();
  installedThenDigest.digestMismatch = true;
  FirmwareReport hwImage;
  hwImage.hwImageVersion = 5;
  FirmwareReport stoppedBefore;
  stoppedBefore.stoppedBefore = true;
  FirmwareReport hwStopped = main25();
  hwStopped.stoppedBefore = true;
  // These cases fix the precedence among outcomes. A failure or a refused restart counts as no
  // restart sent, and a failure gives InstallFailed whether or not the link was lost. A changed or
  // unchanged version, once the device is found again, outranks Stopped. UpToDate and Stopped have
  // empty text.
  const Case cases[] = {
      {"nothing newer", nothing, nullptr, FirmwareVerdict::UpToDate, false, ""},
      {"back with the package's version", main25(), &on25, FirmwareVerdict::Upgraded, true,
       "the device runs firmware 2.5"},
      {"back with the old version", main25(), &on23, FirmwareVerdict::VersionUnchanged, true,
       "the firmware did not take: the device came back with firmware 2.3, not the package's "
       "2.5"},
      {"not back", main25(), nullptr, FirmwareVerdict::NotBack, true,
       "the device did not come back after its restart"},
      {"digest mismatch", digest, nullptr, FirmwareVerdict::DigestMismatch, false,
       "a package was not installed: its content does not match the MD5 digest"},
      {"too large, and another package's digest", large, nullptr, FirmwareVerdict::TooLarge,
       false, "a package was not installed: it is larger than the device can take"},
      {"block refused", refusedBlock, nullptr, FirmwareVerdict::InstallFailed, false,
       "the installation failed: the device refused a command"},
      {"link lost in a block", lostBlock, nullptr, FirmwareVerdict::InstallFailed, false,
       "the installation failed: the device stopped answering"},
      {"restart refused", restartRefused, nullptr, FirmwareVerdict::RestartRefused, false,
       "the restart after the installation failed"},
      // The main image took, but the hardware image package was passed over.
      {"installed, then a package skipped", installedThenDigest, &on25,
       FirmwareVerdict::DigestMismatch, true, "a package was not installed"},
      {"hardware image back with it", hwImage, &hw5, FirmwareVerdict::Upgraded, true,
       "the device runs hardware image 0.5"},
      {"hardware image did not take", hwImage, &on23, FirmwareVerdict::VersionUnchanged, true,
       "the hardware image did not take: the device came back with hardware image 0.3, not the "
       "package's 0.5"},
      {"stopped before anything", stoppedBefore, nullptr, FirmwareVerdict::Stopped, false, ""},
      {"main image in, hardware image stopped", hwStopped, &on25, FirmwareVerdict::Stopped,
       true, ""},
      {"main image in, hardware image stopped, old version", hwStopped, &on23,
       FirmwareVerdict::VersionUnchanged, true, "the firmware did not take"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirmwareRestartSent(c.said), c.restartSent);
    const FirmwareVerdict verdict = JudgeFirmware(c.said, c.after);
    EXPECT_EQ(verdict, c.verdict);
    const std::string text = FirmwareVerdictText(verdict, c.said, c.after);
    // rfind with position 0 finds a match only at the start, so this checks for a prefix. An empty
    // prefix always matches, so the next check requires empty text exactly when the expected text
    // is empty.
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    EXPECT_EQ(text.empty(), std::string(c.text).empty()) << text;
  }
}

}  // namespace
