// The subcommands that work on files alone: md5, decode, encode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/output.h"
#include "cli/record_input.h"
#include "cli/terminal_text.h"
#include "cli/window_rules.h"
#include "link/md5.h"

namespace zentorctl {
namespace {

// The model code a device of this layout reports (QV360XR devices report 1).
// A file names no device; a QV360XR file is taken as from model code 1.
std::uint8_t ModelCodeOf(RecordLayout layout) { return layout == RecordLayout::QV740XR ? 0 : 1; }

// Why a file that could not be digested cannot be read: the system's reason for the open or
// the first read (a folder opens, and its read fails).
std::string WhyUnreadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat status {};
  std::string why = "a read failed";
  char byte = 0;
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    why = std::strerror(EISDIR);
  } else if (::read(fd, &byte, 1) < 0) {
    why = std::strerror(errno);
  }
  ::close(fd);
  return why;
}

}  // namespace

int RunMd5(const Options& options) {
  const std::string digest = GetFileMd5Text(options.input);
  if (digest.empty()) {
    throw CliError(kExitBadInput, TerminalText(options.input) +
                                      ": cannot be read: " + WhyUnreadable(options.input));
  }
  std::cout << digest << '\n';
  std::cout.flush();
  return kExitOk;
}

int RunDecode(const Options& options) {
  const RecordLayout layout = LayoutFromModelName(options.model);
  const ConfigRecord record = DecodeRecordFile(ReadWholeFile(options.input), layout, options.input);
  ReportPageWarnings(record, std::cerr);
  PrintRecord(record, true);
  return kExitOk;
}

int RunEncode(const Options& options) {
  const RecordLayout layout = LayoutFromModelName(options.model);
  const Json fields = ReadRecordJson(ReadWholeFile(options.input), options.input, true);
  ConfigRecord record;
  ApplyCheckedJson(fields, record);
  const std::vector<std::uint8_t> bytes =
      EncodeAsWindowWrites(record, layout, LevelAttenuationTop(ModelCodeOf(layout)), std::cerr);
  WriteFileAtomically(options.output, bytes);
  return kExitOk;
}

}  // namespace zentorctl
