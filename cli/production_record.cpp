#include "cli/production_record.h"

#if ZENTOR_HAVE_POSTGRES
#include <libpq-fe.h>
#endif
#if ZENTOR_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include <array>
#include <cctype>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>


#include "cli/cli_error.h"
#include "cli/file_io.h"
#include "platform/file_path.h"
#include "platform/history_folder.h"
#include "platform/host_identity.h"
#include "platform/shell_command.h"
#include "zentor_version.h"

namespace zentorctl {
namespace {

namespace fs = std::filesystem;

// The columns the report had before the record had more; they stay first.
constexpr const char* kOldCsvHeader =
    "time,port,result,model,firmware_before,firmware_after,mac,reason";
// Written after the old header in a new report; Append writes its extra values in exactly this
// order, so the two change together.
constexpr const char* kNewCsvColumns =
    "attempt_id,station,operator,tool_version,started_at,ended_at,duration_ms,"
    "hardware_version,package_file,package_md5,config_file,record_sha256,failed_step,retest";

// The schema's version; a record made by a later version is refused rather than written to.
constexpr int kSchemaVersion = 1;

// The columns follow AttemptColumns' order, and IF NOT EXISTS lets every open run this on an
// existing file. Every column is NOT NULL, so Fields gives an empty string rather than nothing for
// a field that is not known; the device index serves the retest lookup.
constexpr const char* kSqliteSchema =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS attempts ("
    " attempt_id TEXT PRIMARY KEY, station TEXT NOT NULL, operator TEXT NOT NULL,"
    " tool_version TEXT NOT NULL, started_at TEXT NOT NULL, ended_at TEXT NOT NULL,"
    " duration_ms INTEGER NOT NULL, port TEXT NOT NULL, model TEXT NOT NULL,"
    " device TEXT NOT NULL, hardware_version TEXT NOT NULL, firmware_before TEXT NOT NULL,"
    " firmware_after TEXT NOT NULL, package_file TEXT NOT NULL, package_md5 TEXT NOT NULL,"
    " config_file TEXT NOT NULL, record_sha256 TEXT NOT NULL, result TEXT NOT NULL,"
    " failed_step TEXT NOT NULL, reason TEXT NOT NULL, retest INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS attempts_device ON attempts (device);";

// SHA-256 (FIPS 180-4), small enough to keep here rather than take a library for one digest.
class Sha256 {
 public:
  // Bytes gather in block_; every 64th byte compresses the block and starts the next, so a message
  // may be fed in any number of pieces.
  void Update(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      block_[used_++] = data[i];
      if (used_ == 64) {
        Compress();
        used_ = 0;
      }
    }
    // The message length in bits, which HexDigest writes into the padding.
    bits_ += static_cast<std::uint64_t>(size) * 8;
  }
  // The padding goes through Update into the same state, so this is called once, after the last
  // Update.
  std::string HexDigest() {
    // Taken before padding, because the padding's own Update calls add to bits_.
    const std::uint64_t bits = bits_;
    const std::uint8_t one = 0x80, zero = 0;
    Update(&one, 1);
    while (used_ != 56) Update(&zero, 1);
    // The bit count goes in big-endian; its eighth byte brings used_ to 64 and compresses the
    // final block.
    for (int i = 7; i >= 0; --i) {
      const auto b = static_cast<std::uint8_t>(bits >> (i * 8));
      Update(&b, 1);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Each of the eight state words gives 8 hex digits, high nibble first: 64 characters in all.
    for (const std::uint32_t word : h_) {
      for (int i = 28; i >= 0; i -= 4) out += hex[(word >> i) & 0xF];
    }
    return out;
  }

 private:
  // Every call here passes n between 2 and 25, so neither shift is by 32.
  static std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  // Runs the 64 rounds on the full block_ and adds the result into h_.
  void Compress() {
    static constexpr std::array<std::uint32_t, 64> k{
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::array<std::uint32_t, 64> w{};
    // The first 16 schedule words are the block read big-endian, four bytes each.
    for (int i = 0; i < 16; ++i) {
      w[i] = (std::uint32_t{block_[i * 4]} << 24) | (std::uint32_t{block_[i * 4 + 1]} << 16) |
             (std::uint32_t{block_[i * 4 + 2]} << 8) | block_[i * 4 + 3];
    }
    // The other 48 words are mixed from earlier ones, each from the words 2, 7, 15 and 16 places
    // back.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies; h_ changes only by the addition at the end.
    auto [a, b, c, d, e, f, g, h] = h_;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) +
                               ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 =
          (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> add{a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) h_[i] += add[i];
  }
  // The running state: Compress adds into it, HexDigest prints it.
  std::array<std::uint32_t, 8> h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // The block being filled; used_ counts its bytes and is below 64 between calls.
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t bits_ = 0;
};

// Used for CSV cells that show "-" where a field is empty.
std::string Or(const std::string& text, const std::string& otherwise) {
  return text.empty() ? otherwise : text;
}

#if ZENTOR_HAVE_SQLITE
// --- SQLite -----------------------------------------------------------------------------

class Sqlite {
 public:
  // Opens or creates the file, making any missing parent folders first, then sets journaling,
  // makes sure the schema exists, and writes or checks the schema version.
  explicit Sqlite(const std::string& path) : path_(path) {
    std::error_code ec;
    const fs::path parent = zentor::PathFromUtf8(path).parent_path();
    // An error here is not reported itself; the open below then fails on the missing folder.
    if (!parent.empty()) fs::create_directories(parent, ec);
    // FULLMUTEX serializes use of this one connection across threads.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // A failed open may still hand back a handle holding the reason; it is closed here because
      // no destructor runs for a constructor that throws.
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw CliError(kExitLocalFailure, path + ": cannot open the record: " + why);
    }
    // A write lock held by another process is waited for up to 10 seconds before a statement fails
    // as busy.
    sqlite3_busy_timeout(db_, 10000);
    // WAL: a station killed at any moment leaves every committed row readable; FULL makes
    // a commit survive a power cut too.
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    Exec(kSqliteSchema);
    // The write lock is taken before the version is read, so two processes opening a fresh file at
    // once cannot both insert a version row.
    Exec("BEGIN IMMEDIATE");
    int version = 0;
    // COALESCE turns the MAX of an empty table into 0.
    Query("SELECT COALESCE(MAX(version), 0) FROM schema_version", {},
          [&](sqlite3_stmt* s) { version = sqlite3_column_int(s, 0); });
    // Only a fresh record gets a version row; an existing one is left as it stands.
    if (version == 0) {
      Exec("INSERT INTO schema_version VALUES (" + std::to_string(kSchemaVersion) + ")");
    }
    Exec("COMMIT");
    // Checked after COMMIT so no transaction stays open when it throws; a newer record is then
    // never written to.
    if (version > kSchemaVersion) {
      throw CliError(kExitLocalFailure, path + ": the record has schema version " +
                                            std::to_string(version) + ", newer than this " +
                                            "zentorctl knows (" +
                                            std::to_string(kSchemaVersion) + ")");
    }
  }
  ~Sqlite() { sqlite3_close(db_); }
  // A copy would close the same handle twice.
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // Runs one or more statements with nothing bound, so it suits SQL built from constants only.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // sqlite3_exec's own message first; without one, the connection's last error.
      const std::string why = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw CliError(kExitLocalFailure, path_ + ": " + why);
    }
  }
  // Prepares one statement, binds params as text to ?1, ?2 and so on in order, and calls each for
  // every result row.
  template <typename Each>
  void Query(const std::string& sql, const std::vector<std::string>& params, Each each) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail();
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQLITE_TRANSIENT makes SQLite copy each string, so params need not outlive the binding.
      sqlite3_bind_text(s, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) each(s);
    // Finalized before rc is judged, so a failed step does not keep the statement.
    sqlite3_finalize(s);
    // Anything but SQLITE_DONE ends in an exception, such as SQLITE_BUSY after the ten-second
    // wait.
    if (rc != SQLITE_DONE) Fail();
  }
  // For statements whose rows are not needed.
  void Run(const std::string& sql, const std::vector<std::string>& params) {
    Query(sql, params, [](sqlite3_stmt*) {});
  }
  // For the ROLLBACK in catch blocks, where a second exception from Exec would replace the one
  // being rethrown.
  sqlite3* Handle() { return db_; }

