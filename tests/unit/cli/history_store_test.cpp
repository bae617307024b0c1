// zentorctl's write history on disk and the record comparison it notes changes with.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_error.h"
#include "cli/history.h"
#include "cli/record_diff.h"
#include "tests/support/temp_files.h"

namespace zentorctl {
namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteText;
using Clock = std::chrono::system_clock;

ConfigRecord WithMac(std::initializer_list<std::int32_t> mac, std::u16string reference = u"REF") {
  ConfigRecord r;
  std::copy(mac.begin(), mac.end(), r.macAddress);
  r.reference = std::move(reference);
  return r;
}

TEST(HistoryKey, MacWhereTheRecordHasOneElseTheReferenceMadeSafeForAFileName) {
  struct Case {
    ConfigRecord record;
    RecordLayout layout;
    const char* key;
  };
  const Case cases[] = {
      {WithMac({0, 0x1A, 0x2b, 3, 4, 0xff}), RecordLayout::QV740XR, "00-1A-2B-03-04-FF"},
      {WithMac({0, 0, 0, 0, 0, 0}, u"Rack 7/A"), RecordLayout::QV740XR, "Rack_7_A"},
      // The short record has no MAC: whatever the field holds, the reference names it.
      {WithMac({1, 2, 3, 4, 5, 6}, u"ENC-1.2"), RecordLayout::QV360XR, "ENC-1.2"},
      {WithMac({}, u""), RecordLayout::QV360XR, "unnamed"},
      {WithMac({}, u".."), RecordLayout::QV360XR, "unnamed.."},
      {WithMac({}, u"Cha\u00eene"), RecordLayout::QV360XR, "Cha_ne"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryDeviceKey(c.record, c.layout), c.key);
  }
}

TEST(HistoryStore, KeepsEntriesNewestFirstAndDropsTheOldestPastTheLimit) {
  TempDir dir;
  const History history(dir.path());
  const ConfigRecord device = WithMac({0, 1, 2, 3, 4, 5});
  const ConfigRecord other = WithMac({9, 9, 9, 9, 9, 9});
  const Clock::time_point start = Clock::from_time_t(1'800'000'000);
  for (std::size_t i = 0; i <= kMaxEntriesPerDevice; ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(i);
    history.Keep(std::vector<std::uint8_t>{b, b}, device, RecordLayout::QV740XR,
                 {"frequencyKHz"}, start + std::chrono::seconds(i));
  }
  history.Keep(std::vector<std::uint8_t>{7}, other, RecordLayout::QV740XR, {}, start);

  const auto entries = history.Entries("00-01-02-03-04-05", RecordLayout::QV740XR);
  ASSERT_EQ(entries.size(), kMaxEntriesPerDevice);
  EXPECT_EQ(ReadBytes(entries.front().path), (std::vector<std::uint8_t>{100, 100}));
  EXPECT_EQ(ReadBytes(entries.back().path), (std::vector<std::uint8_t>{1, 1}));  // 0 dropped
  EXPECT_EQ(entries.front().time, "2027-01-15 08:01:40.000");
  EXPECT_EQ(entries.front().changed, std::vector<std::string>{"frequencyKHz"});
  // Another device's entries are its own, and its limit too.
  EXPECT_EQ(history.Entries("09-09-09-09-09-09", RecordLayout::QV740XR).size(), 1u);
  EXPECT_TRUE(history.Entries("00-01-02-03-04-05", RecordLayout::QV360XR).empty());
  EXPECT_EQ(history.AllEntries().size(), kMaxEntriesPerDevice + 1);
}

TEST(HistoryStore, WritesInTheSameMillisecondStayInOrder) {
  TempDir dir;
  const History history(dir.path());
  const ConfigRecord device = WithMac({}, u"R");
  const Clock::time_point at = Clock::from_time_t(1'800'000'000);
  for (std::uint8_t i = 0; i < 3; ++i) {
    history.Keep(std::vector<std::uint8_t>{i}, device, RecordLayout::QV360XR, {}, at);
  }
  const auto entries = history.Entries("R", RecordLayout::QV360XR);
  ASSERT_EQ(entries.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadBytes(entries[i].path), std::vector<std::uint8_t>{static_cast<std::uint8_t>(2 - i)});
  }
}

TEST(HistoryStore, FilesThatAreNotEntriesAreIgnoredAndAMissingNoteIsShownAsUnknown) {
  TempDir dir;
  const History history(dir.path());
  WriteText(dir / "notes.txt", "x");
  WriteText(dir / "R_QV999XR_20270115T080140000Z.qvc", "x");
  WriteText(dir / "R_QV740XR_20270115T080140000Z.itc", "x");  // wrong extension for the model
  WriteText(dir / "R_QV740XR_2027.qvc", "x");
  WriteText(dir / "my_R_QV740XR_20270115T080140000Z.qvc", "x");  // a key with '_' is fine
  const auto entries = history.AllEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].device, "my_R");
  EXPECT_FALSE(entries[0].changesKnown);
}

TEST(HistoryStore, AFolderThatCannotBeCreatedIsRefused) {
  TempDir dir;
  WriteText(dir / "file", "x");
  EXPECT_THROW(History(dir / "file/history").Prepare(), CliError);
  EXPECT_NO_THROW(History(dir / "new/deeper").Prepare());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new/deeper"));
}

TEST(RecordDiff, SameLayoutListsDifferingFieldsInRecordOrder) {
  ConfigRecord a, b;
  b.serviceName = u"Caf\u00e9";
  b.frequencyKHz = 1;
  b.macAddress[5] = 2;
  const auto changes = DiffRecords(a, RecordLayout::QV740XR, b, RecordLayout::QV740XR);
  EXPECT_EQ(DiffToText(changes),
            "frequencyKHz: 0 -> 1\nserviceName: \"\" -> \"Caf\u00e9\"\n"
            "macAddress: [0,0,0,0,0,0] -> [0,0,0,0,0,2]\n");
  // A QV360XR record carries no MAC: a difference there is no difference of the device's.
  EXPECT_EQ(DiffRecords(a, RecordLayout::QV360XR, b, RecordLayout::QV360XR).size(), 2u);
}

TEST(RecordDiff, AcrossModelsTheFieldsOneLacksAreListedAsMissing) {
  const ConfigRecord same;
  const auto changes = DiffRecords(same, RecordLayout::QV360XR, same, RecordLayout::QV740XR);
  ASSERT_FALSE(changes.empty());
  for (const auto& change : changes) {
    EXPECT_FALSE(LayoutHasField(RecordLayout::QV360XR, change.name)) << change.name;
    EXPECT_TRUE(change.oldValue.is_null());
  }
  EXPECT_EQ(changes.size(), RecordFields().size() - 28);
  EXPECT_EQ(DiffToText({changes.front()}), "outputMode: (no such field) -> 0\n");
}

}  // namespace
}  // namespace zentorctl
