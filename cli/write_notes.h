// What zentorctl write says about a record before it sends it, beyond the window's own
// warnings: the fields the device's model does not have.
#pragma once

#include <ostream>

#include "cli/record_json.h"
#include "config/config_record.h"

namespace zentorctl {

// Names, on diag, the fields of the JSON object fields that the model of layout lacks and
// that would have changed something there: the device cannot take them, so they are not
// written. held is the record the device holds.
void NoteFieldsTheModelLacks(const Json& fields, const ConfigRecord& held, RecordLayout layout,
                             std::ostream& diag);

}  // namespace zentorctl
