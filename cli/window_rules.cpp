/*
 * Applies the settings page's rules to a record and reports what they did. EncodeAsWindowWrites
 * keeps a copy, lets ApplyPageRulesAndEncode change the record in place and encode it, and then
 * NoteRulesApplied compares the copy with the result. It reports page warnings on the given
 * record, a note for each field whose JSON text changed, and a note for each text field the device
 * cannot fully show. The notes are printed before a too-long record is thrown, so the user sees
 * them with the error.
 */
#include "cli/window_rules.h"

#include "cli/cli_error.h"
#include "config/record_fields.h"
#include "cli/record_json.h"
#include "config/config_exchange.h"
#include "config/page_rules.h"
#include "i18n/device_text.h"
#include "provision/write_record.h"

namespace zentorctl {
namespace {

// The result of FindField is dereferenced without a check, so name must be a known field.
const FieldInfo& Field(const char* name) { return *FindField(name); }

std::string ValueText(const ConfigRecord& record, const FieldInfo& field) {
  // The value is dumped compact on one line. The replace handler puts U+FFFD in place of invalid
  // UTF-8 instead of throwing, so a bad text still prints.
  return FieldToJson(record, field).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void NoteChanges(const ConfigRecord& before, const ConfigRecord& after, std::ostream& diag) {
  for (const std::string& change : RuleChanges(before, after)) {
    diag << "zentorctl: note: " << change << '\n';
  }
}

void NoteUnshownCharacters(const ConfigRecord& record, std::ostream& diag) {
  for (const auto& field : RecordFields()) {
    if (field.kind != FieldKind::Text) continue;
    const std::u16string& text = record.*field.text;
    for (const char16_t c : text) {
      if (!TravelsOnDevice(c)) {
        // Only one note is written per field, at the first character that cannot be shown.
        diag << "zentorctl: note: " << field.name
             << " holds characters the device cannot show; each is sent as '.'\n";
        break;
      }
    }
  }
}

}  // namespace

std::vector<std::string> RuleChanges(const ConfigRecord& given, const ConfigRecord& sent) {
  std::vector<std::string> changes;
  for (const auto& field : RecordFields()) {
    // Fields are compared by their compact JSON text. For example, a level clamped from 20 to 15
    // yields "levelAttenuation is written as 15 (was 20)".
    const std::string was = ValueText(given, field);
    const std::string now = ValueText(sent, field);
    if (was != now) {
      changes.push_back(std::string(field.name) + " is written as " + now + " (was " + was + ")");
    }
  }
  return changes;
}

void ReportPageWarnings(const ConfigRecord& record, std::ostream& diag) {
  for (const PageRuleBreach& warning : PageRuleBreaches(record)) {
    const FieldInfo& field = Field(warning.name());
    // A text field is reported by its length in UTF-16 units, as in "40 characters long", rather
    // than by its content.
    const std::string shown = field.kind == FieldKind::Text
                                  ? std::to_string((record.*field.text).size()) + " characters long"
                                  : ValueText(record, field);
    diag << "zentorctl: warning: " << warning.name() << " is " << shown << ": " << warning.message
         << '\n';
  }
}

void NoteRulesApplied(const ConfigRecord& given, const ConfigRecord& sent, std::ostream& diag) {
  // Warnings are taken from the record as given, before the rules changed it, which matches what
  // the page would show.
  ReportPageWarnings(given, diag);
  NoteChanges(given, sent, diag);
  NoteUnshownCharacters(sent, diag);
}

CliError RecordTooLong(std::size_t size) {
  return CliError(kExitBadInput, "the record would take " + std::to_string(size) +
                                     " bytes; a record holds at most " +
                                     std::to_string(kRecordBufferSize));
}

std::vector<std::uint8_t> EncodeAsWindowWrites(ConfigRecord& record, RecordLayout layout,
                                               std::int32_t levelLimit, std::ostream& diag) {
  // This copy is taken before the record changes, so it is the "was" side of every note.
  const ConfigRecord given = record;
  std::size_t size = 0;
  std::vector<std::uint8_t> wire = ApplyPageRulesAndEncode(record, layout, levelLimit, &size);
  NoteRulesApplied(given, record, diag);
  // An empty wire means the record did not fit, and size then holds the bytes it would take.
  if (wire.empty()) throw RecordTooLong(size);
  return wire;
}

}  // namespace zentorctl
