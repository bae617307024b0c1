// history, restore and diff, and the history and dry-run steps of write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/connection.h"
#include "config/config_record.h"

namespace zentorctl {

void ConfigureHistory(CLI::App& sub, Options& o);
void ConfigureRestore(CLI::App& sub, Options& o);
void ConfigureDiff(CLI::App& sub, Options& o);
// write's --no-history and --dry-run.
void AddWriteHistoryOptions(CLI::App& sub, Options& o);

int RunHistory(const Options& options);
int RunRestore(const Options& options);
int RunDiff(const Options& options);

// Before connecting: makes sure the history can be written, unless the write keeps none
// (--no-history, --dry-run). Throws CliError(kExitLocalFailure) otherwise.
void PrepareWriteHistory(const Options& options);

// After the record to send is known and before anything is written: with --dry-run prints
// the fields the write would change and returns true (the caller then sends nothing);
// otherwise keeps prior in the history (unless --no-history; *keptEntry names the entry)
// and returns false.
bool BeforeDeviceWrite(const Options& options, const std::vector<std::uint8_t>& priorBytes,
                       const ConfigRecord& prior, RecordLayout layout,
                       const std::vector<std::uint8_t>& wire, std::string* keptEntry = nullptr);

// Writes wire to the device. When the device refuses it or does not answer, the history
// entry kept before it (unless keptEntry is empty) is noted so, and CliError is thrown as
// Connection::WriteRecordBytes throws it.
void WriteNotingHistory(Connection& connection, std::span<const std::uint8_t> wire,
                        const std::string& keptEntry);

}  // namespace zentorctl
