/*
 * Each ConfigHistory call is wrapped so that a HistoryError becomes a CliError with exit code
 * kExitLocalFailure and its message escaped by TerminalText. NoteOutcome is the exception: it
 * prints a warning on stderr and returns normally.
 */
#include "cli/history.h"

#include <iostream>

#include "cli/cli_error.h"
#include "cli/terminal_text.h"

namespace zentorctl {

void History::Prepare() const {
  try {
    ConfigHistory::Prepare();
  } catch (const HistoryError& e) {
    // Prepare runs before anything is sent to the device, so its message also says that nothing
    // was sent and how to write without the record.
    throw CliError(kExitLocalFailure,
                   TerminalText(e.what()) +
                       " (nothing was sent; --no-history writes without keeping the record)");
  }
}

void History::CheckReadable() const {
  try {
    ConfigHistory::CheckReadable();
  } catch (const HistoryError& e) {
    throw CliError(kExitLocalFailure, TerminalText(e.what()));
  }
}

std::string History::Keep(std::span<const std::uint8_t> bytes, const ConfigRecord& record,
                          RecordLayout layout, const std::vector<std::string>& changed,
                          std::chrono::system_clock::time_point now) const {
  try {
    return ConfigHistory::Keep(bytes, record, layout, changed, now);
  } catch (const HistoryError& e) {
    throw CliError(kExitLocalFailure, TerminalText(e.what()));
  }
}

void History::NoteOutcome(const std::string& entryPath, WriteOutcome outcome) const {
  try {
    ConfigHistory::NoteOutcome(entryPath, outcome);
  } catch (const HistoryError& e) {
    std::cerr << "zentorctl: warning: " << TerminalText(e.what()) << '\n';
  }
}

}  // namespace zentorctl
