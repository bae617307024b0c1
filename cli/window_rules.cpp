#include "cli/window_rules.h"

#include <array>

#include "cli/cli_error.h"
#include "cli/record_fields.h"
#include "cli/record_json.h"
#include "i18n/device_text.h"

namespace zentorctl {
namespace {

struct RangeCheck {
  const char* field;
  std::int32_t low;
  std::int32_t high;
};
struct LengthCheck {
  const char* field;
  std::size_t limit;
};

// The page's integer checks, in the order it runs them: field, lowest, highest.
constexpr std::array kRangeChecks{
    RangeCheck{"frequencyKHz", 47000, 862000},  RangeCheck{"transportStreamId", 0, 65535},
    RangeCheck{"networkVersion", 0, 31},        RangeCheck{"originalNetworkId", 0, 65535},
    RangeCheck{"networkId", 0, 65535},          RangeCheck{"serviceId", 0, 65535},
    RangeCheck{"lcn", 0, 65535},                RangeCheck{"pmtPid", 32, 8190},
    RangeCheck{"videoPid", 0, 8190},            RangeCheck{"videoBitrateKbps", 500, 15000},
    RangeCheck{"audioPid", 32, 8190},
};
// Then its text limits, in UTF-16 code units: field, most characters.
constexpr std::array kLengthChecks{
    LengthCheck{"networkName", 32}, LengthCheck{"serviceName", 32}, LengthCheck{"reference", 13},
    LengthCheck{"eitName", 40},     LengthCheck{"eitText", 100},
};

const FieldInfo& Field(const char* name) { return *FindField(name); }

std::string ValueText(const ConfigRecord& record, const FieldInfo& field) {
  return FieldToJson(record, field).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A character travels when the device table shows its own code for it.
bool Travels(char16_t c) { return c < 256 && DeviceCharTable[c] == c; }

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
      if (!Travels(c)) {
        diag << "zentorctl: note: " << field.name
             << " holds characters the device cannot show; each is sent as '.'\n";
        break;
      }
    }
  }
}

}  // namespace

std::vector<PageWarning> PageWarnings(const ConfigRecord& record) {
  std::vector<PageWarning> out;
  for (const auto& check : kRangeChecks) {
    const std::int32_t value = record.*Field(check.field).number;
    if (value < check.low || value > check.high) {
      out.push_back({check.field, "Please enter an integer between " + std::to_string(check.low) +
                                      " and " + std::to_string(check.high) + "."});
    }
  }
  for (const auto& check : kLengthChecks) {
    if ((record.*Field(check.field).text).size() > check.limit) {
      out.push_back({check.field, "Please enter no more than " + std::to_string(check.limit) +
                                      " characters."});
    }
  }
  return out;
}

void ReportPageWarnings(const ConfigRecord& record, std::ostream& diag) {
  for (const auto& warning : PageWarnings(record)) {
    const FieldInfo& field = Field(warning.field.c_str());
    const std::string shown = field.kind == FieldKind::Text
                                  ? std::to_string((record.*field.text).size()) + " characters long"
                                  : ValueText(record, field);
    diag << "zentorctl: warning: " << warning.field << " is " << shown << ": " << warning.message
         << '\n';
  }
}

std::int32_t LevelLimit(std::uint8_t modelCode) { return modelCode == 1 ? 15 : 29; }

std::vector<std::uint8_t> EncodeAsWindowWrites(ConfigRecord& record, RecordLayout layout,
                                               std::int32_t levelLimit, std::ostream& diag) {
  ReportPageWarnings(record, diag);
  const ConfigRecord before = record;
  // The level control cannot hold a value past its top, so the window sends the top.
  if (record.levelAttenuation > levelLimit) record.levelAttenuation = levelLimit;
  PrepareForEncoding(record, layout);
  NoteChanges(before, record, diag);
  NoteUnshownCharacters(record, diag);

  std::uint8_t buffer[kRecordBufferSize];
  const std::uint16_t length = EncodeConfigRecord(record, layout, buffer);
  if (length == 0) {
    throw CliError(kExitBadInput, "the record would take " +
                                      std::to_string(EncodedRecordSize(record, layout)) +
                                      " bytes; a record holds at most " +
                                      std::to_string(kRecordBufferSize));
  }
  return {buffer, buffer + length};
}

}  // namespace zentorctl
