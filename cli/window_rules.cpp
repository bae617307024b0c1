#include "cli/window_rules.h"

#include "cli/cli_error.h"
#include "config/record_fields.h"
#include "cli/record_json.h"
#include "config/config_exchange.h"
#include "config/page_rules.h"
#include "i18n/device_text.h"

namespace zentorctl {
namespace {

const FieldInfo& Field(const char* name) { return *FindField(name); }

std::string ValueText(const ConfigRecord& record, const FieldInfo& field) {
  return FieldToJson(record, field).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void NoteChanges(const ConfigRecord& before, const ConfigRecord& after, std::ostream& diag) {
  for (const auto& field : RecordFields()) {
    const std::string was = ValueText(before, field);
    const std::string now = ValueText(after, field);
    if (was != now) {
      diag << "zentorctl: note: " << field.name << " is written as " << now << " (was " << was
           << ")\n";
    }
  }
}

void NoteUnshownCharacters(const ConfigRecord& record, std::ostream& diag) {
  for (const auto& field : RecordFields()) {
    if (field.kind != FieldKind::Text) continue;
    const std::u16string& text = record.*field.text;
    for (const char16_t c : text) {
      if (!TravelsOnDevice(c)) {
        diag << "zentorctl: note: " << field.name
             << " holds characters the device cannot show; each is sent as '.'\n";
        break;
      }
    }
  }
}

}  // namespace

void ReportPageWarnings(const ConfigRecord& record, std::ostream& diag) {
  for (const PageRuleBreach& warning : PageRuleBreaches(record)) {
    const FieldInfo& field = Field(warning.name());
    const std::string shown = field.kind == FieldKind::Text
                                  ? std::to_string((record.*field.text).size()) + " characters long"
                                  : ValueText(record, field);
    diag << "zentorctl: warning: " << warning.name() << " is " << shown << ": " << warning.message
         << '\n';
  }
}

std::vector<std::uint8_t> EncodeAsWindowWrites(ConfigRecord& record, RecordLayout layout,
                                               std::int32_t levelLimit, std::ostream& diag) {
  ReportPageWarnings(record, diag);
  const ConfigRecord before = record;
  // The level control cannot hold a value past its top, so the window sends the top.
  if (record.levelAttenuation > levelLimit) record.levelAttenuation = levelLimit;
  // What every read of the record shows (lcnKind above 2 as 0) is what is sent, so that the
  // device never holds a value the tool cannot show.
  NormaliseAfterDecoding(record);
  std::uint8_t buffer[kRecordBufferSize];
  const std::uint16_t length = EncodeForDevice(record, layout, buffer);
  NoteChanges(before, record, diag);
  NoteUnshownCharacters(record, diag);
  if (length == 0) {
    throw CliError(kExitBadInput, "the record would take " +
                                      std::to_string(EncodedRecordSize(record, layout)) +
                                      " bytes; a record holds at most " +
                                      std::to_string(kRecordBufferSize));
  }
  return {buffer, buffer + length};
}

}  // namespace zentorctl
