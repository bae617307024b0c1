#include "cli/record_diff.h"

#include <algorithm>
#include <array>

namespace zentorctl {
namespace {

bool Carries(std::optional<RecordLayout> layout, std::string_view field) {
  return !layout || LayoutHasField(*layout, field);
}

std::string Shown(const Json& value) {
  return value.is_null() ? "(no such field)"
                         : value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::vector<FieldChange> DiffRecords(const ConfigRecord& oldRecord,
                                     std::optional<RecordLayout> oldLayout,
                                     const ConfigRecord& newRecord,
                                     std::optional<RecordLayout> newLayout) {
  std::vector<FieldChange> changes;
  for (const FieldInfo& field : RecordFields()) {
    const bool inOld = Carries(oldLayout, field.name);
    const bool inNew = Carries(newLayout, field.name);
    if (!inOld && !inNew) continue;
    Json before = inOld ? FieldToJson(oldRecord, field) : Json();
    Json after = inNew ? FieldToJson(newRecord, field) : Json();
    if (inOld && inNew && before == after) continue;
    changes.push_back({std::string(field.name), std::move(before), std::move(after)});
  }
  return changes;
}

std::vector<FieldChange> FieldsTheModelLacks(const Json& fields, const ConfigRecord& held,
                                             RecordLayout layout) {
  ConfigRecord asked = held;
  ApplyJsonFields(fields, asked);
  std::vector<FieldChange> lacked;
  for (const FieldInfo& field : RecordFields()) {
    if (LayoutHasField(layout, field.name) || !fields.contains(std::string(field.name))) continue;
    Json value = FieldToJson(asked, field);
    if (value != FieldToJson(held, field)) lacked.push_back({std::string(field.name), value, Json()});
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
    out[change.name] = Json{{"old", change.oldValue}, {"new", change.newValue}};
  }
  return out;
}

}  // namespace zentorctl
