// The production record of the station: one row per attempt to serve a device, kept in a
// SQLite file (the default) or a PostgreSQL database that several stations share, and, when
// asked, appended to a CSV report. A row is committed before its verdict is printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace zentorctl {

// One attempt. Text fields are empty where the station has no value.
struct AttemptRow {
  std::string attemptId;  // UUID v4: a retried insert of the same row never duplicates it
  std::string station, operatorName, toolVersion;
  std::string startedAt, endedAt;  // ISO 8601 with milliseconds and the UTC offset
  std::int64_t durationMs = 0;
  std::string port, model;
  std::string device;  // MAC address, else the reference
  std::string hardwareVersion, firmwareBefore, firmwareAfter;
  std::string packageFile, packageMd5;
  std::string configFile, recordSha256;
  std::string result;  // PASS or FAIL
  std::string failedStep, reason;
  bool retest = false;  // the device already had a row when this one was added
};

// The columns in the order of the schema, the CSV report's new columns and the hooks'
// environment; Fields gives the values in the same order.
const std::vector<std::string>& AttemptColumns();
std::vector<std::string> Fields(const AttemptRow& row);
AttemptRow RowFromFields(const std::vector<std::string>& fields);
std::string ColumnList();  // "attempt_id,station,..."

std::string NewAttemptId();  // random UUID version 4, lower-case
// Local time with milliseconds and its UTC offset: 2026-12-13T20:30:00.123+01:00.
std::string IsoTimestamp(std::int64_t unixMs);
std::int64_t NowUnixMs();
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes);

// Where the record is kept.
class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Adds row for good (row.retest is set first when the device has a row already);
  // throws CliError when it cannot be kept.
  virtual void Add(AttemptRow& row) = 0;
  // Rows kept locally that still wait for the shared database (0 for a local record).
  virtual int Waiting() { return 0; }
  // Rows not yet in the shared database, the server reachable or not (0 for a local record).
  virtual int Unsent() { return 0; }
  // Sends what waits, for at most the given time; the station calls it at its end.
  virtual void Finish(int /*seconds*/) {}
  // The rows, oldest first (for zentorctl report).
  virtual std::vector<AttemptRow> All() = 0;
};

// A local SQLite record (created with its schema when new; WAL journal).
std::unique_ptr<RecordStore> OpenSqliteRecord(const std::string& path);
// A PostgreSQL record (a postgresql:// or postgres:// URI); rows pass through a SQLite
// spool at spoolPath, so a server out of reach never stops the station.
std::unique_ptr<RecordStore> OpenPostgresRecord(const std::string& uri,
                                                const std::string& spoolPath);
bool IsPostgresUri(const std::string& spec);
// The store for --record: a URI, a file, or (empty) the default file in the state folder.
std::unique_ptr<RecordStore> OpenRecord(const std::string& spec);
std::string DefaultRecordPath();
// Every row of the record named as --record names it, oldest first; nothing is created.
std::vector<AttemptRow> ReadRecordRows(const std::string& spec);  // throws CliError when no state folder can be found

// The CSV report: today's columns first, the others after. Opening refuses what is no
// regular file (a FIFO, a device, a folder) with kExitBadInput.
class CsvReport {
 public:
  explicit CsvReport(const std::string& path);
  ~CsvReport();
  CsvReport(const CsvReport&) = delete;
  CsvReport& operator=(const CsvReport&) = delete;
  // Appends the row and hands it to the system; throws CliError(kExitLocalFailure) when it
  // cannot be written or flushed.
  void Append(const AttemptRow& row);

 private:
  void Write(const std::string& text);
  std::string path_;
  std::FILE* file_ = nullptr;
  bool oldColumnsOnly_ = false;  // the file has the header of the first eight columns only
  std::mutex mutex_;
};

// A CSV cell: quoted when it holds a separator, a quote or a line break; a leading = + - @
// gets a single quote in front so that a spreadsheet shows it as text.
std::string CsvCell(const std::string& text);

// What the station does with each attempt: the record, the report, then the hooks.
struct RecorderOptions {
  std::string record;  // --record
  std::string report;  // --report
  std::string station, operatorName;
  std::string onPass, onFail;
  int hookTimeoutSeconds = 30;
};

class Recorder {
 public:
  explicit Recorder(const RecorderOptions& options);
  // Fills in the station's own fields, then keeps the row. Throws CliError when the row
  // cannot be kept: the caller must not print a verdict then.
  void Keep(AttemptRow& row);
  // Runs --on-pass or --on-fail for a kept row; a note on stderr when it fails.
  void RunHook(const AttemptRow& row);
  int Waiting() { return store_->Waiting(); }
  void Finish(int seconds) { store_->Finish(seconds); }
  const std::string& Where() const { return where_; }

 private:
  RecorderOptions options_;
  std::string where_;
  std::unique_ptr<RecordStore> store_;
  std::unique_ptr<CsvReport> report_;
  std::mutex mutex_;
};

// The station's record options: --record, --station, --operator, --on-pass, --on-fail,
// --hook-timeout.
void ConfigureStationRecord(CLI::App& sub, Options& o);
RecorderOptions RecorderOptionsFrom(const Options& o);

// Keeps row; false (the reason printed on stderr under printMutex) when it cannot be kept.
// Says on stderr how many rows wait for the record server, when any do.
bool KeepAttempt(Recorder& recorder, AttemptRow& row, std::mutex& printMutex);

}  // namespace zentorctl
