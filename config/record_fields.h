// The configuration record's fields by name: the one table that the JSON form, the text
// form and the change notes are built from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The names of the fields whose values differ between two records of layout, in the
// record's order (the fields layout does not carry are not compared).
std::vector<std::string> ChangedFields(const ConfigRecord& before, const ConfigRecord& after,
                                       RecordLayout layout);
