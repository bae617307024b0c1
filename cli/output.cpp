/*
 * Prints one configuration record on a stream, as JSON indented by two spaces or as RecordToText's
 * lines, then flushes.
 */
#include "cli/output.h"


#include "cli/record_json.h"

namespace zentorctl {

void PrintRecord(const ConfigRecord& record, bool json, std::ostream& out, bool raw) {
  if (json) {
    out << RecordToJson(record).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    out << RecordToText(record, raw);
  }
  out.flush();
}

}  // namespace zentorctl
