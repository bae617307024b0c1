// zentorctl's write history on disk and the record comparison it notes changes with.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// Builds a record with the listed MAC values copied into the start of macAddress and the given
// reference; an empty list copies nothing and leaves macAddress as a default ConfigRecord has it.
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
  // The rows show the key rules. A MAC is used when the layout has one and it is not all zero, as
  // upper-case two-digit hex joined by '-'. Otherwise the reference is used, with '/', space and
  // the non-ASCII letter each replaced by one '_' while '-' and '.' stay. An empty reference gives
  // "unnamed", and ".." gets that word as a prefix.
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
  // Keeps one entry more than the limit, one second apart, with bytes {i, i}. The newest, from the
  // last i, is expected as {100, 100}, which ties kMaxEntriesPerDevice to 100.
  for (std::size_t i = 0; i <= kMaxEntriesPerDevice; ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(i);
    history.Keep(std::vector<std::uint8_t>{b, b}, device, RecordLayout::QV740XR,
                 {"frequencyKHz"}, start + std::chrono::seconds(i));
  }
  history.Keep(std::vector<std::uint8_t>{7}, other, RecordLayout::QV740XR, {}, start);

  const auto entries = history.Entries("00-01-02-03-04-05", RecordLayout::QV740XR);
  // Exactly the limit remains, listed newest first; the one over the limit cost only the oldest
  // entry.
  ASSERT_EQ(entries.size(), kMaxEntriesPerDevice);
  EXPECT_EQ(ReadBytes(entries.front().path), (std::vector<std::uint8_t>{100, 100}));
  EXPECT_EQ(ReadBytes(entries.back().path), (std::vector<std::uint8_t>{1, 1}));  // 0 dropped
  // The time reads back with milliseconds; the newest is start plus 100 seconds, hence 08:01:40.
  EXPECT_EQ(entries.front().time, "2027-01-15 08:01:40.000");
  EXPECT_EQ(entries.front().changed, std::vector<std::string>{"frequencyKHz"});
  // Another device's entries are its own, and its limit too.
  EXPECT_EQ(history.Entries("09-09-09-09-09-09", RecordLayout::QV740XR).size(), 1u);
  // The layout is part of the lookup, so the same key under QV360XR finds nothing.
  EXPECT_TRUE(history.Entries("00-01-02-03-04-05", RecordLayout::QV360XR).empty());
  // AllEntries spans every device: the limit for the first device plus the other's one entry.
  EXPECT_EQ(history.AllEntries().size(), kMaxEntriesPerDevice + 1);
}

