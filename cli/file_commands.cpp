// The subcommands that work on files alone: md5, decode, encode.
#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/output.h"
#include "cli/record_input.h"
#include "cli/terminal_text.h"
#include "cli/window_rules.h"
#include "link/md5.h"
#include "platform/files.h"

namespace zentorctl {
namespace {

// The model code a device of this layout reports (QV360XR devices report 1).
// A file names no device; a QV360XR file is taken as from model code 1.
std::uint8_t ModelCodeOf(RecordLayout layout) { return layout == RecordLayout::QV740XR ? 0 : 1; }

// Why a file that could not be digested cannot be read: the system's reason for the open or
// the first read (a folder opens, and its read fails).
std::string WhyUnreadable(const std::string& path) {
  const zentor::FileRead read = zentor::ReadWholeFile(path, 0);
  if (read.problem == zentor::FileProblem::CannotOpen ||
      read.problem == zentor::FileProblem::ReadFailed) {
    return read.Reason(0);
  }
  return "a read failed";
}

}  // namespace

int RunMd5(const Options& options) {
  const std::string digest = GetFileMd5Text(options.input);
  if (digest.empty()) {
    throw CliError(kExitBadInput, TerminalText(options.input) +
                                      ": cannot be read: " + WhyUnreadable(options.input));
  }
  if (options.json) {
    std::cout << Json{{"schema", kJsonSchema}, {"file", options.input}, {"md5", digest}}
                     .dump(2, ' ', false, Json::error_handler_t::replace)
              << '\n';
  } else {
    std::cout << digest << '\n';
  }
  std::cout.flush();
  return kExitOk;
}

int RunDecode(const Options& options) {
  const RecordLayout layout = LayoutFromModelName(options.model);
  const ConfigRecord record = DecodeRecordFile(ReadInputFile(options.input), layout, options.input);
  ReportPageWarnings(record, std::cerr);
  PrintRecord(record, true, std::cout);
  return kExitOk;
}

int RunEncode(const Options& options) {
  const RecordLayout layout = LayoutFromModelName(options.model);
  const Json fields = ReadRecordJson(ReadInputFile(options.input), options.input, true);
  ConfigRecord record;
  ApplyCheckedJson(fields, record);
  const std::vector<std::uint8_t> bytes =
      EncodeAsWindowWrites(record, layout, LevelAttenuationTop(ModelCodeOf(layout)), std::cerr);
  WriteFileAtomically(options.output, bytes);
  return kExitOk;
}

}  // namespace zentorctl
