// Fuzzes the LOAD path of configuration files: the fuzzed bytes are the file the user picks.
// A load must take the file exactly when it is one whole record of the model (no more than
// 512 bytes), leave the page untouched otherwise, and show only values the fields can carry.
// A loaded record is then saved through SAVE and loaded again: it must come back as saved.
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "fuzz/fuzz_checks.h"
#include "progress/report.h"
#include "tests/support/temp_files.h"

using fuzzcheck::Require;

namespace {

// The settings page: the record itself, the logo box showing its logo name.
class Page final : public PageAccess {
 public:
  ConfigRecord record;
  int shows = 0, loads = 0, arms = 0;

  ConfigRecord& Record() override { return record; }
  void CollectRecord() override {}
  void ShowRecord() override { ++shows; }
  std::u16string LogoBoxText() override { return record.logoName; }
  void SetRecordLoaded() override { ++loads; }
  void ArmApplyAsDefault() override { ++arms; }
};

// Answers every file dialog with one path and every question with yes; remembers what the
// progress line showed last.
class User final : public Prompts, public ProgressOps {
 public:
  std::string path;
  std::u16string lastMessage;
  void MessageBox(const std::u16string&, Icon) override {}
  bool AskYesNo(const std::u16string&) override { return true; }
  void Beep(int, int) override {}
  std::string ChooseFile(const FileChoice&) override { return path; }
  void ShowProgressMessage(const std::u16string& text, int, bool) override { lastMessage = text; }
  void SetProgress(std::int64_t, std::int64_t) override {}
};

ConfigRecord StartingRecord() {
  ConfigRecord r;
  r.reference = u"PAGE";
  r.frequencyKHz = 474000;
  r.videoBitrateKbps = 6000;
  r.serviceName = u"Shown";
  r.lcn = 7;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testsupport::TempDir folder("zentor-fuzz-config");
  static User user;
  SetPrompts(&user);
  SetProgressOps(&user);
  if (size == 0) return 0;
  const RecordLayout layout = (data[0] & 1) ? RecordLayout::QV360XR : RecordLayout::QV740XR;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  const std::string file = folder / ("fuzzed" + ConfigFileExtension(layout));
  testsupport::WriteBytes(file, bytes);

  Page page;
  page.record = StartingRecord();
  ConfigRecord expected = page.record;
  const bool whole = DecodeConfigRecord(bytes.data(), bytes.size(), layout, expected);

  user.path = file;
  LoadConfiguration(page, layout, folder.path() + "/config/");
  Require(page.loads == (whole ? 1 : 0) && page.arms == page.loads,
          "load taken or refused wrongly");
  if (!whole) {
    Require(page.record == StartingRecord(), "a refused file changed the page");
    Require(user.lastMessage == u"Config. read error", "a refused file not reported");
    return 0;
  }
  Require(bytes.size() <= kRecordBufferSize, "a file over 512 bytes was loaded");
  Require(page.record == expected && page.shows == 1, "the page does not show the file's record");
  fuzzcheck::RequireDecodedRecord(page.record);

  // SAVE the loaded page to a name without extension, then LOAD it back.
  const std::string saved = folder / "saved";
  user.path = saved;
  SaveConfiguration(page, layout, folder.path() + "/config/");
  if (user.lastMessage != u"Saved") return 0;  // a record too long for the buffer is refused
  ConfigRecord prepared = page.record;
  PrepareForEncoding(prepared, layout);
  Page again;
  again.record = page.record;  // fields the short layout lacks stay as the page had them
  user.path = saved;           // the extension rule completes the name as on SAVE
  LoadConfiguration(again, layout, folder.path() + "/config/");
  Require(again.loads == 1, "a saved file did not load");
  Require(again.record == prepared, "a record changed through SAVE and LOAD");
  return 0;
}
