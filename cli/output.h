// How zentorctl prints a record on stdout.
#pragma once

#include "config/config_record.h"

namespace zentorctl {

// As a JSON object (json) or as "name  value" lines.
void PrintRecord(const ConfigRecord& record, bool json);

}  // namespace zentorctl
