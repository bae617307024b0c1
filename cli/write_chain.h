// zentorctl's side of the core's write chain (WriteRecord): the record a command sends, and
// the chain's outcome in zentorctl's words, for write, restore and station alike.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/record_json.h"
#include "config/config_record.h"
#include "provision/write_record.h"

namespace zentorctl {

// The record a write sends, before the page's rules: a record file decoded whole (its
// extension must name the device's model), or JSON fields laid over what the device holds
// now (the fields the model lacks are noted on diag).
ConfigRecord RecordToWrite(RecordLayout layout, const ConfigRecord& held, const std::string& path,
                           const std::vector<std::uint8_t>& bytes, const Json* fields,
                           std::ostream& diag);

// Throws CliError for the step that failed, in the words the commands use; a note of the
// history that could not be written is a warning on diag. Returns when no step failed. A
// record that did not fit is reported with the page's notes first. compare's failure is
// "the record read back differs" with the fields.
void ThrowUnlessWritten(const WriteRecordResult& result, std::ostream& diag);

}  // namespace zentorctl
