/*
 * Reads every attempt from the production record, filters by --since and by device, and prints
 * either that device's attempts or a yield table per station, day and firmware. ConfigureReport
 * binds the command-line options into Options. RunReport reads and filters the rows, turns them
 * into rows of strings and hands them to Print. Print renders the one table as CSV, JSON Lines or
 * aligned columns. --mac and --reference fill the same field, so the device filter compares one
 * string.
 */
#include "cli/report_command.h"

#include <iomanip>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "cli/cli_error.h"
#include "cli/production_record.h"

namespace zentorctl {
namespace {

// Tally for one station, day and firmware: every attempt adds to passed or to failed, so attempts
// equals their sum.
struct Yield {
  int attempts = 0, passed = 0, failed = 0, retests = 0;
};

std::string Percent(int part, int whole) {
  std::ostringstream out;
  // One decimal: 7 of 8 gives "87.5", and a whole of zero gives "0.0" instead of dividing by zero.
  out << std::fixed << std::setprecision(1) << (whole ? 100.0 * part / whole : 0.0);
  return out.str();
}

// Prints the table as CSV, JSON Lines or aligned columns.
void Print(const std::vector<std::string>& columns,
           const std::vector<std::vector<std::string>>& rows, const std::string& format) {
  if (format == "csv") {
    std::string line;
    // Header names are written as they are; only cells go through CsvCell.
    for (const auto& c : columns) line += (line.empty() ? "" : ",") + c;
    std::cout << line << '\n';
    for (const auto& row : rows) {
      line.clear();
      for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "," : "") + CsvCell(row[i]);
      std::cout << line << '\n';
    }
  } else if (format == "jsonl") {
    for (const auto& row : rows) {
      nlohmann::ordered_json object;
      for (std::size_t i = 0; i < row.size(); ++i) {
        // Counts and durations are numbers, the retest mark a boolean.
        const std::string& name = columns[i];
        // The column name picks the JSON type; any other column stays a string.
        if (name == "retest") {
          // Only the cell "1" is true.
          object[name] = row[i] == "1";
        } else if (name == "yield_percent") {
          object[name] = std::stod(row[i]);
        } else if (name == "duration_ms" || name == "attempts" || name == "passed" ||
                   name == "failed" || name == "retests") {
          object[name] = std::stoll(row[i]);
        } else {
          object[name] = row[i];
        }
      }
      // The replace handler swaps invalid UTF-8 in a cell for a replacement character instead of
      // throwing.
      std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  } else {
    // Each column is as wide as its header or its widest cell, whichever is more.
    std::vector<std::size_t> width(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) width[i] = columns[i].size();
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    }
    auto printRow = [&](const std::vector<std::string>& row) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        // Every column but the last is padded to its width plus two spaces: width 7 and cell
        // "PASS" give 5 spaces.
        if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
      }
      std::cout << line << '\n';
    };
    printRow(columns);
    for (const auto& row : rows) printRow(row);
  }
  std::cout << std::flush;
}

}  // namespace

void ConfigureReport(CLI::App& sub, Options& o) {
  sub.add_option("--record", o.record,
                 "The SQLite file or postgresql:// database (default: production.db in the "
                 "zentor state folder)");
  auto* mac = sub.add_option("--mac", o.device, "Every attempt on the device of this MAC address");
  // Both options write o.device, so only one of them may be given.
  sub.add_option("--reference", o.device, "Every attempt on the device of this reference")
      ->excludes(mac);
  sub.add_option("--since", o.since,
                 "Only attempts started at or after this local date or time (2026-12-01, "
                 "2026-12-01T08:00)");
  auto* format = sub.add_option("--format", o.format, "table (default), csv or jsonl")
                     ->check(CLI::IsMember({"table", "csv", "jsonl"}));
  // --json only sets the format, so giving it together with --format is refused.
  sub.add_flag_callback("--json", [&o] { o.format = "jsonl"; }, "The same as --format jsonl")
      ->excludes(format);
}

int RunReport(const Options& options) {
  std::vector<AttemptRow> rows = ReadRecordRows(options.record);
  // Times are kept as the station's local time with its offset: --since compares them as
  // written, which is exact for the stations of one time zone.
  std::erase_if(rows, [&](const AttemptRow& r) {
    // Plain string comparison: a startedAt of "2026-12-01T08:00..." is not below a --since of
    // "2026-12-01", since a prefix sorts first, so that whole day counts.
    return (!options.since.empty() && r.startedAt < options.since) ||
           (!options.device.empty() && r.device != options.device);
  });
  if (!options.device.empty()) {
    std::vector<std::vector<std::string>> table;
    for (const auto& r : rows) table.push_back(Fields(r));
    Print(AttemptColumns(), table, options.format);
    // With no attempts for the device the exit code is kExitDeviceFailed; table and csv still
    // print their header.
    return rows.empty() ? kExitDeviceFailed : kExitOk;
  }
  // The map keeps its groups sorted by station, then day, then firmware, and the table is printed
  // in that order.
  std::map<std::tuple<std::string, std::string, std::string>, Yield> yields;
  for (const auto& r : rows) {
    // The first ten characters of the timestamp are its date, such as "2026-12-01".
    Yield& y = yields[{r.station, r.startedAt.substr(0, 10), r.firmwareAfter}];
    ++y.attempts;
    (r.result == "PASS" ? y.passed : y.failed) += 1;
    y.retests += r.retest;
  }
  std::vector<std::vector<std::string>> table;
  for (const auto& [key, y] : yields) {
    table.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key),
                     std::to_string(y.attempts), std::to_string(y.passed),
                     std::to_string(y.failed), std::to_string(y.retests),
                     Percent(y.passed, y.attempts)});
  }
  Print({"station", "day", "firmware", "attempts", "passed", "failed", "retests", "yield_percent"},
        table, options.format);
  return kExitOk;
}

}  // namespace zentorctl
