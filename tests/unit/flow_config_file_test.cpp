// Configuration files: the extension rule, SAVE and LOAD through a small fake settings page,
// and the files a load must refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "config/config_file.h"
#include "tests/support/flow_recorder.h"

namespace {

using namespace zentor::testing;

// The settings page as the workflows see it: the logo box shows the record's logo name after
// every ShowRecord, and CollectRecord takes one edited value from its "controls".
class FakePage final : public PageAccess {
 public:
  // The record the workflows reach through Record().
  ConfigRecord record;
  std::u16string logoBox;
  // Starts as "Collected", so saving a page never shown stores that service name; ShowRecord
  // overwrites it with the record's, which is how a loaded page saves its loaded name back.
  std::u16string serviceNameControl = u"Collected";
  // How often each hook ran, so tests can prove a hook was or was not called.
  int shows = 0, loads = 0, arms = 0, collects = 0;

  ConfigRecord& Record() override { return record; }
  // Only the service name is taken from the page; every other field stays as the record holds it.
  void CollectRecord() override {
    ++collects;
    record.serviceName = serviceNameControl;
  }
  void ShowRecord() override {
    ++shows;
    // The logo box and the service-name control follow the record after each show.
    logoBox = record.logoName;
    serviceNameControl = record.serviceName;
  }
  std::u16string LogoBoxText() override { return logoBox; }
  void SetRecordLoaded() override { ++loads; }
  void ArmApplyAsDefault() override { ++arms; }
};

// Many fields get non-default values so a save and a load in either layout carry something in each
// part of the record.
ConfigRecord SampleRecord() {
  ConfigRecord r;
  r.reference = u"REF-1";
  r.frequencyKHz = 474000;
  r.videoBitrateKbps = 8000;
  r.outputMode = 1;
  r.levelAttenuation = 12;
  r.networkName = u"Net";
  r.transportStreamId = 4464;
  r.serviceId = 17;
  r.lcn = 801;
  r.serviceName = u"Lobby";
  r.pmtPid = 256;
  r.videoPid = 257;
  r.audioPid = 258;
  r.ipDestAddress = u"239.1.1.1";
  r.ipDestPort = 1234;
  r.logoName = u"brand.dg1";
  r.macAddress[0] = 0x00;
  r.macAddress[5] = 0x42;
  r.ipAddress = u"192.168.1.10";
  r.ipMask = u"255.255.255.0";
  r.ipGateway = u"192.168.1.1";
  r.h264Profile = 1;
  r.eitName = u"News";
  r.eitText = u"Daily";
  r.opaque7 = 1;
  return r;
}

// What SAVE must write: the page's record with the logo box's text, prepared and encoded.
Bytes ExpectedFile(ConfigRecord record, const std::u16string& logoBox,
                   const std::u16string& collected, RecordLayout layout) {
  // The record is taken by value, so overriding the logo and service name leaves the caller's copy
  // alone.
  record.logoName = logoBox;
  record.serviceName = collected;
  PrepareForEncoding(record, layout);
  std::uint8_t buffer[kRecordBufferSize] = {};
  // The buffer starts zeroed; only the first n bytes, the count EncodeConfigRecord returns, form
  // the file.
  const std::uint16_t n = EncodeConfigRecord(record, layout, buffer);
  return Bytes(buffer, buffer + n);
}

// The single tone each file failure in these tests is expected to emit.
const ReportEvent kFileTone{ReportEvent::Tone, {}, 440, 250, false};

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir / "config"); }
  // Ends with '/', the form the load dialog is expected to report as its folder.
  std::string ConfigFolder() const { return dir.path() + "/config/"; }

  // Sorted so comparisons don't depend on directory order; a leftover temporary file would show as
  // an extra name.
  std::vector<std::string> FilesInConfig() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "config")) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder dir;
  ReportRecorder report;
};

// ---------------------------------------------------------------------------------------

