// The texts the settings page shows for the codes of its list fields, index 0 first (the
// index is the value in the record): the one table that the window's lists and
// zentorctl's readable values are built from.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct FieldLabels {
  std::string_view field;                 // the record's field name
  std::vector<const char16_t*> labels;    // the list's entries, as the window shows them
};

// Every list field, in the order of the settings page's lists.
std::span<const FieldLabels> ListFieldLabels();

// The labels of the field called name; null when it is not a list field.
const std::vector<const char16_t*>* LabelsOf(std::string_view field);

// The code whose label is label in the field, comparing ASCII letters without case and
// any run of spaces as one (the window's entries hold stray spaces: "320  Kb/s", " HIGH");
// none when no label matches.
std::optional<int> CodeOfLabel(std::string_view field, std::u16string_view label);
