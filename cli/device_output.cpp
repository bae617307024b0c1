/*
 * Builds a Verbosity from the quiet, verbose and trace options and records the device a connection
 * found. While a ReportScope lives, it makes a context's progress and prompts the core's sinks;
 * when it ends, it finishes the bar and then unsets them.
 */
#include "cli/device_output.h"

#include "cli/commands.h"

namespace zentorctl {

Verbosity SaysFor(const Options& options) {
  return Verbosity{options.quiet, options.verbose, options.trace};
}

void DeviceOutput::NoteDevice(const DeviceIdentityBytes& identity, const std::string& port) {
  facts_.found = true;
  facts_.port = port;
  facts_.identity = identity;
}

ReportScope::ReportScope(DeviceOutput& io) : io_(io) {
  SetProgressOps(&io_.Progress());
  SetPrompts(&io_.Boxes());
}

ReportScope::~ReportScope() {
  io_.Progress().Finish();
  SetProgressOps(nullptr);
  SetPrompts(nullptr);
}

}  // namespace zentorctl
