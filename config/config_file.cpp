// Configuration files: the SAVE and LOAD buttons. A file is the configuration record of the
// connected model byte for byte, nothing before or after it.
#include "config/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "i18n/ascii.h"
#include "i18n/utf.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "progress/report.h"
#include "platform/file_path.h"
#include "platform/system_error.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFileMessageMs = 2000;
constexpr int kFileErrorToneHz = 440;
constexpr int kFileErrorToneMs = 250;

void ReportFileError(const char16_t* progressText) {
  Prompt().Beep(kFileErrorToneHz, kFileErrorToneMs);
  ShowProgressMessage(progressText, kFileMessageMs, false);
}

}  // namespace

std::string ChooseConfigFile(bool save, RecordLayout layout, const std::string& folder) {
  const std::string ext = ConfigFileExtension(layout);
  Prompts::FileChoice choice;
  choice.save = save;
  choice.title = save ? u"Save Configuration" : u"Load Configuration";
  choice.folder = folder;
  choice.filterName = u"Config.";
  choice.filterPattern = u"*" + AsciiToUtf16(ext);
  return Prompt().ChooseFile(choice);
}

namespace {

struct Encoded {
  std::uint16_t length = 0;  // 0: the encoder refused the record
  std::size_t size = 0;      // what the record would take
};

// Encodes the page's record with the logo box's text as its logo name; the page keeps its
// own logo name whatever happens.
Encoded EncodePageRecord(PageAccess& page, RecordLayout layout,
                         std::uint8_t (&buffer)[kRecordBufferSize]) {
  const std::u16string keptLogoName = page.Record().logoName;
  page.Record().logoName = page.LogoBoxText();
  page.CollectRecord();
  PrepareForEncoding(page.Record(), layout);
  Encoded encoded;
  encoded.length = EncodeConfigRecord(page.Record(), layout, buffer);
  encoded.size = encoded.length != 0 ? encoded.length : EncodedRecordSize(page.Record(), layout);
  page.Record().logoName = keptLogoName;
  return encoded;
}

enum class ReadOutcome { Read, NotOpened, Failed, TooLong };

// Reads the whole file; a file longer than the largest record is refused.
ReadOutcome ReadConfigFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                           std::string& why) {
  zentor::FileRead read = zentor::ReadWholeFile(path, kRecordBufferSize);
  switch (read.problem) {
    case zentor::FileProblem::None:
      bytes = std::move(read.bytes);
      return ReadOutcome::Read;
    case zentor::FileProblem::CannotOpen:
    case zentor::FileProblem::NotRegular:
      return ReadOutcome::NotOpened;
    case zentor::FileProblem::TooLarge:
      return ReadOutcome::TooLong;
    case zentor::FileProblem::ReadFailed:
      break;
  }
  why = read.Reason(kRecordBufferSize);
  return ReadOutcome::Failed;
}

}  // namespace

std::string ApplyExtensionRule(const std::string& path, const std::string& ext) {
  const std::string suffix = (!ext.empty() && ext.front() == '.') ? ext : "." + ext;
  return EndsWithIgnoringCase(path, suffix) ? path : path + suffix;
}

void SaveConfiguration(PageAccess& page, RecordLayout layout, const std::string& configFolder) {
  const std::string chosen = ChooseConfigFile(true, layout, configFolder);
  if (!chosen.empty()) SaveConfigurationAs(page, layout, chosen);
}

void LoadConfiguration(PageAccess& page, RecordLayout layout, const std::string& configFolder) {
  const std::string chosen = ChooseConfigFile(false, layout, configFolder);
  if (!chosen.empty()) LoadConfigurationFrom(page, layout, chosen);
}

void SaveConfigurationAs(PageAccess& page, RecordLayout layout, const std::string& chosen) {
  const std::string ext = ConfigFileExtension(layout);
  const std::string path = ApplyExtensionRule(chosen, ext);
  // The dialog asked about the name as typed; a file under the completed name is asked about here.
  std::error_code ec;
  if (path != chosen && fs::exists(zentor::PathFromUtf8(path), ec) &&
      !Prompt().AskYesNo(PathText(path) + u" already exists.\nDo you want to replace it?")) {
    return;
  }

  // The file is created before the page is collected (which may show validation boxes and
  // normalises the record): a file that cannot be written leaves the page and its record as
  // they were.
  zentor::FileReplacement file;
  const zentor::ReplaceResult opened = file.Open(path);
  if (opened.outcome == zentor::ReplaceOutcome::NotRegular) {
    ReportFileError(u"Config. write Error");
    Prompt().MessageBox(u"The file " + PathText(path) + u" could not be written: it is " +
                            TextFromUtf8(opened.kind) + u", not a regular file.",
                        Prompts::Icon::Error);
    return;
  }
  if (!opened.ok()) {
    ReportFileError(u"Config. write Error");
    return;
  }

  std::uint8_t buffer[kRecordBufferSize] = {};
  const Encoded encoded = EncodePageRecord(page, layout, buffer);
  if (encoded.length == 0) {
    file.Discard();
    ReportFileError(u"Config. write Error");
    Prompt().MessageBox(u"The configuration was not saved: it takes " +
                            DecimalText(static_cast<long long>(encoded.size)) + u" bytes, more than the " +
                            DecimalText(kRecordBufferSize) +
                            u" a configuration may hold. Shorten its texts.",
                        Prompts::Icon::Exclamation);
    return;
  }
  const zentor::ReplaceResult written =
      file.Commit(std::span<const std::uint8_t>(buffer, encoded.length));
  if (written.ok()) {
    ShowProgressMessage(u"Saved", kFileMessageMs, false);
    return;
  }
  ReportFileError(u"Config. write Error");
  Prompt().MessageBox(u"The file " + PathText(path) + u" could not be written: " +
                          (written.outcome == zentor::ReplaceOutcome::NotRegular
                               ? u"it is " + TextFromUtf8(written.kind) + u", not a regular file."
                               : TextFromUtf8(zentor::SystemErrorText(written.osError))),
                      Prompts::Icon::Error);
}

void LoadConfigurationFrom(PageAccess& page, RecordLayout layout, const std::string& chosen) {
  const std::string ext = ConfigFileExtension(layout);
  const std::string path = ApplyExtensionRule(chosen, ext);
  std::vector<std::uint8_t> bytes;
  std::string why;
  const ReadOutcome read = ReadConfigFile(path, bytes, why);
  if (read == ReadOutcome::Failed) {
    ReportFileError(u"Config. read error");
    Prompt().MessageBox(u"The file " + PathText(path) + u" could not be read: " + TextFromUtf8(why),
                        Prompts::Icon::Error);
    return;
  }
  // A file that is not one whole record is refused: the page and the device keep what they have.
  ConfigRecord loaded = page.Record();
  if (read != ReadOutcome::Read || !DecodeConfigRecord(bytes.data(), bytes.size(), layout, loaded)) {
    ReportFileError(u"Config. read error");
    return;
  }
  page.Record() = loaded;
  page.ShowRecord();
  page.SetRecordLoaded();
  page.ArmApplyAsDefault();
  ShowProgressMessage(u"Loaded", kFileMessageMs, false);
}