TEST(ConfigExtensionTest, AppendsTheExtensionUnlessThePathEndsWithIt) {
  EXPECT_EQ(ConfigFileExtension(RecordLayout::QV740XR), ".qvc");
  EXPECT_EQ(ConfigFileExtension(RecordLayout::QV360XR), ".itc");
  struct Case {
    std::string path, ext, expected;
  };
  const std::vector<Case> cases = {
      {"/w/config/setup", ".qvc", "/w/config/setup.qvc"},
      {"/w/config/SETUP.QVC", ".qvc", "/w/config/SETUP.QVC"},
      {"/w/config/setup.itc", ".qvc", "/w/config/setup.itc.qvc"},
      {"/w/config.old/setup", ".qvc", "/w/config.old/setup.qvc"},
      {"/w/config/setupqvc", ".qvc", "/w/config/setupqvc.qvc"},
      {"/w/config/setup.Itc", ".itc", "/w/config/setup.Itc"},
      {"/w/config/setup.qvc", ".itc", "/w/config/setup.qvc.itc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyExtensionRule(c.path, c.ext), c.expected) << c.path;
}

TEST_F(ConfigFileTest, SaveThenLoadReproducesTheFileByteForByte) {
  for (RecordLayout layout : {RecordLayout::QV740XR, RecordLayout::QV360XR}) {
    SCOPED_TRACE(layout == RecordLayout::QV740XR ? "QV740XR" : "QV360XR");
    const std::string ext = ConfigFileExtension(layout);
    FakePage page;
    page.record = SampleRecord();
    page.logoBox = u"brand.dg1";
    // Names are handed out in order: the first save completes "first" with the extension, the load
    // opens that file, and the second save writes "second".
    report.chosenFiles = {dir / "config/first", dir / ("config/first" + ext),
                          dir / "config/second"};

    SaveConfiguration(page, layout, ConfigFolder());
    const Bytes first = ReadBytes(dir / ("config/first" + ext));
    // The file holds "Collected" rather than "Lobby" because CollectRecord replaced the service
    // name before encoding.
    EXPECT_EQ(first, ExpectedFile(SampleRecord(), u"brand.dg1", u"Collected", layout));

    FakePage loaded;
    LoadConfiguration(loaded, layout, ConfigFolder());
    EXPECT_EQ(loaded.shows, 1);
    EXPECT_EQ(loaded.loads, 1);
    EXPECT_EQ(loaded.arms, 1);
    EXPECT_EQ(loaded.record.serviceName, u"Collected");
    EXPECT_EQ(loaded.logoBox, u"brand.dg1");

    // ShowRecord put the loaded logo name in the box and the loaded service name in the control,
    // so this save must reproduce the first file byte for byte.
    SaveConfiguration(loaded, layout, ConfigFolder());
    EXPECT_EQ(ReadBytes(dir / ("config/second" + ext)), first);

    EXPECT_EQ(report.Texts(ReportEvent::Message),
              (std::vector<std::u16string>{u"Saved", u"Loaded", u"Saved"}));
    EXPECT_EQ(report.Of(ReportEvent::Message)[0], MessageEvent(u"Saved", 2000, false));
    ASSERT_EQ(report.choices.size(), 3u);
    const Prompts::FileChoice& save = report.choices[0];
    const Prompts::FileChoice& load = report.choices[1];
    EXPECT_TRUE(save.save);
    EXPECT_FALSE(load.save);
    EXPECT_EQ(save.title, u"Save Configuration");
    EXPECT_EQ(load.title, u"Load Configuration");
    EXPECT_EQ(load.folder, dir.path() + "/config/");
    EXPECT_EQ(load.filterName, u"Config.");
    // The ASCII extension is widened byte by byte, giving u"*.qvc" or u"*.itc".
    EXPECT_EQ(load.filterPattern, u"*" + std::u16string(ext.begin(), ext.end()));
    EXPECT_EQ(report.Count(ReportEvent::Tone), 0);
    EXPECT_EQ(report.unexpectedPrompts, 0);
    // The fixture's recorder serves both layouts, so it is cleared before the next round.
    report.events.clear();
    report.choices.clear();
  }
}

// The file gets the logo box text while page.record keeps "old.dg1", so the save encodes a copy of
// the record.
TEST_F(ConfigFileTest, SaveStoresTheLogoBoxTextAndThePageKeepsItsLogoName) {
  FakePage page;
  page.record = SampleRecord();
  page.record.logoName = u"old.dg1";
  page.logoBox = u"typed name.dg1";
  report.chosenFiles = {dir / "config/setup"};

  SaveConfiguration(page, RecordLayout::QV740XR, ConfigFolder());

  ConfigRecord stored;
  const Bytes file = ReadBytes(dir / "config/setup.qvc");
  ASSERT_TRUE(DecodeConfigRecord(file.data(), file.size(), RecordLayout::QV740XR, stored));
  EXPECT_EQ(stored.logoName, u"typed name.dg1");
  EXPECT_EQ(page.record.logoName, u"old.dg1");
}

TEST_F(ConfigFileTest, OverLongRecordWritesNothingAndSaysWhy) {
  FakePage page;
  page.record = SampleRecord();
  page.record.logoName = u"old.dg1";
  page.logoBox = u"brand.dg1";
  // 600 characters cannot fit the record buffer, so no file is made and the box names the 512-byte
  // limit.
  page.record.ipDestAddress = std::u16string(600, u'1');
  report.chosenFiles = {dir / "config/setup"};

  SaveConfiguration(page, RecordLayout::QV740XR, ConfigFolder());

  EXPECT_TRUE(FilesInConfig().empty());
  EXPECT_EQ(page.record.logoName, u"old.dg1");
  EXPECT_EQ(report.Texts(ReportEvent::Message),
            std::vector<std::u16string>{u"Config. write Error"});
  EXPECT_EQ(report.Of(ReportEvent::Tone), std::vector<ReportEvent>{kFileTone});
  ASSERT_EQ(report.Count(ReportEvent::Box), 1);
  EXPECT_NE(report.Texts(ReportEvent::Box)[0].find(u"512"), std::u16string::npos);
}

// The file is made before the page is collected: when it cannot be, the page is not
// collected (no validation box), its record is untouched, and nothing is replaced.
TEST_F(ConfigFileTest, FileThatCannotBeWrittenLeavesThePageUncollected) {
  // The folder's name already ends in ".qvc", so the chosen name is used as it is and lands on a
  // folder.
  std::filesystem::create_directory(dir / "config/folder.qvc");
  struct Case {
    const char* name;
    std::string chosen;
    const char16_t* boxPart;  // nullptr: no box, the tone and the message only
  };
  std::vector<Case> cases = {
      {"missing folder", dir / "absent/setup", nullptr},
      {"a folder", dir / "config/folder.qvc", u"it is a folder, not a regular file"},
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "config/fifo.qvc").c_str(), 0600), 0);
  cases.push_back({"a FIFO", dir / "config/fifo.qvc", u"it is a FIFO, not a regular file"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture recorder is reused across cases, so only this case's events are checked.
    report.events.clear();
    const auto namesBefore = FilesInConfig();
    FakePage page;
    page.record = SampleRecord();
    page.record.logoName = u"old.dg1";
    page.logoBox = u"brand.dg1";
    const ConfigRecord before = page.record;
    report.chosenFiles = {c.chosen};

    SaveConfiguration(page, RecordLayout::QV740XR, ConfigFolder());

    // No collect shows the failure came before the page was read.
    EXPECT_EQ(page.collects, 0);
    EXPECT_EQ(page.record, before);
    EXPECT_EQ(report.Of(ReportEvent::Tone), std::vector<ReportEvent>{kFileTone});
    EXPECT_EQ(report.Of(ReportEvent::Message),
              std::vector<ReportEvent>{MessageEvent(u"Config. write Error", 2000, false)});
    const auto boxes = report.Texts(ReportEvent::Box);
    if (c.boxPart) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(c.boxPart), std::u16string::npos);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(FilesInConfig(), namesBefore);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config/folder.qvc"));
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "config/fifo.qvc"));
#endif
}

