/*
 * Renders field changes as text lines or as one JSON object, and finds the fields a JSON object
 * sets that a record layout lacks. FieldsTheModelLacks lays the JSON over a copy of the held
 * record and compares field by field. DiffToText and DiffToJson both go through ChangeValueToJson,
 * so a value reads the same in either view.
 */
#include "cli/record_diff.h"

#include <type_traits>
#include <variant>

#include "i18n/utf.h"

namespace zentorctl {
namespace {

// A side of a change as the record's JSON form shows the value; null without one.
Json ChangeValueToJson(const std::optional<FieldValue>& value) {
  // An absent side becomes JSON null here; Shown never passes one in, and prints its own words
  // instead.
  if (!value) return Json();
  return std::visit(
      [](const auto& v) -> Json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::u16string>) {
          return Utf16ToUtf8(v);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return v;
        } else {
          // Any other alternative is walked as a sequence and shown as an array of its elements.
          Json bytes = Json::array();
          for (const auto b : v) bytes.push_back(b);
          return bytes;
        }
      },
      *value);
}

std::string Shown(const std::optional<FieldValue>& value) {
  // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing; texts
  // come out quoted as JSON strings.
  return value ? ChangeValueToJson(value).dump(-1, ' ', false, Json::error_handler_t::replace)
               : "(no such field)";
}

}  // namespace

std::vector<FieldChange> FieldsTheModelLacks(const Json& fields, const ConfigRecord& held,
                                             RecordLayout layout) {
  // The JSON goes onto a copy, so held stays the baseline each value is compared against.
  ConfigRecord asked = held;
  ApplyJsonFields(fields, asked);
  std::vector<FieldChange> lacked;
  for (const FieldInfo& field : RecordFields()) {
    // Only fields the layout lacks and the JSON names are compared.
    if (LayoutHasField(layout, field.name) || !fields.contains(std::string(field.name))) continue;
    FieldValue value = ValueOf(asked, field);
    if (value != ValueOf(held, field)) {
      // The JSON's value is the old side and the new side is empty, so DiffToText prints "(no such
      // field)" on the right.
      lacked.push_back({std::string(field.name), std::move(value), std::nullopt});
    }
  }
  return lacked;
}

std::string DiffToText(const std::vector<FieldChange>& changes) {
  std::string out;
  for (const auto& change : changes) {
    out += change.name + ": " + Shown(change.oldValue) + " -> " + Shown(change.newValue) + "\n";
  }
  return out;
}

Json DiffToJson(const std::vector<FieldChange>& changes) {
  Json out = Json::object();
  for (const auto& change : changes) {
    out[change.name] =
        Json{{"old", ChangeValueToJson(change.oldValue)}, {"new", ChangeValueToJson(change.newValue)}};
  }
  return out;
}

}  // namespace zentorctl
