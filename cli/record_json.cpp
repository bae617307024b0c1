#include "cli/record_json.h"

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli/cli_error.h"
#include "cli/terminal_text.h"
#include "config/field_labels.h"
#include "i18n/utf.h"

namespace zentorctl {
namespace {

// How much of the parser's own message is quoted.
constexpr std::size_t kMaxQuoted = 200;

std::string Quote(const std::string& s) { return "'" + TerminalText(s) + "'"; }

// A JSON integer that fits 0..max, or an error line for field.
std::optional<std::uint32_t> WireNumber(const Json& value, std::uint32_t max,
                                        const std::string& field, std::string& error) {
  if (!value.is_number_integer()) {
    error = field + ": expected an integer, got " +
            (value.is_number_float() ? value.dump() : std::string(value.type_name()));
    return std::nullopt;
  }
  const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  if (negative || value.get<std::uint64_t>() > max) {
    error = field + ": " + value.dump() + " does not fit its field on the wire (0 to " +
            std::to_string(max) + ")";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// "one of "6 Mhz", "7 Mhz", "8 Mhz" or their codes 0 to 2".
std::string LabelChoices(std::string_view field) {
  const auto* labels = LabelsOf(field);
  std::string text = "one of";
  for (std::size_t i = 0; i < labels->size(); ++i) {
    text += (i ? ", \"" : " \"") + Utf16ToUtf8((*labels)[i]) + "\"";
  }
  return text + " or their codes 0 to " + std::to_string(labels->size() - 1);
}

// Sets one field from value; an error line when the value is unusable.
std::optional<std::string> ApplyField(const FieldInfo& field, const Json& value,
                                      ConfigRecord& record) {
  const std::string name(field.name);
  std::string error;
  switch (field.kind) {
    case FieldKind::Text: {
      if (!value.is_string()) return name + ": expected a string, got " + value.type_name();
      std::u16string text;
      if (!Utf8ToUtf16(value.get_ref<const std::string&>(), text)) {
        return name + ": not valid UTF-8";
      }
      record.*field.text = std::move(text);
      return std::nullopt;
    }
    case FieldKind::Mac: {
      if (!value.is_array() || value.size() != 6) {
        return name + ": expected an array of six integers";
      }
      std::int32_t bytes[6];
      for (std::size_t i = 0; i < 6; ++i) {
        const auto b = WireNumber(value[i], WireMax(FieldKind::Mac),
                                  name + "[" + std::to_string(i) + "]", error);
        if (!b) return error;
        bytes[i] = static_cast<std::int32_t>(*b);
      }
      std::copy(std::begin(bytes), std::end(bytes), record.macAddress);
      return std::nullopt;
    }
    default: {
      // A list field takes the window's label as well as its code.
      if (value.is_string() && LabelsOf(field.name)) {
        std::u16string label;
        const auto code = Utf8ToUtf16(value.get_ref<const std::string&>(), label)
                              ? CodeOfLabel(field.name, label)
                              : std::nullopt;
        if (!code) return name + ": " + Quote(value.get<std::string>()) + " is not " + LabelChoices(field.name);
        record.*field.number = *code;
        return std::nullopt;
      }
      const auto n = WireNumber(value, WireMax(field.kind), name, error);
      if (!n) return error;
      // A u32 above the int32 range wraps as it would on the wire; the range rules then
      // see it as out of range.
      record.*field.number = static_cast<std::int32_t>(*n);
      return std::nullopt;
    }
  }
}

// Edits (insert, delete, replace one letter; case ignored) between two names.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The field name a mistyped key most likely meant: the nearest within a few edits (a
// quarter of the name, at least two), and only when no other is as near.
std::optional<std::string_view> NearestFieldName(std::string_view key) {
  if (key.size() > 64) return std::nullopt;
  const std::size_t allowed = std::max<std::size_t>(2, key.size() / 4);
  std::optional<std::string_view> best;
  std::size_t bestDistance = allowed + 1;
  bool tie = false;
  for (const auto& field : RecordFields()) {
    const std::size_t d = EditDistance(key, field.name);
    if (d < bestDistance) {
      best = field.name;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance) {
      tie = true;
    }
  }
  if (!best || tie) return std::nullopt;
  return best;
}

}  // namespace

Json FieldToJson(const ConfigRecord& record, const FieldInfo& field) {
  switch (field.kind) {
    case FieldKind::Text:
      return Utf16ToUtf8(record.*field.text);
    case FieldKind::Mac: {
      Json mac = Json::array();
      for (const auto b : record.macAddress) mac.push_back(b);
      return mac;
    }
    case FieldKind::U32:
      // Shown as the unsigned value the wire carries.
      return static_cast<std::uint32_t>(record.*field.number);
    default:
      return record.*field.number;
  }
}

Json RecordToJson(const ConfigRecord& record) {
  Json out = Json::object();
  for (const auto& field : RecordFields()) out[std::string(field.name)] = FieldToJson(record, field);
  return out;
}

// The MAC address as the page shows it: two lower-case hexadecimal digits a byte.
std::string MacText(const ConfigRecord& record) {
  std::ostringstream out;
  for (std::size_t i = 0; i < 6; ++i) {
    out << (i ? ":" : "") << std::hex << std::setw(2) << std::setfill('0')
        << (record.macAddress[i] & 0xFF);
  }
  return out.str();
}

std::optional<std::string> FieldLabel(const ConfigRecord& record, const FieldInfo& field) {
  const auto* labels = field.number ? LabelsOf(field.name) : nullptr;
  if (!labels) return std::nullopt;
  const std::int32_t code = record.*field.number;
  if (code < 0 || static_cast<std::size_t>(code) >= labels->size()) return std::nullopt;
  return Utf16ToUtf8((*labels)[static_cast<std::size_t>(code)]);
}

Json RecordLabels(const ConfigRecord& record) {
  Json out = Json::object();
  for (const auto& field : RecordFields()) {
    if (const auto label = FieldLabel(record, field)) out[std::string(field.name)] = *label;
  }
  return out;
}

std::string RecordToText(const ConfigRecord& record, bool raw) {
  std::ostringstream out;
  for (const auto& field : RecordFields()) {
    out << std::left << std::setw(19) << field.name << ' ';
    const std::string value =
        field.kind == FieldKind::Mac
            ? MacText(record)
            : FieldToJson(record, field).dump(-1, ' ', false, Json::error_handler_t::replace);
    const auto label = raw ? std::nullopt : FieldLabel(record, field);
    if (label) {
      out << Json(*label).dump(-1, ' ', false, Json::error_handler_t::replace) << " (" << value
          << ")";
    } else {
      out << value;
    }
    out << '\n';
  }
  return out.str();
}

Json ParseJsonObject(const std::string& text, const std::string& source) {
  std::set<std::string> keys;
  std::string duplicate;
  // Refuses a top-level name given twice: the parser would silently keep the last one.
  const Json::parser_callback_t noteKeys = [&](int depth, Json::parse_event_t event,
                                               Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string() &&
        !keys.insert(parsed.get<std::string>()).second && duplicate.empty()) {
      duplicate = parsed.get<std::string>();
    }
    return true;
  };
  Json parsed;
  try {
    parsed = Json::parse(text, noteKeys);
  } catch (const Json::parse_error& e) {
    // The parser's message ends with the text it last read, which may be long.
    throw CliError(kExitBadInput, TerminalText(source) +
                                      ": not valid JSON: " + TerminalText(e.what(), kMaxQuoted));
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds, such as 1e400.
    throw CliError(kExitBadInput, TerminalText(source) + ": not valid JSON: a number out of range");
  }
  // What read --json printed for one device: its record is the object meant.
  if (parsed.is_array() && parsed.size() == 1 && parsed[0].is_object() &&
      parsed[0].contains("schema") && parsed[0].contains("record") &&
      parsed[0]["record"].is_object()) {
    return parsed[0]["record"];
  }
  if (!parsed.is_object()) {
    throw CliError(kExitBadInput, TerminalText(source) + ": expected a JSON object, got " +
                                      std::string(parsed.type_name()));
  }
  if (!duplicate.empty()) {
    throw CliError(kExitBadInput,
                   TerminalText(source) + ": field " + Quote(duplicate) + " is given twice");
  }
  return parsed;
}

std::vector<std::string> ApplyJsonFields(const Json& object, ConfigRecord& record) {
  std::vector<std::string> errors;
  ConfigRecord updated = record;
  for (const auto& [key, value] : object.items()) {
    const FieldInfo* field = FindField(key);
    if (!field) {
      std::string error = "unknown field name " + Quote(key);
      if (const auto meant = NearestFieldName(key)) {
        error += " (did you mean " + std::string(*meant) + "?)";
      }
      errors.push_back(error);
      continue;
    }
    if (auto error = ApplyField(*field, value, updated)) errors.push_back(*error);
  }
  if (errors.empty()) record = std::move(updated);
  return errors;
}

std::vector<std::string> MissingFields(const Json& object) {
  std::vector<std::string> missing;
  for (const auto& field : RecordFields()) {
    if (!object.contains(std::string(field.name))) missing.emplace_back(field.name);
  }
  return missing;
}

}  // namespace zentorctl