 private:
  [[noreturn]] void Fail() { throw CliError(kExitLocalFailure, path_ + ": " + sqlite3_errmsg(db_)); }
  std::string path_;
  sqlite3* db_ = nullptr;
};

// InsertSql("attempts", "OR IGNORE") gives "INSERT OR IGNORE INTO attempts
// (attempt_id,station,...,retest) VALUES (?,?,...,?)" with one ? for each of the 21 columns;
// values doubles as the first-column flag.
std::string InsertSql(const char* table, const char* orIgnore) {
  std::string sql = std::string("INSERT ") + orIgnore + " INTO " + table + " (";
  std::string values;
  for (const auto& column : AttemptColumns()) {
    sql += (values.empty() ? "" : ",") + column;
    values += values.empty() ? "?" : ",?";
  }
  return sql + ") VALUES (" + values + ")";
}

// Reads columns by position, so the SELECT must list AttemptColumns in order, as ColumnList does;
// a NULL column reads as an empty string.
AttemptRow RowFrom(sqlite3_stmt* s) {
  auto text = [&](int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  std::vector<std::string> f;
  for (int i = 0; i < static_cast<int>(AttemptColumns().size()); ++i) f.push_back(text(i));
  return RowFromFields(f);
}

// The record kept directly in a local SQLite file; mutex_ serializes Add and All among this
// process's threads.
class SqliteRecord : public RecordStore {
 public:
  explicit SqliteRecord(const std::string& path) : db_(path) {}
  void Add(AttemptRow& row) override {
    std::lock_guard lock(mutex_);
    // The retest lookup and the insert share one write transaction, so another station's row for
    // the same device cannot come between them.
    db_.Exec("BEGIN IMMEDIATE");
    try {
      // A row with no device is never a retest. Any earlier row for the device under a different
      // attempt id marks this one: a device's second attempt gets retest 1.
      if (!row.device.empty()) {
        db_.Query("SELECT 1 FROM attempts WHERE device = ? AND attempt_id <> ? LIMIT 1",
                  {row.device, row.attemptId}, [&](sqlite3_stmt*) { row.retest = true; });
      }
      // OR IGNORE leaves a row whose attempt_id is already there as it was, so keeping the same
      // attempt twice adds nothing.
      db_.Run(InsertSql("attempts", "OR IGNORE"), Fields(row));
      db_.Exec("COMMIT");
    } catch (...) {
      // Through the raw handle with its result ignored, so the original exception is the one
      // rethrown.
      sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  std::vector<AttemptRow> All() override {
    std::lock_guard lock(mutex_);
    std::vector<AttemptRow> rows;
    // attempt_id breaks ties between rows with the same start time, so the order is the same on
    // every read.
    db_.Query("SELECT " + ColumnList() + " FROM attempts ORDER BY started_at, attempt_id", {},
              [&](sqlite3_stmt* s) { rows.push_back(RowFrom(s)); });
    return rows;
  }

 private:
  std::mutex mutex_;
  Sqlite db_;
};


#endif  // ZENTOR_HAVE_SQLITE

#if ZENTOR_HAVE_POSTGRES
// --- PostgreSQL ---------------------------------------------------------------------------

constexpr const char* kPostgresSchema =
    "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL);"
    "CREATE TABLE IF NOT EXISTS attempts ("
    " attempt_id uuid PRIMARY KEY, station text NOT NULL, operator text NOT NULL,"
    " tool_version text NOT NULL, started_at text NOT NULL, ended_at text NOT NULL,"
    " duration_ms bigint NOT NULL, port text NOT NULL, model text NOT NULL,"
    " device text NOT NULL, hardware_version text NOT NULL, firmware_before text NOT NULL,"
    " firmware_after text NOT NULL, package_file text NOT NULL, package_md5 text NOT NULL,"
    " config_file text NOT NULL, record_sha256 text NOT NULL, result text NOT NULL,"
    " failed_step text NOT NULL, reason text NOT NULL, retest boolean NOT NULL);"
    "CREATE INDEX IF NOT EXISTS attempts_device ON attempts (device);";

// What a PostgreSQL query gives back, or why it failed.
struct PgResult {
  // True for a command or a query that succeeded; error is empty then.
  bool ok = false;
  std::string error;
  // Every value as text, as PQgetvalue gives it.
  std::vector<std::vector<std::string>> rows;
};

// Sends sql with params as text for $1, $2 and so on, and copies the result rows into strings so
// the PGresult can be cleared before returning.
PgResult PgRun(PGconn* pg, const std::string& sql, const std::vector<std::string>& params = {}) {
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  // Parameter types are left for the server to infer, and result format 0 asks for text.
  PGresult* res = PQexecParams(pg, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
  PgResult out;
  const ExecStatusType status = PQresultStatus(res);
  out.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!out.ok) out.error = PQerrorMessage(pg);
  if (status == PGRES_TUPLES_OK) {
    for (int r = 0; r < PQntuples(res); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < PQnfields(res); ++c) row.emplace_back(PQgetvalue(res, r, c));
      out.rows.push_back(std::move(row));
    }
  }
  PQclear(res);
  // The message's trailing newline and spaces are trimmed.
  while (!out.error.empty() && (out.error.back() == '\n' || out.error.back() == ' ')) {
    out.error.pop_back();
  }
  return out;
}

// A connection with the schema in place, or null with why.
PGconn* PgConnect(const std::string& uri, std::string& why) {
  // A server that stops answering in the middle of an exchange is given up after a few
  // seconds rather than the system's TCP time-outs.
  const char* keys[] = {"dbname", "connect_timeout", "application_name", "tcp_user_timeout",
                        "keepalives_idle", "keepalives_interval", "keepalives_count", nullptr};
  // The uri goes in as dbname with expand_dbname set (the 1 below), so libpq reads it as a whole
  // connection string; then 3 s to connect, a TCP user timeout of 5000 ms, and keepalives after 5
  // idle seconds, every 2 seconds, with the link dropped after 2 unanswered.
  const char* values[] = {uri.c_str(), "3", "zentorctl", "5000", "5", "2", "2", nullptr};
  PGconn* pg = PQconnectdbParams(keys, values, 1);
  // A failed connect still returns a connection object holding the message, which is finished
  // here.
  if (PQstatus(pg) != CONNECTION_OK) {
    why = PQerrorMessage(pg);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    PQfinish(pg);
    return nullptr;
  }
  // Several stations may create the schema at once: one at a time, under a lock.
  const std::string setup =
      std::string("BEGIN; SELECT pg_advisory_xact_lock(7460019);") + kPostgresSchema +
      "INSERT INTO schema_version SELECT " + std::to_string(kSchemaVersion) +
      " WHERE NOT EXISTS (SELECT 1 FROM schema_version); COMMIT;";
  // PQexec runs the whole string; the status checked is that of its last statement, the COMMIT,
  // and an error in any earlier statement reports as an error instead.
  PGresult* res = PQexec(pg, setup.c_str());
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  PQclear(res);
  PgResult version = ok ? PgRun(pg, "SELECT MAX(version) FROM schema_version") : PgResult{};
  if (!ok || !version.ok) {
    why = PQerrorMessage(pg);
    PQfinish(pg);
    return nullptr;
  }
  // MAX over an empty table comes back as an empty value, which atoi reads as 0.
  if (!version.rows.empty() && std::atoi(version.rows[0][0].c_str()) > kSchemaVersion) {
    why = "the record has schema version " + version.rows[0][0] + ", newer than this zentorctl knows";
    PQfinish(pg);
    return nullptr;
  }
  return pg;
}

// Same column order as AttemptColumns, with the uuid and bigint columns cast to text and retest
// made '1' or '0', so RowFromFields reads these rows exactly as it reads SQLite's.
std::string PgSelect() {
  std::string list;
  for (const auto& column : AttemptColumns()) {
    std::string expr = column;
    if (column == "retest") expr = "CASE WHEN retest THEN '1' ELSE '0' END";
    else if (column == "attempt_id" || column == "duration_ms") expr = column + "::text";
    list += (list.empty() ? "" : ",") + expr;
  }
  return "SELECT " + list + " FROM attempts";
}

// Rows go to a local spool first (committed there before the verdict is printed); a thread
// of their own sends them to the server, each once: the attempt id makes a repeated insert
// do nothing, and a row leaves the spool only after the server took it.
class PostgresRecord : public RecordStore {
 public:
  // The spool is opened first, so rows can be kept even when the server is down at start; a failed
  // first connect only announces that rows will wait, and the sender thread keeps trying.
  PostgresRecord(const std::string& uri, const std::string& spoolPath)
      : uri_(uri), spoolPath_(spoolPath), spool_(spoolPath) {
    std::string why;
    pg_ = PgConnect(uri_, why);
    if (pg_ == nullptr) Offline(why);
    // Started last, once every member it uses is in place.
    sender_ = std::thread([this] { Send(); });
  }
  // Stop joins the sender before the connection is finished, so the sender never uses a closed
  // connection.
  ~PostgresRecord() override {
    Stop();
    if (pg_ != nullptr) PQfinish(pg_);
  }

  void Add(AttemptRow& row) override {
    // The server's rows count for the retest mark when it answers at once; a sender busy
    // reaching it is waited for only briefly. A connection found broken here is dropped, so
    // the rows that follow are known to wait.
    if (std::unique_lock lock(pgMutex_, std::chrono::milliseconds(500));
        lock.owns_lock() && !row.device.empty() && pg_ != nullptr) {
      // Any row on the server for the device makes this a retest; the server's answer sets the
      // flag either way, false included.
      const PgResult seen =
          PgRun(pg_, "SELECT 1 FROM attempts WHERE device = $1 LIMIT 1", {row.device});
      if (seen.ok) {
        row.retest = !seen.rows.empty();
      } else {
        // Dropped under pgMutex_, so the sender's next pass connects afresh.
        PQfinish(pg_);
        pg_ = nullptr;
        Offline(seen.error);
      }
    }
    {
      std::lock_guard lock(spoolMutex_);
      spool_.Exec("BEGIN IMMEDIATE");
      try {
        // When the server did not mark it a retest, or was not asked, rows still waiting in the
        // spool for the same device count too.
        if (!row.device.empty() && !row.retest) {
          spool_.Query("SELECT 1 FROM attempts WHERE device = ? LIMIT 1", {row.device},
                       [&](sqlite3_stmt*) { row.retest = true; });
        }
        // Committed in the spool before Add returns, so the row is kept on disk whatever happens
        // to the server afterwards.
        spool_.Run(InsertSql("attempts", "OR IGNORE"), Fields(row));
        spool_.Exec("COMMIT");
      } catch (...) {
        // Rolled back through the raw handle so the original exception is the one rethrown.
        sqlite3_exec(spool_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
    {
      // Set under wakeMutex_, which the sender holds while it clears and waits on kick_, so the
      // wake-up is not lost.
      std::lock_guard lock(wakeMutex_);
      kick_ = true;
    }
    wake_.notify_all();
  }

  // Rows held back while the server cannot be reached (rows on their way to a server that
  // answers are not waiting).
  int Waiting() override { return offline_ ? SpoolCount() : 0; }

  // Every row still in the spool, whether the server is reachable or not.
  int Unsent() override { return SpoolCount(); }

  // Rows leave the spool only once the server took them, so this counts rows the server does not
  // have yet.
  int SpoolCount() {
    std::lock_guard lock(spoolMutex_);
    int n = 0;
    spool_.Query("SELECT COUNT(*) FROM attempts", {},
                 [&](sqlite3_stmt* s) { n = sqlite3_column_int(s, 0); });
    return n;
  }

  // Polls every 100 ms for up to seconds while the sender empties the spool, then stops the
  // sender: with the server down, Finish(5) gives about 50 polls and leaves every row in the
  // spool.
  void Finish(int seconds) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (SpoolCount() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Stop();
    if (const int waiting = SpoolCount(); waiting > 0) {
      // From here on, Waiting reports the rows left behind.
      offline_ = true;
      std::cerr << "zentorctl: " << waiting << " row(s) of the record wait in " << spoolPath_
                << "; they are sent when a station next reaches the server\n";
    }
  }

  // Reads only the server, so rows still in the spool are not listed.
  std::vector<AttemptRow> All() override {
    std::lock_guard lock(pgMutex_);
    if (pg_ == nullptr) throw CliError(kExitLocalFailure, "the record server cannot be reached");
    const PgResult res = PgRun(pg_, PgSelect() + " ORDER BY started_at, attempt_id");
    if (!res.ok) throw CliError(kExitLocalFailure, "the record: " + res.error);
    std::vector<AttemptRow> rows;
    for (const auto& f : res.rows) rows.push_back(RowFromFields(f));
    return rows;
  }

 private:
  // "refused\n\tIs it running\n" becomes "refused; Is it running": a run of newlines, tabs and
  // spaces after a newline or tab turns into "; ", and one at the end is dropped.
  void Offline(std::string why) {
    // libpq's messages run over several lines: one line here.
    for (std::size_t at; (at = why.find_first_of("\n\t")) != std::string::npos;) {
      std::size_t end = why.find_first_not_of("\n\t ", at);
      why.replace(at, (end == std::string::npos ? why.size() : end) - at,
                  end == std::string::npos ? "" : "; ");
    }
    // exchange makes only the first failure since the last recovery print a message, whichever
    // thread reports it.
    if (!offline_.exchange(true)) {
      std::cerr << "zentorctl: the record server cannot be reached (" << why
                << "); rows are kept in " << spoolPath_ << " until it answers\n";
    }
  }

  // stopping_ is set under the lock the sender waits with; a second call finds the thread already
  // joined and only sets the flag again.
  void Stop() {
    {
      std::lock_guard lock(wakeMutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (sender_.joinable()) sender_.join();
  }

  // Sends what the spool holds, oldest first; true when all went.
  bool SendSpool() {
    // Rows are copied out under the spool lock and sent without it, so Add keeps spooling while
    // the network is slow.
    std::vector<std::vector<std::string>> rows;
    {
      std::lock_guard lock(spoolMutex_);
      spool_.Query("SELECT " + ColumnList() + " FROM attempts ORDER BY rowid", {},
                   [&](sqlite3_stmt* s) { rows.push_back(Fields(RowFrom(s))); });
    }
    if (rows.empty()) return true;
    // Held for the whole send, which is why Add waits for it only 500 ms.
    std::lock_guard lock(pgMutex_);
    if (pg_ == nullptr) {
      std::string why;
      pg_ = PgConnect(uri_, why);
      if (pg_ == nullptr) {
        Offline(why);
        return false;
      }
    }
    // ON CONFLICT DO NOTHING makes a resend of a row the server already holds, such as one whose
    // spool DELETE did not happen, add nothing.
    const std::string insert = InsertSql("attempts", "") + " ON CONFLICT (attempt_id) DO NOTHING";
    std::string pgInsert = insert;
    // $1, $2 ... in place of the ?s.
    std::string numbered;
    int n = 0;
    // "VALUES (?,?)" becomes "VALUES ($1,$2)"; no column name contains a '?'.
    for (const char c : pgInsert) numbered += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
    int sent = 0;
    for (const auto& row : rows) {
      const PgResult res = PgRun(pg_, numbered, row);
      // The first failure drops the connection and ends the pass; this row and those after it stay
      // in the spool, in order, for the next pass.
      if (!res.ok) {
        PQfinish(pg_);
        pg_ = nullptr;
        Offline(res.error);
        return false;
      }
      std::lock_guard spoolLock(spoolMutex_);
      // Deleted by attempt_id (row[0]) only after the server accepted the row.
      spool_.Run("DELETE FROM attempts WHERE attempt_id = ?", {row[0]});
      ++sent;
    }
    // The recovery message follows an offline period only; sent counts this pass's rows alone.
    if (offline_) {
      std::cerr << "zentorctl: the record server answers again: " << sent
                << " waiting row(s) sent\n";
      offline_ = false;
    }
    return true;
  }

  // Runs on sender_ until Stop: one pass over the spool, then waits for a new row, a second, or
  // the stop.
  void Send() {
    for (;;) {
      bool ok = true;
      {
        std::lock_guard lock(wakeMutex_);
        // Cleared before the pass, so a row added during the pass can start the next one at once.
        kick_ = false;
      }
      try {
        ok = SendSpool();
      } catch (const std::exception& e) {
        std::cerr << "zentorctl: the record spool: " << e.what() << '\n';
        ok = false;
      }
      std::unique_lock lock(wakeMutex_);
      if (stopping_) return;
      // After a failure the server is asked again once a second; otherwise a new row wakes
      // the sender at once.
      if (!ok) kick_ = false;
      // Returns at once when kick_ is already set; otherwise after a second, so waiting rows are
      // tried at least once a second.
      wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_ || kick_; });
      kick_ = false;
      if (stopping_) return;
    }
  }

  std::string uri_, spoolPath_;
  std::mutex spoolMutex_, wakeMutex_;
  // Timed so that Add can give up on it after 500 ms.
  std::timed_mutex pgMutex_;
  Sqlite spool_;
  // Null while the server cannot be reached; Add, All and the sender use it under pgMutex_.
  PGconn* pg_ = nullptr;
  // Atomic because Add, Finish and the sender all set it.
  std::atomic<bool> offline_{false};
  // stopping_ and kick_ are read and written under wakeMutex_.
  bool stopping_ = false;
  bool kick_ = false;
  std::condition_variable wake_;
  std::thread sender_;
};

#endif  // ZENTOR_HAVE_POSTGRES


}  // namespace

// AttemptColumns joined with commas and no spaces, for SELECT lists.
std::string ColumnList() {
  std::string list;
  for (const auto& column : AttemptColumns()) list += (list.empty() ? "" : ",") + column;
  return list;
}

// The one column order: Fields, RowFromFields, InsertSql, ColumnList, PgSelect, both schemas and
// the hook variables follow it, so a new column takes the same position in each.
const std::vector<std::string>& AttemptColumns() {
  static const std::vector<std::string> columns{
      "attempt_id",      "station",        "operator",      "tool_version", "started_at",
      "ended_at",        "duration_ms",    "port",          "model",        "device",
      "hardware_version", "firmware_before", "firmware_after", "package_file", "package_md5",
      "config_file",     "record_sha256",  "result",        "failed_step",  "reason",
      "retest"};
  return columns;
}

// duration_ms in decimal and retest as "1" or "0", so every value binds as text.
std::vector<std::string> Fields(const AttemptRow& r) {
  return {r.attemptId,      r.station,       r.operatorName,    r.toolVersion,
          r.startedAt,      r.endedAt,       std::to_string(r.durationMs), r.port,
          r.model,          r.device,        r.hardwareVersion, r.firmwareBefore,
          r.firmwareAfter,  r.packageFile,   r.packageMd5,      r.configFile,
          r.recordSha256,   r.result,        r.failedStep,      r.reason,
          r.retest ? "1" : "0"};
}

// Missing trailing fields read as empty, so a short row gives empty strings and a duration of 0
// rather than an error.
AttemptRow RowFromFields(const std::vector<std::string>& f) {
  AttemptRow r;
  std::size_t i = 0;
  auto next = [&]() -> std::string { return i < f.size() ? f[i++] : std::string(); };
  r.attemptId = next();
  r.station = next();
  r.operatorName = next();
  r.toolVersion = next();
  r.startedAt = next();
  r.endedAt = next();
  r.durationMs = std::atoll(next().c_str());
  r.port = next();
  r.model = next();
  r.device = next();
  r.hardwareVersion = next();
  r.firmwareBefore = next();
  r.firmwareAfter = next();
  r.packageFile = next();
  r.packageMd5 = next();
  r.configFile = next();
  r.recordSha256 = next();
  r.result = next();
  r.failedStep = next();
  r.reason = next();
  const std::string retest = next();
  // "1" comes from SQLite and from PgSelect; "t" and "true" are also taken.
  r.retest = retest == "1" || retest == "t" || retest == "true";
  return r;
}

// A random version 4 UUID as 36 lowercase characters in 8-4-4-4-12 groups, used as the attempt id.
std::string NewAttemptId() {
  std::random_device random;
  std::array<std::uint8_t, 16> b{};
  // Each draw fills four bytes from its low 32 bits, lowest byte first; four draws fill the 16
  // bytes.
  for (std::size_t i = 0; i < b.size(); i += 4) {
    const std::uint32_t word = random();
    for (std::size_t j = 0; j < 4; ++j) b[i + j] = static_cast<std::uint8_t>(word >> (j * 8));
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0xF];
  }
  return out;
}

std::int64_t NowUnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Local time with milliseconds and the UTC offset: 1500 ms past a whole minute with an offset of
// +19800 s ends in ":01.500+05:30" (19800 / 60 = 330 minutes, 5 hours and 30).
std::string IsoTimestamp(std::int64_t unixMs) {
  const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  const std::tm local = zentor::LocalTime(seconds);
  const long offset = zentor::UtcOffsetSeconds(seconds);
  char text[48];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // The sign is printed separately, so the hours and minutes come from the absolute offset.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char tail[40];
  std::snprintf(tail, sizeof tail, ".%03d%c%02ld:%02ld", static_cast<int>(unixMs % 1000),
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(text) + tail;
}

// Hex SHA-256 of bytes; an empty vector gives the digest of the empty message.
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.HexDigest();
}

// The default SQLite record file; throws when no history folder can be found.
std::string DefaultRecordPath() {
  const zentor::HistoryFolderChoice history = zentor::FindHistoryFolder(ProcessEnvironment());
  if (history.folder.empty()) {
    throw CliError(kExitLocalFailure, "no place for the production record: " + history.problem +
                                          "; or name one with --record");
  }
  // The history folder is <state>/zentor/history/: the record sits beside it.
  std::string folder = history.folder;
  // Cuts the 8 characters of "history/": ".../zentor/history/" becomes ".../zentor/production.db".
  folder.erase(folder.size() - std::string("history/").size());
  return folder + "production.db";
}

// Only these two prefixes select the server; any other spec is a file path.
bool IsPostgresUri(const std::string& spec) {
  return spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0;
}

#if ZENTOR_HAVE_SQLITE
std::unique_ptr<RecordStore> OpenSqliteRecord(const std::string& path) {
  return std::make_unique<SqliteRecord>(path);
}
#else
// Without SQLite, any request for a file record fails as bad input.
std::unique_ptr<RecordStore> OpenSqliteRecord(const std::string& path) {
  throw CliError(kExitBadInput, path + ": this zentorctl was built without SQLite and keeps "
                                       "no production record");
}
#endif

#if ZENTOR_HAVE_POSTGRES
std::unique_ptr<RecordStore> OpenPostgresRecord(const std::string& uri,
                                                const std::string& spoolPath) {
  return std::make_unique<PostgresRecord>(uri, spoolPath);
}
#else
// Without PostgreSQL, a server URI fails as bad input.
std::unique_ptr<RecordStore> OpenPostgresRecord(const std::string&, const std::string&) {
  throw CliError(kExitBadInput, "this zentorctl was built without PostgreSQL: give --record "
                                "a file");
}
#endif

// Lists the record for reading: a server URI is read straight from the server, with no spool or
// sender thread; a file must already exist, so a mistyped path is not created as an empty record.
std::vector<AttemptRow> ReadRecordRows(const std::string& spec) {
#if ZENTOR_HAVE_POSTGRES
  if (IsPostgresUri(spec)) {
    std::string why;
    PGconn* pg = PgConnect(spec, why);
    if (pg == nullptr) throw CliError(kExitLocalFailure, "the record server: " + why);
    const PgResult res = PgRun(pg, PgSelect() + " ORDER BY started_at, attempt_id");
    PQfinish(pg);
    if (!res.ok) throw CliError(kExitLocalFailure, "the record: " + res.error);
    std::vector<AttemptRow> rows;
    for (const auto& f : res.rows) rows.push_back(RowFromFields(f));
    return rows;
  }
#endif
  // An empty spec means the default file.
  const std::string path = spec.empty() ? DefaultRecordPath() : spec;
  std::error_code ec;
  if (!fs::is_regular_file(zentor::PathFromUtf8(path), ec)) {
    throw CliError(kExitBadInput, path + ": no production record there");
  }
  return OpenSqliteRecord(path)->All();
}

std::unique_ptr<RecordStore> OpenRecord(const std::string& spec) {
  // Works without a file path: the spool comes from the default path instead.
  if (IsPostgresUri(spec)) {
    const std::string local = DefaultRecordPath();
    // The spool sits beside the default record, its ".db" replaced: production.db becomes
    // production-spool.db.
    return OpenPostgresRecord(spec, local.substr(0, local.size() - 3) + "-spool.db");
  }
#if !ZENTOR_HAVE_SQLITE
  // A build without SQLite (a Windows cross-build) serves devices as before, without a
  // record, unless one was asked for.
  if (spec.empty()) {
    // Keeps nothing and lists nothing, so the station runs without a record.
    struct NoRecord : RecordStore {
      void Add(AttemptRow&) override {}
      std::vector<AttemptRow> All() override { return {}; }
    };
    std::cerr << "zentorctl: this zentorctl was built without SQLite: no production record is "
                 "kept\n";
    return std::make_unique<NoRecord>();
  }
#endif
  // An empty spec opens or creates the default file.
  return OpenSqliteRecord(spec.empty() ? DefaultRecordPath() : spec);
}

// --- CSV ----------------------------------------------------------------------------------

std::string CsvCell(const std::string& text) {
  std::string cell = text;
  // A leading =, +, - or @ gets an apostrophe so spreadsheet programs show the text rather than
  // read it as a formula: "-3" becomes "'-3".
  if (!cell.empty() && std::strchr("=+-@", cell[0]) != nullptr) cell.insert(0, "'");
  // Only cells holding a comma, quote or line break are quoted.
  if (cell.find_first_of(",\"\n\r") == std::string::npos) return cell;
  std::string out = "\"";
  for (const char c : cell) {
    // Quotes are doubled and line breaks become spaces, so each row stays on one line: a"b,c
    // becomes "a""b,c".
    if (c == '"') out += '"';
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out + "\"";
}

// Opens the report for appending; a new or empty file gets the full header, and an existing one
// keeps its columns.
CsvReport::CsvReport(const std::string& path) : path_(path) {
  RequireAppendableTarget(path);  // a FIFO would block the station, a device swallow rows
  std::error_code ec;
  const auto size = fs::file_size(zentor::PathFromUtf8(path), ec);
  // A size that cannot be read is treated as a new file.
  bool needHeader = ec || size == 0, needNewline = false;
  if (!needHeader) {
    // A file cut short after its last row still gets whole rows on lines of their own.
    if (std::FILE* in = zentor::OpenFile(path, "rb")) {
      // A report begun by an earlier zentorctl keeps its columns, so that it stays one table.
      char first[128] = {};
      // Only the first 127 characters are read; a full header is longer than that and still
      // differs from the old one, so only an exact old header restricts the columns.
      if (std::fgets(first, sizeof first, in) != nullptr) {
        std::string header = first;
        while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.pop_back();
        oldColumnsOnly_ = header == kOldCsvHeader;
      }
      // The last byte tells whether the file ends mid-line; if so, a newline goes in before the
      // next row.
      std::fseek(in, -1, SEEK_END);
      needNewline = std::fgetc(in) != '\n';
      std::fclose(in);
    }
  }
  // Opened to append, so earlier rows are never overwritten.
  file_ = zentor::OpenFile(path, "ab");
  if (file_ == nullptr) {
    throw CliError(kExitLocalFailure, path + ": cannot open the report: " + std::strerror(errno));
  }
  if (needNewline) Write("\n");
  if (needHeader) Write(std::string(kOldCsvHeader) + "," + kNewCsvColumns + "\n");
}

CsvReport::~CsvReport() {
  if (file_ != nullptr) std::fclose(file_);
}

// Each row's time is the moment it is written, in UTC, not the row's startedAt.
void CsvReport::Append(const AttemptRow& r) {
  // Today's columns first, as they always were; the record's other fields after them.
  const std::time_t seconds = static_cast<std::time_t>(NowUnixMs() / 1000);
  const std::tm utc = zentor::UtcTime(seconds);
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = std::string(time) + "," + CsvCell(r.port) + "," + r.result + "," +
                     CsvCell(Or(r.model, "-")) + "," + CsvCell(Or(r.firmwareBefore, "-")) + "," +
                     CsvCell(Or(r.firmwareAfter, "-")) + "," + CsvCell(Or(r.device, "-")) + "," +
                     CsvCell(r.reason);
  // A report with the old header gets the old eight columns only, so it stays one table.
  if (oldColumnsOnly_) {
    Write(line + "\n");
    return;
  }
  // The order of kNewCsvColumns.
  for (const std::string& value :
       {r.attemptId, r.station, r.operatorName, r.toolVersion, r.startedAt, r.endedAt,
        std::to_string(r.durationMs), r.hardwareVersion, r.packageFile, r.packageMd5,
        r.configFile, r.recordSha256, r.failedStep, std::string(r.retest ? "1" : "0")}) {
    line += "," + CsvCell(value);
  }
  Write(line + "\n");
}

void CsvReport::Write(const std::string& text) {
  // Rows from several device threads go into the file whole, one after another.
  std::lock_guard lock(mutex_);
  // Each row leaves the program's buffer at once, so a station stopped after it still has
  // the row in the file; a row that cannot be handed over is an error, never ignored.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
    const int error = errno;
    // The error flag is cleared so the next row is tried afresh.
    std::clearerr(file_);
    throw CliError(kExitLocalFailure, path_ + ": the report could not be written: " +
                                          (error ? std::strerror(error) : "write error"));
  }
}

// --- The station's recorder ---------------------------------------------------------------

Recorder::Recorder(const RecorderOptions& options) : options_(options) {
  // An empty station name becomes the host name, an empty operator the login name.
  if (options_.station.empty()) options_.station = zentor::HostName();
  if (options_.operatorName.empty()) options_.operatorName = zentor::LoginName();
  if (!options_.report.empty()) report_ = std::make_unique<CsvReport>(options_.report);
  // Where the record is kept, for messages; an empty --record means the default file.
  where_ = options_.record.empty() ? DefaultRecordPath() : options_.record;
  store_ = OpenRecord(options_.record);
}

// Stores the row before the report, so a row the store refused is never in the CSV; the store may
// set retest first, which the CSV then shows.
void Recorder::Keep(AttemptRow& row) {
  // An id the caller already set is kept, so keeping the same row again adds nothing to the
  // record.
  if (row.attemptId.empty()) row.attemptId = NewAttemptId();
  row.station = options_.station;
  row.operatorName = options_.operatorName;
  row.toolVersion = ZENTOR_VERSION;
  store_->Add(row);
  if (report_) report_->Append(row);
}

// Runs the pass or fail command with every field in a ZENTOR_ variable, named from its column:
// attempt_id becomes ZENTOR_ATTEMPT_ID.
void Recorder::RunHook(const AttemptRow& row) {
  // Any result other than "PASS" runs the --on-fail command.
  const std::string& command = row.result == "PASS" ? options_.onPass : options_.onFail;
  if (command.empty()) return;
  if (!zentor::ShellCommandsSupported()) {
    std::cerr << "zentorctl: " << row.port << ": --on-pass and --on-fail are not run on Windows\n";
    return;
  }
  std::vector<std::pair<std::string, std::string>> vars;
  const auto fields = Fields(row);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string name = "ZENTOR_" + AttemptColumns()[i];
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    vars.emplace_back(name, fields[i]);
  }
  // A non-empty answer says why the command failed; the verdict is not changed by it.
  const std::string failed = zentor::RunShellCommand(command, vars, options_.hookTimeoutSeconds);
  if (!failed.empty()) {
    // Under mutex_ so messages from several devices do not interleave.
    std::lock_guard lock(mutex_);
    std::cerr << "zentorctl: " << row.port << ": the "
              << (row.result == "PASS" ? "--on-pass" : "--on-fail") << " command failed ("
              << failed << "); the verdict stands\n";
  }
}

void ConfigureStationRecord(CLI::App& sub, Options& o) {
  sub.add_option("--record", o.record,
                 "Keep one row per attempt in this SQLite file or postgresql:// database "
                 "(default: production.db in the zentor state folder)");
  sub.add_option("--station", o.stationName, "This station's name in the record (default: the host name)");
  sub.add_option("--operator", o.operatorName, "The operator's name in the record (default: the login name)");
  sub.add_option("--on-pass", o.onPass,
                 "Run this shell command after a passed device's row is kept (fields in ZENTOR_* variables)");
  sub.add_option("--on-fail", o.onFail, "Likewise after a failed device's row");
  // Whole seconds from 1 to 3600.
  sub.add_option("--hook-timeout", o.hookTimeout, "Seconds --on-pass/--on-fail may take (default 30)")
      ->check(CLI::Range(1, 3600));
}

RecorderOptions RecorderOptionsFrom(const Options& o) {
  RecorderOptions r;
  r.record = o.record;
  // The command's output path becomes the CSV report; empty means no report.
  r.report = o.output;
  r.station = o.stationName;
  r.operatorName = o.operatorName;
  r.onPass = o.onPass;
  r.onFail = o.onFail;
  r.hookTimeoutSeconds = o.hookTimeout;
  return r;
}

// False when the row could not be kept, with the reason printed under printMutex.
bool KeepAttempt(Recorder& recorder, AttemptRow& row, std::mutex& printMutex) {
  try {
    recorder.Keep(row);
  } catch (const std::exception& e) {
    std::lock_guard lock(printMutex);
    std::cerr << "zentorctl: " << row.port << ": " << e.what()
              << "; the device's attempt was not recorded, so it gets no verdict: serve it "
                 "again; the station stops"
              << std::endl;
    return false;
  }
  // Printed after each kept row while rows wait for the server.
  if (const int waiting = recorder.Waiting(); waiting > 0) {
    std::lock_guard lock(printMutex);
    std::cerr << "zentorctl: station: " << waiting << " row(s) wait for the record server"
              << std::endl;
  }
  return true;
}

}  // namespace zentorctl
