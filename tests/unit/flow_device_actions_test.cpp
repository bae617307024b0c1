// Logo names and the device-side actions that make the parameters the device's defaults:
// exactly which commands the device receives, on both models, over a scripted line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "config/device_actions.h"
#include "config/logo.h"
#include "tests/support/fake_port.h"
#include "tests/support/flow_recorder.h"

namespace {

using namespace zentor::testing;
using std::chrono::milliseconds;

// Copies the characters and appends one zero byte, so the payload carries a NUL-terminated string;
// for example, "sync" becomes 5 bytes.
Bytes Text(std::string_view text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// A sub-command byte followed by bytes.
Bytes WithSub(std::uint8_t sub, const Bytes& rest, std::size_t from = 0,
              std::size_t count = SIZE_MAX) {
  // The count is clamped to what remains of rest after from, so the default SIZE_MAX takes the
  // whole tail; for example, a 401-byte rest with from 400 and count 400 gives n = 1. from must
  // not exceed rest.size(), since the subtraction is unsigned.
  const std::size_t n = std::min(count, rest.size() - from);
  Bytes b;
  b.reserve(1 + n);  // also spares GCC 12's -Warray-bounds a false alarm on the growth
  b.push_back(sub);
  b.insert(b.end(), rest.begin() + static_cast<std::ptrdiff_t>(from),
           rest.begin() + static_cast<std::ptrdiff_t>(from + n));
  return b;
}

// Each shell line is a NUL-terminated string with a 5000 ms timeout; these expectations are
// compared field by field with what the scripted line recorded.
Exchange Shell(std::string_view line) { return {0x80, Text(line), milliseconds(5000), 1}; }
const Exchange kReboot{0x20, {}, milliseconds(500), 0};
const Exchange kLogoPrepare{0x90, {}, milliseconds(500), 0};
// The device-side file name is fixed, so the local logo's name never appears in any frame.
const Exchange kOpenLogoFile{0xA0, WithSub(0x00, Text("/mnt/logo.dg1")), milliseconds(200), 1};
const Exchange kFileClose{0xA0, {0x02}, milliseconds(5000), 0};
const Exchange kStoreLogoBegin{0xB0, {0x00, 0xDD, 0x03}, milliseconds(500), 0};
const Exchange kStoreEnd{0xB0, {0x02}, milliseconds(5000), 0};

// Both block builders slice the logo with WithSub, so a block is its sub-command byte followed by
// up to count bytes starting at from.
Exchange FileWrite(const Bytes& logo, std::size_t from, std::size_t count) {
  return {0xA0, WithSub(0x04, logo, from, count), milliseconds(500), 1};
}
Exchange StoreData(const Bytes& logo, std::size_t from, std::size_t count) {
  return {0xB0, WithSub(0x05, logo, from, count), milliseconds(5000), 0};
}

// The model-0 frame order: copy current16.cfg over default16.cfg, mount, then the given logo
// exchanges, then unmount, sync and reboot; passing {} still yields these five frames.
std::vector<Exchange> Qv740xrSequence(const std::vector<Exchange>& logo) {
  std::vector<Exchange> all = {Shell("cp /QV740XR/current16.cfg /QV740XR/default16.cfg"),
                               Shell("mount /dev/mmcblk0p1 /mnt")};
  all.insert(all.end(), logo.begin(), logo.end());
  all.insert(all.end(), {Shell("umount /mnt"), Shell("sync"), kReboot});
  return all;
}

// ---------------------------------------------------------------------------------------

TEST(LogoNamesTest, ListsDg1EntriesSortedIgnoringCase) {
  TempFolder dir;
  // Extensions in mixed case count as logos, while a bare "dg1", a ".dg1.bak" and a ".txt" file do
  // not.
  for (const char* name : {"b.dg1", "A.DG1", "c.Dg1", "notes.txt", "dg1", "x.dg1.bak"}) {
    WriteBytes(dir / name, {1});
  }
  // A directory with a .dg1 name is still listed, as the expected vector shows.
  std::filesystem::create_directory(dir / "folder.dg1");
  EXPECT_EQ(ListLogoNames(dir.path()),
            (std::vector<std::string>{"A.DG1", "b.dg1", "c.Dg1", "folder.dg1"}));
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(ListLogoNames(dir / "absent").empty());
}

TEST(LogoNamesTest, UnsafeNamesHaveNoPath) {
  // UTF-16 names are converted to UTF-8 under the logos folder (é becomes bytes C3 A9); a ".."
  // that only starts a longer name is kept, since it is not a path step.
  const std::string folder = LogosFolderIn("/work");
  EXPECT_EQ(LogoPath(u"logo.dg1", folder), "/work/logos/logo.dg1");
  EXPECT_EQ(LogoPath(u"caf\u00e9.dg1", folder), "/work/logos/caf\xc3\xa9.dg1");
  EXPECT_EQ(LogoPath(u"..logo.dg1", folder), "/work/logos/..logo.dg1");
  // The empty name, "." and "..", any name with a slash or backslash, and a name with an embedded
  // NUL give an empty path. The NUL case passes its length of 7 explicitly so the NUL is not
  // dropped.
  for (const std::u16string& name :
       {std::u16string(), std::u16string(u"."), std::u16string(u".."), std::u16string(u"../x.dg1"),
        std::u16string(u"/etc/passwd"), std::u16string(u"sub/x.dg1"), std::u16string(u"..\\x.dg1"),
        std::u16string(u"x\0/../y", 7)}) {
    EXPECT_EQ(LogoPath(name, folder), "") << std::string(name.begin(), name.end());
  }
}

// ---------------------------------------------------------------------------------------

class DeviceActionsTest : public ::testing::Test {
 protected:
  // The logos folder must exist before AddLogo writes into it; by default every frame is ACKed.
  void SetUp() override {
    std::filesystem::create_directory(dir / "logos");
    wired.line->responder = [](const SentFrame&) { return Ack(); };
  }
  // The identity only reaches the session when ApplyOn calls IdentifyAs, so Model must be called
  // before Apply.
  void Model(std::uint8_t modelCode) { identity_ = {23, modelCode, 1}; }
  // The device-side actions on w's session, for the model last set, with the test's logos.
  void ApplyOn(WiredLink& w, const ConfigRecord& record) {
    w.IdentifyAs(identity_);
    ApplyDeviceActions(w.session, record, LogosFolderIn(dir.path()));
  }
  Bytes AddLogo(const std::string& name, std::size_t size) {
    const Bytes logo = Pattern(size, 7);
    WriteBytes(dir / ("logos/" + name), logo);
    return logo;
  }
  void Apply(const std::u16string& logoName) {
    ConfigRecord record;
    record.logoName = logoName;
    ApplyOn(wired, record);
  }

  TempFolder dir;
  WiredLink wired;

 private:
  DeviceIdentityBytes identity_;
};

// 401 bytes give one full 400-byte block, then a 1-byte block, then the close.
TEST_F(DeviceActionsTest, Qv740xrCopiesMountsSendsLogoIn400ByteBlocksAndRestarts) {
  Model(0);
  const Bytes logo = AddLogo("brand.dg1", 401);
  Apply(u"brand.dg1");
  EXPECT_EQ(wired.Exchanges(), Qv740xrSequence({kOpenLogoFile, FileWrite(logo, 0, 400),
                                                FileWrite(logo, 400, 1), kFileClose}));
}

// A zero-byte logo still opens the device file, but no write and no close are sent.
TEST_F(DeviceActionsTest, Qv740xrEmptyLogoOpensTheDeviceFileOnly) {
  Model(0);
  AddLogo("empty.dg1", 0);
  Apply(u"empty.dg1");
  EXPECT_EQ(wired.Exchanges(), Qv740xrSequence({kOpenLogoFile}));
}

TEST_F(DeviceActionsTest, NoLogoIsReadFromOutsideTheLogosFolder) {
  // A file beside the logos folder that a crafted name or a link could reach.
  WriteBytes(dir / "secret.dg1", Pattern(50));
  std::filesystem::create_directory(dir / "logos/folder.dg1");
  std::vector<std::u16string> names = {u"missing.dg1", u"../secret.dg1", u"..", u"folder.dg1", u""};
  // Windows (and Wine) lets only privileged users make symbolic links: there, no link to follow.
  std::error_code linkError;
  std::filesystem::create_symlink(dir / "secret.dg1", dir / "logos/link.dg1", linkError);
  if (!linkError) names.push_back(u"link.dg1");
  // Every name must yield the bare model sequence: model 0 still copies, mounts, unmounts, syncs
  // and reboots, while model 1 sends only the prepare frame.
  for (std::uint8_t model : {0, 1}) {
    for (const std::u16string& name : names) {
      SCOPED_TRACE(std::to_string(model) + " " + std::string(name.begin(), name.end()));
      // A fresh link for each case keeps recorded frames from piling up; its responder must be set
      // again because it is new.
      WiredLink link;
      link.line->responder = [](const SentFrame&) { return Ack(); };
      Model(model);
      ConfigRecord record;
      record.logoName = name;
      ApplyOn(link, record);
      EXPECT_EQ(link.Exchanges(),
                model == 0 ? Qv740xrSequence({}) : std::vector<Exchange>{kLogoPrepare});
    }
  }
}

TEST_F(DeviceActionsTest, Qv740xrGoesOnWhenTheDeviceDoesNotAnswer) {
  Model(0);
  const Bytes logo = AddLogo("brand.dg1", 10);
  // The copy command line gets a damaged reply; the mount is refused.
  int frame = 0;
  // The first reply has its last byte flipped and the second is a NAK; everything after is ACKed.
  // The whole sequence still runs, and LinkFailed counts 1, for the damaged reply only.
  wired.line->responder = [&frame](const SentFrame&) {
    ++frame;
    if (frame == 1) {
      Bytes damaged = Ack();
      damaged.back() ^= 0xFF;
      return damaged;
    }
    return frame == 2 ? Nak() : Ack();
  };
  Apply(u"brand.dg1");
  EXPECT_EQ(wired.Exchanges(),
            Qv740xrSequence({kOpenLogoFile, FileWrite(logo, 0, 10), kFileClose}));
  EXPECT_EQ(wired.link.LinkFailed(), 1);
}

// 513 bytes give one 512-byte block and a 1-byte block between the begin and the end.
TEST_F(DeviceActionsTest, Qv360xrPreparesAndStoresTheLogoIn512ByteBlocks) {
  Model(1);
  const Bytes logo = AddLogo("brand.dg1", 513);
  Apply(u"brand.dg1");
  const std::vector<Exchange> expected = {kLogoPrepare, kStoreLogoBegin, StoreData(logo, 0, 512),
                                          StoreData(logo, 512, 1), kStoreEnd};
  EXPECT_EQ(wired.Exchanges(), expected);
}

TEST_F(DeviceActionsTest, Qv360xrEmptyLogoBeginsAndEnds) {
  Model(1);
  AddLogo("empty.dg1", 0);
  Apply(u"empty.dg1");
  EXPECT_EQ(wired.Exchanges(), (std::vector<Exchange>{kLogoPrepare, kStoreLogoBegin, kStoreEnd}));
}

// The data frames (class 0xB0, sub-command 0x05) are picked out and their payloads, minus the
// sub-command byte, are joined to rebuild the file. For example, 70000 bytes give (70000 + 511) /
// 512 = 137 blocks, the last holding 368 bytes.
TEST_F(DeviceActionsTest, Qv360xrLogoOf64KiBOrMoreIsSentWhole) {
  Model(1);
  const std::size_t size = 70000;
  const Bytes logo = AddLogo("big.dg1", size);
  Apply(u"big.dg1");
  Bytes received;
  std::size_t blocks = 0;
  for (const SentFrame& f : wired.line->frames) {
    if (f.cls != 0xB0 || f.payload.empty() || f.payload[0] != 0x05) continue;
    ++blocks;
    received.insert(received.end(), f.payload.begin() + 1, f.payload.end());
  }
  EXPECT_EQ(blocks, (size + 511) / 512);
  EXPECT_EQ(received, logo);
  EXPECT_EQ(wired.Exchanges().back(), kStoreEnd);
}

}  // namespace
