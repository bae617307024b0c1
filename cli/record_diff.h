// The text and JSON views of a record comparison (the core's DiffRecords), for diff and
// write --dry-run, and the fields a JSON object sets that a model lacks.
#pragma once

#include <string>
#include <vector>

#include "cli/record_json.h"
#include "config/config_record.h"
#include "config/record_fields.h"

namespace zentorctl {

// The fields fields (a JSON object of record fields, already checked) names that layout
// lacks and whose values differ from what held, a record of that layout, has there: what a
// device of that model cannot take. Each comes with the value JSON gives it as the old side
// and no value for the model. Fields the model lacks that JSON repeats as the model has them
// (as a record read from such a device shows them) are not counted.
std::vector<FieldChange> FieldsTheModelLacks(const Json& fields, const ConfigRecord& held,
                                             RecordLayout layout);

// "name: old -> new" lines, texts quoted; a side that lacks the field shows
// "(no such field)".
std::string DiffToText(const std::vector<FieldChange>& changes);
// {"name": {"old": ..., "new": ...}, ...} in the record's field order.
Json DiffToJson(const std::vector<FieldChange>& changes);

}  // namespace zentorctl
