/*
 * Turns the platform layer's file results into CliError exceptions, each carrying an exit code and
 * a message whose path is passed through TerminalText. Reads are bounded by a size limit and
 * folders are checked before use. Writes go through WriteFileReplacing, and each of its outcomes
 * maps to one message.
 */
#include "cli/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/cli_error.h"
#include "cli/terminal_text.h"
#include "platform/file_replace.h"
#include "platform/file_path.h"
#include "platform/files.h"
#include "platform/working_folder.h"

namespace zentorctl {
namespace {

using zentor::ReplaceOutcome;
using zentor::ReplaceResult;
using zentor::WriteFileReplacing;

namespace fs = std::filesystem;

// The system's text for an errno value, such as the osError of a failed replace.
std::string SystemError(int error) { return std::strerror(error); }

}  // namespace

std::string NotRegularMessage(const std::string& path, const char* kind, const char* verb) {
  return TerminalText(path) + ": not " + verb + ": it is " + kind + ", not a regular file";
}

void RequireAppendableTarget(const std::string& path) {
  // A non-null kind means the path exists as something other than a regular file; its kind is
  // named in the message.
  if (const char* kind = zentor::NonRegularKind(path)) {
    throw CliError(kExitLocalFailure, NotRegularMessage(path, kind, "appended to"));
  }
}

std::string RequireWorkingFolder() {
  std::string folder, why;
  if (!zentor::CurrentWorkingFolder(folder, why)) {
    throw CliError(kExitLocalFailure,
                   "the working folder cannot be determined (the current directory: " +
                       TerminalText(why) +
                       "; it may have been deleted): change to an existing folder and try again");
  }
  return folder;
}

std::vector<std::uint8_t> ReadInputFile(const std::string& path, std::size_t limit) {
  zentor::FileRead read = zentor::ReadWholeFile(path, limit);
  // Only an oversized file gets "; not read" after the reason; every other failure gives the
  // reason alone.
  if (read.problem == zentor::FileProblem::TooLarge) {
    throw CliError(kExitBadInput, TerminalText(path) + ": " + read.Reason(limit) + "; not read");
  }
  if (!read.ok()) throw CliError(kExitBadInput, TerminalText(path) + ": " + read.Reason(limit));
  return std::move(read.bytes);
}

std::string RequireFolder(std::string folder) {
  std::error_code error;
  // The error_code overloads keep a failing query from throwing. exists then tells a missing
  // folder from a path that is something else.
  if (!fs::is_directory(zentor::PathFromUtf8(folder), error)) {
    throw CliError(kExitBadInput,
                   TerminalText(folder) + ": " +
                       (fs::exists(zentor::PathFromUtf8(folder), error) ? "not a folder"
                                                                        : "no such folder"));
  }
  // An empty string is not a directory and throws above, so back() only sees a non-empty name;
  // "fw" becomes "fw/".
  if (folder.back() != '/') folder += '/';
  return folder;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A path ending in a separator, such as "out/", has an empty file name and is refused before
  // anything is written.
  if (zentor::PathFromUtf8(path).filename().empty()) {
    throw CliError(kExitLocalFailure, TerminalText(path) + ": not a file name");
  }
  const ReplaceResult result = WriteFileReplacing(path, bytes);
  switch (result.outcome) {
    case ReplaceOutcome::Written:
      return;
    case ReplaceOutcome::NotRegular:
      throw CliError(kExitLocalFailure, NotRegularMessage(path, result.kind, "replaced"));
    case ReplaceOutcome::NotCreated:
      throw CliError(kExitLocalFailure, TerminalText(path) + ": cannot create a file there: " +
                                            SystemError(result.osError));
    case ReplaceOutcome::Failed:
      throw CliError(kExitLocalFailure,
                     TerminalText(path) + ": not written: " + SystemError(result.osError));
  }
}

}  // namespace zentorctl
