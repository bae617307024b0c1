// Checks of zentorctl's input parsers shared by its fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_error.h"
#include "cli/record_input.h"
#include "cli/record_json.h"
#include "cli/window_rules.h"
#include "fuzz/fuzz_checks.h"

namespace fuzzcheck {

// A message may hold line ends between its lines, and otherwise no control character and
// nothing but valid UTF-8: outside text is quoted escaped.
inline void RequireTerminalSafe(std::string_view message) {
  std::size_t at = 0;
  while (at < message.size()) {
    const auto b = static_cast<std::uint8_t>(message[at]);
    Require(b == '\n' || (b >= 0x20 && b != 0x7F), "a message holds a control character");
    std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    Require(length != 0 && at + length <= message.size(), "a message is not UTF-8");
    for (std::size_t i = 1; i < length; ++i) {
      Require((static_cast<std::uint8_t>(message[at + i]) & 0xC0) == 0x80,
              "a message is not UTF-8");
    }
    at += length;
  }
}

// Whether layout carries field: two records that differ in it alone encode differently.
inline bool ProbeCarries(RecordLayout layout, const FieldInfo& field) {
  ConfigRecord a, b;
  switch (field.kind) {
    case FieldKind::Text:
      a.*field.text = u"a";
      b.*field.text = u"b";
      break;
    case FieldKind::Mac:
      b.macAddress[0] = 1;
      break;
    default:
      b.*field.number = 1;
  }
  std::uint8_t first[kRecordBufferSize], second[kRecordBufferSize];
  const std::uint16_t n = EncodeConfigRecord(a, layout, first);
  return n != EncodeConfigRecord(b, layout, second) || !std::equal(first, first + n, second);
}

// ProbeCarries, worked out once for each field of each layout.
inline bool Carries(RecordLayout layout, const FieldInfo& field) {
  static const auto table = [] {
    std::vector<std::vector<bool>> carried(2);
    for (const RecordLayout l : {RecordLayout::QV740XR, RecordLayout::QV360XR}) {
      for (const FieldInfo& f : RecordFields()) {
        carried[static_cast<int>(l)].push_back(ProbeCarries(l, f));
      }
    }
    return carried;
  }();
  return table[static_cast<int>(layout)][&field - RecordFields().data()];
}

// The names of the fields layout carries in which a and b differ (with both values); empty
// when they agree on all of them.
inline std::string DifferingFields(const ConfigRecord& a, const ConfigRecord& b,
                                   RecordLayout layout) {
  std::string names;
  for (const FieldInfo& field : RecordFields()) {
    if (!Carries(layout, field)) continue;
    if (zentorctl::FieldToJson(a, field) != zentorctl::FieldToJson(b, field)) {
      names += " " + std::string(field.name) + "=" + zentorctl::FieldToJson(a, field).dump() + "/" +
               zentorctl::FieldToJson(b, field).dump();
    }
  }
  return names;
}

// What zentorctl sends for record (as write and encode do), decoded again: it must be the
// record as EncodeAsWindowWrites left it, with only values the fields carry. Then the record
// as JSON (as read --json and decode print it) read back as JSON input with every field: the
// same record.
inline void RequireSentAndShownAlike(ConfigRecord record, RecordLayout layout,
                                     std::int32_t levelTop) {
  std::ostringstream diag;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = zentorctl::EncodeAsWindowWrites(record, layout, levelTop, diag);
  } catch (const zentorctl::CliError& e) {
    Require(e.code() == zentorctl::kExitBadInput, "an encoding failure with another exit code");
    RequireTerminalSafe(e.what());
    return;  // too long for a record buffer
  }
  RequireTerminalSafe(diag.str());
  ConfigRecord decoded = record;
  Require(DecodeConfigRecord(bytes.data(), bytes.size(), layout, decoded),
          "sent bytes do not decode");
  // A short layout's record shows fixed values for the fields it lacks; every field it
  // carries must read back as sent.
  // Characters the device cannot show are sent as full stops, as the notes say.
  ConfigRecord expected = record;
  for (const FieldInfo& field : RecordFields()) {
    if (field.kind != FieldKind::Text) continue;
    for (char16_t& c : expected.*field.text) c = TravelsOnDevice(c) ? c : u'.';
  }
  const std::string changed = DifferingFields(decoded, expected, layout);
  Require(changed.empty(),
          "the device would hold another record than the one noted as sent:" + changed);
  RequireDecodedRecord(decoded);

  const std::string json = zentorctl::RecordToJson(decoded).dump();
  zentorctl::Json fields;
  try {
    fields = zentorctl::ReadRecordJson(std::vector<std::uint8_t>(json.begin(), json.end()),
                                       "shown.json", true);
  } catch (const zentorctl::CliError& e) {
    Fail(std::string("a record as JSON is refused as input: ") + e.what());
  }
  ConfigRecord fromJson;
  zentorctl::ApplyCheckedJson(fields, fromJson);
  Require(fromJson == decoded, "a record changed through its JSON form:" +
                                   DifferingFields(fromJson, decoded, RecordLayout::QV740XR));
}

}  // namespace fuzzcheck
