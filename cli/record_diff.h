// Field-by-field comparison of two configuration records, for diff, write --dry-run and
// the notes the history keeps of what each write changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/record_json.h"
#include "config/config_record.h"

namespace zentorctl {

// One differing field. oldValue or newValue is null when that side's layout lacks the field.
struct FieldChange {
  std::string name;
  Json oldValue;
  Json newValue;
};

// The fields that differ between oldRecord and newRecord, in the record's field order.
// Without a layout a side is taken to carry every field. Fields neither side carries are
// skipped; fields only one side carries are listed with null on the other.
std::vector<FieldChange> DiffRecords(const ConfigRecord& oldRecord,
                                     std::optional<RecordLayout> oldLayout,
                                     const ConfigRecord& newRecord,
                                     std::optional<RecordLayout> newLayout);

// The fields fields (a JSON object of record fields, already checked) names that layout
// lacks and whose values differ from what held, a record of that layout, has there: what a
// device of that model cannot take. Each comes with the JSON value and null for the model.
// Fields the model lacks that JSON repeats as the model has them (as a record read from such
// a device shows them) are not counted.
std::vector<FieldChange> FieldsTheModelLacks(const Json& fields, const ConfigRecord& held,
                                             RecordLayout layout);

// "name: old -> new" lines, texts quoted; a side that lacks the field shows
// "(no such field)".
std::string DiffToText(const std::vector<FieldChange>& changes);
// {"name": {"old": ..., "new": ...}, ...} in the record's field order.
Json DiffToJson(const std::vector<FieldChange>& changes);

}  // namespace zentorctl
