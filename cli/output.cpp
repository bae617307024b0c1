#include "cli/output.h"

#include <iostream>

#include "cli/record_json.h"

namespace zentorctl {

void PrintRecord(const ConfigRecord& record, bool json) {
  if (json) {
    std::cout << RecordToJson(record).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    std::cout << RecordToText(record);
  }
  std::cout.flush();
}

}  // namespace zentorctl
