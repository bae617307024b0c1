// zentorctl report: what the production record holds, as yield per station, day and
// firmware, or one device's every attempt; from the SQLite file or the PostgreSQL server.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace zentorctl {

void ConfigureReport(CLI::App& sub, Options& o);
int RunReport(const Options& options);

}  // namespace zentorctl
