// Turning the files a user hands to zentorctl into records: record files (.qvc, .itc or
// any bytes) and JSON objects with some or all of the record's fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/record_json.h"
#include "config/config_record.h"

namespace zentorctl {

// Whether write should read the file as JSON: a ".json" name, or, for a name that is not
// a record file's, content whose first non-blank byte opens an object.
bool IsJsonInput(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The layout of a --model value, which the option parser has already made QV740XR or
// QV360XR; any other name is bad input.
RecordLayout LayoutFromModelName(const std::string& model);

// The record in bytes, which must be complete in layout; normalised as a load shows it.
// Throws CliError(kExitBadInput) otherwise.
ConfigRecord DecodeRecordFile(const std::vector<std::uint8_t>& bytes, RecordLayout layout,
                              const std::string& path);

// Parses bytes as a JSON object of record fields and checks every field. With
// requireAll, every field of the record must be there. Throws CliError(kExitBadInput)
// listing every problem.
Json ReadRecordJson(const std::vector<std::uint8_t>& bytes, const std::string& path,
                    bool requireAll);

// Lays fields (already checked by ReadRecordJson) over record.
void ApplyCheckedJson(const Json& fields, ConfigRecord& record);

}  // namespace zentorctl
