/*
 * Connects the core write chain to zentorctl's messages. RecordToWrite picks what is sent: JSON
 * fields laid over a copy of the held record, or a record file decoded whole once its extension
 * matches the device's layout. ThrowUnlessWritten turns the step that failed into a CliError with
 * an exit code. It returns when no step failed or the step was Compose.
 */
#include "cli/write_chain.h"

#include "cli/cli_error.h"
#include "cli/connection.h"
#include "cli/record_input.h"
#include "cli/terminal_text.h"
#include "cli/window_rules.h"
#include "cli/write_notes.h"

namespace zentorctl {

ConfigRecord RecordToWrite(RecordLayout layout, const ConfigRecord& held, const std::string& path,
                           const std::vector<std::uint8_t>& bytes, const Json* fields,
                           std::ostream& diag) {
  if (fields) {
    ConfigRecord record = held;
    // The fields go into a copy, so held stays as the device's record for NoteFieldsTheModelLacks.
    ApplyCheckedJson(*fields, record);
    NoteFieldsTheModelLacks(*fields, held, layout, diag);
    return record;
  }
  const auto named = LayoutFromExtension(path);
  // Only a mismatch is refused here; a path whose extension names no layout goes straight to
  // decoding.
  if (named && *named != layout) {
    throw CliError(kExitBadInput, TerminalText(path) + " holds a " + LayoutName(*named) +
                                      " record but the device is a " + LayoutName(layout));
  }
  return DecodeRecordFile(bytes, layout, path);
}

void ThrowUnlessWritten(const WriteRecordResult& result, std::ostream& diag) {
  const WritePlan& plan = result.plan;
  switch (result.failed) {
    case WriteStep::None:
    case WriteStep::Compose:
      return;
    case WriteStep::ReadHeld:
    case WriteStep::ReadBack:
      Connection::ThrowUnlessRead(result.exchange, plan.layout, result.incompleteSize);
    case WriteStep::Encode:
      // The notes come from the plan's given record and its rule-applied record, and only then
      // does the size error follow.
      NoteRulesApplied(plan.given, plan.record, diag);
      throw RecordTooLong(plan.encodedSize);
    case WriteStep::History:
      // A history that could not be kept is a local failure and takes its own exit code.
      throw CliError(kExitLocalFailure, TerminalText(result.historyError));
    case WriteStep::Write:
      // When the write step itself failed, a history problem is only a warning, and the device
      // error decides the outcome.
      if (!result.historyError.empty()) {
        diag << "zentorctl: warning: " << TerminalText(result.historyError) << '\n';
      }
      Connection::ThrowUnlessWritten(result.exchange);
      return;
    case WriteStep::Compare: {
      std::string fields;
      // The differing names are joined by spaces; an empty list leaves the bare message.
      for (const auto& name : result.differing) fields += (fields.empty() ? "" : " ") + name;
      throw CliError(kExitDeviceFailed, "the record read back differs" +
                                            (fields.empty() ? std::string() : ": " + fields));
    }
    case WriteStep::Defaults:
      // defaultsLinkUp separates a device that fell silent from one that refused a step.
      if (!result.defaultsLinkUp) {
        throw CliError(kExitDeviceFailed,
                       "the device stopped answering while its defaults were being stored");
      }
      throw CliError(kExitDeviceFailed,
                     "the device refused a step of storing its defaults; they may not be stored");
  }
}

}  // namespace zentorctl
