// history, restore and diff, and the history and dry-run steps of write.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/connection.h"
#include "cli/record_diff.h"
#include "config/config_record.h"
#include "provision/write_record.h"

namespace zentorctl {

void ConfigureHistory(CLI::App& sub, Options& o);
void ConfigureRestore(CLI::App& sub, Options& o);
void ConfigureDiff(CLI::App& sub, Options& o);
// write's --no-history and --dry-run.
void AddWriteHistoryOptions(CLI::App& sub, Options& o);

int RunHistory(const Options& options);
int RunRestore(const Options& options, DeviceOutput& io);
int RunDiff(const Options& options);

// Before connecting: makes sure the history can be written, unless the write keeps none
// (--no-history, --dry-run). Throws CliError(kExitLocalFailure) otherwise.
void PrepareWriteHistory(const Options& options);

// write --dry-run: the fields the write planned would change on the device.
std::vector<FieldChange> DryRunChanges(const WritePlan& plan);

}  // namespace zentorctl
