// The record as JSON (the record's field names, texts as UTF-8, macAddress as six
// integers) and as plain text, and JSON laid over a record with every problem named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/record_fields.h"
#include "config/config_record.h"

namespace zentorctl {

// Keeps the record's field order when printed.
using Json = nlohmann::ordered_json;

// The version of the shapes zentorctl's --json output takes ("schema" in each object);
// raised when a field changes its meaning or goes away.
constexpr int kJsonSchema = 1;

Json RecordToJson(const ConfigRecord& record);
// One field's value as RecordToJson shows it.
Json FieldToJson(const ConfigRecord& record, const FieldInfo& field);

// "name  value" lines, texts quoted as in JSON; a list field shows the window's label
// with its code beside it ("8 Mhz" (2)), or only its code when raw.
std::string RecordToText(const ConfigRecord& record, bool raw = false);

// The window's label of a list field's value; none for other fields or a code the list
// does not hold.
std::optional<std::string> FieldLabel(const ConfigRecord& record, const FieldInfo& field);
// Every list field's label, by field name.
Json RecordLabels(const ConfigRecord& record);

// Parses text as one JSON object; what read --json prints for one device gives its
// "record". Throws CliError(kExitBadInput) naming source for bad JSON, a top-level value
// that is not an object, or a field name given twice.
Json ParseJsonObject(const std::string& text, const std::string& source);

// Lays the object's fields over record; a list field takes its code or the window's label.
// Unknown names, wrong types, numbers that do not
// fit their field on the wire and malformed texts are reported one line each; record is
// changed only when the result is empty.
std::vector<std::string> ApplyJsonFields(const Json& object, ConfigRecord& record);

// Field names of the record that object does not hold, in the record's order.
std::vector<std::string> MissingFields(const Json& object);

}  // namespace zentorctl
