// How zentorctl prints a record on stdout.
#pragma once

#include <ostream>

#include "config/config_record.h"

namespace zentorctl {

// On out, as a JSON object (json) or as "name  value" lines, list fields with their labels
// unless raw.
void PrintRecord(const ConfigRecord& record, bool json, std::ostream& out, bool raw = false);

}  // namespace zentorctl
