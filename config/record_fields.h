// The configuration record's fields by name: the one table that the JSON form, the text
// form and the change notes are built from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config_record.h"

// How a field travels on the wire. Mac is the six bytes of macAddress.
enum class FieldKind { Text, U8, U16, U32, Mac };

struct FieldInfo {
  std::string_view name;  // the record's own field name, also the JSON key
  FieldKind kind;
  std::int32_t ConfigRecord::*number = nullptr;  // U8, U16, U32
  std::u16string ConfigRecord::*text = nullptr;  // Text
};

// Every field of ConfigRecord, in the record's order.
std::span<const FieldInfo> RecordFields();
// The field called name, or null.
const FieldInfo* FindField(std::string_view name);

// The largest value that fits the field on the wire (per byte for Mac; 0 for Text).
std::uint32_t WireMax(FieldKind kind);

// Whether a record of layout carries the field on the wire. A QV360XR record is shorter:
// the fields it lacks hold fixed values that are not the device's to change.
bool LayoutHasField(RecordLayout layout, std::string_view field);

// One field's value as a record holds it: a number (U32 fields as the unsigned value the
// wire carries), a text, or the six bytes of macAddress.
using FieldValue = std::variant<std::int64_t, std::u16string, std::array<std::int32_t, 6>>;
FieldValue ValueOf(const ConfigRecord& record, const FieldInfo& field);

// One field that differs between two records. A side whose layout does not carry the field
// has no value there.
struct FieldChange {
  std::string name;
  std::optional<FieldValue> oldValue;
  std::optional<FieldValue> newValue;
};

// The fields that differ between oldRecord and newRecord, in the record's field order.
// Without a layout a side is taken to carry every field. Fields neither side carries are
// skipped; a field only one side carries is listed, without a value on the other side.
std::vector<FieldChange> DiffRecords(const ConfigRecord& oldRecord,
                                     std::optional<RecordLayout> oldLayout,
                                     const ConfigRecord& newRecord,
                                     std::optional<RecordLayout> newLayout);
// The names of changes, in their order.
std::vector<std::string> FieldNames(const std::vector<FieldChange>& changes);