#ifndef _WIN32
// A link is followed: the file it names is replaced, and the link stays a link.
TEST_F(ConfigFileTest, SaveThroughALinkReplacesTheFileItNames) {
  std::filesystem::create_directory(dir / "shared");
  WriteBytes(dir / "shared/setup.qvc", {'o', 'l', 'd'});
  // A relative link in config points at the real file in shared.
  ASSERT_EQ(::symlink("../shared/setup.qvc", (dir / "config/setup.qvc").c_str()), 0);
  FakePage page;
  page.record = SampleRecord();
  page.logoBox = u"brand.dg1";
  report.chosenFiles = {dir / "config/setup.qvc"};

  SaveConfiguration(page, RecordLayout::QV740XR, ConfigFolder());

  EXPECT_EQ(report.Texts(ReportEvent::Message), std::vector<std::u16string>{u"Saved"});
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config/setup.qvc"));
  EXPECT_EQ(ReadBytes(dir / "shared/setup.qvc"),
            ExpectedFile(SampleRecord(), u"brand.dg1", u"Collected", RecordLayout::QV740XR));
  // Only the link sits in config, so no temporary file was made or left there.
  EXPECT_EQ(FilesInConfig(), std::vector<std::string>{"setup.qvc"});
}
#endif

// A bare "setup" completes to the existing "setup.qvc", so the user is asked once and the answer
// decides; a name chosen with its extension gets no question.
TEST_F(ConfigFileTest, ExistingFileUnderTheCompletedNameIsReplacedOnlyWhenTheUserAgrees) {
  struct Case {
    std::string label;
    std::string chosen;
    std::deque<bool> answers;
    int questions;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"no", "setup", {false}, 1, false},
      {"yes", "setup", {true}, 1, true},
      {"name already complete: the dialog asked", "setup.qvc", {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes old = {1, 2, 3};
    // Each case starts from the same three old bytes, so any change proves a replacement.
    WriteBytes(dir / "config/setup.qvc", old);
    // A fresh recorder per case, with its own chosen file and queued answers.
    ReportRecorder recorder;
    recorder.chosenFiles = {dir / ("config/" + c.chosen)};
    recorder.answers = c.answers;
    FakePage page;
    page.record = SampleRecord();

    SaveConfiguration(page, RecordLayout::QV740XR, ConfigFolder());

    EXPECT_EQ(recorder.Count(ReportEvent::Question), c.questions);
    EXPECT_EQ(recorder.unexpectedPrompts, 0);
    EXPECT_EQ(ReadBytes(dir / "config/setup.qvc") != old, c.replaced);
    EXPECT_EQ(recorder.Texts(ReportEvent::Message),
              c.replaced ? std::vector<std::u16string>{u"Saved"} : std::vector<std::u16string>{});
    EXPECT_EQ(FilesInConfig(), std::vector<std::string>{"setup.qvc"});  // no temporary left
  }
}

TEST_F(ConfigFileTest, CancelledDialogDoesNothing) {
  FakePage page;
  page.record = SampleRecord();
  // An empty chosen name counts as a cancelled dialog, for the save and then the load.
  report.chosenFiles = {"", ""};
  SaveConfiguration(page, RecordLayout::QV740XR, ConfigFolder());
  LoadConfiguration(page, RecordLayout::QV740XR, ConfigFolder());
  EXPECT_EQ(report.Count(ReportEvent::Choice), 2);
  // The two file choices are the only events: no message, tone or box.
  EXPECT_EQ(report.events.size(), 2u);
  EXPECT_EQ(page.collects + page.shows + page.arms, 0);
  EXPECT_EQ(page.record, SampleRecord());
}

TEST_F(ConfigFileTest, FileThatIsNotOneWholeRecordIsRefused) {
  const Bytes full740 = ExpectedFile(SampleRecord(), u"brand.dg1", u"Lobby", RecordLayout::QV740XR);
  const Bytes full360 = ExpectedFile(SampleRecord(), u"brand.dg1", u"Lobby", RecordLayout::QV360XR);
  ASSERT_EQ(full360.back(), 0);  // the QV360XR record ends with the logo name's zero
  Bytes padded = full740;
  // One byte beyond kRecordBufferSize, filled with spaces.
  padded.resize(kRecordBufferSize + 1, 0x20);
  struct Case {
    std::string label;
    RecordLayout layout;
    std::optional<Bytes> content;  // nothing: no such file
  };
  const std::vector<Case> cases = {
      {"missing file", RecordLayout::QV740XR, std::nullopt},
      {"empty", RecordLayout::QV740XR, Bytes{}},
      {"shorter than the fixed part", RecordLayout::QV740XR,
       Bytes(full740.begin(), full740.begin() + 30)},
      {"last text without its zero", RecordLayout::QV360XR,
       Bytes(full360.begin(), full360.end() - 1)},
      {"longer than 512 bytes", RecordLayout::QV740XR, padded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir / ("config/bad" + ConfigFileExtension(c.layout));
    // Removed first so the missing-file case really has no file.
    std::filesystem::remove(path);
    if (c.content) WriteBytes(path, *c.content);
    ReportRecorder recorder;
    recorder.chosenFiles = {path};
    FakePage page;
    page.record = SampleRecord();

    LoadConfiguration(page, c.layout, ConfigFolder());

    // A refused file leaves the record as it was and calls none of show, loaded or arm.
    EXPECT_EQ(page.record, SampleRecord());
    EXPECT_EQ(page.shows + page.loads + page.arms, 0);
    EXPECT_EQ(recorder.Of(ReportEvent::Tone), std::vector<ReportEvent>{kFileTone});
    EXPECT_EQ(recorder.Of(ReportEvent::Message),
              std::vector<ReportEvent>{MessageEvent(u"Config. read error", 2000, false)});
  }
}

TEST_F(ConfigFileTest, Qv740xrFileEndingAfterItsFixedPartLoadsWithTailDefaults) {
  ConfigRecord record = SampleRecord();
  record.eitName.clear();
  record.eitText.clear();
  // Written as 1, so reading back 0 proves the tail default took over.
  record.hardwareType = 1;
  record.outputMode = 2;
  Bytes file = ExpectedFile(record, u"brand.dg1", u"Lobby", RecordLayout::QV740XR);
  file.resize(file.size() -
              8);  // hardwareType, allowVbr, h264Profile, two empty texts, three bytes
  WriteBytes(dir / "config/short.qvc", file);
  report.chosenFiles = {dir / "config/short.qvc"};
  FakePage page;

  LoadConfiguration(page, RecordLayout::QV740XR, ConfigFolder());

  EXPECT_EQ(page.arms, 1);
  // The last field before the cut still reads back.
  EXPECT_EQ(page.record.ipGateway, u"192.168.1.1");
  EXPECT_EQ(page.record.hardwareType, 0);
  EXPECT_EQ(page.record.allowVbr, 0);
  // The expected tail defaults are zero for hardware type, VBR and both codecs, and 1 for the
  // H.264 profile.
  EXPECT_EQ(page.record.h264Profile, 1);
  EXPECT_EQ(page.record.audioCodec, 0);
  EXPECT_EQ(page.record.videoCodec, 0);
  EXPECT_EQ(report.Texts(ReportEvent::Message), std::vector<std::u16string>{u"Loaded"});
}

}  // namespace
