// zentorctl station: a production-line station. It waits for devices; each device newly
// seen on a port gets newer firmware when a package is there, the configuration, a
// read-back comparison and, when asked, the defaults; one PASS or FAIL line and one CSV row
// per device. Several devices are served at once, each on a thread of its own.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace zentorctl {

void ConfigureStation(CLI::App& sub, Options& o);
int RunStation(const Options& options);

}  // namespace zentorctl