TEST(HistoryStore, WritesInTheSameMillisecondStayInOrder) {
  TempDir dir;
  const History history(dir.path());
  const ConfigRecord device = WithMac({}, u"R");
  const Clock::time_point at = Clock::from_time_t(1'800'000'000);
  // All three keeps share one time point, so only the order of keeping can rank them; the last
  // kept, {2}, must come first.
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
  // A name is key, model, an optional counter and a stamp, then the model's extension. Each file
  // here breaks one part: an unknown model, the other model's extension, a short stamp, an
  // impossible month, day, hour or minute, or a counter shorter than six digits or zero.
  for (const char* name : {
           "notes.txt",
           "R_QV999XR_20270115T080140000Z.qvc",
           "R_QV740XR_20270115T080140000Z.itc",  // wrong extension for the model
           "R_QV740XR_2027.qvc",
           // Stamps of times that do not exist.
           "R_QV740XR_20991399T999999999Z.qvc",
           "R_QV740XR_20270230T080140000Z.qvc",
           "R_QV740XR_20270229T080140000Z.qvc",  // 2027 is no leap year
           "R_QV740XR_20270115T240000000Z.qvc",
           "R_QV740XR_20270115T086000000Z.qvc",
           "R_QV740XR_20271315T080140000Z.qvc",
           "R_QV740XR_20270100T080140000Z.qvc",
           // Counters too short or zero.
           "R_QV740XR_00001_20270115T080140000Z.qvc",
           "R_QV740XR_000000_20270115T080140000Z.qvc",
       }) {
    WriteText(dir / name, "x");
  }
  // The one valid file uses a February 29 in a leap year, accepted where the non-leap one above is
  // not.
  WriteText(dir / "my_R_QV740XR_20280229T080140000Z.qvc", "x");  // a key with '_' is fine
  const auto entries = history.AllEntries();
  ASSERT_EQ(entries.size(), 1u);
  // The key is everything before the model, so an underscore inside it survives.
  EXPECT_EQ(entries[0].device, "my_R");
  EXPECT_EQ(entries[0].time, "2028-02-29 08:01:40.000");
  // No record of changes exists for a file placed by hand, so changesKnown is false rather than
  // showing an empty change list.
  EXPECT_FALSE(entries[0].changesKnown);
}

// Entries are ordered by their counter, never by the clock: an entry dated ahead (a clock
// that was wrong, or set back since) costs a keep nothing, and the new entry is the newest
// and carries its own time.
TEST(HistoryStore, AnEntryDatedAheadNeitherDelaysAKeepNorOutranksIt) {
  const Clock::time_point now = Clock::from_time_t(1'800'000'000);  // 2027-01-15 08:00:00
  struct Case {
    const char* name;
    const char* entry;  // already in the folder
  };
  // Each existing entry is stamped later than the keep's time; the last also carries counter 41.
  const Case cases[] = {
      {"a minute ahead, named without a counter", "R_QV360XR_20270115T080100000Z.itc"},
      {"a day ahead, named without a counter", "R_QV360XR_20270116T080000000Z.itc"},
      {"in 2099, named without a counter", "R_QV360XR_20991231T235959999Z.itc"},
      {"in 2099, with a counter", "R_QV360XR_000041_20991231T235959999Z.itc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const History history(dir.path());
    WriteText(dir / c.entry, "old");
    const auto start = std::chrono::steady_clock::now();
    const std::string kept =
        history.Keep(std::vector<std::uint8_t>{1}, WithMac({}, u"R"), RecordLayout::QV360XR, {}, now);
    const auto took = std::chrono::steady_clock::now() - start;
    // A keep must not wait for the clock to pass the newest stamp, so one second bounds it.
    EXPECT_LT(took, std::chrono::seconds(1));
    const auto entries = history.Entries("R", RecordLayout::QV360XR);
    ASSERT_EQ(entries.size(), 2u);
    // The new entry ranks first although its stamp is earlier, and its time is the one passed in,
    // not one moved past the existing entry.
    ASSERT_EQ(entries[0].path, kept);
    ASSERT_EQ(entries[0].time, "2027-01-15 08:00:00.000");
    // The existing entry is left as it was and listed second.
    EXPECT_EQ(ReadBytes(entries[1].path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
}

// Names carry a counter one past the device's newest; names from before counters read as
// older than every counted one, in the order of their times.
TEST(HistoryStore, NamesCarryACounterAndNamesWithoutOneReadAsOlder) {
  TempDir dir;
  const History history(dir.path());
  // Two entries without counters, written with the later stamp first, then two keeps at a time
  // earlier than both.
  WriteText(dir / "R_QV360XR_20300101T000000000Z.itc", "b");
  WriteText(dir / "R_QV360XR_20290101T000000000Z.itc", "a");
  const Clock::time_point early = Clock::from_time_t(1'000'000'000);  // 2001
  const std::string first = history.Keep(std::vector<std::uint8_t>{'c'}, WithMac({}, u"R"),
                                         RecordLayout::QV360XR, {}, early);
  // With no counted entry yet the first counter is 000001, six digits, and the stamp is the time
  // passed in.
  EXPECT_EQ(std::filesystem::path(first).filename(), "R_QV360XR_000001_20010909T014640000Z.itc");
  history.Keep(std::vector<std::uint8_t>{'d'}, WithMac({}, u"R"), RecordLayout::QV360XR, {}, early);
  std::string order;
  for (const auto& entry : history.Entries("R", RecordLayout::QV360XR)) {
    const auto bytes = ReadBytes(entry.path);
    order += std::string(bytes.begin(), bytes.end());
  }
  // Newest first: d and c by their counters, then the uncounted b and a by their stamps, though
  // both stamps are later than c's and d's.
  EXPECT_EQ(order, "dcba");
}

#ifndef _WIN32
// Writers keeping entries for one device at once, two processes with two threads each and
// the clock standing still, lose none: every entry is there with its own bytes.
TEST(HistoryStore, WritersKeepingAtOnceLoseNoEntry) {
  TempDir dir;
  constexpr int kProcesses = 2;
  constexpr int kThreads = 2;
  constexpr int kKeeps = 25;
  // Four writers with 25 keeps each make 100 entries; staying within the limit means no entry is
  // removed as the oldest, so every one can be counted.
  static_assert(kProcesses * kThreads * kKeeps <= kMaxEntriesPerDevice);
  const Clock::time_point frozen = Clock::from_time_t(1'800'000'000);
  auto keepMany = [&dir, frozen](int writer) {
    const History history(dir.path());
    for (int i = 0; i < kKeeps; ++i) {
      const std::string bytes = std::to_string(writer) + "/" + std::to_string(i);
      history.Keep(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), WithMac({}, u"R"),
                   RecordLayout::QV360XR, {"serviceName"}, frozen);
    }
  };
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Each child process runs two writer threads and leaves through _exit so it never returns into
    // the test framework; any exception becomes exit code 1.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(keepMany, p * kThreads + t);
        for (auto& thread : threads) thread.join();
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  // The parent waits for every child and requires a normal exit with code 0.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A fresh History reads the folder only after every writer has finished.
  const auto entries = History(dir.path()).Entries("R", RecordLayout::QV360XR);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kProcesses * kThreads * kKeeps));
  std::set<std::string> contents;
  for (const auto& entry : entries) {
    const auto bytes = ReadBytes(entry.path);
    contents.emplace(bytes.begin(), bytes.end());
    EXPECT_EQ(entry.changed, std::vector<std::string>{"serviceName"});
  }
  // Every writer and index gives distinct bytes, so a set as large as the list means no entry
  // overwrote another.
  EXPECT_EQ(contents.size(), entries.size());
}
#endif

TEST(HistoryStore, AWriteThatDidNotGoThroughIsNotedInItsEntry) {
  TempDir dir;
  const History history(dir.path());
  const ConfigRecord device = WithMac({}, u"R");
  const Clock::time_point at = Clock::from_time_t(1'800'000'000);
  const std::string refused = history.Keep(std::vector<std::uint8_t>{1}, device,
                                           RecordLayout::QV360XR, {"frequencyKHz"}, at);
  // NoteOutcome takes the path Keep returned. Listed newest first, Written leaves the outcome
  // empty, while Unanswered and Refused add their wording; the changed list stays as given to
  // Keep.
  history.NoteOutcome(refused, WriteOutcome::Refused);
  const std::string unanswered =
      history.Keep(std::vector<std::uint8_t>{2}, device, RecordLayout::QV360XR, {}, at);
  history.NoteOutcome(unanswered, WriteOutcome::Unanswered);
  const std::string written =
      history.Keep(std::vector<std::uint8_t>{3}, device, RecordLayout::QV360XR, {"lcn"}, at);
  history.NoteOutcome(written, WriteOutcome::Written);

  const auto entries = history.Entries("R", RecordLayout::QV360XR);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].outcome, "");
  EXPECT_EQ(entries[0].changed, std::vector<std::string>{"lcn"});
  EXPECT_NE(entries[1].outcome.find("did not answer"), std::string::npos) << entries[1].outcome;
  EXPECT_TRUE(entries[1].changed.empty());
  EXPECT_NE(entries[2].outcome.find("refused"), std::string::npos) << entries[2].outcome;
  EXPECT_EQ(entries[2].changed, std::vector<std::string>{"frequencyKHz"});
}

TEST(HistoryStore, AFolderThatCannotBeCreatedIsRefused) {
  TempDir dir;
  // A plain file stands where a folder would have to be created.
  WriteText(dir / "file", "x");
  // Prepare and CheckReadable both throw CliError when the path runs through a file.
  EXPECT_THROW(History(dir / "file/history").Prepare(), CliError);
  EXPECT_THROW(History(dir / "file/history").CheckReadable(), CliError);
  // A folder that does not exist yet reads as empty history, not as an error.
  EXPECT_NO_THROW(History(dir / "absent").CheckReadable());  // nothing kept yet
  // Prepare creates missing parents as well as the folder itself.
  EXPECT_NO_THROW(History(dir / "new/deeper").Prepare());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new/deeper"));
  EXPECT_NO_THROW(History(dir / "new/deeper").CheckReadable());
}

TEST(RecordDiff, SameLayoutListsDifferingFieldsInRecordOrder) {
  ConfigRecord a, b;
  b.serviceName = u"Caf\u00e9";
  b.frequencyKHz = 1;
  b.macAddress[5] = 2;
  const auto changes = DiffRecords(a, RecordLayout::QV740XR, b, RecordLayout::QV740XR);
  // Changes come in the record's field order, not the order they were set. Strings are quoted, and
  // arrays are shown bracketed with commas.
  EXPECT_EQ(DiffToText(changes),
            "frequencyKHz: 0 -> 1\nserviceName: \"\" -> \"Caf\u00e9\"\n"
            "macAddress: [0,0,0,0,0,0] -> [0,0,0,0,0,2]\n");
  // A QV360XR record carries no MAC: a difference there is no difference of the device's.
  EXPECT_EQ(DiffRecords(a, RecordLayout::QV360XR, b, RecordLayout::QV360XR).size(), 2u);
}

TEST(RecordDiff, AcrossModelsTheFieldsOneLacksAreListedAsMissing) {
  const ConfigRecord same;
  // A record compared with itself across layouts still differs wherever one layout has a field the
  // other lacks.
  const auto changes = DiffRecords(same, RecordLayout::QV360XR, same, RecordLayout::QV740XR);
  ASSERT_FALSE(changes.empty());
  for (const auto& change : changes) {
    EXPECT_FALSE(LayoutHasField(RecordLayout::QV360XR, change.name)) << change.name;
    // Every listed change is a field QV360XR lacks, so it has no old value.
    EXPECT_FALSE(change.oldValue);
  }
  EXPECT_EQ(changes.size(), RecordFields().size() - 28);
  // A side that lacks the field prints as "(no such field)"; outputMode is the first field listed.
  EXPECT_EQ(DiffToText({changes.front()}), "outputMode: (no such field) -> 0\n");
}

}  // namespace
}  // namespace zentorctl
